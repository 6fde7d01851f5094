// The media window against a recording filter graph: the calls of every command, their
// order and arguments, the end-of-media poll, and what happens while the player is closed
// or the graph lacks an interface.
#include "tests/win32/dx/com_fixture.h"

namespace vok::test {
namespace {

const Calls kInit = {"CreateInstance(FilterGraph, null, IGraphBuilder) -> G1",
                     "QueryInterface(G1, IGraphBuilder)",
                     "QueryInterface(G1, IMediaControl)",
                     "QueryInterface(G1, IMediaSeeking)",
                     "QueryInterface(G1, IVideoWindow)",
                     "QueryInterface(G1, IBasicAudio)",
                     "put_Owner(G1, 0x1234)",
                     "put_WindowStyle(G1, 0x44000000)"};

const Calls kClose = {"put_Visible(G1, 0)",         "put_Owner(G1, 0x0)",
                      "Release(G1, IMediaSeeking)", "Release(G1, IMediaControl)",
                      "Release(G1, IBasicAudio)",   "Release(G1, IVideoWindow)",
                      "Release(G1, IGraphBuilder)"};

class MediaGraphFake : public ComFixture {
  protected:
    void closePlayers() override { lib->dwclose(0, 0, 0, 0); }
    int32_t init() { return lib->dwinit(arg(&screen), 0, 0, 0); }
    int32_t play(int32_t loop, const char* file) { return lib->dwplay(loop, arg(file), 0, 0); }
};

TEST_F(MediaGraphFake, CommandsCallTheGraphInOrder) {
    EXPECT_EQ(during([&] { EXPECT_EQ(init(), 0); }), kInit);
    // Owner and style reach the renderers the file brings in before the graph runs.
    EXPECT_EQ(during([&] { EXPECT_EQ(play(0, "clip.avi"), 0); }),
              (Calls{"RenderFile(G1, clip.avi, null)", "put_Owner(G1, 0x1234)",
                     "put_WindowStyle(G1, 0x44000000)", "Run(G1)"}));
    EXPECT_EQ(
        during([&] {
            EXPECT_EQ(lib->dwsize(-5, 0, 0, 7), 0);
            EXPECT_EQ(lib->dwvol(-20000, 0, 0, 0), 0);
            EXPECT_EQ(lib->dwvol(500, 0, 0, 0), 0);
            EXPECT_EQ(lib->dwstop(0, 0, 0, 0), 0);
            for (int32_t show : {0, 1, 2, -1}) {
                EXPECT_EQ(lib->dwview(show, 0, 0, 0), 0);
            }
        }),
        (Calls{"SetWindowPosition(G1, -5, 0, 0, 7)", "put_Volume(G1, -20000)",
               "put_Volume(G1, 500)", "Stop(G1)", "put_Visible(G1, 0)", "put_Visible(G1, -1)"}));
    // A second play renders into the same graph. Owner and style follow every render:
    // the graph passes them only to the video renderers it already holds.
    EXPECT_EQ(during([&] { EXPECT_EQ(play(1, "missing.wav"), 0); }),
              (Calls{"RenderFile(G1, missing.wav, null)", "put_Owner(G1, 0x1234)",
                     "put_WindowStyle(G1, 0x44000000)", "Run(G1)"}));
    // Hidden and detached before any reference goes back; the graph is not stopped.
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dwclose(0, 0, 0, 0), 0); }), kClose);
    EXPECT_TRUE(comStillInitialised());
}

struct CheckCase {
    const char* name;
    int32_t loop;
    LONGLONG stop, current;
    const char* failing; // a position query that fails, or null
    int32_t result;
    Calls calls;
};

class MediaGraphCheck : public MediaGraphFake, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(MediaGraphCheck, ComparesBothPositionsAndSeeksBackOnlyWhenLooping) {
    const CheckCase& c = GetParam();
    graphSetup.stop = c.stop;
    graphSetup.current = c.current;
    graphSetup.earliest = 7;
    graphSetup.latest = 0x123456789LL;
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(play(c.loop, "a.wav"), 0);
    if (c.failing != nullptr) {
        comLog.fail(c.failing, 0);
    }
    // The same answer on every poll.
    for (int poll = 0; poll < 2; ++poll) {
        EXPECT_EQ(during([&] { EXPECT_EQ(lib->dwcheck(0, 0, 0, 0), c.result); }), c.calls)
            << "poll " << poll;
    }
}

