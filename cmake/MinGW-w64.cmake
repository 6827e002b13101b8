# The windows preset's toolchain: 64-bit Windows programs cross-built with Debian's MinGW-w64
# (the posix thread model, which std::thread, std::mutex and std::jthread need), linked
# statically so that each .exe runs alone, and run under Wine by ctest (cmake/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PONDMARK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PONDMARK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PONDMARK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PONDMARK_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PONDMARK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ run time, winpthreads and libgcc inside each program: no DLL to copy next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Every program that the build or ctest runs goes through Wine, in a prefix of the build tree's
# own, so that nothing of the user's ~/.wine is touched.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
