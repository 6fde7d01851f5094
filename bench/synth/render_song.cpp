// Renders the dense 60 s song through the core into a WAV file and writes the same song
// as a MIDI file for the peer (peer_speed.sh times both). Prints the render's time, its
// peak level and the most voices that sounded at once. With --effects, the reverb and the
// chorus at their default levels (else off). With --band, then the peak of a typical band
// song at full volume, which sets the master gain's headroom.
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
    std::printf("%s: peak %.1f dBFS, %zu clipped samples, at most %d voices\n", what,
                20 * std::log10(p / 32768.0), clipped, r.voices);
}

} // namespace

int main(int argc, char** argv) {
    const bool band = argc == 5 && std::string(argv[4]) == "--band";
    const bool effects = argc == 5 && std::string(argv[4]) == "--effects";
    if (argc != 4 && !band && !effects) {
        std::fprintf(stderr,
                     "usage: synth_render_song FONT.sf2 OUT.wav OUT.mid [--band | --effects]\n");
        return 2;
    }
    constexpr uint32_t kSeconds = 60;
    const auto song = vok::bench::denseSong(kSeconds);
    if (!vok::test::writeBytes(argv[3], vok::test::midiFile(song))) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    vok::synth::SoundFont* font = vok::synth::loadSoundFontFile(argv[1]);
    if (!font) return 1;
    const Render r = render(font, song, kSeconds, effects);
    const bool written = vok::test::writeBytes(argv[2], vok::test::wavFile(r.pcm));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("vok: %.3f s for %u s of sound (load, render, write)\n", secs, kSeconds);
    printPeak("dense song", r);
    if (band) printPeak("band song at full volume", render(font, vok::bench::bandSong(30), 30, false));
    vok::synth::freeSoundFont(font);
    return written ? 0 : 1;
}
