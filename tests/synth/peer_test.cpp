// Short songs rendered through the core with TimGM6mb and by FluidSynth from the same
// notes written as a MIDI file, compared note by note by compare_peer.py. Skipped where
// the peer, the SoundFont or numpy is not installed (scripts/setup.sh installs them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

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

struct Timed {
    uint32_t ms;
    uint32_t message;
};

uint32_t frameOf(uint32_t ms) {
    return uint32_t(uint64_t(ms) * synth::kSampleRate / 1000);
}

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

void putVarLen(Bytes& out, uint32_t v) {
    uint8_t buf[5];
    int n = 0;
    do {
        buf[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n > 1)
        out.push_back(uint8_t(buf[--n] | 0x80));
    out.push_back(buf[0]);
}

// Format 0, 1000 ticks a quarter at 1,000,000 microseconds a quarter: one tick a ms.
Bytes midiFile(const std::vector<Timed>& events) {
    Bytes track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
    uint32_t last = 0;
    for (const Timed& e : events) {
        putVarLen(track, e.ms - last);
        last = e.ms;
        const uint8_t status = uint8_t(e.message);
        track.push_back(status);
        track.push_back(uint8_t(e.message >> 8));
        if ((status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0) track.push_back(uint8_t(e.message >> 16));
    }
    putVarLen(track, 500);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k'};
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(track.size() >> (8 * i)));
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

void writeWav(const std::string& path, const std::vector<int16_t>& pcm) {
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put32(b, 16);
    put16(b, 1);
    put16(b, 2);
    put32(b, synth::kSampleRate);
    put32(b, synth::kSampleRate * 4);
    put16(b, 4);
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, uint32_t(pcm.size() * 2));
    for (int16_t v : pcm)
        put16(b, uint16_t(v));
    set32(b, 4, uint32_t(b.size() - 8));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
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
    writeWav(dir + "/vok.wav", song.pcm);
    const Bytes mid = midiFile(song.events);
    std::ofstream(dir + "/song.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(mid.data()), long(mid.size()));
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
