// A default sound that loads: found once, where the system keeps it, and played with no
// change to the script when the system has no MIDI device.
#include <filesystem>

#include "tests/synth_out/default_sound_rig.h"

namespace vok::test {
namespace {

using Asked = std::vector<std::string>;

TEST(DefaultSound, FoundOnceAndPlayedWhereNoDeviceIs) {
    native::midiDeviceRestart();
    native::midiDeviceSetCount(0);
    native::waveDeviceRestart();
    native::waveDeviceSetPace(native::WavePace::AtOnce);
    native::systemSoundsRestart();
    SystemFolder system;
    system.holdGmDls();
    native::systemSoundsDirectory(system.dir);
    const std::string song = writeFile(tempPath("vok_default.mid"), shortSong());
    const std::string wav = tempPath("vok_default.wav");

    // A Windows without a MIDI device: the play goes to the synthesizer with gm.dls, the
    // one place such a system is asked for, and is heard at the wave device.
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    EXPECT_EQ(native::systemSoundsAsked(), Asked{"<system>"});
    EXPECT_TRUE(midiPlayer().onSynth());
    EXPECT_TRUE(waitFor([] { return vok_mstat(0, 0, 0, 0) == kEnded; }));
    EXPECT_TRUE(waitFor([] { return native::waveDeviceFrames() > 44100 / 2; }));
    vok_mstop(0, 0, 0, 0);
    EXPECT_FALSE(deviceOpened());
    bool heard = false;
    for (int16_t s : native::waveDeviceRecording())
        heard = heard || s != 0;
    EXPECT_TRUE(heard);

    // Loaded once: a render and another play take the same set.
    EXPECT_GT(vok_mrender(song.c_str(), wav.c_str(), 0, 0), 0);
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    vok_mstop(0, 0, 0, 0);
    EXPECT_EQ(native::systemSoundsAsked().size(), 1u);

    // A DLS file that breaks its structure is refused, and the set before stays.
    const Bytes whole = buildDls(tinyDlsLayout(true));
    Bytes broken(whole.begin(), whole.begin() + long(whole.size() / 2));
    set32(broken, 4, uint32_t(broken.size() - 8));
    const std::string brokenPath = writeFile(tempPath("vok_broken.dls"), broken);
    EXPECT_EQ(vok_msf(brokenPath.c_str(), 0, 0, 0), -1);
    EXPECT_GT(vok_mrender(song.c_str(), wav.c_str(), 0, 0), 0);

    // vok_msf "" looks again now; with nothing found the set before stays.
    std::remove(system.gmDls.c_str());
    EXPECT_EQ(vok_msf("", 0, 0, 0), -1);
    EXPECT_EQ(native::systemSoundsAsked().size(), 2u);
    EXPECT_GT(vok_mrender(song.c_str(), wav.c_str(), 0, 0), 0);

    // Under Wine: the distribution's SoundFonts in their order, through Wine's names for
    // them, before the system folder; the first that loads ends the search.
    const std::string root = tempPath("vok_unix_root");
    const Asked wine = {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/soundfonts/default.sf2",
                        "/usr/share/sounds/sf2/FluidR3_GM.sf2"};
    for (const std::string& p : wine)
        std::filesystem::remove(root + p);
    native::systemSoundsWine(root);
    struct Case {
        size_t installed; // the one of `wine` that is there; 3 for none, with gm.dls
        Asked asked;
    };
    const Case cases[] = {
        {2, wine},
        {1, {wine[0], wine[1]}},
        {0, {wine[0]}},
        {3, {wine[0], wine[1], wine[2], "<system>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed);
        for (const std::string& p : wine)
            std::filesystem::remove(root + p);
        if (c.installed < 3) {
            std::filesystem::create_directories(std::filesystem::path(root + wine[c.installed]).parent_path());
            writeFile(root + wine[c.installed], tinyFont());
        } else {
            system.holdGmDls();
        }
        native::systemSoundsRestart();
        native::systemSoundsWine(root);
        native::systemSoundsDirectory(system.dir);
        EXPECT_EQ(vok_msf("", 0, 0, 0), 0);
        EXPECT_EQ(native::systemSoundsAsked(), c.asked);
    }
    for (const std::string& p : wine)
        std::filesystem::remove(root + p);

    // A file replaces the default sound as any set; an output the script chose stays.
    const std::string font = writeFile(tempPath("vok_default_font.sf2"), tinyFont());
    EXPECT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    EXPECT_EQ(vok_mout(0, -1, 0, 0), 0);
    native::systemSoundsRestart();
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    EXPECT_FALSE(midiPlayer().onSynth());
    vok_mstop(0, 0, 0, 0);
    EXPECT_TRUE(native::systemSoundsAsked().empty());
}

} // namespace
} // namespace vok::test