const Calls kQuery = {"GetStopPosition(G1)", "GetCurrentPosition(G1)"};
const Calls kSeek = {"GetStopPosition(G1)", "GetCurrentPosition(G1)", "GetAvailable(G1)",
                     "SetPositions(G1, 7, 1, 4886718345, 1)"};

INSTANTIATE_TEST_SUITE_P(
    Positions, MediaGraphCheck,
    ::testing::Values(
        CheckCase{"AtEndLooping", 1, 5000, 5000, nullptr, 0, kSeek},
        CheckCase{"AtEndOnce", 0, 5000, 5000, nullptr, 0, kQuery},
        CheckCase{"AtEndFlagTwo", 2, 5000, 5000, nullptr, 0, kQuery},
        CheckCase{"Playing", 1, 5000, 1200, nullptr, -1, kQuery},
        CheckCase{"BeyondTheStop", 1, 5000, 5001, nullptr, -1, kQuery},
        CheckCase{"HighHalvesDiffer", 1, 0x100000005LL, 0x200000005LL, nullptr, -1, kQuery},
        CheckCase{"StopUnknown", 1, 0, 0, "GetStopPosition", -1, {"GetStopPosition(G1)"}},
        CheckCase{"CurrentUnknown", 1, 0, 0, "GetCurrentPosition", -1, kQuery},
        CheckCase{"RangeUnknown",
                  1,
                  5000,
                  5000,
                  "GetAvailable",
                  0,
                  {"GetStopPosition(G1)", "GetCurrentPosition(G1)", "GetAvailable(G1)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Positions in the graph's 100 ns units come back as whole milliseconds.
struct PositionCase {
    const char* name;
    int32_t what;
    LONGLONG value;      // reported as the current position or the duration
    const char* failing; // a query that fails, or null
    int32_t result;
    Calls calls;
};

class MediaGraphPosition : public MediaGraphFake,
                           public ::testing::WithParamInterface<PositionCase> {};

TEST_P(MediaGraphPosition, ReportsMillisecondsOrMinusOne) {
    const PositionCase& c = GetParam();
    graphSetup.current = graphSetup.duration = c.value;
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(play(0, "a.wav"), 0);
    if (c.failing != nullptr) {
        comLog.fail(c.failing, 0);
    }
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dwpos(c.what, 0, 0, 0), c.result); }), c.calls);
}

const Calls kCurrent = {"GetCurrentPosition(G1)"};
const Calls kDuration = {"GetDuration(G1)"};
constexpr LONGLONG kMaxMilliseconds = 0x7FFFFFFFLL * 10000;

INSTANTIATE_TEST_SUITE_P(
    Queries, MediaGraphPosition,
    ::testing::Values(PositionCase{"Current", 0, 12345678, nullptr, 1234, kCurrent},
                      PositionCase{"Duration", 1, 30000000, nullptr, 3000, kDuration},
                      PositionCase{"BelowAMillisecond", 0, 9999, nullptr, 0, kCurrent},
                      PositionCase{"Start", 0, 0, nullptr, 0, kCurrent},
                      PositionCase{"LargestMilliseconds", 1, kMaxMilliseconds + 9999, nullptr,
                                   INT32_MAX, kDuration},
                      PositionCase{"BeyondTheLargest", 1, kMaxMilliseconds + 10000, nullptr,
                                   INT32_MAX, kDuration},
                      PositionCase{"LargestTime", 0, INT64_MAX, nullptr, INT32_MAX, kCurrent},
                      PositionCase{"NegativeTime", 0, -10000, nullptr, -1, kCurrent},
                      PositionCase{"CurrentUnknown", 0, 5000, "GetCurrentPosition", -1, kCurrent},
                      PositionCase{"DurationUnknown", 1, 5000, "GetDuration", -1, kDuration},
                      PositionCase{"WhatTwo", 2, 5000, nullptr, -1, {}},
                      PositionCase{"WhatMinusOne", -1, 5000, nullptr, -1, {}},
                      PositionCase{"WhatLowest", INT32_MIN, 5000, nullptr, -1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaGraphFake, LoopFlagStartsAtOneAndOutlivesCloseAndInit) {
    graphSetup.stop = graphSetup.current = 100;
    ASSERT_EQ(init(), 0);
    // No play yet: the media loops.
    EXPECT_EQ(during([&] { lib->dwcheck(0, 0, 0, 0); }).size(), 4u);
    ASSERT_EQ(play(0, "a.wav"), 0);
    ASSERT_EQ(lib->dwclose(0, 0, 0, 0), 0);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dwcheck(0, 0, 0, 0), 0); }),
              (Calls{"GetStopPosition(G2)", "GetCurrentPosition(G2)"}));
}

