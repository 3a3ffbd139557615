# MinGW-w64 (posix threads) cross toolchain, Debian 12: the one Qt for Windows
# was configured with. scripts/build-qt-windows.sh puts a copy inside Qt's
# prefix, which qt.toolchain.cmake names by absolute path.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${TRIPLE}-windres)
set(CMAKE_AR           /usr/bin/${TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${TRIPLE}-ranlib CACHE FILEPATH "")
# target root(s): the MinGW sysroot, and the cross Qt once installed
set(CMAKE_FIND_ROOT_PATH /usr/${TRIPLE} /opt/vireloc-qt/qt-6.4.2-mingw-static)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
