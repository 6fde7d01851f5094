#!/bin/sh
# Runs every test tier: native unit tests, the same under ASan/UBSan and TSan (clang),
# the fuzz targets over their corpora, and the win32 build's tests under Wine (export
# tables, commands through their decorated names, real windows, sound and MIDI capture).
# Usage: scripts/test.sh [tier ...]   tiers: native sanitize tsan fuzz wine (default: all)
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=${VOK_JOBS:-$(nproc 2>/dev/null || echo 2)}  # VOK_JOBS caps it on a shared machine
tiers=${*:-native sanitize tsan fuzz wine}
failed=""
total_pass=0
total_fail=0

# ctest's summary line "N% tests passed, F tests failed out of T" feeds the closing count.
run_ctest() {
  name=$1; dir=$2; shift 2
  echo "== $name"
  log="build/$name-ctest.log"
  if ctest --test-dir "$dir" --output-on-failure "$@" >"$log" 2>&1; then :; else failed="$failed $name"; fi
  tail -n 30 "$log" | sed -n '/tests passed/,$p'
  grep -E '^ *[0-9]+/[0-9]+ Test' "$log" | grep -v ' Passed ' || true
  t=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  f=$(sed -n 's/.*tests passed, \([0-9]*\) tests* failed.*/\1/p' "$log" | tail -n 1)
  t=${t:-0}; f=${f:-0}
  total_pass=$((total_pass + t - f)); total_fail=$((total_fail + f))
}

configure() { # dir, extra cmake args...
  dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

for tier in $tiers; do
  case $tier in
  native)
    configure build/native -DCMAKE_BUILD_TYPE=Release
    run_ctest native build/native -j "$jobs" -LE 'stress|bench'
    ;;
  sanitize)
    configure build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVOK_BENCH=OFF "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
    run_ctest sanitize build/asan -j "$jobs" -LE 'bench'
    ;;
  tsan)
    configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVOK_BENCH=OFF "-DCMAKE_CXX_FLAGS=-fsanitize=thread" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread"
    TSAN_OPTIONS=halt_on_error=1; export TSAN_OPTIONS
    run_ctest tsan build/tsan -L stress
    ;;
  fuzz)
    configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVOK_FUZZ=ON -DVOK_TESTS=OFF -DVOK_BENCH=OFF
    run_ctest fuzz build/fuzz -j "$jobs" -L fuzz
    ;;
  wine)
    configure build/win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake"
    . scripts/wine-env.sh
    vok_wine_up
    trap vok_wine_down EXIT INT TERM
    run_ctest wine build/win32 -LE bench
    vok_wine_down
    trap - EXIT INT TERM
    ;;
  *) echo "unknown tier $tier"; exit 2 ;;
  esac
done

echo
echo "tests: $total_pass passed, $total_fail failed"
if [ -n "$failed" ]; then
  echo "failing tiers:$failed"
  exit 1
fi
