// The DLS loader: structure into presets and regions, the articulations heard as the
// format's formulas give them, the same instrument as a SoundFont, and every malformed
// file in one table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "synth/modulators.h"
#include "synth/units.h"
#include "synth/voice.h"
#include "tests/synth/dls_builder.h"
#include "tests/synth/synth_test_util.h"

namespace vok::test {
namespace {

using synth::Region;

constexpr uint32_t kSecond = synth::kSampleRate;

FontPtr loadDls(const Bytes& b) {
    return FontPtr(synth::loadDls(b.data(), b.size()));
}

struct Rig {
    FontPtr font;
    synth::Synth synth;
    explicit Rig(FontPtr f) : font(std::move(f)) {
        EXPECT_TRUE(font);
        synth.setSoundFont(font.get());
    }
};

double db(double ratio) {
    return 20 * std::log10(ratio);
}

TEST(DlsLoader, StructureIntoPresetsAndRegions) {
    for (const bool level2 : {false, true}) {
        SCOPED_TRACE(level2);
        FontPtr f = loadDls(buildDls(tinyDlsLayout(level2)));
        ASSERT_TRUE(f);
        ASSERT_EQ(f->presetCount, 3u);
        ASSERT_EQ(f->regionCount, 3u);
        const Region& sine = f->regions[f->find(0, 0)->firstRegion];
        EXPECT_EQ(sine.end - sine.start, 1200u);
        EXPECT_EQ(sine.loopStart - sine.start, 100u);
        EXPECT_EQ(sine.loopEnd - sine.start, 1100u);
        EXPECT_EQ(sine.sampleRate, kTinyRate);
        EXPECT_EQ(sine.originalKey, kTinyRoot);
        EXPECT_EQ(sine.gen[synth::kSampleModes], 1);
        EXPECT_EQ(sine.gen[synth::kInitialFilterFc], 13500); // the format's filter is off
        EXPECT_EQ(sine.gen[synth::kScaleTuning], 100);
        // The format's defaults: velocity, volume and expression to gain, pan, the sends
        // and the wheel; no velocity to cutoff and no vibrato from the modulation wheel
        // or pressure, as a SoundFont's defaults have.
        int gains = 0, others = 0;
        for (uint32_t m = 0; m < sine.modCount; ++m) {
            const synth::Modulator& mod = f->mods[sine.modFirst + m];
            (mod.dest == synth::kInitialAttenuation ? gains : others) += 1;
            EXPECT_NE(mod.dest, synth::kInitialFilterFc);
            EXPECT_NE(mod.dest, synth::kVibLfoToPitch);
        }
        EXPECT_EQ(gains, 3);
        EXPECT_EQ(others, 4);
        EXPECT_EQ(f->samples[sine.start + 25], 16000);
        // The 8-bit wave, in 16-bit steps, after the sine and its padding.
        const Region& cosine = f->regions[f->find(0, 1)->firstRegion];
        EXPECT_GE(cosine.start, sine.end + synth::kSamplePad);
        EXPECT_EQ(cosine.gen[synth::kSampleModes], 0);
        EXPECT_EQ(f->samples[cosine.start], 16000 / 256 * 256);
        EXPECT_EQ(f->samples[cosine.start - 1], 0);
        // The drum flag makes bank 128; the key group is the exclusive class.
        const synth::Preset* kit = f->find(128, 0);
        ASSERT_TRUE(kit);
        const Region& drum = f->regions[kit->firstRegion];
        EXPECT_EQ(drum.loKey, 35);
        EXPECT_EQ(drum.hiKey, 81);
        EXPECT_EQ(drum.gen[synth::kExclusiveClass], 1);
    }
}

// A Level 1 region's velocity range is not the player's, and files leave it at 0-0;
// a Level 2 one splits layers.
TEST(DlsLoader, VelocityRangesOfLevel2Only) {
    for (const bool level2 : {false, true}) {
        DlsLayout l = tinyDlsLayout(level2);
        l.instruments[0].regions = {DlsRegion{}, DlsRegion{}};
        l.instruments[0].regions[0].loVel = 0;
        l.instruments[0].regions[0].hiVel = 0;
        l.instruments[0].regions[1].loVel = 64;
        l.instruments[0].regions[1].hiVel = 127;
        FontPtr f = loadDls(buildDls(l));
        ASSERT_TRUE(f);
        const Region* r = f->regions + f->find(0, 0)->firstRegion;
        ASSERT_EQ(f->find(0, 0)->regionCount, 2u);
        EXPECT_EQ(r[0].hiVel, level2 ? 0 : 127) << level2;
        EXPECT_EQ(r[1].loVel, 64) << level2;
    }
}

// A region's own articulation replaces its instrument's; others keep the instrument's.
TEST(DlsLoader, RegionArticulationReplacesTheInstruments) {
    DlsLayout l = tinyDlsLayout(true, {constant(kConnPan, -300), constant(kConnFilterQ, 60)});
    l.instruments[0].regions = {DlsRegion{}, DlsRegion{}};
    l.instruments[0].regions[1].art = {constant(kConnPan, 200)};
    l.instruments[0].regions[1].hasArt = true;
    FontPtr f = loadDls(buildDls(l));
    ASSERT_TRUE(f);
    const Region* r = f->regions + f->find(0, 0)->firstRegion;
    EXPECT_EQ(r[0].gen[synth::kPan], -300);
    EXPECT_EQ(r[0].gen[synth::kInitialFilterQ], 60);
    EXPECT_EQ(r[1].gen[synth::kPan], 200);
    EXPECT_EQ(r[1].gen[synth::kInitialFilterQ], 0);
}

// The frequency of a held note after its attack.
double noteHz(const Bytes& dls, int key) {
    Rig rig(loadDls(dls));
    rig.synth.shortMessage(noteOn(0, key, 127));
    renderMono(rig.synth, 2000);
    return frequency(renderMono(rig.synth, kSecond));
}

TEST(DlsVoice, PitchFromUnityNoteFineTuneAndConnections) {
    // Unity note 69 at 440 Hz; the wave's fine tune and a pitch connection add cents, a
    // key-to-pitch scale of 6400 over the 128 keys makes 50 cents a key.
    struct Case {
        const char* name;
        int16_t fineTune;
        DlsArt art;
        int key;
        double cents;
    };
    const Case cases[] = {
        {"unity", 0, {}, 69, 0},
        {"octave up", 0, {}, 81, 1200},
        {"fine tune", 30, {}, 69, 30},
        {"pitch connection", -20, {constant(kConnPitch, -150)}, 57, -1370},
        {"key scale", 0, {{kConnKey, kConnNone, kConnPitch, 0, fixed16(6400)}}, 81, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DlsLayout l = tinyDlsLayout(false, c.art);
        l.waves[0].fineTune = c.fineTune;
        EXPECT_NEAR(cents(noteHz(buildDls(l), c.key), 440), c.cents, 1);
    }
}

// Peak of a held note's second 4000 frames.
double notePeak(const Bytes& dls, int key, int vel, int channelPan = 64, bool right = false) {
    Rig rig(loadDls(dls));
    rig.synth.shortMessage(cc(0, 10, channelPan));
    rig.synth.shortMessage(noteOn(0, key, vel));
    renderStereo(rig.synth, 4000);
    const Stereo s = renderStereo(rig.synth, 4000);
    return peak(right ? s.r : s.l);
}

TEST(DlsVoice, LevelFromGainVelocityAndPan) {
    const double full = notePeak(buildDls(tinyDlsLayout(false)), 69, 127);
    ASSERT_GT(full, 0);
    // Gains add in centibels, at their full value (not a SoundFont's 0.4).
    DlsLayout quieter = tinyDlsLayout(false, {constant(kConnGain, -60)});
    quieter.waves[0].gain = fixed16(-40);
    EXPECT_NEAR(db(notePeak(buildDls(quieter), 69, 127) / full), -10, 0.1);
    // The default velocity curve: 20 log10(127^2 / v^2) dB.
    EXPECT_NEAR(db(notePeak(buildDls(tinyDlsLayout(false)), 69, 64) / full),
                -40 * std::log10(127.0 / 64), 0.1);
    // Half of it when the file scales the curve to -48 dB.
    const DlsArt halfCurve = {{kConnVelocity, kConnNone, kConnGain, kConnConcave, fixed16(-480)}};
    EXPECT_NEAR(db(notePeak(buildDls(tinyDlsLayout(false, halfCurve)), 69, 64) / full),
                -20 * std::log10(127.0 / 64), 0.1);
    // Pan in tenths of a percent: -50 % is all left, +25 % puts the sound at 3/8 of a
    // quarter turn from the right.
    const Bytes left = buildDls(tinyDlsLayout(false, {constant(kConnPan, -500)}));
    EXPECT_LT(notePeak(left, 69, 127, 64, true), notePeak(left, 69, 127) * 1e-3);
    const Bytes quarter = buildDls(tinyDlsLayout(false, {constant(kConnPan, 250)}));
    EXPECT_NEAR(notePeak(quarter, 69, 127, 64, true) / notePeak(quarter, 69, 127),
                std::tan(0.375 * M_PI), 0.01);
}

// The envelope of a note of program 0, against the same note with the format's default
// articulation, which holds full level from the first frame.
std::vector<double> envelope(const DlsArt& art, uint32_t frames, uint32_t releaseAt,
                             bool level2 = false, int velocity = 127) {
    Rig test(loadDls(buildDls(tinyDlsLayout(level2, art)))),
        ref(loadDls(buildDls(tinyDlsLayout(level2))));
    return envelopeAgainst(test.synth, ref.synth, 69, velocity, frames, releaseAt);
}

TEST(DlsVoice, VolumeEnvelopeByTheFormatsTimes) {
    // Attack 100 ms, hold 20 ms, decay 1 s (the time of a 96 dB fall), sustain 75 %
    // (24 dB down: a quarter of the fall), release 400 ms (96 dB).
    const double a = 0.1 * kSecond, h = 0.02 * kSecond, dc = 1.0 * kSecond, rl = 0.4 * kSecond;
    const uint32_t releaseAt = kSecond;
    const DlsArt art = {constant(kConnEg1Attack, timecentsOf(0.1)),
                        constant(kConnEg1Hold, timecentsOf(0.02)),
                        constant(kConnEg1Decay, timecentsOf(1.0)),
                        constant(kConnEg1Sustain, 750),
                        constant(kConnEg1Release, timecentsOf(0.4))};
    for (const bool level2 : {false, true}) {
        SCOPED_TRACE(level2);
        const std::vector<double> env = envelope(art, 2 * kSecond, releaseAt, level2);
        const double ms = kSecond / 1000.0;
        EXPECT_NEAR(crossing(env, 0, 0.5, true), a / 2, ms);
        EXPECT_NEAR(crossing(env, size_t(a + h), std::pow(10, -12 / 20.0), false),
                    a + h + dc / 8, ms);
        EXPECT_NEAR(env[size_t(crossing(env, releaseAt - 200, 0, true))], std::pow(10, -24 / 20.0),
                    0.002);
        EXPECT_NEAR(crossing(env, releaseAt, std::pow(10, -48 / 20.0), false),
                    releaseAt + rl / 4, ms);
    }
}

TEST(DlsVoice, VelocityScalesTheAttack) {
    // 200 ms, and -2400 timecents at velocity 128: half as long at velocity 64.
    const DlsArt art = {constant(kConnEg1Attack, timecentsOf(0.2)),
                        {kConnVelocity, kConnNone, kConnEg1Attack, 0, fixed16(-2400)}};
    for (const int vel : {1, 64, 127}) {
        SCOPED_TRACE(vel);
        const std::vector<double> env = envelope(art, kSecond / 2, kSecond / 2, false, vel);
        const double attack = 0.2 * kSecond * std::pow(2.0, -2.0 * vel / 128);
        EXPECT_NEAR(crossing(env, 0, 0.5, true), attack / 2, kSecond / 1000.0);
    }
}

TEST(DlsVoice, KeyScalesTheDecay) {
    // Key-to-decay -2400 timecents over the keys: an octave up, a decay 2^(-1/4) as long.
    const DlsArt art = {constant(kConnEg1Decay, timecentsOf(1.0)),
                        constant(kConnEg1Sustain, 0),
                        {kConnKey, kConnNone, kConnEg1Decay, 0, fixed16(-2400)}};
    FontPtr f = loadDls(buildDls(tinyDlsLayout(false, art)));
    ASSERT_TRUE(f);
    const Region& r = f->regions[0];
    const int16_t* e = r.gen + synth::kDelayVolEnv;
    auto decayAt = [&](int key) {
        return e[synth::kEnvDecay] + e[synth::kEnvKeyToDecay] * (60 - key);
    };
    // The format: 1 s (0 timecents) at key 0, then -2400/128 timecents a key; a decay
    // time of the voice spans its own range, the format's 96 dB.
    const double span = 1200 * std::log2(synth::kEnvelopeRangeDb / 96.0);
    EXPECT_NEAR(decayAt(60), -2400.0 * 60 / 128 + span, 1);
    EXPECT_NEAR(decayAt(69) - decayAt(57), -2400.0 * 12 / 128, 3);
}

TEST(DlsVoice, Level2FilterCutoffAndResonance) {
    // A cutoff at 440 Hz (the sine's key 69): one octave above, a two-pole low-pass is
    // about 12 dB down; the filter off (the format's default) passes it whole.
    const Bytes off = buildDls(tinyDlsLayout(true));
    const Bytes low = buildDls(tinyDlsLayout(true, {constant(kConnFilterFc, absCentsOf(440))}));
    EXPECT_NEAR(db(notePeak(low, 81, 127) / notePeak(off, 81, 127)), -12, 1.5);
    EXPECT_NEAR(db(notePeak(low, 45, 127) / notePeak(off, 45, 127)), 0, 0.5);
    // Velocity to cutoff: +2400 cents at full velocity move a cutoff at 110 Hz to 440 Hz,
    // above the note at 220 Hz; at velocity 16 it stays below the note.
    const Bytes vel = buildDls(tinyDlsLayout(
        true, {constant(kConnFilterFc, absCentsOf(110)),
               {kConnVelocity, kConnNone, kConnFilterFc, 0, fixed16(2400)}}));
    EXPECT_NEAR(db(notePeak(vel, 57, 127) / notePeak(off, 57, 127)), 0, 1.5);
    EXPECT_LT(db(notePeak(vel, 57, 16) / notePeak(off, 57, 16)), -6);
    // Resonance in centibels at the cutoff, as the voice's own low-pass gives it.
    FontPtr q = loadDls(buildDls(tinyDlsLayout(true, {constant(kConnFilterQ, 120)})));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->regions[0].gen[synth::kInitialFilterQ], 120);
}

TEST(DlsVoice, LoopsAndReleaseLoops) {
    struct Case {
        const char* name;
        bool loops;
        uint32_t type;
        bool soundsWhileHeld, soundsAfterRelease;
    };
    const Case cases[] = {
        {"one shot", false, 0, false, false},
        {"forward loop", true, 0, true, true},
        {"loop until release", true, 1, true, false},
    };
    // A long release: only the wave's own end can silence the note after its release.
    const DlsArt art = {constant(kConnEg1Release, timecentsOf(5))};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DlsLayout l = tinyDlsLayout(false, art);
        l.waves[0].loops = c.loops;
        l.waves[0].loopType = c.type;
        Rig rig(loadDls(buildDls(l)));
        rig.synth.shortMessage(noteOn(0, 69, 127));
        renderMono(rig.synth, 4000); // 1200 frames of wave are long gone
        EXPECT_EQ(peak(renderMono(rig.synth, 1000)) > 0.01, c.soundsWhileHeld);
        rig.synth.shortMessage(noteOff(0, 69));
        renderMono(rig.synth, 2000);
        EXPECT_EQ(peak(renderMono(rig.synth, 1000)) > 0.01, c.soundsAfterRelease);
    }
}

// The same instrument written as a DLS file and as a SoundFont: a sine with an attack,
// a decay to a sustain, a release, a tuning, a pan and an attenuation.
TEST(DlsVoice, SameInstrumentAsASoundFontWithinOneDbAndFiveCents) {
    const DlsArt art = {constant(kConnEg1Attack, timecentsOf(0.05)),
                        constant(kConnEg1Decay, timecentsOf(0.8)),
                        constant(kConnEg1Sustain, 500),
                        constant(kConnEg1Release, timecentsOf(0.3)),
                        constant(kConnPitch, 35),
                        constant(kConnPan, -200),
                        constant(kConnGain, -60)};
    // In the SoundFont's units: sustain 48 dB down, attenuation at 0.4 of its value, a
    // decay or release time that of a fall over the voice's range, not 96 dB.
    const double span = 1200 * std::log2(synth::kEnvelopeRangeDb / 96.0);
    const Gens gens = {{34, int16_t(std::lround(timecentsOf(0.05)))},
                       {36, int16_t(std::lround(timecentsOf(0.8) + span))},
                       {37, 480},
                       {38, int16_t(std::lround(timecentsOf(0.3) + span))},
                       {52, 35},
                       {17, -200},
                       {48, 150}};
    Rig dls(loadDls(buildDls(tinyDlsLayout(true, art)))), sf2(load(tinyFont(gens)));
    const uint32_t frames = kSecond, releaseAt = kSecond / 2, window = 2205;
    Stereo a, b;
    for (Rig* r : {&dls, &sf2}) {
        r->synth.shortMessage(noteOn(0, 64, 100));
        Stereo s = renderStereo(r->synth, releaseAt);
        r->synth.shortMessage(noteOff(0, 64));
        const Stereo t = renderStereo(r->synth, frames - releaseAt);
        s.l.insert(s.l.end(), t.l.begin(), t.l.end());
        s.r.insert(s.r.end(), t.r.begin(), t.r.end());
        (r == &dls ? a : b) = s;
    }
    const double pitch = cents(frequency({a.l.begin() + 4000, a.l.begin() + 20000}),
                               frequency({b.l.begin() + 4000, b.l.begin() + 20000}));
    EXPECT_NEAR(pitch, 0, 5);
    double worst = 0;
    for (uint32_t at = window; at + window <= frames; at += window) {
        SCOPED_TRACE(at);
        for (const auto side : {&Stereo::l, &Stereo::r}) {
            const double pa = peak(a.*side, at, at + window), pb = peak(b.*side, at, at + window);
            if (pb < 1e-3) continue; // far down the release
            EXPECT_NEAR(db(pa / pb), 0, 1);
            worst = std::max(worst, std::fabs(db(pa / pb)));
        }
    }
    std::printf("DLS against SoundFont: %.3f dB at worst in 50 ms windows, %.3f cents\n", worst,
                pitch);
}

// How far the pitch of a held note of program 0 swings over a second, in cents, with
// `message` sent before it.
double pitchSwing(const Bytes& dls, uint32_t message) {
    Rig rig(loadDls(dls));
    rig.synth.shortMessage(message);
    rig.synth.shortMessage(noteOn(0, 69, 127));
    const std::vector<float> x = renderMono(rig.synth, kSecond);
    double lo = 1e9, hi = 0;
    for (uint32_t at = 2000; at + 1470 <= kSecond; at += 735) {
        const double hz = frequency({x.begin() + at, x.begin() + at + 1470});
        lo = std::min(lo, hz);
        hi = std::max(hi, hz);
    }
    return cents(hi, lo);
}

TEST(DlsVoice, WheelAndPressureVibratoOnlyWhereTheFileAsksForThem) {
    // Level 1: the one LFO, scaled by the wheel, to pitch; Level 2: the vibrato LFO.
    const DlsArt one = {{kConnLfo, kConnCc1, kConnPitch, 0, fixed16(100)},
                        constant(kConnLfoFreq, absCentsOf(6))};
    const DlsArt two = {{kConnVibrato, kConnCc1, kConnPitch, 0, fixed16(100)},
                        constant(kConnVibFreq, absCentsOf(6))};
    for (const auto& [level2, art] : {std::pair{false, one}, std::pair{true, two}}) {
        SCOPED_TRACE(level2);
        FontPtr f = loadDls(buildDls(tinyDlsLayout(level2, art)));
        ASSERT_TRUE(f);
        const Region& r = f->regions[0];
        float wheelDepth = 0;
        for (uint32_t m = 0; m < r.modCount; ++m) {
            const synth::Modulator& mod = f->mods[r.modFirst + m];
            if (mod.source.source == synth::ModSource::Controller && mod.source.controller == 1 &&
                mod.dest == synth::kVibLfoToPitch)
                wheelDepth = mod.amount;
        }
        EXPECT_NEAR(wheelDepth, 100 * 127.0 / 128, 0.01);
        EXPECT_NEAR(synth::centsToHz(r.gen[synth::kFreqVibLfo]), 6, 0.01);
        // Heard: the wheel up swings the pitch, down leaves it still.
        for (const int wheel : {0, 127})
            EXPECT_EQ(pitchSwing(buildDls(tinyDlsLayout(level2, art)), cc(0, 1, wheel)) > 100,
                      wheel != 0);
    }
    // Channel pressure to the vibrato's depth, through the same modulators; a SoundFont's
    // default pressure vibrato is not the format's: without the connection nothing moves.
    const DlsArt pressed = {{kConnVibrato, kConnChannelPressure, kConnPitch, 0, fixed16(100)},
                            constant(kConnVibFreq, absCentsOf(6))};
    const uint32_t pressure = 0xD0 | 127u << 8;
    EXPECT_GT(pitchSwing(buildDls(tinyDlsLayout(true, pressed)), pressure), 100);
    EXPECT_LT(pitchSwing(buildDls(tinyDlsLayout(true, two)), pressure), 2);
}

TEST(DlsLoader, ToldApartByContent) {
    const Bytes dls = buildDls(tinyDlsLayout(false)), sf2 = tinyFont();
    FontPtr a(synth::loadInstrumentSet(dls.data(), dls.size()));
    FontPtr b(synth::loadInstrumentSet(sf2.data(), sf2.size()));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->presetCount, 3u);
    EXPECT_EQ(b->presetCount, 2u);
    EXPECT_FALSE(loadDls(sf2));
    EXPECT_FALSE(load(dls)); // the SoundFont parser alone
    // The file front end, whatever the name says.
    const std::string path = ::testing::TempDir() + "vok_tiny_dls.sf2";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(dls.data(), 1, dls.size(), f);
    std::fclose(f);
    FontPtr fromFile(synth::loadSoundFontFile(path.c_str()));
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->presetCount, 3u);
    std::remove(path.c_str());
}

