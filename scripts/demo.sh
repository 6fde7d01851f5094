#!/bin/sh
# Plays the demo song through dist/vok_tune.dll, loaded by vokhost under Wine. A capture
# driver stands in for the MIDI device and prints each message it receives.
# VOK_BUILD_DIR names the win32 build tree (default build/win32).
set -eu
cd "$(dirname "$0")/.."
build=${VOK_BUILD_DIR:-build/win32}
capture=$build/capture
for f in dist/vok_tune.dll "$capture/vokhost.exe" "$capture/winealsa.drv"; do
  if [ ! -f "$f" ]; then
    echo "demo: $f is missing; build first: sh scripts/build.sh" >&2
    exit 1
  fi
done
work=build/demo
mkdir -p "$work"
python3 tests/win32/tune/gen_song.py demo "$work/demo.mid"
cp demo/demo.vok "$work/demo.vok"

. scripts/wine-env.sh
echo "demo: starting Wine (the first time makes a fresh prefix, which takes a few seconds)"
vok_wine_up
trap vok_wine_down EXIT INT TERM
status=0
(cd "$work" && VOK_MIDICAP_ECHO=1 WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv=n" \
  wine "$OLDPWD/$capture/vokhost.exe" -q demo.vok) || status=$?
exit $status
