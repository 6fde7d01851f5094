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
                      "\"ch\": %d, \"program\": %d, \"drum\": %s, \"cents\": %d}",
                      i ? ",\n " : "", on, off, frameOf(ms), n.key, n.vel, n.ch, n.program,
                      n.ch == 9 ? "true" : "false", n.cents);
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
void compare(const char* name, const std::vector<SongNote>& notes) {
    if (!exists(kPeer) || !exists(kFont) || !exists(kPython) ||
        std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0)
        GTEST_SKIP() << "fluidsynth, TimGM6mb or numpy missing: run scripts/setup.sh";
    FontPtr font(synth::loadSoundFontFile(kFont));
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
                             dir + "/peer.wav " + kFont + " " + dir + "/song.mid >/dev/null 2>&1";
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

} // namespace
} // namespace vok::test
