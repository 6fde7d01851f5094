#!/bin/sh
# MIDI timing benchmark under Wine (not a test): plays the dense song for SECONDS (default
# 60) through vok_tune.dll in vokhost, the MCI sequencer and a bare 1 ms timer, into the
# capture driver, and prints timing errors and CPU time.
# usage: sh bench/wine-tune/run.sh [SECONDS]    (VOK_BUILD_DIR: win32 tree, default build/win32)
set -eu
cd "$(dirname "$0")/../.."
build=${VOK_BUILD_DIR:-build/win32}
cmake --build "$build" --target vok_tune vok_capture_host mci_play bare_timer >/dev/null
VOK_WINE_DIR=${VOK_WINE_DIR:-$PWD/build/bench-wine}
. scripts/wine-env.sh
vok_wine_up
trap vok_wine_down EXIT INT TERM
python3 bench/wine-tune/run_bench.py "$build/capture" dist/vok_tune.dll "$build/bench-wine-tune" "${1:-60}"
