// The music segments against a recording DirectMusic loader and performance: the calls
// of every command, the state table, the failure paths with their teardown, and that
// every segment is given back.
#include "tests/win32/dx/com_fixture.h"
#include "tests/win32/dx/deep_directory.h"

namespace vok::test {
namespace {

std::string currentDirectory() {
    char directory[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, directory);
    return directory;
}

Calls initCalls(int n) {
    const std::string l = format("L%d", n), p = format("P%d", n);
    return {"CreateInstance(DirectMusicLoader, null, IDirectMusicLoader8) -> " + l,
            "CreateInstance(DirectMusicPerformance, null, IDirectMusicPerformance8) -> " + p,
            "InitAudio(" + p + ", null, null, null, 1, 64, 0x3f, null)",
            "SetSearchDirectory(" + l + ", AllTypes, " + currentDirectory() + ", 0)"};
}

// A successful play of file as segment s on the first engine.
Calls playCalls(const std::string& file, int s, int32_t volume, bool repeat) {
    const std::string seg = format("S%d", s);
    Calls calls = {"LoadObjectFromFile(L1, DirectMusicSegment, IDirectMusicSegment8, " + file +
                       ") -> " + seg,
                   "SetParam(" + seg + ", StandardMIDIFile, 0xffffffff, 0, 0, null)",
                   "Download(" + seg + ", P1)",
                   format("SetGlobalParam(P1, PerfMasterVolume, %d, 4)", int(volume)),
                   "SetGlobalParam(P1, PerfMasterTempo, 1, 4)"};
    if (repeat) {
        calls.push_back("SetRepeats(" + seg + ", 0xffffffff)");
    }
    calls.push_back("PlaySegmentEx(P1, " + seg + ", null, null, 0, 0, null, null, null)");
    return calls;
}

const Calls kStop = {"Stop(P1, null, null, 0, 0)"};
const Calls kTeardown = {"CloseDown(P1)", "Release(P1)", "Release(L1)"};

Calls join(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class MusicEngineFake : public ComFixture {
  protected:
    void closePlayers() override {
        // A ready engine without a segment refuses to close; a volume out of range tears
        // it down instead.
        if (lib->dmclose(0, 0, 0, 0) != 0) {
            lib->dmplay(0, arg("end.mid"), 5000, 0);
        }
    }
    int32_t init() { return lib->dminit(0, 0, 0, 0); }
    int32_t play(int32_t repeat, const char* file, int32_t volume) {
        return lib->dmplay(repeat, arg(file), volume, 0);
    }
    int32_t change(int32_t repeat, const char* file, int32_t volume) {
        return lib->dmchg(repeat, arg(file), volume, 0);
    }
    // Every command but init is refused without a call.
    void expectIdle() {
        EXPECT_EQ(during([&] {
                      EXPECT_EQ(play(1, "a.mid", 0), -1);
                      EXPECT_EQ(lib->lastError(),
                                "vok_dmplay: the music engine is not set up; call vok_dminit (a "
                                "failed play gives it back)");
                      EXPECT_EQ(change(1, "a.mid", 0), -1);
                      EXPECT_EQ(lib->dmstop(0, 0, 0, 0), -1);
                      EXPECT_EQ(lib->dmstat(0, 0, 0, 0), -1);
                      EXPECT_EQ(lib->dmclose(0, 0, 0, 0), -1);
                  }),
                  Calls{});
    }
    int32_t status() { return lib->dmstat(0, 0, 0, 0); }
};

TEST_F(MusicEngineFake, InitPlayStopAndCloseCallTheEngineInOrder) {
    expectIdle();
    EXPECT_EQ(during([&] { EXPECT_EQ(init(), 0); }), initCalls(1));
    EXPECT_EQ(during([&] { EXPECT_EQ(play(1, "song.mid", -500), 0); }),
              playCalls("song.mid", 1, -500, true));
    // Stop keeps the segment: close still finds one.
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dmstop(0, 0, 0, 0), 0); }), kStop);
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dmclose(0, 0, 0, 0), 0); }),
              (Calls{"Stop(P1, null, null, 0, 0)", "CloseDown(P1)", "Release(S1)", "Release(P1)",
                     "Release(L1)"}));
    EXPECT_TRUE(comStillInitialised());
    expectIdle();
}

class MusicEngineRepeat : public MusicEngineFake, public ::testing::WithParamInterface<int32_t> {};

