#!/bin/sh
set -e
# Configure Qt 6.4.2 (Debian's qt6-base source) for x86_64-w64-mingw32, static: Core, Gui, Widgets, Test; windows, minimal and direct2d platforms.
# SRC: the unpacked source (apt-get source qt6-base); BUILD: an empty folder. The toolchain file must already sit in the prefix.
# The options are the key of the prebuilt archive: scripts/build-qt-windows.sh checks that they are unchanged.
cmake -S "$SRC" -B "$BUILD" -G Ninja \
 -DCMAKE_TOOLCHAIN_FILE=/opt/vireloc-qt/qt-6.4.2-mingw-static/mingw-toolchain.cmake -DQT_HOST_PATH=/usr \
 -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
 -DCMAKE_INSTALL_PREFIX=/opt/vireloc-qt/qt-6.4.2-mingw-static -DCMAKE_BUILD_TYPE=Release \
 -DBUILD_SHARED_LIBS=OFF -DFEATURE_static_runtime=ON \
 -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF \
 -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF \
 -DFEATURE_testlib=ON \
 -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
 -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF \
 -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
 -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_freetype=OFF \
 -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=OFF -DFEATURE_system_doubleconversion=OFF \
 -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF
