#!/bin/sh
# The first command on a fresh clone: installs what is missing, builds the native and the
# win32 trees, then plays the demo song under Wine.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
echo "quickstart: building the native and win32 trees (log: build/quickstart-build.log)"
mkdir -p build
if ! sh scripts/build.sh >build/quickstart-build.log 2>&1; then
  tail -n 40 build/quickstart-build.log
  echo "quickstart: the build failed; the whole log is in build/quickstart-build.log" >&2
  exit 1
fi
echo "quickstart: built $(ls dist | tr '\n' ' ')"
sh scripts/demo.sh
