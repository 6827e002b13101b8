# Debian packages, one per install component, made by CPack from the very install rules that
# `cmake --install` follows, so a file added to an install rule is in its package without a
# second list to keep in step. Included last, once every install rule is known.
#
#   install component   package              contents
#   pondmark            pondmark             the program, desktop entry, icons, metainfo, manual
#   examples            pondmark-examples    pondmark-echo, pondmark-cat and their manuals
#   library             libpondmark0         libpondmark.so.0 (shared builds)
#   gui_library         libpondmark-gui0     libpondmark-gui.so.0, the Qt adapter (shared builds)
#   development         libpondmark-dev      headers, the .so link (or the static libraries), CMake and
#                                            pkg-config files; the guide and the example sources
#   gui_development     libpondmark-gui-dev  the same for the Qt adapter
#
# Each shared library is a package of its own, named after its SONAME as Debian's policy asks, so
# that a program that uses only the socket component never installs Qt. The programs are linked
# to the shared libraries and depend on their packages: a fix in the library reaches them
# without a rebuild, which is what a distribution wants of a library it ships.
#
# scripts/package.sh configures a shared build for /usr and runs cpack; the packages land in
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

# Install components -> Debian package names; a component that this build has no files for
# (no GUI, no shared libraries) makes no package.
set(pondmark_package_of_pondmark pondmark)
set(pondmark_package_of_examples pondmark-examples)
set(pondmark_package_of_library libpondmark${PONDMARK_SOVERSION})
set(pondmark_package_of_gui_library libpondmark-gui${PONDMARK_SOVERSION})
set(pondmark_package_of_development libpondmark-dev)
set(pondmark_package_of_gui_development libpondmark-gui-dev)
set(pondmark_packaged_components "")
if(TARGET pondmark)
  list(APPEND pondmark_packaged_components pondmark)
endif()
if(TARGET pondmark-echo)
  list(APPEND pondmark_packaged_components examples)
endif()
if(BUILD_SHARED_LIBS)
  list(APPEND pondmark_packaged_components library)
  if(TARGET pondmark_gui)
    list(APPEND pondmark_packaged_components gui_library)
  endif()
endif()
list(APPEND pondmark_packaged_components development)
if(TARGET pondmark_gui)
  list(APPEND pondmark_packaged_components gui_development)
endif()

# Debian wants a copyright file and a changelog in every package's documentation folder. They are
# part of the component only when packaging (a component install), not of a plain
# `cmake --install` into a home directory.
foreach(component IN LISTS pondmark_packaged_components)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/packaging/changelog
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pondmark_package_of_${component}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
# The development package's documentation: the guide, and the sources that it is taken from
# (the example programs and the complete client with its build file), where Debian puts a
# package's examples.
set(pondmark_development_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pondmark_package_of_development})
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md DESTINATION ${pondmark_development_doc}
  COMPONENT development EXCLUDE_FROM_ALL)
foreach(example echo cat common)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${example}/ DESTINATION ${pondmark_development_doc}/examples/${example}
    COMPONENT development EXCLUDE_FROM_ALL FILES_MATCHING PATTERN "*.cpp" PATTERN "*.h")
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/tests/consumer/CMakeLists.txt ${PROJECT_SOURCE_DIR}/tests/consumer/EchoClient.cpp
              ${PROJECT_SOURCE_DIR}/tests/consumer/Variants.cpp ${PROJECT_SOURCE_DIR}/tests/consumer/QtLoop.cpp
              ${PROJECT_SOURCE_DIR}/tests/consumer/OwnNames.cpp
  DESTINATION ${pondmark_development_doc}/examples/client COMPONENT development EXCLUDE_FROM_ALL)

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
# Manual pages, changelogs and the guide are compressed in the staging tree, as Debian policy
# asks, so the install rules themselves stay plain files that `man` reads anywhere.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackagingCompress.cmake)
# The shared libraries' packages activate ldconfig's trigger (cmake/PackagingTriggers.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackagingTriggers.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE pondmark)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds this build's own libraries where they were built; their packages are
# named below (it knows no package for them, since none is installed).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/platform/gui)
# The shared libraries' packages tell dpkg-shlibdeps, for packages built on them, which package
# holds each SONAME (their shlibs file).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
foreach(component IN LISTS pondmark_packaged_components)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${pondmark_package_of_${component}})
endforeach()

