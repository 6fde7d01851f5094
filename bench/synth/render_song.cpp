// Renders a made-up song through the core into a WAV file and writes the same song as a
// MIDI file for the peer (peer_speed.sh and speed_table.sh time both). Prints the load's
// and the render's time, the peak level and the most voices that sounded at once. The
// song: the dense 60 s one (the default), `gm1` or `gm2` (General MIDI songs of 5 and
// 5.5 minutes; `gm1full`, `gm2full` with every channel's volume at 127), or `band`. With
// --band after the dense song, then the peak of a typical band song at full volume, which
// sets the master gain's headroom. A last --effects renders with the reverb and the chorus
// at their default levels (else off). Built natively and
// for 32-bit Windows (run under Wine), from the same core as the DLLs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench/synth/dense_song.h"
#include "synth/sound_font.h"

namespace {

struct Render {
    std::vector<int16_t> pcm;
    int voices = 0;
};

Render render(const vok::synth::SoundFont* font, const std::vector<vok::test::Timed>& song,
              uint32_t seconds, bool effects) {
    vok::synth::Synth s;
    s.setSoundFont(font);
    s.setEffectLevels(effects ? 100 : 0, effects ? 100 : 0);
    const uint32_t end = vok::test::frameOf(seconds * 1000);
    Render r;
    r.pcm.resize(2 * size_t(end));
    uint32_t frame = 0;
    size_t next = 0;
    while (frame < end) {
        while (next < song.size() && vok::test::frameOf(song[next].ms) <= frame)
            s.shortMessage(song[next++].message);
        const uint32_t to =
            next < song.size() ? std::min(vok::test::frameOf(song[next].ms), end) : end;
        s.render(r.pcm.data() + 2 * size_t(frame), to - frame);
        frame = to;
        r.voices = std::max(r.voices, s.activeVoices());
    }
    return r;
}

void printPeak(const char* what, const Render& r) {
    int p = 0;
    size_t clipped = 0;
    for (int16_t v : r.pcm) {
        p = std::max(p, std::abs(int(v)));
        clipped += v == 32767 || v == -32768;
    }
    std::printf("%s song: peak %.1f dBFS, %zu clipped samples, at most %d voices\n", what,
                20 * std::log10(p / 32768.0), clipped, r.voices);
}

} // namespace

int main(int argc, char** argv) {
    // A last --effects: the reverb and the chorus at their default levels (else off).
    const bool effects = argc > 4 && std::string(argv[argc - 1]) == "--effects";
    if (effects) --argc;
    const std::string mode = argc == 5 ? argv[4] : "dense";
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: synth_render_song FONT.sf2 OUT.wav OUT.mid "
                             "[dense|gm1|gm2|gm1full|gm2full|band|--band] [--effects]\n");
        return 2;
    }
    uint32_t seconds = 60;
    std::vector<vok::test::Timed> song;
    if (mode == "gm1" || mode == "gm2" || mode == "gm1full" || mode == "gm2full") {
        const bool one = mode.compare(0, 3, "gm1") == 0;
        seconds = one ? 300 : 330;
        song = vok::bench::gmSong(seconds, one ? 1 : 2, mode.size() > 3);
    } else if (mode == "band") {
        seconds = 30;
        song = vok::bench::bandSong(seconds);
    } else if (mode == "dense" || mode == "--band") {
        song = vok::bench::denseSong(seconds);
    } else {
        std::fprintf(stderr, "synth_render_song: no song %s\n", mode.c_str());
        return 2;
    }
    if (!vok::test::writeBytes(argv[3], vok::test::midiFile(song))) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    vok::synth::SoundFont* font = vok::synth::loadSoundFontFile(argv[1]);
    if (!font) return 1;
    const auto t1 = std::chrono::steady_clock::now();
    const Render r = render(font, song, seconds, effects);
    const auto t2 = std::chrono::steady_clock::now();
    const bool written = vok::test::writeBytes(argv[2], vok::test::wavFile(r.pcm));
    const double load = std::chrono::duration<double>(t1 - t0).count();
    const double secs = std::chrono::duration<double>(t2 - t1).count();
    std::printf("vok: %.3f s render for %u s of sound (load %.3f s)\n", secs, seconds, load);
    printPeak((mode == "--band" ? "dense" : mode).c_str(), r);
    if (mode == "--band")
        printPeak("band song at full volume", render(font, vok::bench::bandSong(30), 30, false));
    vok::synth::freeSoundFont(font);
    return written ? 0 : 1;
}
