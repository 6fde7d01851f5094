#!/bin/sh
# The first command on a fresh clone: installs what is missing, builds the native and the
# win32 trees, then plays the demo song under Wine.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
echo "quickstart: building (native and win32)"
sh scripts/build.sh
sh scripts/demo.sh
