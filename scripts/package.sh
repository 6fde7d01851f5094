#!/bin/sh
# Builds the release archive dist/vok-VERSION-win32.zip from this tree, in a win32 build
# tree of its own (build/package) with nothing but the shipped files in it.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=${VOK_JOBS:-$(nproc 2>/dev/null || echo 2)}  # VOK_JOBS caps it on a shared machine
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" -DVOK_TESTS=OFF -DVOK_BENCH=OFF \
  -DVOK_DIST_DIR="$PWD/build/package/dist" >/dev/null
cmake --build build/package -j "$jobs" --target vok_package
ls dist/vok-*-win32.zip
