# pondmark_library(NAME [PROGRAM] SOURCES... LINKS ... PRIVATE_LINKS ...): one library per folder of
# the layout. The repository root is the include root, so headers are named by their folder:
# #include "platform/win32/Window.h". Installed, the same names hold under include/pondmark/.
#
# The libraries of the component are static or shared as BUILD_SHARED_LIBS says (static when it
# is not set).
#  - Static: one archive per folder (libpondmark_socket.a, ...), position-independent, so that
#    a user may link them into a shared object of theirs; compiled with PONDMARK_BUILDING_STATIC,
#    so that such an object exports none of Pondmark's names (platform/Export.h).
#  - Shared: the folders below the GUI (pondmark_core_parts) are one library, libpondmark.so.0
#    (the target pondmark_core, made in cmake/Package.cmake from each folder's objects), and each
#    folder's target is a name for it. One library, not one per folder: the folders are one
#    component (the socket needs every layer below it, and a program loads them all), so they
#    have one interface version, one SONAME and one Debian package (libpondmark0) instead of six
#    that would always have to change together. The Qt adapter is a library of its own,
#    libpondmark-gui.so.0, so that only its users load Qt.
# Either way the sources are compiled with every name hidden; a shared library shows what the
# headers mark PONDMARK_EXPORT, and nothing else (scripts/check_exports.py).
# PROGRAM: a library of a program of this tree (the window, the examples' shared code), always
# static, and not part of the component.
#
# On Windows the libraries are static only: the windows preset links every program statically
# so that it runs alone under Wine, and a DLL would need every exported class and datum marked
# for import as well as export, which nothing there loads yet.
set(pondmark_core_parts pondmark_posix pondmark_runtime pondmark_win32 pondmark_winsock
                        pondmark_message_router pondmark_socket)
if(BUILD_SHARED_LIBS AND WIN32)
  message(FATAL_ERROR "The Windows build of Pondmark is static only: configure it without BUILD_SHARED_LIBS")
endif()
set(PONDMARK_SOVERSION 0)  # raised whenever a release removes or changes an exported name

function(pondmark_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PROGRAM" "" "SOURCES;LINKS;PRIVATE_LINKS")
  if(arg_PROGRAM OR NOT BUILD_SHARED_LIBS)
    add_library(${name} STATIC ${arg_SOURCES})
    set(compiled ${name})
    if(NOT arg_PROGRAM)
      target_compile_definitions(${name} PRIVATE PONDMARK_BUILDING_STATIC)
    endif()
  elseif(name IN_LIST pondmark_core_parts)
    # Compiled once, linked into pondmark_core; the folder's name links the shared library.
    # The objects take the usage requirements of the folders below from their objects: the
    # names would link pondmark_core, which is made of these.
    add_library(${name}_objects OBJECT ${arg_SOURCES})
    set(compiled ${name}_objects)
    list(TRANSFORM arg_LINKS REPLACE "^(pondmark_[a-z0-9_]+)$" "\\1_objects")
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE pondmark_core)
    set_property(GLOBAL APPEND PROPERTY PONDMARK_CORE_OBJECTS ${name}_objects)
  else()
    add_library(${name} SHARED ${arg_SOURCES})
    set(compiled ${name})
    string(REPLACE "_" "-" output_name ${name})
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${output_name}
      VERSION ${PROJECT_VERSION} SOVERSION ${PONDMARK_SOVERSION})
  endif()
  target_include_directories(${compiled} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/pondmark>)
  target_compile_features(${compiled} PUBLIC cxx_std_20)
  set_target_properties(${compiled} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(NOT arg_PROGRAM)
    set_target_properties(${compiled} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    # A shared library built with its tests exports the internals that they drive, so that the
    # suites run against it as they do against the static libraries.
    if(BUILD_SHARED_LIBS AND PONDMARK_BUILD_TESTS)
      target_compile_definitions(${compiled} PRIVATE PONDMARK_EXPORT_TEST_HOOKS)
    endif()
  endif()
  # The warnings are ours: a user's code that links the library does not inherit them.
  target_link_libraries(${compiled} PUBLIC ${arg_LINKS} PRIVATE $<BUILD_INTERFACE:pondmark_warnings> ${arg_PRIVATE_LINKS})
endfunction()

# pondmark_test(NAME SOURCES... LINKS ... [LABELS ...] [ENVIRONMENT_MODIFICATION ...]): one
# GoogleTest executable; the environment changes are ctest's, made for each of its tests.
function(pondmark_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "SOURCES;LINKS;LABELS;ENVIRONMENT_MODIFICATION")
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LINKS} GTest::gtest GTest::gmock GTest::gtest_main pondmark_warnings)
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  # A property is left out when it has no value: an empty one would shift the pairs.
  set(properties TIMEOUT ${arg_TIMEOUT})
  if(arg_LABELS)
    list(APPEND properties LABELS ${arg_LABELS})
  endif()
  if(arg_ENVIRONMENT_MODIFICATION)
    list(APPEND properties ENVIRONMENT_MODIFICATION "${arg_ENVIRONMENT_MODIFICATION}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()
