# cmake -DBUILD=<build dir> -DPREFIX=<empty dir> -P CheckInstall.cmake
# Installs the program's component of the build into PREFIX and checks that the program, its desktop entry and its icons
# are where a Linux desktop looks for them.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --component pondmark --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/pondmark share/applications/pondmark.desktop
             share/icons/hicolor/16x16/apps/pondmark.png share/icons/hicolor/32x32/apps/pondmark.png)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(STRINGS "${PREFIX}/share/applications/pondmark.desktop" entry)
foreach(line "Exec=pondmark" "Icon=pondmark" "Type=Application")
  list(FIND entry "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "pondmark.desktop lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