// An independent reader (libgig's dlsdump, from Debian's gigtools) sees the files the
// builder writes as this loader does: the same instruments, programs, key and velocity
// ranges and sample rates, in the same order.
TEST(DlsLoader, AnIndependentReaderAgrees) {
    if (std::system("command -v dlsdump >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "dlsdump not installed (gigtools)";
    DlsLayout l = tinyDlsLayout(true);
    l.instruments[0].regions = {DlsRegion{}, DlsRegion{}};
    l.instruments[0].regions[0].hiKey = 59;
    l.instruments[0].regions[1].loKey = 60;
    l.instruments[0].regions[1].loVel = 20;
    l.instruments[0].regions[1].hiVel = 90;
    l.instruments[0].regions[1].cue = 1;
    l.instruments[1].program = 7;
    const Bytes b = buildDls(l);
    const std::string path = ::testing::TempDir() + "vok_independent.dls";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    std::string theirs;
    FILE* p = popen(("dlsdump " + path).c_str(), "r");
    ASSERT_TRUE(p);
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        int a, c, d, e;
        if (const char* at = std::strstr(line, "MIDIProgram=")) {
            theirs += "program " + std::to_string(std::atoi(at + 12)) + "\n";
        } else if (std::sscanf(line, " Region %*d) Sample: %dHz, KeyRange=%d-%*d", &a, &c) == 2) {
            const char* k = std::strstr(line, "KeyRange=");
            std::sscanf(k, "KeyRange=%d-%d, VelocityRange=%d-%d", &a, &c, &d, &e);
            theirs += "region " + std::to_string(a) + "-" + std::to_string(c) + " " +
                      std::to_string(d) + "-" + std::to_string(e) + "\n";
        }
    }
    pclose(p);
    std::remove(path.c_str());
    FontPtr font = loadDls(b);
    ASSERT_TRUE(font);
    std::string ours;
    for (uint32_t i = 0; i < font->presetCount; ++i) {
        const synth::Preset& pr = font->presets[i];
        ours += "program " + std::to_string(pr.program) + "\n";
        for (uint32_t k = 0; k < pr.regionCount; ++k) {
            const Region& r = font->regions[pr.firstRegion + k];
            ours += "region " + std::to_string(r.loKey) + "-" + std::to_string(r.hiKey) + " " +
                    std::to_string(r.loVel) + "-" + std::to_string(r.hiVel) + "\n";
        }
    }
    EXPECT_EQ(theirs, ours);
}

struct Malformed {
    const char* name;
    std::function<void(Bytes&, const ChunkMap&)> mutate;
    int regions; // -1: refused; else the regions that remain
};

void setFour(Bytes& b, size_t at, const char* id) {
    std::memcpy(&b[at], id, 4);
}

const Malformed kMalformed[] = {
    {"empty", [](Bytes& b, const ChunkMap&) { b.clear(); }, -1},
    {"only the RIFF head", [](Bytes& b, const ChunkMap&) { b.resize(12); }, -1},
    {"not RIFF", [](Bytes& b, const ChunkMap&) { b[0] = 'X'; }, -1},
    {"not DLS", [](Bytes& b, const ChunkMap&) { b[8] = 'X'; }, -1},
    {"RIFF longer than the file", [](Bytes& b, const ChunkMap&) { set32(b, 4, uint32_t(b.size())); }, -1},
    {"no colh", [](Bytes& b, const ChunkMap& m) { setFour(b, m.at("colh") - 8, "xxxx"); }, -1},
    {"no ptbl", [](Bytes& b, const ChunkMap& m) { setFour(b, m.at("ptbl") - 8, "xxxx"); }, -1},
    {"no lins", [](Bytes& b, const ChunkMap& m) { setFour(b, m.at("lins") - 4, "xxxx"); }, -1},
    {"no wvpl", [](Bytes& b, const ChunkMap& m) { setFour(b, m.at("wvpl") - 4, "xxxx"); }, -1},
    {"lins longer than the form", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("lins") - 8, 0x7FFFFFF0); }, -1},
    {"ptbl header size past the chunk", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("ptbl"), 64); }, -1},
    {"ptbl header size too small", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("ptbl"), 4); }, -1},
    {"more cues than ptbl holds", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("ptbl") + 4, 3); }, -1},
    {"wave list longer than the pool", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("wave0") - 4, 0x00FFFFFF); }, -1},
    {"data longer than its wave", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("data0") - 4, 0x00FFFFFF); }, -1},
    {"instrument without insh", [](Bytes& b, const ChunkMap& m) { setFour(b, m.at("insh1") - 8, "xxxx"); }, -1},
    {"region without rgnh", [](Bytes& b, const ChunkMap& m) { setFour(b, m.at("rgnh1.0") - 8, "xxxx"); }, -1},
    {"region without wlnk", [](Bytes& b, const ChunkMap& m) { setFour(b, m.at("wlnk1.0") - 8, "xxxx"); }, -1},
    {"rgnh too short", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("rgnh1.0") - 4, 8); }, -1},
    {"art header size past the chunk", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("iart0"), 400); }, -1},
    {"more connections than art holds", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("iart0") + 4, 2); }, -1},
    {"wsmp header size past the chunk", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("wsmp0"), 400); }, -1},
    {"more loops than wsmp holds", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("wsmp0") + 16, 2); }, -1},
    // Regions that point outside what the file holds are skipped; the rest plays.
    {"cue past the pool table", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("wlnk1.0") + 8, 2); }, 2},
    {"cue offset not a wave's start", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("ptbl") + 12, 5); }, 2},
    {"loop past the wave's end", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("wsmp0") + 32, 1101); }, 1},
    {"loop of no length", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("wsmp0") + 32, 0); }, 1},
    {"loop start past the end", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("wsmp0") + 28, 1200); }, 1},
    {"compressed wave", [](Bytes& b, const ChunkMap& m) { set16(b, m.at("fmt1"), 2); }, 2},
    {"12-bit wave", [](Bytes& b, const ChunkMap& m) { set16(b, m.at("fmt1") + 14, 12); }, 2},
    {"block align of another format", [](Bytes& b, const ChunkMap& m) { set16(b, m.at("fmt0") + 12, 4); }, 1},
    {"sample rate zero", [](Bytes& b, const ChunkMap& m) { set32(b, m.at("fmt1") + 4, 0); }, 2},
    {"key range upside down", [](Bytes& b, const ChunkMap& m) { set16(b, m.at("rgnh2.0"), 90); }, 2},
    {"odd data size loses its last byte only", [](Bytes& b, const ChunkMap& m) {
         set32(b, m.at("data0") - 4, 2 * 1200 - 1);
     }, 3},
};

