# What users of the component link to, and how it is installed.
#
# Every library that is part of the component gets a name in the Pondmark:: namespace, the same
# whether the user finds an installed package (find_package(Pondmark CONFIG)) or builds this
# source tree as a subproject (add_subdirectory, FetchContent): Pondmark::socket,
# Pondmark::message_router, Pondmark::runtime, Pondmark::posix, Pondmark::win32,
# Pondmark::winsock, and Pondmark::platform for the whole platform layer without the GUI.
# Pondmark::gui (Qt) is a separate part of the package, so that only its users need Qt. In a
# shared build (BUILD_SHARED_LIBS) the parts but the GUI are one library, libpondmark.so.0
# (Pondmark::core, cmake/ProjectTargets.cmake says why), and each part's name links it.
#
# Installed: the public headers (every header of those folders except the private *_p.h, and
# platform/Export.h) under include/pondmark/ with their folder names kept
# ("socket/clsWinSock.h"), the libraries, the CMake package in lib/cmake/Pondmark/ and one
# pkg-config file per library (pondmark-socket.pc, ...). Install components, which the Debian
# packages follow (cmake/Packaging.cmake): library and gui_library, the shared libraries
# themselves; development and gui_development, what a program is built with (headers, the
# static libraries or the links to the shared ones, the CMake and pkg-config files).

include(CMakePackageConfigHelpers)

# Lowest layer first; the libraries that a build lacks (the GUI without Qt) are left out.
set(pondmark_core_libraries pondmark_runtime pondmark_posix pondmark_win32 pondmark_winsock
                            pondmark_message_router pondmark_socket)
set(pondmark_present_core_libraries "")
foreach(library IN LISTS pondmark_core_libraries)
  if(TARGET ${library})
    list(APPEND pondmark_present_core_libraries ${library})
  endif()
endforeach()
set(pondmark_gui_libraries "")
if(TARGET pondmark_gui)
  set(pondmark_gui_libraries pondmark_gui)
endif()

# The shared library of the parts below the GUI, made of each folder's objects.
if(BUILD_SHARED_LIBS)
  get_property(pondmark_core_objects GLOBAL PROPERTY PONDMARK_CORE_OBJECTS)
  add_library(pondmark_core SHARED)
  foreach(objects IN LISTS pondmark_core_objects)
    target_sources(pondmark_core PRIVATE $<TARGET_OBJECTS:${objects}>)
  endforeach()
  target_include_directories(pondmark_core PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/pondmark>)
  target_compile_features(pondmark_core PUBLIC cxx_std_20)
  target_link_libraries(pondmark_core PUBLIC Threads::Threads)
  set_target_properties(pondmark_core PROPERTIES OUTPUT_NAME pondmark
    VERSION ${PROJECT_VERSION} SOVERSION ${PONDMARK_SOVERSION})
  list(PREPEND pondmark_present_core_libraries pondmark_core)