set(pondmark_version_at_least "(>= ${PROJECT_VERSION})")
set(pondmark_version_exactly "(= ${PROJECT_VERSION})")
set(pondmark_library_depends "")
set(pondmark_gui_library_depends "")
if(BUILD_SHARED_LIBS)
  set(pondmark_library_depends "${pondmark_package_of_library} ${pondmark_version_at_least}")
  set(pondmark_gui_library_depends "${pondmark_package_of_gui_library} ${pondmark_version_at_least}")
endif()
# pondmark_depends(COMPONENT DEPENDENCY...): the component's Depends, the empty ones left out.
function(pondmark_depends component)
  list(FILTER ARGN EXCLUDE REGEX "^$")
  list(JOIN ARGN ", " depends)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
endfunction()

# The button's caption is Japanese: without a CJK font it shows boxes.
pondmark_depends(pondmark "fonts-ipafont-gothic | fonts-noto-cjk" "${pondmark_library_depends}"
                 "${pondmark_gui_library_depends}")
set(CPACK_DEBIAN_PONDMARK_PACKAGE_SECTION net)
set(CPACK_COMPONENT_PONDMARK_DESCRIPTION
"shows this computer's IPv4 address and copies it to the clipboard
Pondmark opens one small window that shows the IPv4 address of the
computer it runs on in large bold type, with one button that copies the
address to the clipboard. The address is the one of the network interface
that carries the default route. The window's texts are Japanese.")

pondmark_depends(examples "${pondmark_library_depends}")
set(CPACK_DEBIAN_EXAMPLES_PACKAGE_SECTION net)
set(CPACK_COMPONENT_EXAMPLES_DESCRIPTION
"TCP echo server and netcat-like client on Pondmark's socket component
Two small programs that show the clsWinSock socket component at work:
pondmark-echo, a TCP echo server, and pondmark-cat, a client that sends its
standard input to a TCP peer and writes what it receives to its standard
output.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
"Pondmark's socket and window message components (shared library)
The clsWinSock event-driven TCP socket component and the clsMessage window
message router, with the platform layer they run on: windows and message
queues, timers, worker threads and the Windows Sockets 1.1 subset on POSIX
sockets. One library, so that every program and plugin of a process shares
one set of the layer's windows, sockets and threads.")

pondmark_depends(gui_library "${pondmark_library_depends}")
set(CPACK_DEBIAN_GUI_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_GUI_LIBRARY_DESCRIPTION
"Qt adapter of Pondmark's platform layer (shared library)
Forms and standard controls, the clipboard and the message box on Qt 6
Widgets, and the hook that runs Pondmark's message queue inside Qt's event
loop, for programs that show a window.")

# The development files depend on the exact libraries that their links name.
if(BUILD_SHARED_LIBS)
  pondmark_depends(development "${pondmark_package_of_library} ${pondmark_version_exactly}")
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"development files of Pondmark's socket and window message components
The clsWinSock event-driven TCP socket component and the clsMessage window
message router, with the platform layer they run on: headers, the libraries
to link, a CMake package and pkg-config files, and the programming guide
with the sources of its examples.")

set(pondmark_gui_development_depends
  "${pondmark_package_of_development} ${pondmark_version_exactly}" qt6-base-dev)
if(BUILD_SHARED_LIBS)
  list(APPEND pondmark_gui_development_depends "${pondmark_package_of_gui_library} ${pondmark_version_exactly}")
endif()
pondmark_depends(gui_development ${pondmark_gui_development_depends})
set(CPACK_DEBIAN_GUI_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_GUI_DEVELOPMENT_DESCRIPTION
"development files of the Qt adapter of Pondmark's platform layer
Headers, the CMake package part (Pondmark::gui) and the pkg-config file of
the adapter that runs Pondmark's message queue in Qt's event loop and maps
forms, controls, the clipboard and the message box onto Qt 6 Widgets.")

include(CPack)