TEST(DlsLoader, MalformedFiles) {
    for (const bool level2 : {false, true}) {
        for (const Malformed& c : kMalformed) {
            SCOPED_TRACE(std::string(c.name) + (level2 ? " (Level 2)" : ""));
            ChunkMap map;
            DlsLayout l = tinyDlsLayout(level2);
            l.instruments[0].art = {constant(kConnPan, 100)};
            l.instruments[0].hasArt = true;
            Bytes b = buildDls(l, &map);
            c.mutate(b, map);
            FontPtr f = loadDls(b);
            if (c.regions < 0) {
                EXPECT_FALSE(f);
            } else {
                ASSERT_TRUE(f);
                EXPECT_EQ(int(f->regionCount), c.regions);
            }
        }
    }
}

// Every prefix of a valid file, its RIFF length made to fit, is refused, and none is read
// past its end (the sanitizer tier runs this with each prefix in a buffer of its size).
TEST(DlsLoader, EveryTruncationIsRefused) {
    for (const bool level2 : {false, true}) {
        DlsLayout l = tinyDlsLayout(level2, {constant(kConnPan, 100)});
        l.instruments[0].regions[0].art = {constant(kConnPan, 100)};
        l.instruments[0].regions[0].hasArt = true;
        const Bytes full = buildDls(l);
        for (size_t n = 0; n < full.size(); ++n) {
            Bytes b(full.begin(), full.begin() + long(n));
            if (n >= 8) set32(b, 4, uint32_t(n - 8));
            EXPECT_FALSE(loadDls(b)) << n << (level2 ? " (Level 2)" : "");
        }
        EXPECT_TRUE(loadDls(full));
    }
}

} // namespace
} // namespace vok::test
