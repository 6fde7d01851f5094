// Voices and mixer over the tiny generated SoundFont: pitch, envelopes, onsets, loops,
// zones, exclusive classes, sustain, stealing, quick release and saturation.
#include <gtest/gtest.h>

#include "tests/synth/synth_test_util.h"

namespace vok::test {
namespace {

constexpr double kA4 = 440;
constexpr uint32_t kSecond = synth::kSampleRate;

double keyHz(double key) {
    return kA4 * std::pow(2.0, (key - 69) / 12);
}

// The frequency of a held note after its attack.
double noteHz(Rig& rig, int key, uint32_t frames = kSecond) {
    rig.synth.shortMessage(noteOn(0, key, 127));
    renderMono(rig.synth, 2000);
    return frequency(renderMono(rig.synth, frames));
}

TEST(SynthVoice, EveryKeyWithinOneCent) {
    for (int key = 0; key < 128; ++key) {
        Rig rig(tinyFont());
        EXPECT_NEAR(cents(noteHz(rig, key), keyHz(key)), 0, 1) << key;
    }
}

struct Tuning {
    const char* name;
    Gens gens;
    std::vector<uint32_t> messages;
    int key;
    double cents; // against the key's own frequency
};

TEST(SynthVoice, TuningAndPitchWheel) {
    const Tuning cases[] = {
        {"wheel up, default range", {}, {0x7F7FE0}, 69, 200.0 * 8191 / 8192},
        {"wheel down, default range", {}, {0x0000E0}, 69, -200},
        {"range 12 through RPN 0",
         {},
         {cc(0, 101, 0), cc(0, 100, 0), cc(0, 6, 12), cc(0, 38, 0), 0x7F7FE0},
         69,
         1200.0 * 8191 / 8192},
        {"range 1 semitone 50 cents",
         {},
         {cc(0, 101, 0), cc(0, 100, 0), cc(0, 6, 1), cc(0, 38, 50), 0x0000E0},
         69,
         -150},
        {"fine tuning RPN 1", {}, {cc(0, 101, 0), cc(0, 100, 1), cc(0, 6, 96), cc(0, 38, 0)}, 69, 50},
        {"coarse tuning RPN 2", {}, {cc(0, 101, 0), cc(0, 100, 2), cc(0, 6, 61)}, 60, -300},
        {"NRPN data entry is not ours", {}, {cc(0, 99, 0), cc(0, 98, 0), cc(0, 6, 100)}, 69, 0},
        {"coarseTune and fineTune", {{51, 1}, {52, -30}}, {}, 69, 70},
        {"scaleTuning 50", {{56, 50}}, {}, 81, -600},
        {"overridingRootKey", {{58, 57}}, {}, 69, 1200},
        {"keynum fixes the pitch", {{46, 69}}, {}, 40, 2900},
        {"reset controllers centers the wheel", {}, {0x7F7FE0, cc(0, 121, 0)}, 69, 0},
    };
    for (const Tuning& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(tinyFont(c.gens));
        for (uint32_t m : c.messages)
            rig.synth.shortMessage(m);
        EXPECT_NEAR(cents(noteHz(rig, c.key), keyHz(c.key)), c.cents, 1);
    }
}

// The envelope of a note, against the same note with every stage at its shortest.
std::vector<double> envelope(const Gens& gens, uint32_t frames, uint32_t releaseAt,
                             uint32_t delayFrames) {
    Rig test(tinyFont(gens)), ref(tinyFont({{37, 0}}));
    return envelopeAgainst(test.synth, ref.synth, 69, 127, frames, releaseAt, delayFrames);
}

double tcFrames(int tc) {
    return kSecond * std::pow(2.0, tc / 1200.0);
}

TEST(SynthVoice, VolumeEnvelopeStagesWithinOneMs) {
    const int delay = -4800, attack = -3600, hold = -4800, decay = -1200, release = -1200;
    const int sustainCb = 200;
    const double d = tcFrames(delay), a = tcFrames(attack), h = tcFrames(hold),
                 dc = tcFrames(decay), rl = tcFrames(release);
    const uint32_t releaseAt = kSecond;
    const std::vector<double> env =
        envelope({{33, int16_t(delay)}, {34, int16_t(attack)}, {35, int16_t(hold)},
                  {36, int16_t(decay)}, {37, sustainCb}, {38, int16_t(release)}},
                 2 * kSecond, releaseAt, uint32_t(std::lround(d)));
    const double ms = kSecond / 1000.0;
    // Attack is a straight line: half way at half its time.
    EXPECT_NEAR(crossing(env, 0, 0.5, true), d + a / 2, ms);
    // Decay falls 100 dB in its time: -1 dB a 100th of it after the hold...
    const double decayStart = d + a + h;
    EXPECT_NEAR(crossing(env, size_t(d + a + 10), std::pow(10, -1 / 20.0), false),
                decayStart + dc / 100, ms);
    // ... and reaches the sustain level (-20 dB) at 20/100 of it.
    EXPECT_NEAR(crossing(env, size_t(decayStart), std::pow(10, -19.9 / 20.0), false),
                decayStart + dc * 19.9 / 100, ms);
    const double sustained = crossing(env, releaseAt - 200, 0, true);
    EXPECT_NEAR(env[size_t(sustained)], 0.1, 0.002);
    // Release falls 100 dB in its time from where it stands: -20 dB more at 20/100.
    EXPECT_NEAR(crossing(env, releaseAt, 0.01, false), releaseAt + rl * 20 / 100, ms);
}

TEST(SynthVoice, KeynumScalesHoldAndDecay) {
    // keynumToVolEnvDecay 100 tc per key: 12 keys above 60 halve the decay time.
    const int decay = -1200;
    for (const int key : {60, 72, 48}) {
        SCOPED_TRACE(key);
        Rig rig(tinyFont({{36, int16_t(decay)}, {37, 960}, {40, 100}}));
        rig.synth.shortMessage(noteOn(0, key, 127));
        const std::vector<float> x = renderMono(rig.synth, 2 * kSecond);
        // Sustain 96 dB: the voice ends where the decay (100 dB in its time) after the
        // shortest attack reaches it.
        const double expected = tcFrames(-12000) + 0.96 * tcFrames(decay + 100 * (60 - key));
        size_t last = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0) last = i;
        EXPECT_NEAR(double(last), expected, kSecond / 1000.0);
        EXPECT_EQ(rig.synth.activeVoices(), 0);
    }
}

// The decaying cosine starts at full scale: its first frame is the note's onset.
TEST(SynthVoice, OnsetOnItsExactFrame) {
    for (const uint32_t at : {0u, 1u, 31u, 32u, 63u, 64u, 65u, 127u, 128u, 1001u}) {
        SCOPED_TRACE(at);
        Rig rig(tinyFont());
        rig.synth.shortMessage(program(0, 1));
        std::vector<float> x = renderMono(rig.synth, at);
        rig.synth.shortMessage(noteOn(0, 69, 100));
        std::vector<float> rest = renderMono(rig.synth, 200);
        x.insert(x.end(), rest.begin(), rest.end());
        size_t first = 0;
        while (first < x.size() && x[first] == 0)
            ++first;
        EXPECT_EQ(first, at);
    }
}

// Where a render is split changes nothing: every event lands on the frame it is given.
TEST(SynthVoice, SplitRendersGiveTheSameSamples) {
    const std::vector<std::pair<uint32_t, uint32_t>> song = {
        {0, noteOn(0, 60, 100)}, {137, noteOn(1, 64, 90)}, {300, cc(0, 7, 40)},
        {555, 0x2000E0},         {700, noteOff(0, 60)},    {900, cc(1, 10, 0)}};
    auto play = [&](uint32_t chunk) {
        Rig rig(tinyFont());
        rig.synth.shortMessage(program(1, 1));
        std::vector<int16_t> out;
        uint32_t now = 0;
        size_t next = 0;
        while (now < 4000) {
            while (next < song.size() && song[next].first == now)
                rig.synth.shortMessage(song[next++].second);
            uint32_t n = chunk;
            if (next < song.size() && song[next].first - now < n) n = song[next].first - now;
            if (4000 - now < n) n = 4000 - now;
            std::vector<int16_t> buf(2 * n);
            rig.synth.render(buf.data(), n);
            out.insert(out.end(), buf.begin(), buf.end());
            now += n;
        }
        return out;
    };
    const std::vector<int16_t> whole = play(4000);
    EXPECT_EQ(play(7), whole);
    EXPECT_EQ(play(64), whole);
}

// The largest second difference of a render, against the sine's own at full level.
double roughness(const std::vector<float>& x, size_t from) {
    double m = 0;
    for (size_t i = from + 1; i + 1 < x.size(); ++i)
        m = std::max(m, double(std::fabs(x[i + 1] - 2 * x[i] + x[i - 1])));
    return m;
}

TEST(SynthVoice, LoopWithoutClick) {
    Rig good(tinyFont());
    good.synth.shortMessage(noteOn(0, 69, 127));
    const std::vector<float> x = renderMono(good.synth, kSecond);
    const double level = peak(x, 2000);
    const double w = 2 * M_PI / (kSinePeriod * double(kSecond) / kTinyRate);
    // A pure sine's second difference is level * w^2; a seam would jump far above it.
    EXPECT_LT(roughness(x, 2000), 1.05 * level * w * w);

    // The detector sees a seam: the same loop ended half a period early.
    SfLayout layout = tinyLayout();
    layout.samples[0].loopEnd -= kSinePeriod / 2;
    Rig bad(buildSf2(layout));
    bad.synth.shortMessage(noteOn(0, 69, 127));
    EXPECT_GT(roughness(renderMono(bad.synth, kSecond), 2000), 10 * level * w * w);
}

// The click detector finds no click where an attack ends (the decay's first frame once
// stood one frame's fall below its sustain), and finds the seam of a bad loop.
TEST(SynthVoice, AttackEndsWithoutClick) {
    for (const double ms : {5.0, 40.0}) {
        SCOPED_TRACE(ms);
        const int tc = int(std::lround(1200 * std::log2(ms / 1000)));
        Rig rig(tinyFont({{34, int16_t(tc)}, {36, -12000}}));
        rig.synth.shortMessage(noteOn(0, 69, 127));
        const std::vector<float> x = renderMono(rig.synth, kSecond / 4);
        EXPECT_LT(clickRatio(x, 100, x.size()), 4);
    }
    SfLayout layout = tinyLayout();
    layout.samples[0].loopEnd -= kSinePeriod / 2;
    Rig bad(buildSf2(layout));
    bad.synth.shortMessage(noteOn(0, 69, 127));
    const std::vector<float> x = renderMono(bad.synth, kSecond / 4);
    EXPECT_GT(clickRatio(x, 100, x.size()), 10);
}

// A decay falls 100 dB in decayVolEnv's time (SoundFont 2.01 §8.1.3): timed between its
// -10 and -50 dB marks, within 1 %, for a short and a long decay.
TEST(SynthVoice, DecayFalls100DbPerItsTime) {
    for (const int decay : {-2400, 0}) {
        SCOPED_TRACE(decay);
        const double frames = tcFrames(decay);
        const std::vector<double> env =
            envelope({{36, int16_t(decay)}, {37, 1000}}, uint32_t(frames * 0.7), uint32_t(frames * 0.7), 0);
        const double a = crossing(env, 100, std::pow(10, -10 / 20.0), false);
        const double b = crossing(env, 100, std::pow(10, -50 / 20.0), false);
        ASSERT_GT(a, 0);
        ASSERT_GT(b, a);
        EXPECT_NEAR((b - a) / frames, 0.4, 0.004);
    }
}

// A note-off sooner than 10 ms after its note-on takes effect 10 ms after it; a later one
// at once. The sustain pedal still holds a note let go early, all notes off still ends
// one, and a reset still silences at once.
TEST(SynthVoice, ShortestNoteIsTenMs) {
    struct Case {
        const char* name;
        uint32_t offAt; // frames after the note-on
        std::vector<uint32_t> off; // what lets it go
        uint32_t releaseAt; // where its release starts (the shortest release takes 1 ms)
    };
    const uint32_t kMin = synth::kSampleRate / 100;
    const Case cases[] = {
        {"note-off with the note-on", 0, {noteOff(0, 69)}, kMin},
        {"note-off after 5 ms", kMin / 2, {noteOff(0, 69)}, kMin},
        {"note-off after 20 ms", 2 * kMin, {noteOff(0, 69)}, 2 * kMin},
        {"velocity 0", 0, {noteOn(0, 69, 0)}, kMin},
        {"all notes off", 0, {cc(0, 123, 0)}, kMin},
        {"sustained until the pedal lifts", 0, {cc(0, 64, 127), noteOff(0, 69)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(tinyFont({{38, -12000}}));
        rig.synth.shortMessage(noteOn(0, 69, 127));
        std::vector<float> x = renderMono(rig.synth, c.offAt);
        for (uint32_t m : c.off)
            rig.synth.shortMessage(m);
        const std::vector<float> rest = renderMono(rig.synth, 4 * kMin - c.offAt);
        x.insert(x.end(), rest.begin(), rest.end());
        size_t last = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0) last = i;
        if (c.releaseAt == 0) {
            EXPECT_EQ(last, x.size() - 1); // still sounding
            EXPECT_EQ(rig.synth.activeVoices(), 1);
        } else {
            EXPECT_GE(last, c.releaseAt + 30);
            EXPECT_LE(last, c.releaseAt + 44);
            EXPECT_EQ(rig.synth.activeVoices(), 0);
        }
    }
    // A reset in the note-on's tick silences within its own 10 ms, not later.
    Rig rig(tinyFont());
    rig.synth.shortMessage(noteOn(0, 69, 127));
    rig.synth.reset();
    renderMono(rig.synth, synth::kQuickReleaseFrames);
    EXPECT_EQ(rig.synth.activeVoices(), 0);
}

// The modulation envelope's attack is convex (SoundFont 2.01 §9.1.7): 1 + (40/96) log10 of
// the time's share, so half way through it stands at 87 % of its height. Released then, it
// falls on from there without a jump. Heard through modEnvToPitch: an octave at full.
TEST(SynthVoice, ModEnvelopeAttackIsConvex) {
    const double convexHalf = 1 + 40.0 / 96 * std::log10(0.5);
    // attackModEnv 1 s, hold long, releaseModEnv 100 s; the volume envelope holds.
    const Gens gens = {{26, 0}, {27, 8000}, {30, 8000}, {7, 1200}, {38, 8000}};
    Rig rig(tinyFont(gens));
    rig.synth.shortMessage(noteOn(0, 69, 127));
    renderMono(rig.synth, kSecond / 2 - 441);
    const double before = cents(frequency(renderMono(rig.synth, 882)), kA4);
    EXPECT_NEAR(before, 1200 * convexHalf, 10);
    rig.synth.shortMessage(noteOff(0, 69));
    const double after = cents(frequency(renderMono(rig.synth, 882)), kA4);
    EXPECT_NEAR(after, before, 10);
}

TEST(SynthVoice, KeyAndVelocityRangesChooseZones) {
    // Three zones of the sine told apart by their tuning: an octave down below key 60,
    // in tune above it at low velocity, an octave up above it at high velocity.
    SfLayout layout = tinyLayout();
    layout.instruments[0].zones = {
        {{{43, 0x3B00}, {51, -12}, {54, 1}}, 0},
        {{{43, 0x7F3C}, {44, 0x3F00}, {54, 1}}, 0},
        {{{43, 0x7F3C}, {44, 0x7F40}, {51, 12}, {54, 1}}, 0},
        {{{43, 0x4646}, {44, 0x7F7F}, {51, 24}, {54, 1}}, 0}, // key 70 at velocity 127 only
    };
    layout.presets[0].zones = {{{{43, 0x7800}}, 0}}; // the preset stops at key 120
    const Bytes sf2 = buildSf2(layout);
    struct Case {
        int key, vel, voices;
        double cents;
    };
    const Case cases[] = {{59, 127, 1, -1200}, {60, 63, 1, 0}, {60, 64, 1, 1200},
                          {100, 1, 1, 0},      {120, 100, 1, 1200}, {121, 100, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << "/" << c.vel);
        Rig rig(sf2);
        rig.synth.shortMessage(noteOn(0, c.key, c.vel));
        EXPECT_EQ(rig.synth.activeVoices(), c.voices);
        if (c.voices) {
            EXPECT_NEAR(cents(frequency(renderMono(rig.synth, kSecond)), keyHz(c.key)), c.cents,
                        1);
        }
    }
    Rig both(sf2);
    both.synth.shortMessage(noteOn(0, 70, 127));
    EXPECT_EQ(both.synth.activeVoices(), 2);
}

TEST(SynthVoice, ExclusiveClassCutsTheOtherVoice) {
    SfLayout layout = tinyLayout();
    layout.instruments[0].zones = {{{{43, 0x2828}, {57, 1}, {54, 1}}, 0},
                                 {{{43, 0x2A2A}, {57, 1}, {54, 1}}, 0},
                                 {{{43, 0x2C2C}, {54, 1}}, 0}};
    Rig rig(buildSf2(layout));
    rig.synth.shortMessage(noteOn(0, 40, 100));
    rig.synth.shortMessage(noteOn(0, 44, 100));
    rig.synth.shortMessage(noteOn(1, 40, 100));
    renderMono(rig.synth, 1000);
    rig.synth.shortMessage(noteOn(0, 42, 100));
    EXPECT_EQ(rig.synth.activeVoices(), 4);
    renderMono(rig.synth, synth::kQuickReleaseFrames);
    // Only channel 0's key 40 is gone: another class and another channel stay.
    EXPECT_EQ(rig.synth.channelVoices(0), 2);
    EXPECT_EQ(rig.synth.channelVoices(1), 1);
}

TEST(SynthVoice, SustainHoldsUntilThePedalLifts) {
    Rig rig(tinyFont({{38, -1200}}));
    rig.synth.shortMessage(cc(0, 64, 127));
    rig.synth.shortMessage(noteOn(0, 69, 127));
    renderMono(rig.synth, 1000);
    rig.synth.shortMessage(noteOff(0, 69));
    const std::vector<float> held = renderMono(rig.synth, kSecond);
    EXPECT_NEAR(peak(held, kSecond - 500), peak(held, 0, 500), 1e-4);
    rig.synth.shortMessage(cc(0, 64, 0));
    renderMono(rig.synth, kSecond / 2 + 100);
    EXPECT_EQ(rig.synth.activeVoices(), 0);
}

TEST(SynthVoice, StealingTakesTheQuietestReleasedElseTheOldest) {
    for (const bool oneReleased : {false, true}) {
        SCOPED_TRACE(oneReleased);
        Rig rig(tinyFont({{38, 2400}}));
        // Channel 0: the oldest voice; channel 2: one that is let go (if asked); the rest
        // fill the pool on the other channels.
        rig.synth.shortMessage(noteOn(0, 60, 100));
        int started = 1;
        for (int ch = 1; started < synth::kMaxVoices; ch = ch % 15 + 1) {
            rig.synth.shortMessage(noteOn(ch == 9 ? 10 : ch, 20 + started / 15, 100));
            ++started;
        }
        EXPECT_EQ(rig.synth.activeVoices(), synth::kMaxVoices);
        renderMono(rig.synth, 100);
        if (oneReleased) rig.synth.shortMessage(noteOff(2, 20 + 2 / 15));
        renderMono(rig.synth, 100);
        rig.synth.shortMessage(noteOn(3, 100, 100));
        renderMono(rig.synth, synth::kQuickReleaseFrames);
        EXPECT_EQ(rig.synth.activeVoices(), synth::kMaxVoices);
        EXPECT_EQ(rig.synth.channelVoices(0), oneReleased ? 1 : 0);
    }
}

// Reset, all sound off, a GM or GS reset and a new font end every voice within 10 ms, on
// a fade no steeper than the sine itself.
TEST(SynthVoice, QuickReleaseIsSilentWithinTenMsWithoutClick) {
    static const uint8_t gmOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    static const uint8_t gsReset[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                      0x00, 0x7F, 0x00, 0x41, 0xF7};
    const FontPtr other = load(tinyFont());
    struct Case {
        const char* name;
        std::function<void(synth::Synth&)> act;
    };
    const Case cases[] = {
        {"reset", [](synth::Synth& s) { s.reset(); }},
        {"resetChannels", [](synth::Synth& s) { s.resetChannels(); }},
        {"all sound off", [](synth::Synth& s) { s.shortMessage(cc(0, 120, 0)); }},
        {"GM reset", [](synth::Synth& s) { s.longMessage(gmOn, sizeof gmOn); }},
        {"GS reset", [](synth::Synth& s) { s.longMessage(gsReset, sizeof gsReset); }},
        {"new font", [&](synth::Synth& s) { s.setSoundFont(other.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(tinyFont({{38, 8000}}));
        rig.synth.shortMessage(cc(0, 64, 127));
        rig.synth.shortMessage(noteOn(0, 69, 127));
        const std::vector<float> before = renderMono(rig.synth, 4000);
        c.act(rig.synth);
        EXPECT_TRUE(rig.synth.usesFont(rig.font.get()));
        const std::vector<float> fade = renderMono(rig.synth, synth::kQuickReleaseFrames);
        EXPECT_EQ(rig.synth.activeVoices(), 0);
        EXPECT_FALSE(rig.synth.usesFont(rig.font.get()));
        EXPECT_LE(roughness(fade, 0), 1.05 * roughness(before, 1000));
        EXPECT_EQ(peak(renderMono(rig.synth, 100)), 0);
    }
    // Other system-exclusive messages change nothing.
    Rig rig(tinyFont());
    rig.synth.shortMessage(noteOn(0, 69, 127));
    static const uint8_t other1[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    rig.synth.longMessage(other1, sizeof other1);
    rig.synth.longMessage(gmOn, 3);
    renderMono(rig.synth, synth::kQuickReleaseFrames);
    EXPECT_EQ(rig.synth.activeVoices(), 1);
}

struct Level {
    const char* name;
    std::vector<uint32_t> messages;
    int vel;
    double leftDb, rightDb; // against velocity 127, volume 127, center
};

TEST(SynthVoice, DefaultModulatorsSetTheLevel) {
    const double center = 20 * std::log10(std::cos(M_PI / 4));
    const double half = 40 * std::log10(64.0 / 127);
    const Level cases[] = {
        {"velocity 64", {}, 64, half, half},
        {"volume 64", {cc(0, 7, 64)}, 127, half, half},
        {"expression 64", {cc(0, 11, 64)}, 127, half, half},
        {"both", {cc(0, 7, 64), cc(0, 11, 64)}, 127, 2 * half, 2 * half},
        {"volume 0", {cc(0, 7, 0)}, 127, -96, -96},
        {"pan left", {cc(0, 10, 0)}, 127, -center, -200},
        {"pan right", {cc(0, 10, 127)}, 127, -200, -center},
    };
    Rig ref(tinyFont());
    ref.synth.shortMessage(cc(0, 7, 127));
    ref.synth.shortMessage(noteOn(0, 69, 127));
    renderStereo(ref.synth, 2000);
    const double full = peak(renderStereo(ref.synth, 4000).l);
    for (const Level& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(tinyFont());
        rig.synth.shortMessage(cc(0, 7, 127));
        for (uint32_t m : c.messages)
            rig.synth.shortMessage(m);
        rig.synth.shortMessage(noteOn(0, 69, c.vel));
        renderStereo(rig.synth, 2000);
        const Stereo s = renderStereo(rig.synth, 4000);
        auto db = [&](const std::vector<float>& x) {
            const double p = peak(x);
            return p > 0 ? 20 * std::log10(p / full) : -200;
        };
        // -200 stands for "next to nothing": a hard pan leaves at most -30 dB behind.
        for (auto [got, want] : {std::pair{db(s.l), c.leftDb}, std::pair{db(s.r), c.rightDb}}) {
            if (want > -150) {
                EXPECT_NEAR(got, want, 0.1);
            } else {
                EXPECT_LT(got, -30);
            }
        }
    }
}

TEST(SynthVoice, ResonantLowPass) {
    // SoundFont 2.01 §9.1.3: the peak stands the resonance's height above the DC gain, and
    // the DC gain lies half that height below the unfiltered level; with no resonance the
    // passband is flat, 3 dB down at the cutoff. The note at the cutoff (where a resonant
    // peak is), then four octaves below it (where the gain is the DC gain).
    struct Case {
        int q, fc;
        double db; // against the same note unfiltered
    };
    const Case cases[] = {{0, 6900, -3},    {120, 6900, 6},    {240, 6900, 12},
                          {0, 11700, 0},    {120, 11700, -6},  {240, 11700, -12},
                          {480, 11700, -24}};
    for (const Case c : cases) {
        SCOPED_TRACE(::testing::Message() << "Q " << c.q << " cutoff " << c.fc);
        Rig flat(tinyFont()), filtered(tinyFont({{8, int16_t(c.fc)}, {9, int16_t(c.q)}}));
        flat.synth.shortMessage(noteOn(0, 69, 127));
        filtered.synth.shortMessage(noteOn(0, 69, 127));
        renderMono(flat.synth, 8000);
        renderMono(filtered.synth, 8000);
        const double ratio =
            peak(renderMono(filtered.synth, 4000)) / peak(renderMono(flat.synth, 4000));
        EXPECT_NEAR(20 * std::log10(ratio), c.db, 0.3);
    }
    // Three octaves above a cutoff at 440 Hz, about 36 dB lower.
    Rig low(tinyFont({{8, 6900}}));
    low.synth.shortMessage(noteOn(0, 105, 127));
    renderMono(low.synth, 4000);
    Rig open(tinyFont());
    open.synth.shortMessage(noteOn(0, 105, 127));
    renderMono(open.synth, 4000);
    EXPECT_LT(peak(renderMono(low.synth, 4000)), peak(renderMono(open.synth, 4000)) / 50);
}

TEST(SynthVoice, PresetFallbacks) {
    SfLayout layout = tinyLayout();
    Bytes melodicOnly = buildSf2(layout);
    layout.presets.push_back({0, 128, {{{}, 1}}}); // a drum kit: the decaying cosine
    Bytes withKit = buildSf2(layout);
    struct Case {
        const Bytes* sf2;
        std::vector<uint32_t> messages;
        int ch, voices;
        bool looped; // the sine (preset 0) loops, the cosine (preset 1) dies away
    };
    const Case cases[] = {
        {&melodicOnly, {program(0, 1)}, 0, 1, false},
        {&melodicOnly, {cc(0, 0, 3), program(0, 1)}, 0, 1, false}, // bank 3 -> bank 0
        {&melodicOnly, {program(0, 7)}, 0, 1, true},               // program 7 -> 0
        {&melodicOnly, {}, 9, 0, false},                           // no kit: silent
        {&withKit, {program(9, 25)}, 9, 1, false},                 // kit 25 -> kit 0
    };
    for (const Case& c : cases) {
        Rig rig(*c.sf2);
        for (uint32_t m : c.messages)
            rig.synth.shortMessage(m);
        rig.synth.shortMessage(noteOn(c.ch, 69, 100));
        EXPECT_EQ(rig.synth.activeVoices(), c.voices);
        renderMono(rig.synth, kSecond / 2);
        EXPECT_EQ(rig.synth.activeVoices(), c.voices && c.looped ? 1 : 0);
    }
}

TEST(SynthVoice, OutputSaturatesNeverWraps) {
    Rig rig(tinyFont());
    for (int ch = 0; ch < 16; ++ch)
        for (int k = 0; k < 8; ++k)
            rig.synth.shortMessage(noteOn(ch, 69, 127));
    std::vector<int16_t> out(2 * 2000);
    rig.synth.render(out.data(), 2000);
    int clippedHigh = 0, clippedLow = 0;
    for (size_t i = 1; i < out.size(); ++i) {
        clippedHigh += out[i] == 32767;
        clippedLow += out[i] == -32768;
        // A wrap would jump from one rail to the other between neighbours.
        EXPECT_LT(std::abs(int(out[i]) - int(out[i - (i >= 2 ? 2 : 1)])), 40000);
    }
    EXPECT_GT(clippedHigh, 0);
    EXPECT_GT(clippedLow, 0);
}

// Pitches far outside the keyboard (a fuzzer's find: a step that rounded to zero) render
// finite samples and still end.
TEST(SynthVoice, ExtremePitchesStayFinite) {
    const std::vector<uint32_t> rangeMax = {cc(0, 101, 0), cc(0, 100, 0), cc(0, 6, 127)};
    struct Case {
        Gens gens;
        int key;
        uint32_t bend;
    };
    const Case cases[] = {{{{51, -120}, {56, 1200}}, 0, 0x0000E0},
                          {{{51, 120}, {56, 1200}}, 127, 0x7F7FE0}};
    for (const Case& c : cases) {
        Rig rig(tinyFont(c.gens));
        for (uint32_t m : rangeMax)
            rig.synth.shortMessage(m);
        rig.synth.shortMessage(c.bend);
        rig.synth.shortMessage(noteOn(0, c.key, 127));
        for (float x : renderMono(rig.synth, 4000))
            ASSERT_TRUE(std::isfinite(x));
        rig.synth.reset();
        renderMono(rig.synth, synth::kQuickReleaseFrames);
        EXPECT_EQ(rig.synth.activeVoices(), 0);
    }
}

TEST(SynthVoice, NoFontOrNoPresetPlaysNothing) {
    synth::Synth s;
    s.shortMessage(noteOn(0, 60, 100));
    EXPECT_EQ(s.activeVoices(), 0);
    std::vector<int16_t> out(64, 7);
    s.render(out.data(), 32);
    for (int16_t v : out)
        EXPECT_EQ(v, 0);
    s.longMessage(nullptr, 10);
    s.setSoundFont(nullptr);
    EXPECT_FALSE(s.usesFont(nullptr));
}

} // namespace
} // namespace vok::test