endif()
foreach(library IN ITEMS pondmark_core pondmark_gui)
  if(TARGET ${library})
    get_target_property(type ${library} TYPE)
    # A definition missing from the library fails its link, not a user's; with a sanitizer, whose
    # run time the program brings, the library is left with names to find there.
    if(type STREQUAL "SHARED_LIBRARY" AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      target_link_options(${library} PRIVATE LINKER:--no-undefined)
    endif()
  endif()
endforeach()

# The platform layer as one name: what the components stand on, without the GUI.
add_library(pondmark_platform INTERFACE)
foreach(library IN ITEMS pondmark_winsock pondmark_win32 pondmark_posix pondmark_runtime)
  if(TARGET ${library})
    target_link_libraries(pondmark_platform INTERFACE ${library})
  endif()
endforeach()

set(pondmark_description_runtime "Pondmark run-time services: counted objects, events, the variant, text in the system's code page")
set(pondmark_description_posix "Pondmark POSIX helpers: owned descriptors, EINTR retry, eventfd, handle tables")
set(pondmark_description_win32 "Pondmark window, message queue, timer and thread services on POSIX")
set(pondmark_description_winsock "Pondmark Windows Sockets 1.1 subset on POSIX sockets")
set(pondmark_description_gui "Pondmark Qt adapter: forms, controls, clipboard, and the message queue in Qt's event loop")
set(pondmark_description_message_router "Pondmark window message router clsMessage")
set(pondmark_description_socket "Pondmark event-driven TCP socket component clsWinSock")
set(pondmark_description_platform "Pondmark platform layer without the GUI")
set(pondmark_description_core "Pondmark shared library: the socket and router components and the platform layer without the GUI")

foreach(library IN LISTS pondmark_present_core_libraries pondmark_gui_libraries ITEMS pondmark_platform)
  string(REGEX REPLACE "^pondmark_" "" export_name ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${export_name})
  add_library(Pondmark::${export_name} ALIAS ${library})
endforeach()

if(NOT PONDMARK_INSTALL)
  return()
endif()

set(pondmark_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Pondmark)
set(pondmark_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# pondmark_install_headers(LIBRARY COMPONENT): its folder's public headers, under their folder's
# name.
function(pondmark_install_headers library component)
  get_target_property(folder ${library} SOURCE_DIR)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${folder}/*.h")
  list(FILTER headers EXCLUDE REGEX "_p\\.h$")
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${header}")
    get_filename_component(relative_dir "${relative}" DIRECTORY)
    install(FILES "${header}" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pondmark/${relative_dir}
            COMPONENT ${component})
  endforeach()
endfunction()

# pondmark_install_pkgconfig(LIBRARY COMPONENT): LIBRARY's .pc file, its Requires taken from what
# the library links to. The prefix is found from the file's own place, so an installed tree may
# be moved.
function(pondmark_install_pkgconfig library component)
  string(REGEX REPLACE "^pondmark_" "" export_name ${library})
  string(REPLACE "_" "-" pc_name "pondmark-${export_name}")
  set(pc_description "${pondmark_description_${export_name}}")
  set(pc_requires "")
  set(pc_libs "")
  get_target_property(type ${library} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    set(pc_libs "-l$<TARGET_FILE_BASE_NAME:${library}>")
  endif()
  get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    string(REGEX REPLACE "^\\$<INSTALL_INTERFACE:(.*)>$" "\\1" link "${link}")
    if(link MATCHES "^\\$<BUILD_INTERFACE:")
      continue()  # the build's own, such as the warnings
    elseif(link MATCHES "^pondmark_")
      string(REGEX REPLACE "^pondmark_" "" dependency ${link})
      string(REPLACE "_" "-" dependency "pondmark-${dependency}")
      list(APPEND pc_requires ${dependency})
    elseif(link STREQUAL "Threads::Threads")
      string(APPEND pc_libs " -pthread")
    elseif(link MATCHES "^Qt6::(.*)$")
      list(APPEND pc_requires "Qt6${CMAKE_MATCH_1}")
    elseif(link MATCHES "^[A-Za-z0-9_+-]+$")
      string(APPEND pc_libs " -l${link}")  # a system library by its plain name
    elseif(link)
      message(FATAL_ERROR "${library} links to ${link}, which its pkg-config file cannot name")
    endif()
  endforeach()
  list(JOIN pc_requires " " pc_requires)
  file(RELATIVE_PATH pc_prefix_from_file "${CMAKE_INSTALL_PREFIX}/${pondmark_pkgconfig_dir}" "${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/$" "" pc_prefix_from_file "${pc_prefix_from_file}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/pondmark.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc_name}.pc.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/pkgconfig/${pc_name}.pc
       INPUT ${PROJECT_BINARY_DIR}/pkgconfig/${pc_name}.pc.in)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc_name}.pc DESTINATION ${pondmark_pkgconfig_dir}
          COMPONENT ${component})
endfunction()

# pondmark_core is made of the folders' objects: its headers are theirs.
foreach(library IN LISTS pondmark_present_core_libraries)
  if(NOT library STREQUAL "pondmark_core")
    pondmark_install_headers(${library} development)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/platform/Export.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pondmark/platform
        COMPONENT development)
foreach(library IN LISTS pondmark_present_core_libraries ITEMS pondmark_platform)
  pondmark_install_pkgconfig(${library} development)
endforeach()

# A shared library goes to its own component (its own package), the link that programs are
# linked with to the development files; a static one is a development file.
install(TARGETS ${pondmark_present_core_libraries} pondmark_platform EXPORT PondmarkTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(EXPORT PondmarkTargets NAMESPACE Pondmark:: DESTINATION ${pondmark_package_dir}
        COMPONENT development)
if(pondmark_gui_libraries)
  pondmark_install_headers(pondmark_gui gui_development)
  pondmark_install_pkgconfig(pondmark_gui gui_development)
  install(TARGETS ${pondmark_gui_libraries} EXPORT PondmarkGuiTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT gui_development
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT gui_library NAMELINK_COMPONENT gui_development)
  install(EXPORT PondmarkGuiTargets NAMESPACE Pondmark:: DESTINATION ${pondmark_package_dir}
          COMPONENT gui_development)
endif()

set(PONDMARK_CORE_COMPONENTS "")
foreach(library IN LISTS pondmark_present_core_libraries ITEMS pondmark_platform)
  string(REGEX REPLACE "^pondmark_" "" component ${library})
  list(APPEND PONDMARK_CORE_COMPONENTS ${component})
endforeach()
configure_package_config_file(cmake/PondmarkConfig.cmake.in ${PROJECT_BINARY_DIR}/PondmarkConfig.cmake
  INSTALL_DESTINATION ${pondmark_package_dir})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PondmarkConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PondmarkConfig.cmake ${PROJECT_BINARY_DIR}/PondmarkConfigVersion.cmake
        DESTINATION ${pondmark_package_dir} COMPONENT development)
