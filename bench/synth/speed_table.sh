#!/bin/sh
# The speed table: each song with each Debian SoundFont rendered by vok's native build, by
# its 32-bit build under Wine (the same core as the DLLs) and by `fluidsynth -F` (its
# start-up, timed on an empty song, taken off), in one run, with the machine's load.
# Prints the render times, the ratios the targets are stated in, and the peak of each
# render. TinySoundFont has no Debian package and is left out.
# Usage: bench/synth/speed_table.sh   (after scripts/build.sh)
set -eu
cd "$(dirname "$0")/../.."
native=build/native/bench/synth/synth_render_song
win32=build/win32/bench/synth/synth_render_song.exe
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export WINEARCH=win32 WINEPREFIX="$PWD/build/win32/wine-bench" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
now() { date +%s.%N; }
render_secs() { sed -n 's/^vok: \([0-9.]*\) s render.*/\1/p'; }
printf 'MThd\0\0\0\6\0\0\0\1\3\350MTrk\0\0\0\4\0\377\57\0' >"$out/empty.mid"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
printf '%-11s %-6s %8s %8s %8s %7s %7s %7s  %s\n' font song native win32 fluid \
  w32/nat nat/fl w32/fl "peak (native)"
for font in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
  name=$(basename "$font" .sf2)
  wfont="Z:$(echo "$font" | tr / '\\')"
  for song in dense gm1 gm2; do
    n=$("$native" "$font" "$out/n.wav" "$out/$song.mid" "$song")
    nt=$(echo "$n" | render_secs)
    peak=$(echo "$n" | sed -n 's/.*song: peak \([-0-9.]*\) dBFS.*/\1/p')
    wt=$(wine "$win32" "$wfont" 'Z:\tmp\vok_bench_w.wav' 'Z:\tmp\vok_bench_w.mid' "$song" |
      render_secs)
    t0=$(now)
    fluidsynth -ni -q -R 0 -C 0 -r 44100 -o synth.polyphony=256 -T wav -O s16 \
      -F "$out/e.wav" "$font" "$out/empty.mid" >/dev/null 2>&1
    t1=$(now)
    fluidsynth -ni -q -R 0 -C 0 -r 44100 -o synth.polyphony=256 -T wav -O s16 \
      -F "$out/f.wav" "$font" "$out/$song.mid" >/dev/null 2>&1
    t2=$(now)
    echo "$name $song $nt $wt $t0 $t1 $t2 $peak" | awk '{ f = ($7 - $6) - ($6 - $5);
      printf "%-11s %-6s %7.2fs %7.2fs %7.2fs %6.2fx %6.2fx %6.2fx  %s dBFS\n",
        $1, $2, $3, $4, f, $3 / $4, f / $3, f / $4, $8 }'
  done
done
rm -f /tmp/vok_bench_w.wav /tmp/vok_bench_w.mid
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
