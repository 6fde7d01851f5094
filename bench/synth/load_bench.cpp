// Loading the SoundFonts Debian ships: TimGM6mb (6 MB) and FluidR3_GM (148 MB), and a
// generated 3 MB DLS file, read and parsed whole; and rendering a dense song through the
// core, per second of sound, with the effects off (0) and at their default levels (100).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "bench/synth/dense_song.h"
#include "synth/sound_font.h"
#include "tests/synth/dls_builder.h"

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

// A General MIDI set's shape in 3 MB: 128 instruments and a drum kit, each with two regions
// and an articulation of the usual dozen connections, over 129 looped 16-bit waves.
void loadDls3Mb(benchmark::State& state) {
    using namespace vok::test;
    DlsLayout layout;
    layout.level2 = true;
    const DlsArt art = {constant(kConnEg1Attack, timecentsOf(0.01)),
                        constant(kConnEg1Decay, timecentsOf(2)),
                        constant(kConnEg1Sustain, 600),
                        constant(kConnEg1Release, timecentsOf(0.3)),
                        constant(kConnLfoFreq, absCentsOf(5)),
                        constant(kConnLfoDelay, timecentsOf(0.2)),
                        {kConnLfo, kConnCc1, kConnPitch, 0, fixed16(50)},
                        {kConnKey, kConnNone, kConnEg1Decay, 0, fixed16(-1200)},
                        constant(kConnFilterFc, absCentsOf(6000)),
                        {kConnVelocity, kConnNone, kConnFilterFc, 0, fixed16(1200)},
                        constant(kConnPan, 0),
                        constant(kConnGain, -20)};
    for (uint32_t i = 0; i <= 128; ++i) {
        DlsWave w;
        for (int k = 0; k < 11600; ++k)
            w.data.push_back(int16_t((k * 37 + int(i) * 101) % 20000 - 10000));
        w.loops = true;
        w.loopStart = 1000;
        w.loopLength = 10000;
        layout.waves.push_back(w);
        DlsInstrument in{i == 128 ? 0x80000000u : 0, i & 127, {DlsRegion{}, DlsRegion{}}, art, true};
        in.regions[0].hiKey = 63;
        in.regions[0].cue = i;
        in.regions[1].loKey = 64;
        in.regions[1].cue = i;
        layout.instruments.push_back(in);
    }
    const Bytes image = buildDls(layout);
    const char* path = "/tmp/vok_bench_3mb.dls";
    FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size()) {
        state.SkipWithError("cannot write the DLS file");
        if (f) std::fclose(f);
        return;
    }
    std::fclose(f);
    for (auto _ : state) {
        vok::synth::SoundFont* font = vok::synth::loadSoundFontFile(path);
        if (!font) {
            state.SkipWithError("the DLS file did not load");
            break;
        }
        benchmark::DoNotOptimize(font->regionCount);
        vok::synth::freeSoundFont(font);
    }
    state.counters["bytes"] = double(image.size());
    std::remove(path);
}
BENCHMARK(loadDls3Mb)->Unit(benchmark::kMillisecond);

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
