# GoogleTest and GoogleMock built from source, for a cross build (the windows preset) that has
# no GoogleTest installed for its compiler. The source is Debian's googletest package; the
# targets are the GTest:: names that find_package(GTest) gives, so the tests link the same way.
set(PONDMARK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree (Debian's googletest package)")
if(NOT EXISTS ${PONDMARK_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's source is not at ${PONDMARK_GOOGLETEST_SOURCE}: install Debian's googletest package")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# GoogleTest's own threads are std::thread's here: MinGW-w64's posix thread model.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${PONDMARK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
