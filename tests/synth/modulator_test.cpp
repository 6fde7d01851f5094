// A SoundFont's own modulators over the tiny sine: every curve and polarity measured as
// the attenuation it gives, which zone's modulator counts, bad records, what reaches a
// sounding voice; the pedals; the SoundFont NRPNs against the same generators in the file.
#include <gtest/gtest.h>

#include "synth/voice.h"
#include "tests/synth/synth_test_util.h"

namespace vok::test {
namespace {

constexpr uint32_t kSecond = synth::kSampleRate;
constexpr uint16_t kCc = 0x80, kNeg = 0x100, kBip = 0x200;
constexpr uint16_t kConcave = 1 << 10, kConvex = 2 << 10, kSwitch = 3 << 10;
constexpr uint16_t kBreath = kCc | 2, kFoot = kCc | 4; // controllers no default reads
constexpr uint16_t kKeyPressure = 10, kChannelPressure = 13;
constexpr uint16_t kAtten = 48;

// The sine with `inst` modulators in its instrument zone and `preset` in its preset
// zone; `instGlobal` and `presetGlobal` in global zones before them.
Bytes modFont(std::vector<SfMod> inst, std::vector<SfMod> preset = {},
              std::vector<SfMod> instGlobal = {}, std::vector<SfMod> presetGlobal = {},
              Gens gens = {}) {
    SfLayout layout = tinyLayout(gens);
    SfInstrument& i = layout.instruments[0];
    i.zones[0].mods = std::move(inst);
    if (!instGlobal.empty()) i.zones.insert(i.zones.begin(), SfZone{{}, -1, std::move(instGlobal)});
    SfPreset& p = layout.presets[0];
    p.zones[0].mods = std::move(preset);
    if (!presetGlobal.empty())
        p.zones.insert(p.zones.begin(), SfZone{{}, -1, std::move(presetGlobal)});
    return buildSf2(layout);
}

// At full volume: the levels below are against full scale.
struct FullRig : Rig {
    explicit FullRig(const Bytes& sf2) : Rig(sf2) { synth.shortMessage(cc(0, 7, 127)); }
};

double levelDb(const std::vector<float>& x, double full) {
    const double p = peak(x);
    return p > 0 ? 20 * std::log10(p / full) : -200;
}

// The sine's peak at velocity 127, full volume, no modulator of the file.
double fullLevel() {
    FullRig rig(tinyFont());
    rig.synth.shortMessage(noteOn(0, 69, 127));
    renderMono(rig.synth, 2000);
    return peak(renderMono(rig.synth, 4000));
}

// The level of a held note after `messages`, against fullLevel().
double noteDb(const Bytes& sf2, const std::vector<uint32_t>& messages, double full) {
    FullRig rig(sf2);
    for (uint32_t m : messages)
        rig.synth.shortMessage(m);
    rig.synth.shortMessage(noteOn(0, 69, 127));
    renderMono(rig.synth, 2000);
    return levelDb(renderMono(rig.synth, 4000), full);
}

struct CurveCase {
    const char* name;
    uint16_t src;
    int value;
    double shape; // the curve's output, worked out by hand from the format's definitions
};

TEST(SynthModulators, EveryCurveAndPolarityAsAnAttenuation) {
    // A base attenuation of 48 dB (1200 in the file, at 0.4) lets bipolar outputs show
    // below it as well as above: the level is -(48 + 48 * shape) dB.
    const CurveCase cases[] = {
        {"linear", kBreath, 64, 0.5039},
        {"linear, negative", kBreath | kNeg, 64, 0.4961},
        {"linear at full scale", kBreath, 127, 1},
        {"concave", kBreath | kConcave, 64, 0.1269},
        {"concave, negative", kBreath | kConcave | kNeg, 32, 0.2494},
        {"concave, negative, at 0", kBreath | kConcave | kNeg, 0, 1},
        {"convex", kBreath | kConvex, 64, 0.8760},
        {"convex at 0", kBreath | kConvex, 0, 0},
        {"switch below the middle", kBreath | kSwitch, 63, 0},
        {"switch from the middle", kBreath | kSwitch, 64, 1},
        {"switch, negative", kBreath | kSwitch | kNeg, 100, 0},
        {"bipolar linear, low", kBreath | kBip, 32, -0.5},
        {"bipolar linear, center", kBreath | kBip, 64, 0},
        {"bipolar concave, high", kBreath | kBip | kConcave, 96, 0.1254},
        {"bipolar concave, low", kBreath | kBip | kConcave, 32, -0.1254},
        {"bipolar convex, high", kBreath | kBip | kConvex, 96, 0.8746},
        {"bipolar convex, negative", kBreath | kBip | kConvex | kNeg, 96, -0.8746},
        {"bipolar switch, low", kBreath | kBip | kSwitch, 10, -1},
        {"key pressure, linear", kKeyPressure, 64, 0.5039},
        {"channel pressure, convex", kChannelPressure | kConvex, 64, 0.8760},
    };
    const double full = fullLevel();
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sf2 = modFont({{c.src, kAtten, 480}}, {}, {}, {}, {{kAtten, 1200}});
        uint32_t msg = cc(0, 2, c.value);
        if (c.src == kKeyPressure) msg = 0xA0u | 69u << 8 | uint32_t(c.value) << 16;
        if ((c.src & 0x3FF) == kChannelPressure) msg = 0xD0u | uint32_t(c.value) << 8;
        EXPECT_NEAR(noteDb(sf2, {msg}, full), -(48 + 48 * c.shape), 0.05);
    }
}

struct RuleCase {
    const char* name;
    std::vector<SfMod> inst, preset, instGlobal, presetGlobal;
    std::vector<uint32_t> messages;
    double db;
};

TEST(SynthModulators, WhichZonesModulatorCounts) {
    const SfMod breath48{kBreath, kAtten, 480}, breath24{kBreath, kAtten, 240};
    const SfMod breath12{kBreath, kAtten, 120}, breath6{kBreath, kAtten, 60};
    const std::vector<uint32_t> breathFull = {cc(0, 2, 127)};
    const RuleCase cases[] = {
        {"the instrument's replaces a default of its identity",
         {{kCc | 7 | kNeg | kConcave, kAtten, 0}}, {}, {}, {}, {cc(0, 7, 0)}, 0},
        {"another transform is another modulator",
         {{kCc | 7 | kNeg | kConcave, kAtten, 0, 0, 2}}, {}, {}, {}, {cc(0, 7, 0)}, -96},
        {"the global zone's applies", {}, {}, {breath24}, {}, breathFull, -24},
        {"the zone's own supersedes the global one's", {breath12}, {}, {breath24}, {}, breathFull, -12},
        {"of two in one zone the later counts", {breath48, breath12}, {}, {}, {}, breathFull, -12},
        {"the preset's adds to the instrument's", {breath24}, {breath12}, {}, {}, breathFull, -36},
        {"the preset's adds to a default", {}, {{kCc | 7 | kNeg | kConcave, kAtten, -480}}, {}, {},
         {cc(0, 7, 0)}, -48},
        {"the preset's global zone applies", {breath24}, {}, {}, {breath6}, breathFull, -30},
        {"the preset zone's own supersedes its global one's", {}, {breath12}, {}, {breath6},
         breathFull, -12},
        {"an amount source at 0", {{kBreath, kAtten, 480, kFoot}}, {}, {}, {}, breathFull, 0},
        {"an amount source at full scale", {{kBreath, kAtten, 480, kFoot}}, {}, {}, {},
         {cc(0, 2, 127), cc(0, 4, 127)}, -48},
        {"the absolute value of a negative output", {{kBreath | kBip, kAtten, 240, 0, 2}}, {}, {}, {},
         {cc(0, 2, 0)}, -24},
        {"a source of no controller is a constant", {{0, kAtten, 120}}, {}, {}, {}, {}, -12},
    };
    const double full = fullLevel();
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(noteDb(modFont(c.inst, c.preset, c.instGlobal, c.presetGlobal), c.messages, full),
                    c.db, 0.05);
    }
}