TEST_P(MusicEngineRepeat, OnlyFlagOneRepeatsWithoutEnd) {
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(during([&] { EXPECT_EQ(play(GetParam(), "a.mid", 0), 0); }),
              playCalls("a.mid", 1, 0, GetParam() == 1));
}

INSTANTIATE_TEST_SUITE_P(Flags, MusicEngineRepeat, ::testing::Values(1, 0, 2, -1));

struct VolumeCase {
    int32_t volume;
    int32_t result;
};

class MusicEngineVolume : public MusicEngineFake,
                          public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(MusicEngineVolume, IsTestedAfterLoadAndDownloadAndTearsDownWhenOutOfRange) {
    const VolumeCase c = GetParam();
    ASSERT_EQ(init(), 0);
    const Calls played = during([&] { EXPECT_EQ(change(0, "a.mid", c.volume), c.result); });
    if (c.result == 0) {
        EXPECT_EQ(played, join(kStop, playCalls("a.mid", 1, c.volume, false)));
        EXPECT_EQ(lib->lastError(), "");
        return;
    }
    EXPECT_EQ(lib->lastError(), "vok_dmchg: the master volume is outside -100000..1000");
    Calls expected = join(kStop, playCalls("a.mid", 1, c.volume, false));
    expected.resize(4); // stop, load, standard MIDI file, download
    EXPECT_EQ(played, join(expected, join(kTeardown, {"Release(S1)"})));
    EXPECT_TRUE(comStillInitialised());
    expectIdle();
    EXPECT_EQ(during([&] { EXPECT_EQ(init(), 0); }), initCalls(2));
}

INSTANTIATE_TEST_SUITE_P(Range, MusicEngineVolume,
                         ::testing::Values(VolumeCase{-100000, 0}, VolumeCase{1000, 0},
                                           VolumeCase{-100001, -2}, VolumeCase{1001, -2},
                                           VolumeCase{INT32_MIN, -2}, VolumeCase{INT32_MAX, -2}));

struct PlayFailure {
    const char* name;
    const char* failing;
    Calls calls;     // of the failed play
    const char* why; // what vok_error says
};

class MusicEnginePlayFailure : public MusicEngineFake,
                               public ::testing::WithParamInterface<PlayFailure> {};

TEST_P(MusicEnginePlayFailure, TearsTheEngineDownAndGivesBackTheSegment) {
    ASSERT_EQ(init(), 0);
    comLog.fail(GetParam().failing);
    EXPECT_EQ(during([&] { EXPECT_EQ(play(0, "a.mid", -300), -1); }), GetParam().calls);
    EXPECT_EQ(lib->lastError(), GetParam().why);
    EXPECT_TRUE(comStillInitialised());
    expectIdle();
    ASSERT_EQ(init(), 0);
}

const Calls kLoaded = {
    "LoadObjectFromFile(L1, DirectMusicSegment, IDirectMusicSegment8, a.mid) -> S1",
    "SetParam(S1, StandardMIDIFile, 0xffffffff, 0, 0, null)"};

INSTANTIATE_TEST_SUITE_P(
    Steps, MusicEnginePlayFailure,
    ::testing::Values(
        PlayFailure{
            "Load", "LoadObjectFromFile",
            join({"LoadObjectFromFile(L1, DirectMusicSegment, IDirectMusicSegment8, a.mid) failed"},
                 kTeardown),
            "vok_dmplay: \"a.mid\" cannot be opened or is no music file"},
        PlayFailure{"StandardMidiFile", "SetParam", join(kLoaded, join(kTeardown, {"Release(S1)"})),
                    "vok_dmplay: the engine cannot prepare \"a.mid\" as a MIDI file"},
        PlayFailure{"MasterVolume", "PerfMasterVolume",
                    join(kLoaded,
                         join({"Download(S1, P1)", "SetGlobalParam(P1, PerfMasterVolume, -300, 4)"},
                              join(kTeardown, {"Release(S1)"}))),
                    "vok_dmplay: the engine refuses the master volume"},
        PlayFailure{
            "MasterTempo", "PerfMasterTempo",
            join(kLoaded, join({"Download(S1, P1)", "SetGlobalParam(P1, PerfMasterVolume, -300, 4)",
                                "SetGlobalParam(P1, PerfMasterTempo, 1, 4)"},
                               join(kTeardown, {"Release(S1)"}))),
            "vok_dmplay: the engine refuses the tempo"}),
    [](const auto& info) { return std::string(info.param.name); });

