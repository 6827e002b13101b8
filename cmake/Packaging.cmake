# Debian packages, one per install component, made by CPack from the very install rules that
# `cmake --install` follows, so a file added to an install rule is in its package without a
# second list to keep in step. Included last, once every install rule is known.
#
#   install component   package             contents
#   pondmark            pondmark            the program, desktop entry, icons, metainfo, manual
#   examples            pondmark-examples   pondmark-echo, pondmark-cat and their manuals
#   development         libpondmark-dev     headers, static libraries, CMake and pkg-config files
#
# scripts/package.sh configures a build for /usr and runs cpack; the packages land in
# build/package/packages/.

# The desktop entry, the metainfo, the manuals and the icons checked with the tools that
# distributions check them with.
if(PONDMARK_BUILD_TESTS)
  add_test(NAME desktop_metadata
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check_metadata.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(desktop_metadata PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()

# Packages only where there are install rules (not in a project that builds Pondmark as its
# subproject).
if(NOT PONDMARK_INSTALL)
  return()
endif()

set(PONDMARK_PACKAGE_CONTACT "Pondmark developers <maintainers@users.noreply.c-seed-c24edf0e.example>")

# Install components -> Debian package names.
set(pondmark_package_of_pondmark pondmark)
set(pondmark_package_of_examples pondmark-examples)
set(pondmark_package_of_development libpondmark-dev)
set(pondmark_packaged_components pondmark examples development)

# Debian wants a copyright file and a changelog in every package's documentation folder. They are
# part of the component only when packaging (a component install), not of a plain
# `cmake --install` into a home directory.
foreach(component IN LISTS pondmark_packaged_components)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/packaging/changelog
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pondmark_package_of_${component}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pondmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PONDMARK_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${pondmark_packaged_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Installed directories get the permissions Debian expects, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Manual pages and changelogs are compressed in the staging tree, as Debian policy asks, so the
# install rules themselves stay plain files that `man` reads anywhere.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackagingCompress.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE pondmark)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
foreach(component IN LISTS pondmark_packaged_components)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${pondmark_package_of_${component}})
endforeach()

# The button's caption is Japanese: without a CJK font it shows boxes.
set(CPACK_DEBIAN_PONDMARK_PACKAGE_DEPENDS "fonts-ipafont-gothic | fonts-noto-cjk")
set(CPACK_DEBIAN_PONDMARK_PACKAGE_SECTION net)
set(CPACK_COMPONENT_PONDMARK_DESCRIPTION
"shows this computer's IPv4 address and copies it to the clipboard
Pondmark opens one small window that shows the IPv4 address of the
computer it runs on in large bold type, with one button that copies the
address to the clipboard. The address is the one of the network interface
that carries the default route. The window's texts are Japanese.")

set(CPACK_DEBIAN_EXAMPLES_PACKAGE_SECTION net)
set(CPACK_COMPONENT_EXAMPLES_DESCRIPTION
"TCP echo server and netcat-like client on Pondmark's socket component
Two small programs that show the clsWinSock socket component at work:
pondmark-echo, a TCP echo server, and pondmark-cat, a client that sends its
standard input to a TCP peer and writes what it receives to its standard
output.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"development files of Pondmark's socket and window message components
The clsWinSock event-driven TCP socket component and the clsMessage window
message router, with the platform layer they run on, as static libraries,
headers, a CMake package and pkg-config files.")
# Pondmark::gui and its pkg-config file build on Qt's development files.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS qt6-base-dev)

include(CPack)
