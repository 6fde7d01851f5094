// The reverb and the chorus inside the core: a steady tone stays steady, no DC, a tail that
// ends in exact silence without subnormal numbers, the levels, the routing of many sends,
// and controller 91 and 93 at the resets.
#include <gtest/gtest.h>

#include <complex>

#include "synth/reverb.h"
#include "tests/synth/synth_test_util.h"

namespace vok::test {
namespace {

constexpr uint32_t kSecond = synth::kSampleRate;
const uint8_t kGmOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const uint8_t kGsReset[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

// Magnitudes of the spectrum of x (a power of two long), Blackman-Harris windowed.
std::vector<double> spectrum(const std::vector<float>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = 2 * M_PI * double(i) / double(n);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = x[i] * w;
    }
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> m(n / 2);
    for (size_t i = 0; i < n / 2; ++i)
        m[i] = std::abs(a[i]);
    return m;
}

// A reverb fed `in`; its left and right outputs.
Stereo reverbOf(const std::vector<float>& in) {
    auto r = std::make_unique<synth::Reverb>();
    std::vector<float> out(2 * in.size());
    for (size_t at = 0; at < in.size(); at += 512) {
        const auto n = uint32_t(std::min<size_t>(512, in.size() - at));
        r->process(in.data() + at, out.data() + 2 * at, n, 1, 1);
    }
    Stereo s;
    for (size_t i = 0; i < in.size(); ++i) {
        s.l.push_back(out[2 * i]);
        s.r.push_back(out[2 * i + 1]);
    }
    return s;
}

TEST(SynthEffects, ReverbPassesASineWithoutSidebands) {
    // Modulated delays (as some reverbs use against ringing) put sidebands beside a tone.
    constexpr size_t kN = 1 << 15;
    for (double bin : {93.0, 743.0, 2229.0}) { // about 125 Hz, 1 kHz, 3 kHz
        std::vector<float> in(3 * kSecond + kN);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float(std::sin(2 * M_PI * bin * double(i) / kN));
        const Stereo out = reverbOf(in);
        for (const std::vector<float>* side : {&out.l, &out.r}) {
            const std::vector<double> m =
                spectrum(std::vector<float>(side->end() - kN, side->end()));
            const auto top = size_t(bin);
            double beside = 0;
            for (size_t k = 0; k < m.size(); ++k)
                if (k + 6 < top || k > top + 6) beside = std::max(beside, m[k]);
            EXPECT_LT(20 * std::log10(beside / m[top]), -60) << bin;
        }
    }
}

TEST(SynthEffects, ReverbAddsNoDc) {
    // Its combs' gain at DC is high: a step would leave an offset in the return.
    const Stereo out = reverbOf(std::vector<float>(3 * kSecond, 1.0f));
    double mean = 0, rms = 0;
    for (size_t i = 2 * kSecond; i < 3 * kSecond; ++i)
        mean += out.l[i] + out.r[i];
    for (size_t i = 0; i < kSecond / 10; ++i)
        rms += double(out.l[i]) * out.l[i];
    mean /= kSecond;
    rms = std::sqrt(rms / (kSecond / 10));
    EXPECT_LT(std::fabs(mean), 1e-4 * rms);
}

struct Rig {
    FontPtr font;
    synth::Synth synth;
    explicit Rig(const Bytes& sf2, int reverb = 100, int chorus = 100) : font(load(sf2)) {
        EXPECT_TRUE(font);
        synth.setSoundFont(font.get());
        synth.setEffectLevels(reverb, chorus);
    }
    std::vector<float> render(uint32_t frames) {
        std::vector<float> out(2 * size_t(frames));
        synth.renderFloat(out.data(), frames);
        return out;
    }
};

TEST(SynthEffects, TailEndsInExactSilenceWithoutSubnormals) {
    Rig rig(tinyFont());
    rig.synth.shortMessage(cc(0, 91, 127));
    rig.synth.shortMessage(cc(0, 93, 127));
    rig.synth.shortMessage(noteOn(0, 69, 127));
    rig.render(kSecond / 4);
    rig.synth.shortMessage(noteOff(0, 69));
    uint32_t silentAt = 0;
    for (uint32_t t = 0; t < 20 * kSecond && !silentAt; t += 512) {
        for (float v : rig.render(512))
            ASSERT_TRUE(v == 0 || std::isnormal(v)) << v << " at frame " << t;
        if (!rig.synth.sounding()) silentAt = t + 512;
    }
    ASSERT_GT(silentAt, 0u) << "the tail never ended";
    // Past about 100 dB of decay, at 1 s per 60 dB.
    EXPECT_LT(silentAt, 4 * kSecond);
    for (float v : rig.render(kSecond))
        ASSERT_EQ(v, 0);
}

// The sound of a synthesizer after `setup`, one note on channel `ch`.
std::vector<float> noteAfter(const std::function<void(synth::Synth&)>& setup, int ch = 0) {
    Rig rig(tinyFont());
    setup(rig.synth);
    rig.synth.shortMessage(noteOn(ch, 69, 100));
    std::vector<float> out = rig.render(kSecond / 2);
    rig.synth.shortMessage(noteOff(ch, 69));
    const std::vector<float> tail = rig.render(kSecond);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Every channel to reverb send 0 and chorus send 127, away from the reset state.
void sendsAway(synth::Synth& s) {
    for (int ch = 0; ch < 16; ++ch) {
        s.shortMessage(cc(ch, 91, 0));
        s.shortMessage(cc(ch, 93, 127));
    }
}

TEST(SynthEffects, ResetsSetReverb40AndChorus0OnEveryChannel) {
    for (int ch : {0, 7, 15}) {
        const std::vector<float> expected = noteAfter(
            [ch](synth::Synth& s) {
                s.shortMessage(cc(ch, 91, 40));
                s.shortMessage(cc(ch, 93, 0));
            },
            ch);
        struct Case {
            const char* name;
            std::function<void(synth::Synth&)> setup;
        } cases[] = {
            {"a fresh synthesizer", [](synth::Synth&) {}},
            {"GM system on",
             [](synth::Synth& s) {
                 sendsAway(s);
                 s.longMessage(kGmOn, sizeof kGmOn);
             }},
            {"GS reset",
             [](synth::Synth& s) {
                 sendsAway(s);
                 s.longMessage(kGsReset, sizeof kGsReset);
             }},
            {"channels to power-on",
             [](synth::Synth& s) {
                 sendsAway(s);
                 s.resetChannels();
             }},
        };
        for (const Case& c : cases)
            EXPECT_EQ(noteAfter(c.setup, ch), expected) << c.name << ", channel " << ch;
        // And 40 is a send: without it the note is dry.
        EXPECT_NE(noteAfter([ch](synth::Synth& s) { s.shortMessage(cc(ch, 91, 0)); }, ch),
                  expected);
    }
}

// Energy of a's difference from b.
double energyOfDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double e = 0;
    for (size_t i = 0; i < a.size(); ++i)
        e += double(a[i] - b[i]) * (a[i] - b[i]);
    return e;
}

TEST(SynthEffects, LevelsScaleEachReturn) {
    auto note = [](int reverb, int chorus) {
        Rig rig(tinyFont(), reverb, chorus);
        rig.synth.shortMessage(cc(0, 91, 127));
        rig.synth.shortMessage(cc(0, 93, 127));
        rig.synth.shortMessage(noteOn(0, 69, 100));
        std::vector<float> out = rig.render(kSecond / 2);
        rig.synth.shortMessage(noteOff(0, 69));
        const std::vector<float> tail = rig.render(2 * kSecond);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    const std::vector<float> dry = note(0, 0);
    const double reverb = energyOfDifference(note(100, 0), dry);
    const double chorus = energyOfDifference(note(0, 100), dry);
    ASSERT_GT(reverb, 0);
    ASSERT_GT(chorus, 0);
    struct Case {
        int reverb, chorus;
        double reverbShare, chorusShare; // of the energy at 100 %
    } cases[] = {{50, 0, 0.25, 0}, {200, 0, 4, 0},  {0, 25, 0, 1.0 / 16}, {0, 200, 0, 4},
                 {300, 0, 4, 0},   {0, 1000, 0, 4}, {-20, 0, 0, 0}};
    for (const Case& c : cases) {
        const std::vector<float> wet = note(c.reverb, c.chorus);
        const double e = energyOfDifference(wet, dry);
        const double expected = c.reverbShare * reverb + c.chorusShare * chorus;
        EXPECT_NEAR(e, expected, 1e-3 * (reverb + chorus)) << c.reverb << ", " << c.chorus;
    }
    // Sends of zero leave every sample as it is, effects on or not.
    Rig on(tinyFont(), 100, 100), off(tinyFont(), 0, 0);
    for (synth::Synth* s : {&on.synth, &off.synth}) {
        s->shortMessage(cc(0, 91, 0));
        s->shortMessage(noteOn(0, 69, 100));
    }
    EXPECT_EQ(on.render(kSecond), off.render(kSecond));
}

TEST(SynthEffects, TurnedOffRendersAsWithoutEffects) {
    Rig was(tinyFont(), 100, 100), never(tinyFont(), 0, 0);
    for (synth::Synth* s : {&was.synth, &never.synth}) {
        s->shortMessage(cc(0, 93, 100));
        s->shortMessage(noteOn(0, 69, 100));
    }
    EXPECT_NE(was.render(kSecond), never.render(kSecond));
    was.synth.setEffectLevels(0, 0);
    // The tails fade over one block, then nothing of them is left.
    was.render(512);
    never.render(512);
    EXPECT_EQ(was.render(kSecond), never.render(kSecond));
}

// One instrument of 32 single-key zones, each with its own reverb and chorus sends.
Bytes manySendsFont() {
    SfLayout layout = tinyLayout();
    SfInstrument inst;
    for (int k = 0; k < 32; ++k)
        inst.zones.push_back({{{43, int16_t((40 + k) | (40 + k) << 8)},
                               {16, int16_t(30 * k)},
                               {15, int16_t(500 - 15 * k)},
                               {54, 1}},
                              0});
    layout.instruments.push_back(inst);
    layout.presets.push_back({2, 0, {{{}, 2}}});
    return buildSf2(layout);
}

TEST(SynthEffects, EveryVoiceReachesTheEffectsByItsOwnSends) {
    // More distinct sends than the mixer keeps buffers for: the effects are linear, so the
    // whole equals the sum of each voice alone.
    const Bytes sf2 = manySendsFont();
    auto play = [&](int first, int last) {
        Rig rig(sf2);
        rig.synth.shortMessage(program(0, 2));
        for (int key = first; key <= last; ++key)
            rig.synth.shortMessage(noteOn(0, key, 100));
        std::vector<float> out = rig.render(kSecond / 2);
        for (int key = first; key <= last; ++key)
            rig.synth.shortMessage(noteOff(0, key));
        const std::vector<float> tail = rig.render(kSecond);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    const std::vector<float> all = play(40, 71);
    std::vector<float> sum(all.size());
    double top = 0;
    for (int key = 40; key <= 71; ++key) {
        const std::vector<float> one = play(key, key);
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += one[i];
    }
    for (float v : all)
        top = std::max(top, double(std::fabs(v)));
    double worst = 0;
    for (size_t i = 0; i < sum.size(); ++i)
        worst = std::max(worst, double(std::fabs(all[i] - sum[i])));
    EXPECT_LT(worst, 1e-5 * top);
}

} // namespace
} // namespace vok::test