// The one failure after the load that is not reported.
TEST_F(MusicEngineFake, AFailedDownloadIsNotReported) {
    ASSERT_EQ(init(), 0);
    comLog.fail("Download");
    EXPECT_EQ(during([&] { EXPECT_EQ(play(0, "a.mid", 0), 0); }), playCalls("a.mid", 1, 0, false));
}

struct InitFailure {
    const char* failing;
    Calls calls;
    const char* why; // what vok_error says
};

class MusicEngineInitFailure : public MusicEngineFake,
                               public ::testing::WithParamInterface<InitFailure> {};

TEST_P(MusicEngineInitFailure, GivesBackWhatWasMadeAndStaysIdle) {
    comLog.fail(GetParam().failing);
    EXPECT_EQ(during([&] { EXPECT_EQ(init(), -1); }), GetParam().calls);
    EXPECT_EQ(lib->lastError(), GetParam().why);
    EXPECT_TRUE(comStillInitialised());
    expectIdle();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MusicEngineInitFailure,
    ::testing::Values(
        InitFailure{"CreateInstance DirectMusicLoader",
                    {"CreateInstance(DirectMusicLoader, null, IDirectMusicLoader8) failed"},
                    "vok_dminit: the system has no music loader"},
        InitFailure{
            "CreateInstance DirectMusicPerformance",
            {"CreateInstance(DirectMusicLoader, null, IDirectMusicLoader8) -> L1",
             "CreateInstance(DirectMusicPerformance, null, IDirectMusicPerformance8) failed",
             "Release(L1)"},
            "vok_dminit: the system has no music performance"},
        // Its audio never came up: released without a close-down.
        InitFailure{
            "InitAudio",
            {"CreateInstance(DirectMusicLoader, null, IDirectMusicLoader8) -> L1",
             "CreateInstance(DirectMusicPerformance, null, IDirectMusicPerformance8) -> P1",
             "InitAudio(P1, null, null, null, 1, 64, 0x3f, null)", "Release(P1)", "Release(L1)"},
            "vok_dminit: the music performance's audio does not start (no sound device?)"}));

TEST_F(MusicEngineFake, ANewLoadGivesBackTheSegmentItReplaces) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(play(1, "one.mid", 0), 0);
    // The second play stops nothing itself.
    Calls expected = playCalls("two.mid", 2, -10, false);
    expected.insert(expected.begin() + 1, "Release(S1)");
    EXPECT_EQ(during([&] { EXPECT_EQ(play(0, "two.mid", -10), 0); }), expected);
    EXPECT_EQ(liveComObjects(), 3); // loader, performance, S2
}

TEST_F(MusicEngineFake, ChangeStopsEverythingAndGivesBackTheSegmentFirst) {
    ASSERT_EQ(init(), 0);
    // On a ready engine there is no segment to give back.
    EXPECT_EQ(during([&] { EXPECT_EQ(change(0, "one.mid", 0), 0); }),
              join(kStop, playCalls("one.mid", 1, 0, false)));
    EXPECT_EQ(during([&] { EXPECT_EQ(change(1, "two.mid", 0), 0); }),
              join(kStop, join({"Release(S1)"}, playCalls("two.mid", 2, 0, true))));
}

TEST_F(MusicEngineFake, CloseRefusesAReadyEngineWithoutASegment) {
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dmclose(0, 0, 0, 0), -1); }), Calls{});
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dmstop(0, 0, 0, 0), 0); }), kStop);
    EXPECT_EQ(play(0, "a.mid", 0), 0);
    EXPECT_EQ(lib->dmclose(0, 0, 0, 0), 0);
}

TEST_F(MusicEngineFake, ASecondInitGivesBackTheEngineItReplaces) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(play(0, "a.mid", 0), 0);
    EXPECT_EQ(during([&] { EXPECT_EQ(init(), 0); }),
              join({"Stop(P1, null, null, 0, 0)", "CloseDown(P1)", "Release(S1)", "Release(P1)",
                    "Release(L1)"},
                   initCalls(2)));
    EXPECT_EQ(liveComObjects(), 2);
}

