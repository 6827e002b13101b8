# Run by CPack once the packages are built: a shared library's package activates libc's ldconfig
# trigger, as Debian's policy asks, instead of the postinst and postrm that call ldconfig, which
# CPack writes for every package holding a shared library in /usr/lib. The packages whose control
# holds a shlibs file (the shared libraries') are unpacked, given the trigger and packed again;
# their files are not touched.
find_program(PONDMARK_DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${PONDMARK_DPKG_DEB} --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  if(EXISTS "${tree}/DEBIAN/shlibs")
    foreach(script postinst postrm)
      if(EXISTS "${tree}/DEBIAN/${script}")
        file(STRINGS "${tree}/DEBIAN/${script}" lines)
        list(FILTER lines EXCLUDE REGEX "^(#!/bin/sh|set -e|if \\[ .*\\]; then|[ \t]*ldconfig|fi|)$")
        if(lines)
          message(FATAL_ERROR "${package}: its ${script} does more than call ldconfig: ${lines}")
        endif()
        file(REMOVE "${tree}/DEBIAN/${script}")
      endif()
    endforeach()
    file(WRITE "${tree}/DEBIAN/triggers" "activate-noawait ldconfig\n")
    execute_process(COMMAND ${PONDMARK_DPKG_DEB} --root-owner-group -Zxz --build "${tree}" "${package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
