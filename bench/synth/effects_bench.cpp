// What the effects cost where nothing sounds: 10 s rendered after one piano note, with the
// effects off (0) and at their default levels (100). The note (held 0.3 s) is rendered
// untimed until its voice has ended (silenceAfterNote) or for 1 s, in its release
// (silenceFromRelease); the reverb's tail then dies away within the timed part, after which
// the effects are skipped. And each effect's own cost per second of sound.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "synth/chorus.h"
#include "synth/reverb.h"
#include "synth/synth.h"

namespace {

constexpr uint32_t kRate = vok::synth::kSampleRate;
constexpr uint32_t kBlock = 441; // what the render loop asks for: one tick's frames

void render(vok::synth::Synth& s, std::vector<int16_t>& out, uint32_t frames) {
    for (uint32_t done = 0; done < frames; done += kBlock)
        s.render(out.data(), kBlock);
}

void silence(benchmark::State& state, bool voiceDone) {
    vok::synth::SoundFont* f = vok::synth::loadSoundFontFile("/usr/share/sounds/sf2/TimGM6mb.sf2");
    if (!f) {
        state.SkipWithError("SoundFont not installed: run scripts/setup.sh");
        return;
    }
    const int level = int(state.range(0));
    std::vector<int16_t> out(2 * kBlock);
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<vok::synth::Synth>();
        s->setSoundFont(f);
        s->setEffectLevels(level, level);
        s->shortMessage(0x00643C90); // note on, key 60, velocity 100
        render(*s, out, kRate * 3 / 10);
        s->shortMessage(0x00003C80);
        render(*s, out, kRate * 7 / 10);
        while (voiceDone && s->activeVoices() > 0)
            render(*s, out, kBlock);
        state.ResumeTiming();
        render(*s, out, 10 * kRate);
    }
    vok::synth::freeSoundFont(f);
}
void silenceAfterNote(benchmark::State& state) {
    silence(state, true);
}
void silenceFromRelease(benchmark::State& state) {
    silence(state, false);
}
BENCHMARK(silenceAfterNote)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(silenceFromRelease)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

// Each effect alone over one second of noise, in blocks of the mixer's size.
template <class Effect> void oneSecond(benchmark::State& state) {
    auto fx = std::make_unique<Effect>();
    std::vector<float> in(512), out(2 * 512);
    uint32_t seed = 1;
    for (float& v : in)
        v = float((seed = seed * 1664525 + 1013904223) >> 8) / float(1 << 24) - 0.5f;
    for (auto _ : state)
        for (uint32_t done = 0; done < kRate; done += 512)
            fx->process(in.data(), out.data(), 512, 1, 1);
    benchmark::DoNotOptimize(out.data());
}
BENCHMARK_TEMPLATE(oneSecond, vok::synth::Reverb)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(oneSecond, vok::synth::Chorus)->Unit(benchmark::kMicrosecond);

} // namespace