TEST_F(MusicEngineFake, ANameThatDoesNotFitIsAFailedLoad) {
    ASSERT_EQ(init(), 0);
    const std::string fits(MAX_PATH - 1, 'm');
    ASSERT_EQ(play(0, fits.c_str(), 0), 0);
    const std::string tooLong(MAX_PATH, 'n');
    EXPECT_EQ(during([&] { EXPECT_EQ(change(0, tooLong.c_str(), 0), -1); }),
              join(kStop, join({"Release(S1)"}, kTeardown)));
    expectIdle();
}

// Too long to hand on whole: the engine is kept without a search directory, and names
// that need none still load.
TEST_F(MusicEngineFake, ACurrentDirectoryThatDoesNotFitSetsNoSearchDirectory) {
    const std::string start = currentDirectory();
    Calls calls;
    {
        DirectoryGuard back;
        std::wstring deep;
        if (!enterDeepDirectory(&deep)) {
            GTEST_SKIP() << "the platform keeps the current directory within MAX_PATH";
        }
        calls = during([&] { EXPECT_EQ(init(), 0); });
    }
    Calls expected = initCalls(1);
    expected.pop_back();
    EXPECT_EQ(calls, expected);
    const std::string song = start + "\\song.mid";
    EXPECT_EQ(during([&] { EXPECT_EQ(play(0, song.c_str(), 0), 0); }),
              playCalls(song, 1, 0, false));
}

// Under Wine, a directory too long for its loader's buffer goes in its short form, which
// names the same directory; elsewhere the directory goes as it is.
TEST_F(MusicEngineFake, ALongCurrentDirectoryGoesInAFormTheLoaderTakes) {
    Calls calls;
    std::string directory;
    {
        DirectoryGuard back;
        std::wstring deep;
        ASSERT_TRUE(enterDirectoryOfLength(200, &deep));
        directory = currentDirectory();
        if (underWine()) {
            char shortForm[MAX_PATH];
            const DWORD length = GetShortPathNameA(directory.c_str(), shortForm, MAX_PATH);
            ASSERT_GT(length, 0u);
            ASSERT_LT(length, 130u) << "no short form that the loader takes";
            directory = shortForm;
        }
        calls = during([&] { EXPECT_EQ(init(), 0); });
    }
    Calls expected = initCalls(1);
    expected.back() = "SetSearchDirectory(L1, AllTypes, " + directory + ", 0)";
    EXPECT_EQ(calls, expected);
}

TEST_F(MusicEngineFake, StatusAsksWhetherTheLastPlayedSegmentPlays) {
    ASSERT_EQ(init(), 0);
    // Nothing played yet: not playing, and nothing to ask.
    EXPECT_EQ(during([&] { EXPECT_EQ(status(), 0); }), Calls{});
    ASSERT_EQ(play(1, "one.mid", 0), 0);
    const struct {
        HRESULT answer;
        int32_t result;
    } table[] = {{S_OK, 1}, {S_FALSE, 0}, {E_FAIL, 0}, {E_POINTER, 0}};
    for (const auto& row : table) {
        musicIsPlaying = row.answer;
        EXPECT_EQ(during([&] { EXPECT_EQ(status(), row.result); }),
                  Calls{"IsPlaying(P1, S1, null)"})
            << "answer 0x" << std::hex << row.answer;
    }
    // Stopped, the segment stays and the engine answers for it.
    musicIsPlaying = S_FALSE;
    ASSERT_EQ(lib->dmstop(0, 0, 0, 0), 0);
    EXPECT_EQ(during([&] { EXPECT_EQ(status(), 0); }), Calls{"IsPlaying(P1, S1, null)"});
    // A change and a play each put their own segment in question.
    musicIsPlaying = S_OK;
    ASSERT_EQ(change(0, "two.mid", 0), 0);
    EXPECT_EQ(during([&] { EXPECT_EQ(status(), 1); }), Calls{"IsPlaying(P1, S2, null)"});
    ASSERT_EQ(play(0, "three.mid", 0), 0);
    EXPECT_EQ(during([&] { EXPECT_EQ(status(), 1); }), Calls{"IsPlaying(P1, S3, null)"});
    // A failed play leaves the engine not ready.
    comLog.fail("LoadObjectFromFile", 0);
    ASSERT_EQ(play(0, "missing.mid", 0), -1);
    expectIdle();
}

} // namespace
} // namespace vok::test
