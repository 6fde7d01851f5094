// No default sound: a MIDI device present is never passed over, and with none the
// library behaves as before the default sound existed.
#include "tests/synth_out/default_sound_rig.h"

namespace vok::test {
namespace {

TEST(NoDefaultSound, TheMapperAsBefore) {
    native::midiDeviceRestart();
    native::waveDeviceRestart();
    native::systemSoundsRestart();
    SystemFolder system;
    system.holdGmDls();
    native::systemSoundsDirectory(system.dir);
    const std::string song = writeFile(tempPath("vok_no_default.mid"), shortSong());
    const std::string wav = tempPath("vok_no_default.wav");

    // A device present: the mapper, and nothing looked for, though gm.dls is there.
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    EXPECT_TRUE(deviceOpened());
    EXPECT_FALSE(midiPlayer().onSynth());
    vok_mstop(0, 0, 0, 0);
    EXPECT_TRUE(native::systemSoundsAsked().empty());

    // No device and no default: looked for once; the play goes on as ever.
    std::remove(system.gmDls.c_str());
    native::midiDeviceSetCount(0);
    native::midiDeviceClearLog();
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    EXPECT_FALSE(midiPlayer().onSynth());
    EXPECT_EQ(native::systemSoundsAsked().size(), 1u);
    vok_mstop(0, 0, 0, 0);
    EXPECT_EQ(vok_mout(1, 0, 0, 0), -1);
    EXPECT_EQ(vok_mrender(song.c_str(), wav.c_str(), 0, 0), -1);
    EXPECT_EQ(native::systemSoundsAsked().size(), 1u);
    EXPECT_EQ(vok_msf("", 0, 0, 0), -1) << "asked for now, and still none";
    EXPECT_EQ(native::systemSoundsAsked().size(), 2u);
    EXPECT_EQ(vok_msf(nullptr, 0, 0, 0), -1);
}

} // namespace
} // namespace vok::test
