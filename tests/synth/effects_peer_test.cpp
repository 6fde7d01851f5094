// The reverb and the chorus against FluidSynth's defaults (-R 1 -C 1): one note through the
// core with an effect at 100 % and off, and through the peer with that effect on and off,
// from the same TimGM6mb font and the same notes written as a MIDI file. compare_effects.py
// takes each effect's return as the wet render less the dry one and checks the decay time,
// the levels, the smooth decay and the chorus's modulation. Skipped where the peer, the
// SoundFont or numpy is not installed (scripts/setup.sh installs them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "tests/synth/song_files.h"
#include "tests/synth/synth_test_util.h"

namespace vok::test {
namespace {

const char* const kPeer = "/usr/bin/fluidsynth";
const char* const kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const char* const kPython = "/usr/bin/python3";
constexpr uint32_t kSongMs = 6000; // the note, then its tail to silence

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// The core's float render of the song, with the effects at the given levels.
std::vector<float> renderCore(const synth::SoundFont* font, const std::vector<Timed>& song,
                              int reverb, int chorus) {
    synth::Synth s;
    s.setSoundFont(font);
    s.setEffectLevels(reverb, chorus);
    const uint32_t end = frameOf(kSongMs);
    std::vector<float> out(2 * size_t(end));
    uint32_t frame = 0;
    size_t next = 0;
    while (frame < end) {
        while (next < song.size() && frameOf(song[next].ms) <= frame)
            s.shortMessage(song[next++].message);
        const uint32_t to = next < song.size() ? std::min(frameOf(song[next].ms), end) : end;
        s.renderFloat(out.data() + 2 * size_t(frame), to - frame);
        frame = to;
    }
    return out;
}

bool writeFloats(const std::string& path, const std::vector<float>& x) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(x.data(), sizeof(float), x.size(), f) == x.size();
    return std::fclose(f) == 0 && ok;
}

struct Case {
    const char* name;
    const char* effect; // what compare_effects.py checks: "reverb" or "chorus"
    int ch, program, key, durMs, reverbCc, chorusCc;
};

class EffectsPeer : public ::testing::TestWithParam<Case> {};

TEST_P(EffectsPeer, MatchesFluidSynthDefaults) {
    if (!exists(kPeer) || !exists(kFont) || !exists(kPython) ||
        std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0)
        GTEST_SKIP() << "fluidsynth, TimGM6mb or numpy missing: run scripts/setup.sh";
    const Case& c = GetParam();
    FontPtr font(synth::loadSoundFontFile(kFont));
    ASSERT_TRUE(font);
    const std::vector<Timed> song = {
        {0, program(c.ch, c.program)},
        {0, cc(c.ch, 91, c.reverbCc)},
        {0, cc(c.ch, 93, c.chorusCc)},
        {100, noteOn(c.ch, c.key, 100)},
        {100 + uint32_t(c.durMs), noteOff(c.ch, c.key)},
        {kSongMs - 600, cc(c.ch, 7, 100)}, // keeps the peer's file as long as the render
    };
    const std::string dir = ::testing::TempDir() + "vok_effects_" + c.name;
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    ASSERT_TRUE(writeBytes(dir + "/song.mid", midiFile(song)));
    // One effect at a time, so that each return is that effect's alone.
    const bool reverb = std::string(c.effect) == "reverb";
    ASSERT_TRUE(writeFloats(dir + "/vok_wet.f32",
                            renderCore(font.get(), song, reverb ? 100 : 0, reverb ? 0 : 100)));
    ASSERT_TRUE(writeFloats(dir + "/vok_dry.f32", renderCore(font.get(), song, 0, 0)));
    for (const char* run : {"wet", "dry"}) {
        const std::string fx = std::string(run) == "dry" ? "-R 0 -C 0"
                               : reverb                  ? "-R 1 -C 0"
                                                         : "-R 0 -C 1";
        const std::string peer = std::string(kPeer) + " -ni -q " + fx +
                                 " -r 44100 -T raw -O float -F " + dir + "/peer_" + run + ".f32 " +
                                 kFont + " " + dir + "/song.mid >/dev/null 2>&1";
        ASSERT_EQ(std::system(peer.c_str()), 0);
    }
    const std::string cmp = std::string(kPython) + " " + VOK_SYNTH_TEST_DIR +
                            "/compare_effects.py " + c.effect + " " + dir;
    EXPECT_EQ(std::system(cmp.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, EffectsPeer,
    ::testing::Values(
        // A short hit shows the reverb's own decay; a held piano note its level on a tone.
        Case{"claves", "reverb", 9, 0, 75, 50, 127, 0},
        Case{"piano", "reverb", 0, 0, 60, 300, 127, 0},
        // Held tones, whose partials the chorus sets wavering.
        Case{"flute", "chorus", 0, 73, 72, 2500, 0, 127},
        Case{"organ", "chorus", 0, 19, 60, 2500, 0, 127}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vok::test