TEST(SynthModulators, BadRecordsAreSkipped) {
    const SfMod bad[] = {
        {kBreath, 0x8000 | kAtten, 480},        // a link: its destination is a modulator
        {127, kAtten, 480},                     // a link as the source
        {5, kAtten, 480},                       // an undefined source
        {kCc | 0, kAtten, 480},                 // bank select
        {kCc | 6, kAtten, 480},                 // data entry
        {kCc | 38, kAtten, 480},
        {kCc | 99, kAtten, 480},                // the parameter numbers
        {kCc | 121, kAtten, 480},               // a channel mode message
        {kBreath | 4 << 10, kAtten, 480},       // an undefined curve
        {kBreath, kAtten, 480, 127},            // a link as the amount source
        {kBreath, kAtten, 480, kCc | 120},
        {kBreath, kAtten, 480, 0, 1},           // an undefined transform
        {kBreath, 43, 480},                     // key range: not a modulator's
        {kBreath, 41, 480},                     // instrument
        {kBreath, 53, 480},                     // sample
        {kBreath, 57, 480},                     // exclusive class
        {kBreath, 14, 480},                     // unused
        {kBreath, 60, 480},                     // past the last generator
        {kBreath, 1000, 480},
    };
    for (const SfMod& m : bad) {
        SCOPED_TRACE(testing::Message() << m.src << " " << m.dest << " " << m.amountSrc);
        const FontPtr font = load(modFont({m}, {m}));
        ASSERT_TRUE(font);
        EXPECT_EQ(font->regions[0].modCount, uint32_t(synth::kDefaultModCount));
        EXPECT_EQ(font->regions[0].modFirst, 0u);
    }
    // The defaults' run is shared; a zone of its own keeps one run for its list.
    const FontPtr font = load(modFont({{kBreath, kAtten, 480}}));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->regions[0].modCount, uint32_t(synth::kDefaultModCount) + 1);
    EXPECT_EQ(font->regions[1].modFirst, 0u);
    EXPECT_EQ(font->modCount, 2u * synth::kDefaultModCount + 1);
}

