// Loading the SoundFonts Debian ships: TimGM6mb (6 MB) and FluidR3_GM (148 MB), read and
// parsed whole, and rendering a dense song through the core, per second of sound, with the
// effects off (0) and at their default levels (100).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/synth/dense_song.h"
#include "synth/sound_font.h"

namespace {

void loadFont(benchmark::State& state, const char* path) {
    for (auto _ : state) {
        vok::synth::SoundFont* f = vok::synth::loadSoundFontFile(path);
        if (!f) {
            state.SkipWithError("SoundFont not installed: run scripts/setup.sh");
            return;
        }
        benchmark::DoNotOptimize(f->regionCount);
        vok::synth::freeSoundFont(f);
    }
}
BENCHMARK_CAPTURE(loadFont, TimGM6mb, "/usr/share/sounds/sf2/TimGM6mb.sf2")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadFont, FluidR3_GM, "/usr/share/sounds/sf2/FluidR3_GM.sf2")
    ->Unit(benchmark::kMillisecond);

// Ten seconds of the dense song, every event on its own frame.
void renderDense(benchmark::State& state) {
    vok::synth::SoundFont* f = vok::synth::loadSoundFontFile("/usr/share/sounds/sf2/TimGM6mb.sf2");
    if (!f) {
        state.SkipWithError("SoundFont not installed: run scripts/setup.sh");
        return;
    }
    const auto song = vok::bench::denseSong(13);
    std::vector<int16_t> out(2 * 4096);
    int voices = 0;
    for (auto _ : state) {
        vok::synth::Synth s;
        s.setSoundFont(f);
        s.setEffectLevels(int(state.range(0)), int(state.range(0)));
        uint32_t frame = 0;
        const uint32_t end = vok::test::frameOf(10000);
        size_t next = 0;
        while (frame < end) {
            while (next < song.size() && vok::test::frameOf(song[next].ms) <= frame)
                s.shortMessage(song[next++].message);
            uint32_t to = next < song.size() ? vok::test::frameOf(song[next].ms) : end;
            to = std::min({to, end, frame + 4096});
            s.render(out.data(), to - frame);
            frame = to;
            voices = std::max(voices, s.activeVoices());
        }
    }
    state.counters["peak_voices"] = voices;
    state.SetItemsProcessed(int64_t(state.iterations()) * 10); // seconds of sound
    vok::synth::freeSoundFont(f);
}
BENCHMARK(renderDense)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
