#!/bin/sh
# Render speed against the peer: the dense 60 s song through vok's core and through
# `fluidsynth -F`, same SoundFont, 256 voices, both on core 0: reverb and chorus off, then
# both with their reverb and chorus on at their defaults.
# Then the peak level of a band song at full volume with each Debian SoundFont.
# Usage: bench/synth/peer_speed.sh [build dir]   (after a native build)
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build/native}
font=/usr/share/sounds/sf2/TimGM6mb.sf2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
now() { date +%s.%N; }
for fx in off on; do
  if [ $fx = on ]; then vokfx=--effects; peerfx="-R 1 -C 1"; else vokfx=; peerfx="-R 0 -C 0"; fi
  for run in 1 2 3; do
    t0=$(now)
    taskset -c 0 "$build/bench/synth/synth_render_song" "$font" "$out/vok.wav" "$out/song.mid" $vokfx
    t1=$(now)
    taskset -c 0 fluidsynth -ni -q $peerfx -r 44100 -o synth.polyphony=256 -T wav -O s16 \
      -F "$out/peer.wav" "$font" "$out/song.mid" >/dev/null 2>&1
    t2=$(now)
    echo "$t0 $t1 $t2" | awk -v run=$run -v fx=$fx '{ v = $2 - $1; p = $3 - $2;
      printf "effects %s, run %d: vok %.2f s, fluidsynth %.2f s: vok %.2fx the peer'"'"'s speed\n", fx, run, v, p, p / v }'
  done
done
for f in "$font" /usr/share/sounds/sf2/FluidR3_GM.sf2; do
  echo "$f:"
  "$build/bench/synth/synth_render_song" "$f" "$out/vok.wav" "$out/song.mid" --band | tail -n 2
done