TEST_F(MediaGraphFake, AClosedPlayerMakesNoCallAndGivesMinusOne) {
    const std::string notSetUp = ": the media player is not set up; call vok_dwinit first";
    const std::string noVideo = ": the media player has no video window; call vok_dwinit first";
    auto refused = [&](int32_t result, const std::string& sentence) {
        EXPECT_EQ(result, -1) << sentence;
        EXPECT_EQ(lib->lastError(), sentence);
    };
    auto everything = [&] {
        refused(play(1, "a.wav"), "vok_dwplay" + notSetUp);
        refused(lib->dwstop(0, 0, 0, 0), "vok_dwstop" + notSetUp);
        refused(lib->dwcheck(0, 0, 0, 0), "vok_dwcheck" + notSetUp);
        refused(lib->dwsize(0, 0, 10, 10), "vok_dwsize" + noVideo);
        refused(lib->dwview(1, 0, 0, 0), "vok_dwview" + noVideo);
        refused(lib->dwvol(0, 0, 0, 0),
                "vok_dwvol: the media player has no volume control; call vok_dwinit first");
        refused(lib->dwpos(0, 0, 0, 0), "vok_dwpos" + notSetUp);
        refused(lib->dwpos(1, 0, 0, 0), "vok_dwpos" + notSetUp);
        refused(lib->dwclose(0, 0, 0, 0), "vok_dwclose" + notSetUp);
    };
    EXPECT_EQ(during(everything), Calls{}); // never opened
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(lib->dwclose(0, 0, 0, 0), 0);
    EXPECT_EQ(during(everything), Calls{}); // closed again
    EXPECT_TRUE(comStillInitialised());
    // A refused play did not take its loop flag: the default still loops.
    graphSetup.stop = graphSetup.current = 9;
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(during([&] { lib->dwcheck(0, 0, 0, 0); }).size(), 4u);
}

struct MissingCase {
    const char* name;
    std::set<std::string> missing;
    Calls calls; // of play, stop, check, size, view, vol, pos, close
    int32_t stop, check, size, view, vol, pos;
};

