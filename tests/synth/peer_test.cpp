// Short songs rendered through the core with TimGM6mb and by FluidSynth from the same
// notes written as a MIDI file, compared note by note by compare_peer.py. Skipped where
// the peer, the SoundFont or numpy is not installed (scripts/setup.sh installs them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "synth/sound_font.h"
#include "tests/synth/song_files.h"
#include "tests/synth/synth_test_util.h"

namespace vok::test {
namespace {

const char* const kPeer = "/usr/bin/fluidsynth";
const char* const kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const char* const kFluidFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const char* const kPython = "/usr/bin/python3";
constexpr uint32_t kGapMs = 30;       // silence between one note's end and the next
constexpr uint32_t kMaxTailMs = 3000; // a tail longer than this is ended by all sound off

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

struct SongNote {
    int ch, program, key, vel;
    uint32_t durMs;
    std::vector<uint32_t> before; // messages sent with the note on, before it
    int cents = 0;                // where the pitch wheel puts the note
    double levelDb = 3;           // the level's tolerance against the common offset
    bool times = true;            // whether its envelope's times are compared
    bool vibrato = false;         // its vibrato's depth is compared too
};

// Plays the notes one after another through the core, each once the last is silent;
// gives the 16-bit render, the timed messages and the note list for the script.
struct Song {
    std::vector<int16_t> pcm;
    std::vector<Timed> events;
    std::string notesJson = "[";
};

Song play(synth::Synth& s, const std::vector<SongNote>& notes) {
    Song song;
    uint32_t frame = 0;
    auto renderTo = [&](uint32_t to) {
        if (to <= frame) return;
        const size_t at = song.pcm.size();
        song.pcm.resize(at + 2 * size_t(to - frame));
        s.render(song.pcm.data() + at, to - frame);
        frame = to;
    };
    auto send = [&](uint32_t ms, uint32_t m) {
        renderTo(frameOf(ms));
        s.shortMessage(m);
        song.events.push_back({ms, m});
    };
    uint32_t ms = 100;
    for (size_t i = 0; i < notes.size(); ++i) {
        const SongNote& n = notes[i];
        send(ms, program(n.ch, n.program));
        for (uint32_t m : n.before)
            send(ms, m);
        send(ms, noteOn(n.ch, n.key, n.vel));
        const uint32_t on = frameOf(ms);
        ms += n.durMs;
        send(ms, noteOff(n.ch, n.key));
        const uint32_t off = frameOf(ms);
        const uint32_t offMs = ms;
        while (s.activeVoices() > 0 && ms < offMs + kMaxTailMs)
            renderTo(frameOf(++ms));
        if (s.activeVoices() > 0) {
            send(ms, cc(n.ch, 120, 0));
            ms += 10;
            renderTo(frameOf(ms));
        }
        ms += kGapMs;
        renderTo(frameOf(ms));
        char row[200];
        std::snprintf(row, sizeof row,
                      "%s{\"on\": %u, \"off\": %u, \"end\": %u, \"key\": %d, \"vel\": %d, "
                      "\"ch\": %d, \"program\": %d, \"drum\": %s, \"cents\": %d, \"level_db\": %.1f, "
                      "\"times\": %s, \"vibrato\": %s}",
                      i ? ",\n " : "", on, off, frameOf(ms), n.key, n.vel, n.ch, n.program,
                      n.ch == 9 ? "true" : "false", n.cents, n.levelDb,
                      n.times ? "true" : "false", n.vibrato ? "true" : "false");
        song.notesJson += row;
    }
    song.notesJson += "]\n";
    renderTo(frame + synth::kSampleRate / 2);
    return song;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

bool peerReady() {
    return exists(kPeer) && exists(kPython) &&
           std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") == 0;
}

// Renders the song both ways with the SoundFont at `fontPath` and runs the comparison; its
// report goes to the test's log.
void compareWith(const char* name, const std::string& fontPath, const std::vector<SongNote>& notes,
                 bool levelsOnly = false) {
    FontPtr font(synth::loadSoundFontFile(fontPath.c_str()));
    ASSERT_TRUE(font);
    synth::Synth s;
    s.setSoundFont(font.get());
    const Song song = play(s, notes);
    const std::string dir = ::testing::TempDir() + "vok_peer_" + name;
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    ASSERT_TRUE(writeBytes(dir + "/vok.wav", wavFile(song.pcm)));
    ASSERT_TRUE(writeBytes(dir + "/song.mid", midiFile(song.events)));
    writeFile(dir + "/notes.json", song.notesJson);
    const std::string peer = std::string(kPeer) + " -ni -q -R 0 -C 0 -r 44100 -T wav -O s16 -F " +
                             dir + "/peer.wav " + fontPath + " " + dir + "/song.mid >/dev/null 2>&1";
    ASSERT_EQ(std::system(peer.c_str()), 0);
    const std::string cmp = std::string(kPython) + " " + VOK_SYNTH_TEST_DIR + "/compare_peer.py " +
                            dir + "/vok.wav " + dir + "/peer.wav " + dir + "/notes.json" +
                            (levelsOnly ? " --levels" : "");
    EXPECT_EQ(std::system(cmp.c_str()), 0);
}

// `levelsOnly`: a reproducer of a level fault, whose other differences are printed only.
void compare(const char* name, const std::vector<SongNote>& notes, const char* fontPath = kFont,
             bool levelsOnly = false) {
    if (!peerReady() || !exists(fontPath))
        GTEST_SKIP() << "fluidsynth, " << fontPath << " or numpy missing: run scripts/setup.sh";
    compareWith(name, fontPath, notes, levelsOnly);
}

// Zones of a font as a font of their own, zone i as preset i (its merged generators on one
// instrument zone, its sample alone), so that each layer of a layered preset is compared
// by itself.
Bytes cutZones(const synth::SoundFont& font, const std::vector<const synth::Region*>& zones) {
    SfLayout layout;
    for (const synth::Region* r : zones) {
        SfSample sample;
        sample.data.assign(font.samples + r->start, font.samples + r->end);
        sample.loopStart = r->loopStart - r->start;
        sample.loopEnd = r->loopEnd - r->start;
        sample.rate = r->sampleRate;
        sample.key = r->originalKey;
        sample.correction = r->pitchCorrection;
        Gens gens;
        for (int g = 0; g < synth::kGenCount; ++g) {
            // Offsets are in the region's sample bounds already; ranges, links and the
            // loader's marks for "not set" stay out.
            const bool offset = g <= synth::kEndOffset + 3 || g == synth::kEndCoarseOffset ||
                                g == synth::kLoopStartCoarseOffset ||
                                g == synth::kLoopEndCoarseOffset;
            if (offset || g == synth::kInstrument || g == synth::kSampleId ||
                g == synth::kKeyRange || g == synth::kVelRange || g == 14 || g == 18 || g == 19 ||
                g == 20 || g == 42 || g == 49 || g == 55 || g == 59 || g == 60)
                continue;
            if ((g == synth::kKeynum || g == synth::kVelocity || g == synth::kOverridingRootKey) &&
                r->gen[g] < 0)
                continue;
            gens.push_back({uint16_t(g), r->gen[g]});
        }
        const int i = int(layout.samples.size());
        layout.samples.push_back(sample);
        layout.instruments.push_back({{{gens, i}}});
        layout.presets.push_back({uint16_t(i), 0, {{{}, i}}});
    }
    return buildSf2(layout);
}

// The zone of (bank, program) that plays `key` at `vel` first; null if none.
const synth::Region* zoneFor(const synth::SoundFont& font, uint16_t bank, uint16_t prog, int key,
                             int vel, uint32_t skip = 0) {
    const synth::Preset* p = font.find(bank, prog);
    for (uint32_t i = 0; p && i < p->regionCount; ++i) {
        const synth::Region& r = font.regions[p->firstRegion + i];
        if (key >= r.loKey && key <= r.hiKey && vel >= r.loVel && vel <= r.hiVel && skip-- == 0)
            return &r;
    }
    return nullptr;
}

// Each zone of (bank, program) that `key` and `vel` play, cut out and compared alone: two
// notes of it after three of the font's piano, whose level sets the song's common offset,
// so that a layer's own level fault shows against it.
void compareLayers(const char* name, const char* fontPath, uint16_t bank, uint16_t prog, int key,
                   int vel, uint32_t durMs) {
    if (!peerReady() || !exists(fontPath))
        GTEST_SKIP() << "fluidsynth, " << fontPath << " or numpy missing: run scripts/setup.sh";
    FontPtr font(synth::loadSoundFontFile(fontPath));
    ASSERT_TRUE(font);
    const synth::Region* reference = zoneFor(*font, 0, 0, 60, 127);
    ASSERT_TRUE(reference);
    int layer = 0;
    while (const synth::Region* r = zoneFor(*font, bank, prog, key, vel, uint32_t(layer))) {
        const std::string layerName = std::string(name) + "_layer" + std::to_string(layer++);
        SCOPED_TRACE(layerName);
        const std::string path = ::testing::TempDir() + "vok_peer_" + layerName + ".sf2";
        ASSERT_TRUE(writeBytes(path, cutZones(*font, {r, reference})));
        std::vector<SongNote> notes(3, {0, 1, 60, 127, 800, {}});
        notes.insert(notes.end(), 2, {0, 0, key, vel, durMs, {}});
        compareWith(layerName.c_str(), path, notes, true);
    }
    EXPECT_GT(layer, 0);
}

TEST(SynthPeer, Instruments) {
    compare("instruments", {
                               {0, 0, 60, 100, 800, {}},   // piano
                               {0, 0, 48, 100, 800, {}},
                               {0, 0, 72, 100, 800, {}},
                               // Soft: the peer applies no velocity to cutoff, and its
                               // attack is not as rounded as the lower cutoff's.
                               {0, 0, 60, 40, 800, {}, 0, 3, false},
                               {0, 0, 60, 127, 800, {}},   // loud
                               {1, 19, 60, 100, 800, {}},  // church organ
                               {3, 73, 72, 100, 800, {}},  // flute
                               {4, 56, 65, 100, 800, {}},  // trumpet
                               {5, 33, 40, 100, 800, {}},  // bass
                               {6, 4, 64, 100, 800, {}},   // electric piano
                               {7, 40, 67, 100, 800, {}},  // violin
                           });
}

TEST(SynthPeer, Controllers) {
    compare("controllers",
            {
                {0, 0, 60, 100, 600, {cc(0, 7, 64)}},
                {0, 0, 60, 100, 600, {cc(0, 7, 100), cc(0, 11, 80)}},
                {0, 0, 60, 100, 600, {cc(0, 11, 127), cc(0, 10, 0)}},
                {0, 0, 60, 100, 600, {cc(0, 10, 127)}},
                {1, 19, 60, 100, 600, {0x600000E1}, 100}, // half way up: one semitone
                {1, 19, 60, 100, 600,
                 {cc(1, 101, 0), cc(1, 100, 0), cc(1, 6, 4), 0x200000E1}, -200}, // range 4
                {2, 80, 64, 90, 600, {}}, // square lead
                {3, 24, 52, 110, 600, {}}, // guitar
            });
}

TEST(SynthPeer, Drums) {
    std::vector<SongNote> notes;
    for (int key : {35, 38, 40, 42, 46, 49, 56})
        notes.push_back({9, 0, key, 100, 300, {}});
    compare("drums", notes);
}

// The modulation envelope's convex attack opening a low cutoff over 8.9 s: the first
// second at the peer's level.
TEST(SynthPeer, ModEnvelopeAttackLayer) {
    compareLayers("modenv", kFont, 0, 101, 84, 127, 1000);
}

// Resonant hi-hats (initialFilterQ 100) among the rest of the kit, against the kit's
// common offset: within 3 dB, as the rest. The peer's resonant peak stands 3 dB below the
// format's height (its Q is the resonance less 3.01 dB), which leaves these 2-3 dB above it.
TEST(SynthPeer, ResonantHiHatsInTheKit) {
    std::vector<SongNote> notes;
    for (int key : {35, 36, 38, 40, 42, 44, 46, 49, 51})
        notes.push_back({9, 0, key, 100, 300, {}});
    compare("hihats", notes, kFluidFont, true);
}

// Drum hits whose note-off shares the note-on's tick sound for the shortest note, at the
// peer's level, as hits one tick long do.
TEST(SynthPeer, HitsWithTheirNoteOffInTheSameTick) {
    std::vector<SongNote> notes;
    for (int i = 0; i < 8; ++i)
        notes.push_back({9, 0, 38, 110, uint32_t(i % 2), {}});
    compare("sametick", notes, kFont, true);
}

// The instruments left out before: strings, vibraphone and choir layer by layer at
// velocity 127 (where the peer's missing velocity-to-cutoff makes no difference), kick and
// ride in the kit.
TEST(SynthPeer, LayeredInstruments) {
    struct Case {
        const char* name;
        int program, key;
    };
    for (const char* fontPath : {kFont, kFluidFont}) {
        const bool fluid = fontPath == kFluidFont;
        for (const Case c : {Case{"strings", 48, 60}, Case{"vibraphone", 11, 72},
                             Case{"choir", 52, 64}}) {
            // FluidR3_GM's strings: the peer renders two identical notes of their first layer
            // (a sample panned hard left) 22 dB apart, so its level says nothing; left out.
            if (fluid && c.program == 48) continue;
            const std::string name = std::string(c.name) + (fluid ? "_fluid" : "_tim");
            compareLayers(name.c_str(), fontPath, 0, uint16_t(c.program), c.key, 127, 800);
        }
    }
}

TEST(SynthPeer, KickAndRide) {
    for (const char* fontPath : {kFont, kFluidFont}) {
        SCOPED_TRACE(fontPath);
        std::vector<SongNote> notes;
        for (int key : {36, 51, 36, 51, 38})
            notes.push_back({9, 0, key, 127, 400, {}});
        compare(fontPath == kFont ? "kickride_tim" : "kickride_fluid", notes, fontPath, true);
    }
}

// Filtered notes whose cutoff moves (the piano's crosses the open cutoff at 1.25 s) hold
// no click: the filter ramps its coefficients and never restarts. The click detector's
// ratio on the held part, from 5 ms on (the onset is a step of its own).
TEST(SynthPeer, FilteredNotesWithoutClick) {
    if (!exists(kFont)) GTEST_SKIP() << "TimGM6mb missing: run scripts/setup.sh";
    FontPtr font(synth::loadSoundFontFile(kFont));
    ASSERT_TRUE(font);
    struct Case {
        const char* name;
        int program, key;
    };
    for (const Case c : {Case{"piano 2", 1, 60}, Case{"slap bass", 37, 58},
                         Case{"muted guitar", 28, 58}, Case{"strings", 48, 60}}) {
        SCOPED_TRACE(c.name);
        synth::Synth s;
        s.setSoundFont(font.get());
        s.shortMessage(program(0, c.program));
        s.shortMessage(noteOn(0, c.key, 100));
        const std::vector<float> x = renderMono(s, 2 * synth::kSampleRate);
        size_t at = 0;
        EXPECT_LT(clickRatio(x, synth::kSampleRate / 200, x.size(), &at), 6.5) << "at frame " << at;
    }
}

// FluidSynth gives pressed bass notes up to +-34 cents of vibrato in game songs; the
// default channel pressure modulator, and TimGM6mb's own (its saxophone's), within 20 %.
// The envelopes' times are Instruments' to compare: over two seconds the bass's slow
// decay to -6 dB lands on the vibrato's swing of the level.
TEST(SynthPeer, ChannelPressureVibrato) {
    compare("pressure", {
                            {1, 33, 40, 100, 2000, {0x7FD1}, 0, 3, false, true}, // bass, full pressure
                            {1, 33, 40, 100, 2000, {0x40D1}, 0, 3, false, true}, // half
                            {0, 0, 60, 100, 2000, {0x7FD0}, 0, 3, false, true},  // piano
                            {2, 66, 60, 100, 2000, {0x7FD2}, 0, 3, false, true}, // tenor saxophone
                        });
}

// A sawtooth whose instrument and preset zones carry modulators of every curve and
// polarity, an amount source, a replaced default, and preset modulators on top of the
// instrument's. (FluidSynth 2.3 drops a modulator with the absolute-value transform, and
// one whose source is "no controller", which the format makes a constant 1: the unit
// tests hold those.)
Bytes fileModulatorFont() {
    SfSample saw;
    for (int i = 0; i < 12 * kSinePeriod; ++i)
        saw.data.push_back(int16_t(16000 * (2.0 * (i % kSinePeriod) / kSinePeriod - 1)));
    saw.loopStart = kSinePeriod;
    saw.loopEnd = 11 * kSinePeriod;
    saw.rate = kTinyRate;
    saw.key = kTinyRoot;
    constexpr uint16_t kCc = 0x80, kNeg = 0x100, kBip = 0x200;
    constexpr uint16_t kConcave = 1 << 10, kConvex = 2 << 10, kSwitch = 3 << 10;
    const std::vector<SfMod> inst = {
        {kCc | 74, 8, -5000},                       // brightness to cutoff, linear
        {10 | kConcave, 48, 480},                   // key pressure to attenuation, concave
        {kCc | 2 | kBip | kConvex, 48, 120},        // breath, bipolar convex
        {kCc | 4 | kBip | kSwitch, 52, 50},         // foot pedal: pitch +-50 cents, a switch
        {kCc | 7 | kNeg | kConcave, 48, 480},       // replaces the default volume curve
        {13, 48, 200, kCc | 21},                    // channel pressure, scaled by controller 21
        {13, 6, 0},                                 // no vibrato from pressure
    };
    const std::vector<SfMod> preset = {
        {kCc | 2 | kBip | kConvex, 48, 60},         // adds to the instrument's
        {kCc | 74, 8, -2500},
        {2 | kSwitch | kNeg, 48, 100},              // soft notes 10 dB down
    };
    SfLayout layout;
    layout.samples = {saw};
    const Gens gens = {{48, 250}, {34, -7200}, {38, -3600}, {54, 1}};
    layout.instruments = {{{{gens, 0, inst}}}};
    layout.presets = {{0, 0, {{{}, 0, preset}}}};
    return buildSf2(layout);
}

TEST(SynthPeer, FileModulators) {
    if (!peerReady()) GTEST_SKIP() << "fluidsynth or numpy missing: run scripts/setup.sh";
    const std::string path = ::testing::TempDir() + "vok_peer_file_modulators.sf2";
    ASSERT_TRUE(writeBytes(path, fileModulatorFont()));
    const uint32_t keyPressure = 0x6445A0; // key 69 at 100
    compareWith("file_modulators", path,
            {
                {0, 0, 69, 100, 600, {}},
                // 1760 Hz over cutoffs near 270 and 900 Hz, where the two low-passes differ by
                // up to 4 dB (their resonance); without the modulators these stand 12 dB off.
                {0, 0, 93, 100, 600, {cc(0, 74, 127)}, 0, 6},
                {0, 0, 93, 100, 600, {cc(0, 74, 90)}, 0, 6},
                {0, 0, 69, 100, 600, {cc(0, 74, 0), keyPressure}},
                {0, 0, 69, 100, 600, {0x0045A0, cc(0, 2, 100)}},
                {0, 0, 69, 100, 600, {cc(0, 2, 40)}},
                {0, 0, 69, 100, 600, {cc(0, 2, 64), cc(0, 4, 0)}, -50},
                {0, 0, 69, 100, 600, {cc(0, 4, 127)}, 50},
                {0, 0, 69, 100, 600, {cc(0, 4, 64), cc(0, 7, 40)}},
                {0, 0, 69, 100, 600, {cc(0, 7, 100), cc(0, 21, 127), 0x7FD0}},
                {0, 0, 69, 100, 600, {cc(0, 21, 64)}},
                {0, 0, 69, 63, 600, {0x00D0}},
            });
}

} // namespace
} // namespace vok::test
