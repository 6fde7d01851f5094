// Short songs rendered through the core with TimGM6mb and by FluidSynth from the same
// notes written as a MIDI file, compared note by note by compare_peer.py. Skipped where
// the peer, the SoundFont or numpy is not installed (scripts/setup.sh installs them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "tests/synth/song_files.h"
#include "tests/synth/synth_test_util.h"

namespace vok::test {
namespace {

const char* const kPeer = "/usr/bin/fluidsynth";
const char* const kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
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
                      "\"ch\": %d, \"program\": %d, \"drum\": %s, \"cents\": %d, "
                      "\"vibrato\": %s}",
                      i ? ",\n " : "", on, off, frameOf(ms), n.key, n.vel, n.ch, n.program,
                      n.ch == 9 ? "true" : "false", n.cents, n.vibrato ? "true" : "false");
        song.notesJson += row;
    }
    song.notesJson += "]\n";
    renderTo(frame + synth::kSampleRate / 2);
    return song;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Renders the song both ways and runs the comparison; its report goes to the test's log.
// `sf2`, when given, is the SoundFont both play instead of TimGM6mb.
void compare(const char* name, const std::vector<SongNote>& notes, const Bytes& sf2 = {}) {
    if (!exists(kPeer) || !exists(kFont) || !exists(kPython) ||
        std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0)
        GTEST_SKIP() << "fluidsynth, TimGM6mb or numpy missing: run scripts/setup.sh";
    const std::string dir = ::testing::TempDir() + "vok_peer_" + name;
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    std::string fontPath = kFont;
    if (!sf2.empty()) {
        fontPath = dir + "/font.sf2";
        ASSERT_TRUE(writeBytes(fontPath, sf2));
    }
    FontPtr font(synth::loadSoundFontFile(fontPath.c_str()));
    ASSERT_TRUE(font);
    synth::Synth s;
    s.setSoundFont(font.get());
    const Song song = play(s, notes);
    ASSERT_TRUE(writeBytes(dir + "/vok.wav", wavFile(song.pcm)));
    ASSERT_TRUE(writeBytes(dir + "/song.mid", midiFile(song.events)));
    writeFile(dir + "/notes.json", song.notesJson);
    const std::string peer = std::string(kPeer) + " -ni -q -R 0 -C 0 -r 44100 -T wav -O s16 -F " +
                             dir + "/peer.wav " + fontPath + " " + dir + "/song.mid >/dev/null 2>&1";
    ASSERT_EQ(std::system(peer.c_str()), 0);
    const std::string cmp = std::string(kPython) + " " + VOK_SYNTH_TEST_DIR + "/compare_peer.py " +
                            dir + "/vok.wav " + dir + "/peer.wav " + dir + "/notes.json";
    EXPECT_EQ(std::system(cmp.c_str()), 0);
}

TEST(SynthPeer, Instruments) {
    compare("instruments", {
                               {0, 0, 60, 100, 800, {}},   // piano
                               {0, 0, 48, 100, 800, {}},
                               {0, 0, 72, 100, 800, {}},
                               {0, 0, 60, 40, 800, {}},    // soft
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

// FluidSynth gives pressed bass notes up to +-34 cents of vibrato in game songs; the
// default channel pressure modulator, and TimGM6mb's own (its saxophone's), within 20 %.
TEST(SynthPeer, ChannelPressureVibrato) {
    compare("pressure", {
                            {1, 33, 40, 100, 2000, {0x7FD1}, 0, true}, // bass, full pressure
                            {1, 33, 40, 100, 2000, {0x40D1}, 0, true}, // half
                            {0, 0, 60, 100, 2000, {0x7FD0}, 0, true},  // piano
                            {2, 66, 60, 100, 2000, {0x7FD2}, 0, true}, // tenor saxophone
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
        {kCc | 74, 8, -4000},                       // brightness to cutoff, linear
        {10 | kConcave, 48, 480},                   // key pressure to attenuation, concave
        {kCc | 2 | kBip | kConvex, 48, 120},        // breath, bipolar convex
        {kCc | 4 | kBip | kSwitch, 52, 50},         // foot pedal: pitch +-50 cents, a switch
        {kCc | 7 | kNeg | kConcave, 48, 480},       // replaces the default volume curve
        {13, 48, 200, kCc | 21},                    // channel pressure, scaled by controller 21
        {13, 6, 0},                                 // no vibrato from pressure
    };
    const std::vector<SfMod> preset = {
        {kCc | 2 | kBip | kConvex, 48, 60},         // adds to the instrument's
        {kCc | 74, 8, -2000},
        {2 | kSwitch | kNeg, 48, 100},              // soft notes 10 dB down
    };
    SfLayout layout;
    layout.samples = {saw};
    const Gens gens = {{8, 11000}, {48, 250}, {34, -7200}, {38, -3600}, {54, 1}};
    layout.instruments = {{{{gens, 0, inst}}}};
    layout.presets = {{0, 0, {{{}, 0, preset}}}};
    return buildSf2(layout);
}

TEST(SynthPeer, FileModulators) {
    const uint32_t keyPressure = 0x6445A0; // key 69 at 100
    compare("file_modulators",
            {
                {0, 0, 69, 100, 600, {}},
                {0, 0, 81, 100, 600, {cc(0, 74, 80)}}, // 880 Hz over a cutoff near 540 Hz
                {0, 0, 81, 100, 600, {cc(0, 74, 64)}},  // and near 800 Hz
                {0, 0, 69, 100, 600, {keyPressure}},
                {0, 0, 69, 100, 600, {0x0045A0, cc(0, 2, 100)}},
                {0, 0, 69, 100, 600, {cc(0, 2, 40)}},
                {0, 0, 69, 100, 600, {cc(0, 2, 64), cc(0, 4, 0)}, -50},
                {0, 0, 69, 100, 600, {cc(0, 4, 127)}, 50},
                {0, 0, 69, 100, 600, {cc(0, 4, 64), cc(0, 7, 40)}},
                {0, 0, 69, 100, 600, {cc(0, 7, 100), cc(0, 21, 127), 0x7FD0}},
                {0, 0, 69, 100, 600, {cc(0, 21, 64)}},
                {0, 0, 69, 63, 600, {0x00D0}},
            },
            fileModulatorFont());
}

} // namespace
} // namespace vok::test
