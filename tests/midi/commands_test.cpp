#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "midi/midi_commands.h"
#include "midi_test_util.h"
#include "tests/host/sentence.h"

namespace vok::test {
namespace {

using namespace std::chrono_literals;

std::string writeFile(const char* name, const Bytes& bytes) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), long(bytes.size()));
    return path;
}

template <class F> bool waitFor(F done) {
    for (int i = 0; i < 10000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

// The library's own player, driven through the commands with the real timer. Songs hold a
// note for long enough that they are still playing when a test looks.
class Commands : public ::testing::Test {
  protected:
    void SetUp() override {
        vok_mstop(0, 0, 0, 0);
        native::midiDeviceRestart();
        song = writeFile("vok_cmd_song.mid",
                         smf(96, {{0x00, 0x90, 60, 100, 0x83, 0xFF, 0x7F, 0x80, 60, 0, //
                                   0x00, 0xFF, 0x2F, 0x00}}));
        loopSong =
            writeFile("vok_cmd_loop.mid", smf(1000, {{0x00, 0x91, 1, 1, 0x05, 0xFF, 0x2F, 0x00}}));
    }
    void TearDown() override {
        vok_mstop(0, 0, 0, 0);
        vok_mvol(100, 0, 0, 0); // kept across songs
        vok_mloop(0, 0, 0, 0);
        EXPECT_EQ(native::midiDeviceMisuse(), 0);
    }
    SmfPlayer& p = midiPlayer();
    std::string song, loopSong;
};

TEST_F(Commands, PlayStartsTheTimerOnTheDefaultDevice) {
    EXPECT_EQ(vok_mplay(2, song.c_str(), 7, 7), 0);
    EXPECT_EQ(p.loopFlag, 1);
    EXPECT_NE(p.timerId, 0u);
    ASSERT_TRUE(waitFor([] { return !shorts().empty(); }));
    EXPECT_EQ(shorts()[0], msg(0x90, 60, 100));
    auto log = native::midiDeviceLog();
    EXPECT_EQ(log[0].kind, native::MidiEventKind::Open);
    EXPECT_EQ(log[0].deviceId, MIDI_MAPPER);
    EXPECT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    EXPECT_EQ(p.loopFlag, 0);
}

TEST_F(Commands, PlayAgainRestartsWithoutAReset) {
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    ASSERT_TRUE(waitFor([] { return !shorts().empty(); }));
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    ASSERT_TRUE(waitFor([] { return shorts().size() >= 2; }));
    EXPECT_EQ(kinds(), "OSS") << "the held note goes on sounding";
    // Change resets and closes the device and opens it again.
    ASSERT_EQ(vok_mchg(0, song.c_str(), 0, 0), 0);
    ASSERT_TRUE(waitFor([] { return kinds().size() >= 7; }));
    EXPECT_EQ(kinds(), "OSSRCOS");
    vok_mstop(0, 0, 0, 0);
    EXPECT_TRUE(noteOn(p.channels[0], 60)); // the record is the song's, not the device's
}

TEST_F(Commands, MissingFileFailsAndNothingPlays) {
    std::string tooLong(5000, 'a');
    for (const char* name : {"/nonexistent/x.mid", tooLong.c_str(), (const char*)nullptr}) {
        for (auto command : {vok_mplay, vok_mchg}) {
            ASSERT_EQ(vok_mplay(1, song.c_str(), 0, 0), 0);
            p.loopFlag = 1;
            EXPECT_EQ(command(0, name, 0, 0), -1);
            const std::string prefix = command == vok_mplay ? "vok_mplay" : "vok_mchg";
            // A long name is kept cut.
            const std::string why = name ? prefix + ": \"" + name + "\" cannot be opened"
                                         : prefix + ": no file name";
            EXPECT_EQ(lastSentence(), why.substr(0, kErrorCapacity - 1));
            EXPECT_EQ(p.loopFlag, 1);
            EXPECT_EQ(p.trackCount, 0);
            EXPECT_EQ(p.timerId, 0u);
            EXPECT_FALSE(p.output.isOpen()) << "no note may be left hanging";
        }
    }
}

TEST_F(Commands, GarbageFilePlaysWithoutHarm) {
    Bytes junk;
    for (int i = 0; i < 3000; ++i)
        junk.push_back(uint8_t(i * 131 + 7));
    std::string path = writeFile("vok_cmd_junk.mid", junk);
    EXPECT_EQ(vok_mplay(1, path.c_str(), 0, 0), 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(vok_mchg(1, path.c_str(), 0, 0), 0);
    std::this_thread::sleep_for(50ms);
    // A RIFF file holds a song only as an RMID form with a data chunk.
    const std::string wave =
        writeFile("vok_cmd_wave.mid", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    EXPECT_EQ(vok_mplay(1, wave.c_str(), 0, 0), -1);
    EXPECT_EQ(lastSentence(), "vok_mplay: \"" + wave +
                                  "\" is a RIFF file with no MIDI song in it (no RMID data chunk)");
}

TEST_F(Commands, StopWhileIdleTouchesNothing) {
    EXPECT_EQ(vok_mstop(1, 2, 3, 4), 0);
    EXPECT_EQ(kinds(), "");
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    EXPECT_EQ(vok_mstop(0, 0, 0, 0), 0);
    EXPECT_EQ(p.timerId, 0u);
    EXPECT_EQ(p.trackCount, 1) << "the song stays loaded";
    native::midiDeviceClearLog();
    EXPECT_EQ(vok_mstop(0, 0, 0, 0), 0);
    EXPECT_EQ(kinds(), "");
}

TEST_F(Commands, FadeArmedWhileIdleFadesTheNextSong) {
    EXPECT_EQ(vok_mfout(30, 0, 0, 0), 0);
    EXPECT_EQ(kinds(), "");
    ASSERT_EQ(vok_mplay(1, loopSong.c_str(), 0, 0), 0);
    ASSERT_TRUE(waitFor([&] { return p.timerId == 0; })) << "the fade's end stops playback";
    EXPECT_FALSE(p.output.isOpen());
    std::string k = kinds();
    EXPECT_EQ(k.substr(k.size() - 2), "RC");
    EXPECT_EQ(p.fadeActive, 0);
}

TEST_F(Commands, FadeOfZeroStopsOnTheNextTick) {
    ASSERT_EQ(vok_mplay(1, loopSong.c_str(), 0, 0), 0);
    ASSERT_TRUE(waitFor([] { return !shorts().empty(); }));
    EXPECT_EQ(vok_mfout(0, 0, 0, 0), 0);
    ASSERT_TRUE(waitFor([&] { return p.timerId == 0; }));
    EXPECT_FALSE(p.output.isOpen());
    // A change during a fade keeps the fade going into the new song.
    ASSERT_EQ(vok_mplay(1, loopSong.c_str(), 0, 0), 0);
    EXPECT_EQ(vok_mfout(2000, 0, 0, 0), 0);
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(vok_mchg(1, loopSong.c_str(), 0, 0), 0);
    vok_mstop(0, 0, 0, 0); // the fade's fields are read with the timer stopped
    EXPECT_EQ(p.fadeActive, 1);
    EXPECT_GT(p.fadeCount, 0);
    EXPECT_EQ(p.fadeLength, 2000);
    ASSERT_EQ(vok_mplay(1, loopSong.c_str(), 0, 0), 0);
    ASSERT_TRUE(waitFor([&] { return p.timerId == 0; }));
    EXPECT_FALSE(p.output.isOpen());
}

TEST_F(Commands, SettingsTakeOnlyTheirRange) {
    // With what vok_error says after each: nothing after a success.
    struct Case {
        int32_t (*command)(int32_t, int32_t, int32_t, int32_t);
        int32_t value, second, result;
        const char* why;
    } cases[] = {
        {vok_mvol, 0, 0, 0, ""},
        {vok_mvol, 100, 0, 0, ""},
        {vok_mvol, 101, 0, -1, "vok_mvol: the volume is outside 0..100"},
        {vok_mvol, -1, 0, -1, "vok_mvol: the volume is outside 0..100"},
        {vok_mvol, 37, 0, 0, ""},
        {vok_mloop, 2, 0, 0, ""},
        {vok_mloop, 3, 0, -1, "vok_mloop: the mode is not 0, 1 or 2"},
        {vok_mloop, -1, 0, -1, "vok_mloop: the mode is not 0, 1 or 2"},
        {vok_mloop, 1, 0, 0, ""},
        {vok_mtempo, 9, 0, -1, "vok_mtempo: the speed is outside 10..1000 percent"},
        {vok_mtempo, 1001, 0, -1, "vok_mtempo: the speed is outside 10..1000 percent"},
        {vok_mtempo, 10, 0, 0, ""},
        {vok_mtempo, 1000, 0, 0, ""},
        {vok_mtempo, 100, 0, 0, ""},
        {vok_mchvol, -2, 50, -1, "vok_mchvol: the channel is not 0 to 15, or -1 for all"},
        {vok_mchvol, 16, 50, -1, "vok_mchvol: the channel is not 0 to 15, or -1 for all"},
        {vok_mchvol, 0, 101, -1, "vok_mchvol: the volume is outside 0..100"},
        {vok_mchvol, 0, -1, -1, "vok_mchvol: the volume is outside 0..100"},
        {vok_mchvol, 15, 0, 0, ""},
        {vok_mchvol, -1, 100, 0, ""},
        {vok_mmute, 16, 1, -1, "vok_mmute: the channel is not 0 to 15, or -1 for all"},
        {vok_mmute, 3, 2, -1, "vok_mmute: on is neither 1 (mute) nor 0"},
        {vok_mmute, -1, -1, -1, "vok_mmute: on is neither 1 (mute) nor 0"},
        {vok_mmute, -1, 0, 0, ""},
        {vok_mkey, 25, 0, -1, "vok_mkey: the transposition is outside -24..24 semitones"},
        {vok_mkey, -25, 0, -1, "vok_mkey: the transposition is outside -24..24 semitones"},
        {vok_mkey, -24, 0, 0, ""},
        {vok_mkey, 24, 0, 0, ""},
        {vok_mkey, 0, 0, 0, ""},
        {vok_mslide, 101, 10, -1, "vok_mslide: the volume is outside 0..100"},
        {vok_mslide, -1, 10, -1, "vok_mslide: the volume is outside 0..100"},
        {vok_mloops, -1, 0, -1, "vok_mloops: the count is outside 0..65535"},
        {vok_mloops, 65536, 0, -1, "vok_mloops: the count is outside 0..65535"},
        {vok_mloops, 65535, 0, 0, ""},
        {vok_mloops, 0, 0, 0, ""},
        {vok_mslide, 37, 500, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.command(c.value, c.second, 0, 0), c.result) << c.value << " " << c.second;
        EXPECT_EQ(lastSentence(), c.why) << c.value << " " << c.second;
    }
    EXPECT_EQ(p.settings().volume, 37) << "a value out of range changes nothing";
    EXPECT_EQ(p.settings().loopMode, 1);
    EXPECT_EQ(p.settings().loopCount, 0);
    EXPECT_EQ(p.usPerStep(), 1000u);
    char text[4] = "xyz";
    EXPECT_EQ(vok_mtext(nullptr, 4, 0, 0), -1);
    EXPECT_EQ(lastSentence(), "vok_mtext: no buffer, or a size of 0 or less");
    EXPECT_EQ(vok_mtext(text, 0, 0, 0), -1);
    EXPECT_STREQ(text, "xyz");
    EXPECT_GE(vok_mtext(text, 4, 0, 0), 0);
    EXPECT_LT(std::strlen(text), 4u);
    EXPECT_EQ(kinds(), "") << "nothing is sent while stopped";
}

TEST_F(Commands, PauseResumeSeekAndStatusThroughTheCommands) {
    EXPECT_EQ(vok_mseek(0, 0, 0, 0), -1) << "nothing to seek in";
    EXPECT_EQ(lastSentence(), "vok_mseek: no song is playing or paused");
    EXPECT_EQ(vok_mstat(0, 0, 0, 0), 0);
    EXPECT_EQ(lastSentence(), "");
    EXPECT_EQ(vok_mstat(8, 0, 0, 0), -1);
    EXPECT_EQ(lastSentence(), "vok_mstat: what is not 0 to 7");
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    EXPECT_EQ(vok_mstat(0, 0, 0, 0), 1);
    EXPECT_GT(vok_mstat(2, 0, 0, 0), 1000) << "known at once";
    EXPECT_EQ(vok_mpause(0, 0, 0, 0), 0);
    EXPECT_EQ(vok_mstat(0, 0, 0, 0), 2);
    EXPECT_EQ(p.timerId, 0u);
    EXPECT_TRUE(p.output.isOpen());
    const int32_t at = vok_mstat(1, 0, 0, 0);
    EXPECT_EQ(vok_mfout(0, 0, 0, 0), 0);
    EXPECT_EQ(vok_mseek(500, 0, 0, 0), 0);
    EXPECT_EQ(vok_mstat(1, 0, 0, 0), 500);
    EXPECT_EQ(vok_mstat(0, 0, 0, 0), 2) << "a seek leaves a paused song paused";
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(vok_mstat(1, 0, 0, 0), 500) << "still, and the fade waits: " << at;
    EXPECT_EQ(vok_mresume(0, 0, 0, 0), 0);
    ASSERT_TRUE(waitFor([&] { return vok_mstat(0, 0, 0, 0) == 0; })) << "the fade's first step";
    // Play on a paused song starts the new one.
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    vok_mpause(0, 0, 0, 0);
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    EXPECT_EQ(vok_mstat(0, 0, 0, 0), 1);
    EXPECT_EQ(vok_mstat(3, 0, 0, 0), 0);
}

TEST_F(Commands, LoopCountStartsAfreshWithEveryPlayOrChangeEvenAFailedOne) {
    using CommandFn = int32_t (*)(int32_t, const char*, int32_t, int32_t);
    for (CommandFn command : {CommandFn(vok_mplay), CommandFn(vok_mchg)}) {
        ASSERT_EQ(vok_mplay(1, loopSong.c_str(), 0, 0), 0);
        ASSERT_TRUE(waitFor([] { return vok_mstat(3, 0, 0, 0) >= 3; }));
        EXPECT_EQ(command(0, "/nonexistent/missing.mid", 0, 0), -1);
        for (int32_t what : {0, 2, 3})
            EXPECT_EQ(vok_mstat(what, 0, 0, 0), 0) << what;
    }
}

TEST_F(Commands, FadesEndKillsTheTimerEventOnTheTimerThread) {
    const int depth = native::nativeTimerPeriodDepth();
    ASSERT_EQ(vok_mplay(1, loopSong.c_str(), 0, 0), 0);
    EXPECT_EQ(native::nativeTimerEvents(), 1);
    EXPECT_EQ(vok_mfout(5, 0, 0, 0), 0);
    ASSERT_TRUE(waitFor([] { return vok_mstat(0, 0, 0, 0) == 0; }));
    // No command since: the tick itself let the event go.
    EXPECT_TRUE(waitFor([] { return native::nativeTimerEvents() == 0; }));
    EXPECT_EQ(native::nativeTimerPeriodDepth(), depth);
    // Play goes on as before, and stop after such an end finds nothing left to kill.
    ASSERT_EQ(vok_mplay(1, loopSong.c_str(), 0, 0), 0);
    EXPECT_EQ(native::nativeTimerEvents(), 1);
    vok_mstop(0, 0, 0, 0);
    EXPECT_EQ(native::nativeTimerEvents(), 0);
    EXPECT_EQ(native::nativeTimerPeriodDepth(), depth);
}

TEST(Player, DestroyedWhilePlayingStopsFirst) {
    native::midiDeviceRestart();
    const int depth = native::nativeTimerPeriodDepth();
    {
        SmfPlayer p;
        Bytes s = smf(1000, {{0x00, 0x90, 1, 1, 0x00, 0xF0, 0x01, 0xF7, 0x7F, 0xFF, 0x2F, 0x00}});
        p.loadMemory(s.data(), s.size());
        p.loopFlag = 1;
        p.start();
        ASSERT_TRUE(waitFor([] { return !longs().empty(); }));
    }
    EXPECT_EQ(native::nativeTimerEvents(), 0);
    EXPECT_EQ(native::nativeTimerPeriodDepth(), depth);
    std::string k = kinds();
    EXPECT_EQ(k.substr(k.size() - 2), "RC");
    EXPECT_EQ(native::midiDeviceOpenHandles(), 0);
    EXPECT_EQ(native::midiDevicePreparedHeaders(), 0u);
    EXPECT_EQ(native::midiDeviceMisuse(), 0);
}

TEST(Player, DeviceThatCannotOpenStillAdvancesTheSong) {
    native::midiDeviceRestart();
    native::midiDeviceRefuseOpen(true);
    SmfPlayer p;
    Bytes s = smf(1000, {{0x00, 0x90, 1, 1, 0x05, 0xF0, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00}});
    p.loadMemory(s.data(), s.size());
    EXPECT_EQ(p.start(), 1);
    // The cursor is looked at only while the timer is stopped.
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        std::this_thread::sleep_for(10ms);
        p.stopTimer();
        ended = p.tracks[0].active == 0;
        if (!ended) p.startTimer(1);
    }
    EXPECT_TRUE(ended);
    p.stop();
    EXPECT_EQ(kinds(), "");
    native::midiDeviceRefuseOpen(false);
}

} // namespace
} // namespace vok::test