class MediaGraphMissing : public MediaGraphFake,
                          public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MediaGraphMissing, CommandsSkipTheInterfaceTheGraphDidNotGive) {
    const MissingCase& c = GetParam();
    graphSetup.missing = c.missing;
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(during([&] {
                  EXPECT_EQ(play(0, "a.wav"), 0);
                  EXPECT_EQ(lib->dwstop(0, 0, 0, 0), c.stop);
                  EXPECT_EQ(lib->dwcheck(0, 0, 0, 0), c.check);
                  EXPECT_EQ(lib->dwsize(1, 2, 3, 4), c.size);
                  EXPECT_EQ(lib->dwview(1, 0, 0, 0), c.view);
                  EXPECT_EQ(lib->dwvol(-1, 0, 0, 0), c.vol);
                  EXPECT_EQ(lib->dwpos(0, 0, 0, 0), c.pos);
                  EXPECT_EQ(lib->dwclose(0, 0, 0, 0), 0);
              }),
              c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, MediaGraphMissing,
    ::testing::Values(MissingCase{"NoWindowNoAudio",
                                  {"IVideoWindow", "IBasicAudio"},
                                  {"RenderFile(G1, a.wav, null)", "Run(G1)", "Stop(G1)",
                                   "GetStopPosition(G1)", "GetCurrentPosition(G1)",
                                   "GetCurrentPosition(G1)", "Release(G1, IMediaSeeking)",
                                   "Release(G1, IMediaControl)", "Release(G1, IGraphBuilder)"},
                                  0,
                                  0,
                                  -1,
                                  -1,
                                  -1,
                                  0},
                      MissingCase{"NoControlNoSeeking",
                                  {"IMediaControl", "IMediaSeeking"},
                                  {"RenderFile(G1, a.wav, null)", "put_Owner(G1, 0x1234)",
                                   "put_WindowStyle(G1, 0x44000000)",
                                   "SetWindowPosition(G1, 1, 2, 3, 4)", "put_Visible(G1, -1)",
                                   "put_Volume(G1, -1)", "put_Visible(G1, 0)", "put_Owner(G1, 0x0)",
                                   "Release(G1, IBasicAudio)", "Release(G1, IVideoWindow)",
                                   "Release(G1, IGraphBuilder)"},
                                  -1,
                                  -1,
                                  0,
                                  0,
                                  0,
                                  -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaGraphFake, AGraphThatCannotBeCreatedLeavesThePlayerClosed) {
    comLog.fail("CreateInstance FilterGraph");
    EXPECT_EQ(init(), -1);
    EXPECT_TRUE(comStillInitialised());
    EXPECT_EQ(during([&] { EXPECT_EQ(play(1, "a.wav"), -1); }), Calls{});
    EXPECT_EQ(init(), 0);
}

TEST_F(MediaGraphFake, ASecondInitGivesBackTheFirstGraph) {
    ASSERT_EQ(init(), 0);
    Calls expected = {"put_Visible(G1, 0)",         "put_Owner(G1, 0x0)",
                      "Release(G1, IMediaSeeking)", "Release(G1, IMediaControl)",
                      "Release(G1, IBasicAudio)",   "Release(G1, IVideoWindow)",
                      "Release(G1, IGraphBuilder)"};
    for (std::string call : kInit) {
        call.replace(call.find("G1"), 2, "G2");
        expected.push_back(call);
    }
    EXPECT_EQ(during([&] { EXPECT_EQ(init(), 0); }), expected);
    EXPECT_EQ(liveComObjects(), 5);
}

TEST_F(MediaGraphFake, ANameThatDoesNotFitNeverReachesTheGraph) {
    ASSERT_EQ(init(), 0);
    const std::string fits(MAX_PATH - 1, 'a'); // with its terminator: 260
    const std::string tooLong(MAX_PATH, 'b');
    EXPECT_EQ(during([&] { EXPECT_EQ(play(0, fits.c_str()), 0); }),
              (Calls{"RenderFile(G1, " + fits + ", null)", "put_Owner(G1, 0x1234)",
                     "put_WindowStyle(G1, 0x44000000)", "Run(G1)"}));
    EXPECT_EQ(during([&] {
                  EXPECT_EQ(play(0, tooLong.c_str()), 0);
                  EXPECT_EQ(lib->dwplay(0, 0, 0, 0), 0);
              }),
              (Calls{"Run(G1)", "Run(G1)"}));
}

// COM on threads the fixture does not prepare: one without COM, where the library's init
// is the first (and the real filter graph answers), and one in the multithreaded
// apartment, where the library cannot initialise COM.
struct ThreadCase {
    DWORD apartment; // COINIT_* to enter first, or ~0u for none
    int32_t init, close;
};

DWORD WINAPI runOnThread(void* param) {
    auto* c = static_cast<std::pair<ThreadCase, DxLibrary*>*>(param);
    if (c->first.apartment != ~0u) {
        CoInitializeEx(nullptr, c->first.apartment);
    }
    HostScreen screen{};
    const int32_t init = c->second->dwinit(arg(&screen), 0, 0, 0);
    const int32_t close = c->second->dwclose(0, 0, 0, 0);
    if (c->first.apartment != ~0u) {
        CoUninitialize();
    }
    // Nothing left behind: COM starts afresh on this thread.
    const HRESULT fresh = CoInitialize(nullptr);
    CoUninitialize();
    return DWORD(init == c->first.init) | DWORD(close == c->first.close) << 1 |
           DWORD(fresh == S_OK) << 2;
}

TEST_F(MediaGraphFake, ComCountsBalanceOnThreadsOfEveryKind) {
    for (ThreadCase c : {ThreadCase{~0u, 0, 0}, ThreadCase{COINIT_MULTITHREADED, -1, -1}}) {
        std::pair<ThreadCase, DxLibrary*> param{c, lib.get()};
        HANDLE thread = CreateThread(nullptr, 0, runOnThread, &param, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        CloseHandle(thread);
        EXPECT_EQ(code, 7u) << "apartment " << c.apartment << ": bit 0 init, 1 close, 2 balance";
    }
}

} // namespace
} // namespace vok::test