// A message during a note changes it at the next control update: 64 frames, then the
// gain's ramp over one period.
TEST(SynthModulators, ChangesReachSoundingVoices) {
    struct Case {
        const char* name;
        uint32_t message;
        double db;
    };
    const Case cases[] = {
        {"a controller", cc(0, 2, 127), -48},
        {"key pressure on the note's key", 0x7F45A0u, -48},
        {"key pressure on another key", 0x7F46A0u, 0},
        {"channel pressure", 0x7FD0u, -24},
    };
    const double full = fullLevel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FullRig rig(modFont({{kBreath, kAtten, 480}, {kKeyPressure, kAtten, 480},
                         {kChannelPressure, kAtten, 240}}));
        rig.synth.shortMessage(noteOn(0, 69, 127));
        EXPECT_NEAR(levelDb(renderMono(rig.synth, 2000), full), 0, 0.05);
        rig.synth.shortMessage(c.message);
        const std::vector<float> after = renderMono(rig.synth, 2 * synth::kControlFrames + 400);
        EXPECT_NEAR(levelDb({after.begin() + 2 * synth::kControlFrames, after.end()}, full), c.db,
                    0.05);
    }
}

// Pitch, pan, cutoff and vibrato depth as destinations, and a default's depth.
TEST(SynthModulators, RealTimeDestinations) {
    const double a4 = 440;
    {
        SCOPED_TRACE("controller to pitch, bipolar: 200 cents at full scale");
        FullRig rig(modFont({{kBreath | kBip, 52, 200}}));
        rig.synth.shortMessage(cc(0, 2, 0));
        rig.synth.shortMessage(noteOn(0, 69, 127));
        renderMono(rig.synth, 2000);
        EXPECT_NEAR(cents(frequency(renderMono(rig.synth, kSecond / 2)), a4), -200, 1);
    }
    {
        SCOPED_TRACE("controller to pan: hard right");
        FullRig rig(modFont({{kBreath, 17, 500}}));
        rig.synth.shortMessage(cc(0, 2, 127));
        rig.synth.shortMessage(noteOn(0, 69, 127));
        renderStereo(rig.synth, 2000);
        const Stereo s = renderStereo(rig.synth, 4000);
        EXPECT_LT(peak(s.l), peak(s.r) * 0.02);
    }
    {
        SCOPED_TRACE("controller 74 to cutoff: 78 Hz takes the 440 Hz sine down by far");
        FullRig rig(modFont({{kCc | 74, 8, -9600}}));
        const double full = fullLevel();
        rig.synth.shortMessage(cc(0, 74, 127));
        rig.synth.shortMessage(noteOn(0, 69, 127));
        renderMono(rig.synth, 2000);
        EXPECT_LT(levelDb(renderMono(rig.synth, 4000), full), -25);
        rig.synth.shortMessage(cc(0, 74, 0));
        renderMono(rig.synth, 2000);
        EXPECT_NEAR(levelDb(renderMono(rig.synth, 4000), full), 0, 0.1);
    }
    // A depth reached through a modulator plays as the same depth in the file does.
    struct Vibrato {
        const char* name;
        std::vector<SfMod> mods;
        uint32_t message;
        int16_t depth; // vibLfoToPitch in the file that sounds the same
    };
    const Vibrato vibratos[] = {
        {"channel pressure, the default: 50 cents", {}, 0x7FD0u, 50},
        {"channel pressure switched off by the file", {{kChannelPressure, 6, 0}}, 0x7FD0u, 0},
        {"the modulation wheel, the default: 50 cents", {}, cc(0, 1, 127), 50},
        {"a controller to the depth", {{kBreath, 6, 200}}, cc(0, 2, 127), 200},
    };
    for (const Vibrato& v : vibratos) {
        SCOPED_TRACE(v.name);
        FullRig rig(modFont(v.mods)), ref(tinyFont({{6, v.depth}}));
        rig.synth.shortMessage(v.message);
        for (FullRig* r : {&rig, &ref})
            r->synth.shortMessage(noteOn(0, 69, 127));
        EXPECT_EQ(renderMono(rig.synth, kSecond / 2), renderMono(ref.synth, kSecond / 2));
    }
}

