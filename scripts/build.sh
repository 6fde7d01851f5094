#!/bin/sh
# Builds the native tree (build/native) and the win32 tree (build/win32, whose DLLs and
# vokhost.exe land in dist/). Extra arguments go to both cmake --build calls.
set -eu
cd "$(dirname "$0")/.."
jobs=${VOK_JOBS:-$(nproc 2>/dev/null || echo 2)}  # VOK_JOBS caps it on a shared machine
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$jobs" "$@"
cmake -S . -B build/win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" >/dev/null
cmake --build build/win32 -j "$jobs" "$@"
