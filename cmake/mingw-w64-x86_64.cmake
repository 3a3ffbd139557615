# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, so
# std::thread and std::mutex are there). Programs are linked statically and run
# under Wine without any DLL beside them:
#   cmake -S . -B build-win -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
# scripts/windows-tests.sh builds this way and runs the tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VIRELOC_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VIRELOC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VIRELOC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VIRELOC_MINGW_TRIPLE}-windres)

# Libraries and headers only from the MinGW tree, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VIRELOC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread inside each .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Test programs (add_test, gtest_discover_tests) run through Wine's loader,
# which Debian's wine64 keeps off the PATH. The prefix lives in the build
# folder, so a test run never touches the user's own ~/.wine; Wine's menu
# builder is off, so none leaves desktop entries or icons in the home folder.
# tests/windows/wine-test.sh moves a test that CTest gave a display of the
# pool (scripts/windows-tests.sh) onto that display and its own prefix.
if(NOT DEFINED VIRELOC_WINE_LOADER)
  set(VIRELOC_WINE_LOADER /usr/lib/wine/wine64)
endif()
cmake_path(SET VIRELOC_WINE_TEST NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-test.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d
    ${VIRELOC_WINE_TEST} ${VIRELOC_WINE_LOADER})