// The effect sends live on each voice, for the effects stage to read.
TEST(SynthModulators, EffectSendsPerVoice) {
    struct Case {
        const char* name;
        std::vector<SfMod> mods;
        Gens gens;
        int reverbCc, chorusCc;
        float reverb, chorus;
    };
    const Case cases[] = {
        {"no sends", {}, {}, 0, 0, 0, 0},
        {"the defaults: 20 % at full scale", {}, {}, 127, 127, 0.2f, 0.2f},
        {"the file's generators add", {}, {{16, 300}, {15, 100}}, 127, 0, 0.5f, 0.1f},
        {"the file's own modulator replaces a default", {{kCc | 91, 16, 1000}}, {}, 127, 64, 1,
         0.2f * 64 / 127},
        {"sends stop at 100 %", {}, {{16, 900}}, 127, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FontPtr font = load(modFont(c.mods, {}, {}, {}, c.gens));
        ASSERT_TRUE(font);
        synth::ModInputs in{};
        in.cc[91] = uint8_t(c.reverbCc);
        in.cc[93] = uint8_t(c.chorusCc);
        synth::Voice v{};
        synth::voiceStart(v, {font.get(), &font->regions[0], &in, 0, 69, 127, 0});
        EXPECT_NEAR(v.reverbSend, c.reverb, 1e-5);
        EXPECT_NEAR(v.chorusSend, c.chorus, 1e-5);
    }
}

// Sostenuto holds the notes whose keys are down as it goes down; sustain holds every
// note let go while it is down.
TEST(SynthModulators, SostenutoAgainstSustain) {
    struct Step {
        std::vector<uint32_t> messages;
        int voices; // sounding once the messages are done and a release has had its time
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const uint32_t sostOn = cc(0, 66, 127), sostOff = cc(0, 66, 0);
    const uint32_t susOn = cc(0, 64, 127), susOff = cc(0, 64, 0);
    const Case cases[] = {
        {"sostenuto holds only the key down as it went down",
         {{{noteOn(0, 60, 100), sostOn, noteOn(0, 62, 100)}, 2},
          {{noteOff(0, 60), noteOff(0, 62)}, 1},
          {{sostOff}, 0}}},
        {"sustain holds both",
         {{{noteOn(0, 60, 100), susOn, noteOn(0, 62, 100)}, 2},
          {{noteOff(0, 60), noteOff(0, 62)}, 2},
          {{susOff}, 0}}},
        {"sostenuto with no key down holds nothing",
         {{{sostOn, noteOn(0, 60, 100), noteOff(0, 60)}, 0}, {{sostOff}, 0}}},
        {"a key still down when sostenuto lifts sounds on",
         {{{noteOn(0, 60, 100), sostOn}, 1}, {{sostOff}, 1}, {{noteOff(0, 60)}, 0}}},
        {"sustain down when sostenuto lifts takes the note over",
         {{{noteOn(0, 60, 100), sostOn, susOn, noteOn(0, 62, 100)}, 2},
          {{noteOff(0, 60), noteOff(0, 62)}, 2},
          {{sostOff}, 2},
          {{susOff}, 0}}},
        {"sustain lifting leaves the sostenuto note",
         {{{noteOn(0, 60, 100), sostOn, susOn, noteOff(0, 60)}, 1}, {{susOff}, 1}, {{sostOff}, 0}}},
        {"a note only the damper holds is not caught by sostenuto",
         {{{noteOn(0, 60, 100), susOn, noteOff(0, 60), sostOn}, 1}, {{susOff}, 0}}},
        {"sostenuto on another channel holds nothing here",
         {{{noteOn(0, 60, 100), cc(1, 66, 127), noteOff(0, 60)}, 0}}},
        {"reset all controllers lifts sostenuto",
         {{{noteOn(0, 60, 100), sostOn, noteOff(0, 60)}, 1}, {{cc(0, 121, 0)}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FullRig rig(tinyFont());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            for (uint32_t m : c.steps[i].messages)
                rig.synth.shortMessage(m);
            renderMono(rig.synth, 2000);
            EXPECT_EQ(rig.synth.channelVoices(0), c.steps[i].voices) << "step " << i;
        }
    }
}

std::vector<uint32_t> nrpn(int gen, int steps) {
    const int data = 8192 + steps;
    return {cc(0, 99, 120), cc(0, 98, gen), cc(0, 6, data >> 7), cc(0, 38, data & 0x7F)};
}

// An NRPN's offset plays as the same offset written in the file does, to the sample.
TEST(SynthModulators, NrpnAgainstTheSameGeneratorInTheFile) {
    struct Case {
        const char* name;
        Gens base, file; // the generators of both fonts; of the file's font alone
        std::vector<uint32_t> messages;
        bool changes;
    };
    const Gens decaying = {{37, 480}, {36, -1200}};
    const Case cases[] = {
        {"attenuation", {}, {{48, 200}}, nrpn(48, 200), true},
        {"pan", {}, {{17, -300}}, nrpn(17, -300), true},
        {"fine tune", {}, {{52, 40}}, nrpn(52, 40), true},
        {"coarse tune", {}, {{51, -2}}, nrpn(51, -2), true},
        {"cutoff, two cents a step", {}, {{8, 6000}}, nrpn(8, -3750), true},
        {"resonance", {{8, 9000}}, {{9, 120}}, nrpn(9, 120), true},
        {"vibrato depth, two cents a step", {}, {{6, 100}}, nrpn(6, 50), true},
        {"vibrato rate, four cents a step", {{6, 100}}, {{24, 1200}}, nrpn(24, 300), true},
        {"decay, two timecents a step", decaying, {{36, 0}}, nrpn(36, 600), true},
        {"a generator past 100 is none", {}, {}, {cc(0, 99, 120), cc(0, 98, 100), cc(0, 98, 8),
                                                 cc(0, 6, 0), cc(0, 38, 0)}, false},
        {"another NRPN MSB is not the format's", {}, {}, {cc(0, 99, 1), cc(0, 98, 48), cc(0, 6, 0)},
         false},
        {"an RPN selected later takes data entry", {}, {},
         {cc(0, 99, 120), cc(0, 98, 48), cc(0, 101, 0), cc(0, 100, 5), cc(0, 6, 0)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gens withFile = c.base;
        withFile.insert(withFile.end(), c.file.begin(), c.file.end());
        FullRig byFile(tinyFont(withFile)), byNrpn(tinyFont(c.base)), plain(tinyFont(c.base));
        for (uint32_t m : c.messages)
            byNrpn.synth.shortMessage(m);
        for (FullRig* r : {&byFile, &byNrpn, &plain})
            r->synth.shortMessage(noteOn(0, 69, 127));
        const std::vector<float> want = renderMono(byFile.synth, kSecond / 2);
        const std::vector<float> got = renderMono(byNrpn.synth, kSecond / 2);
        const std::vector<float> ref = renderMono(plain.synth, kSecond / 2);
        EXPECT_EQ(got, want);
        EXPECT_EQ(got != ref, c.changes);
    }
    // During a note, from the next control update on.
    FullRig byNrpn(tinyFont());
    byNrpn.synth.shortMessage(noteOn(0, 69, 127));
    renderMono(byNrpn.synth, 1000);
    for (uint32_t m : nrpn(48, 200))
        byNrpn.synth.shortMessage(m);
    renderMono(byNrpn.synth, 2 * synth::kControlFrames);
    const double full = fullLevel();
    EXPECT_NEAR(levelDb(renderMono(byNrpn.synth, 4000), full), -8, 0.05); // 200 cB at 0.4
}

} // namespace
} // namespace vok::test
