// Renders the dense 60 s song through the core into a WAV file and writes the same song
// as a MIDI file for the peer (peer_speed.sh times both). Prints the render's time, its
// peak level and the most voices that sounded at once.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "bench/synth/dense_song.h"
#include "synth/sound_font.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: synth_render_song FONT.sf2 OUT.wav OUT.mid\n");
        return 2;
    }
    constexpr uint32_t kSeconds = 60;
    const auto song = vok::bench::denseSong(kSeconds);
    if (!vok::test::writeBytes(argv[3], vok::test::midiFile(song))) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    vok::synth::SoundFont* font = vok::synth::loadSoundFontFile(argv[1]);
    if (!font) return 1;
    vok::synth::Synth s;
    s.setSoundFont(font);
    const uint32_t end = vok::test::frameOf(kSeconds * 1000);
    std::vector<int16_t> pcm(2 * size_t(end));
    uint32_t frame = 0;
    size_t next = 0;
    int voices = 0;
    while (frame < end) {
        while (next < song.size() && vok::test::frameOf(song[next].ms) <= frame)
            s.shortMessage(song[next++].message);
        const uint32_t to = next < song.size() ? std::min(vok::test::frameOf(song[next].ms), end) : end;
        s.render(pcm.data() + 2 * size_t(frame), to - frame);
        frame = to;
        voices = std::max(voices, s.activeVoices());
    }
    const bool written = vok::test::writeBytes(argv[2], vok::test::wavFile(pcm));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int peak = 0;
    size_t clipped = 0;
    for (int16_t v : pcm) {
        peak = std::max(peak, std::abs(int(v)));
        clipped += v == 32767 || v == -32768;
    }
    std::printf("vok: %.3f s for %u s of sound (load, render, write); peak %.1f dBFS, %zu clipped"
                " samples, at most %d voices\n",
                secs, kSeconds, 20 * std::log10(peak / 32768.0), clipped, voices);
    vok::synth::freeSoundFont(font);
    return written ? 0 : 1;
}
