#!/bin/sh
# Installs what the build and the tests need on Debian 12. Quick when all is there.
set -eu
packages="cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
googletest g++-mingw-w64-i686 wine wine32 xvfb pulseaudio pulseaudio-utils libsdl2-dev
libsndfile1-dev libstb-dev libpng-dev libpixman-1-dev python3 lld-14 fluidsynth timgm6mb-soundfont fluid-soundfont-gm python3-numpy
vorbis-tools gigtools"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "installing:$missing"
dpkg --print-foreign-architectures | grep -q i386 || $sudo dpkg --add-architecture i386
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
