// The sound slots against a recording dsound.dll: the exact calls of every command, the
// commands that must make none, and the failure paths. Every test ends with no object of
// the stand-in left alive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win32/dx/fake_dsound_fixture.h"

// The wave format types come first.
#include <mmsystem.h>

#include <dsound.h>

namespace vok::test {
namespace {

TEST_F(SoundSlotsFake, InitMakesTheDeviceAndFourPrimaryBuffers) {
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(callsFrom(0),
              (Calls{"DirectSoundCreate8(null, null) -> #1", "SetCooperativeLevel(#1, 0x1234, 2)",
                     std::string(kPrimary) + " -> #2", std::string(kPrimary) + " -> #3",
                     std::string(kPrimary) + " -> #4", std::string(kPrimary) + " -> #5"}));
    EXPECT_EQ(during([&] { lib->dsclose(0, 0, 0, 0); }),
              (Calls{"Release(#2)", "Release(#3)", "Release(#4)", "Release(#5)", "Release(#1)"}));
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dsclose(0, 0, 0, 0), 0); }), Calls{});
}

struct PlayCase {
    int32_t loop;
    uint32_t splitLock; // 0: one region
    const char* playFlags;
};

class SoundSlotsPlay : public SoundSlotsFake, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(SoundSlotsPlay, LoadsTheWholeFileIntoANewBufferAndStartsIt) {
    const PlayCase c = GetParam();
    ASSERT_EQ(init(), 0);
    fakeds_splitLock(c.splitLock);
    const uint32_t n = uint32_t(samples.size());
    const uint32_t first = c.splitLock != 0 ? c.splitLock : n;
    EXPECT_EQ(during([&] { EXPECT_EQ(play(2, tone, c.loop), 0); }),
              (Calls{kTone + " -> #6", "Lock(#6, 0, 800, 0)",
                     "Unlock(#6, " + std::to_string(first) + ", " + std::to_string(n - first) + ")",
                     "Stop(#6)", "SetCurrentPosition(#6, 0)",
                     std::string("Play(#6, 0, 0, ") + c.playFlags + ")"}));
    uint32_t size = 0;
    const uint8_t* data = fakeds_data(6, &size);
    ASSERT_EQ(size, n);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), samples);
    // Volume and stop reach the new buffer.
    EXPECT_EQ(during([&] {
                  EXPECT_EQ(lib->dsvol(2, -2500, 0, 0), 0);
                  EXPECT_EQ(lib->dsstop(2, 0, 0, 0), 0);
                  EXPECT_EQ(lib->dsstop(2, 0, 0, 0), 0);
              }),
              (Calls{"SetVolume(#6, -2500)", "Stop(#6)", "Stop(#6)"}));
}

INSTANTIATE_TEST_SUITE_P(LoopFlags, SoundSlotsPlay,
                         ::testing::Values(PlayCase{1, 0, "1"}, PlayCase{0, 0, "0"},
                                           PlayCase{2, 0, "0"}, PlayCase{-1, 0, "0"},
                                           PlayCase{1, 300, "1"}, PlayCase{0, 799, "0"}));

TEST_F(SoundSlotsFake, CommandsThatMakeNoPlatformCall) {
    // Not ready: every slot number gives -1 and nothing is opened.
    EXPECT_EQ(during([&] {
                  EXPECT_EQ(play(0, tone, 1), -1);
                  EXPECT_EQ(play(7, tone, 1), -1);
                  EXPECT_EQ(lib->dsvol(0, -100, 0, 0), 0);
                  EXPECT_EQ(lib->dsstop(0, 0, 0, 0), 0);
                  EXPECT_EQ(lib->dspan(0, 10000, 0, 0), 0);
                  EXPECT_EQ(lib->dsfreq(0, 100000, 0, 0), 0);
                  EXPECT_EQ(lib->dspan(0, 10001, 0, 0), -1);
                  EXPECT_EQ(lib->dsfreq(0, 99, 0, 0), -1);
                  for (int32_t slot : {0, 3, 4, -1}) {
                      EXPECT_EQ(lib->dsstat(slot, 0, 0, 0), -1);
                  }
                  EXPECT_EQ(lib->dsclose(0, 0, 0, 0), 0);
              }),
              Calls{});
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(during([&] {
                  EXPECT_EQ(play(4, tone, 1), 0);
                  EXPECT_EQ(play(-1, tone, 1), 0);
                  for (int32_t slot : {0, 3, 9, -1}) {
                      EXPECT_EQ(lib->dsvol(slot, -100, 0, 0), 0);
                      EXPECT_EQ(lib->dsstop(slot, 0, 0, 0), 0);
                      EXPECT_EQ(lib->dspan(slot, -10000, 0, 0), 0);
                      EXPECT_EQ(lib->dsfreq(slot, 0, 0, 0), 0);
                  }
                  // Empty slots are silent, numbers beyond 3 no slot at all.
                  EXPECT_EQ(lib->dsstat(0, 0, 0, 0), 0);
                  EXPECT_EQ(lib->dsstat(3, 0, 0, 0), 0);
                  EXPECT_EQ(lib->dsstat(4, 0, 0, 0), -1);
                  EXPECT_EQ(lib->dsstat(-1, 0, 0, 0), -1);
              }),
              Calls{});
    ASSERT_EQ(lib->dsclose(0, 0, 0, 0), 0);
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dsstat(0, 0, 0, 0), -1); }), Calls{});
}

struct InitFailure {
    const char* method;
    int nth;
    Calls atClose;
    const char* why; // what vok_error says
};

const char* kNoPrimary = "vok_dsinit: the sound device gives no primary buffer";

class SoundSlotsInitFailure : public SoundSlotsFake,
                              public ::testing::WithParamInterface<InitFailure> {};

TEST_P(SoundSlotsInitFailure, LeavesThePlayerNotReadyAndCloseGivesBackWhatWasMade) {
    fakeds_fail(GetParam().method, GetParam().nth);
    EXPECT_EQ(init(), -1);
    EXPECT_EQ(lib->lastError(), GetParam().why);
    EXPECT_EQ(during([&] {
                  EXPECT_EQ(play(0, tone, 0), -1);
                  EXPECT_EQ(lib->lastError(),
                            "vok_dsplay: the sound device is not set up; call vok_dsinit first");
                  EXPECT_EQ(lib->dsstat(0, 0, 0, 0), -1);
              }),
              Calls{});
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dsclose(0, 0, 0, 0), 0); }), GetParam().atClose);
    // A later init goes through.
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(play(0, tone, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SoundSlotsInitFailure,
    ::testing::Values(
        InitFailure{"DirectSoundCreate8",
                    1,
                    {},
                    "vok_dsinit: there is no sound device (under Wine: no sound server runs)"},
        InitFailure{"SetCooperativeLevel",
                    1,
                    {"Release(#1)"},
                    "vok_dsinit: the sound device refuses the owner window"},
        InitFailure{"CreateSoundBuffer", 1, {"Release(#1)"}, kNoPrimary},
        InitFailure{
            "CreateSoundBuffer", 3, {"Release(#2)", "Release(#3)", "Release(#1)"}, kNoPrimary},
        InitFailure{"CreateSoundBuffer",
                    4,
                    {"Release(#2)", "Release(#3)", "Release(#4)", "Release(#1)"},
                    kNoPrimary}));

struct LoadFailure {
    const char* name;
    std::vector<uint8_t> file; // empty: no file at all
    const char* method;        // a platform call told to fail, or null
    int nth;
    int times;       // calls in a row from the nth on
    const char* why; // what vok_error says after the file's name
};

class SoundSlotsLoadFailure : public SoundSlotsFake,
                              public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(SoundSlotsLoadFailure, GivesMinusOneAndLeavesTheSlotEmpty) {
    const LoadFailure& c = GetParam();
    const std::string path = std::string("ds-files/") + c.name + ".wav";
    DeleteFileA(path.c_str());
    if (!c.file.empty()) {
        ASSERT_TRUE(writeFile(path, c.file));
    }
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(play(1, tone, 1), 0); // #6 on the slot before
    for (int i = 0; c.method != nullptr && i < c.times; ++i) {
        fakeds_fail(c.method, c.nth + i);
    }
    EXPECT_EQ(play(1, path, 1), -1);
    EXPECT_EQ(lib->lastError(), "vok_dsplay: \"" + path + "\"" + c.why);
    EXPECT_EQ(during([&] {
                  EXPECT_EQ(lib->dsstop(1, 0, 0, 0), 0);
                  EXPECT_EQ(lib->dsvol(1, -100, 0, 0), 0);
                  EXPECT_EQ(lib->dspan(1, -100, 0, 0), 0);
                  EXPECT_EQ(lib->dsfreq(1, 22050, 0, 0), 0);
                  EXPECT_EQ(lib->dsstat(1, 0, 0, 0), 0);
              }),
              Calls{});
    // No buffer of the failed load is left: only the device, four primaries and the
    // pushed-out sound, which still plays.
    EXPECT_EQ(fakeds_live(), 6);
}

std::vector<uint8_t> withoutData() {
    std::vector<uint8_t> chunks;
    putChunk(chunks, "fmt ", formatBody(1, 1, 8000, 16));
    return riffWave(chunks);
}

// A data chunk that claims far more bytes than the file holds.
std::vector<uint8_t> overstated(uint32_t claimed) {
    std::vector<uint8_t> chunks;
    putChunk(chunks, "fmt ", formatBody(1, 1, 8000, 16));
    putId(chunks, "data");
    put32(chunks, claimed);
    chunks.insert(chunks.end(), 100, 0x22);
    return riffWave(chunks);
}

const char* kCannotOpen = " cannot be opened";
const char* kNotWave = " is not a WAV file the sound slots play (PCM or a format of its own "
                       "header, samples complete)";
const char* kNoBuffer = ": the sound device gives no buffer for its format";

INSTANTIATE_TEST_SUITE_P(
    Causes, SoundSlotsLoadFailure,
    ::testing::Values(LoadFailure{"missing", {}, nullptr, 0, 1, kCannotOpen},
                      LoadFailure{"nodata", withoutData(), nullptr, 0, 1, kNotWave},
                      LoadFailure{"overstated", overstated(0x10000), nullptr, 0, 1, kNotWave},
                      LoadFailure{"forged", overstated(0xFFFFFFF0u), nullptr, 0, 1, kNotWave},
                      // Refused with pan and rate control, and again without.
                      LoadFailure{"refused", pcmWave(toneSamples(300, 0.01, 8000), 8000),
                                  "CreateSoundBuffer", 6, 2, kNoBuffer},
                      LoadFailure{"unlockable", pcmWave(toneSamples(300, 0.01, 8000), 8000), "Lock",
                                  2, 1, kNoBuffer}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundSlotsFake, APushedOutBufferPlaysOnAndIsGivenBackOnceItHasEnded) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(play(0, tone, 1), 0); // #6
    ASSERT_EQ(lib->dsvol(0, -500, 0, 0), 0);
    // The second play keeps #6 playing and reaches only the new buffer from then on; the
    // new one starts at the default volume.
    EXPECT_EQ(during([&] { EXPECT_EQ(play(0, tone, 0), 0); }),
              (Calls{"GetStatus(#6)", kTone + " -> #7", "Lock(#7, 0, 800, 0)", "Unlock(#7, 800, 0)",
                     "Stop(#7)", "SetCurrentPosition(#7, 0)", "Play(#7, 0, 0, 0)"}));
    EXPECT_EQ(during([&] {
                  lib->dsstop(0, 0, 0, 0);
                  lib->dsvol(0, -700, 0, 0);
              }),
              (Calls{"Stop(#7)", "SetVolume(#7, -700)"}));
    // A third play: #7 has stopped and goes back at once; #6 still loops and stays.
    Calls third = during([&] { EXPECT_EQ(play(0, tone, 0), 0); });
    ASSERT_GE(third.size(), 3u);
    EXPECT_EQ(Calls(third.begin(), third.begin() + 3),
              (Calls{"GetStatus(#6)", "GetStatus(#7)", "Release(#7)"}));
    // #6 reaches its end: the next play on any slot gives it back.
    fakeds_setStatus(6, 0);
    Calls fourth = during([&] { EXPECT_EQ(play(3, tone, 0), 0); });
    ASSERT_GE(fourth.size(), 2u);
    EXPECT_EQ(Calls(fourth.begin(), fourth.begin() + 2), (Calls{"GetStatus(#6)", "Release(#6)"}));
    EXPECT_EQ(fakeds_live(), 7); // device, four primaries, #8 on slot 0, #9 on slot 3
}

TEST_F(SoundSlotsFake, CloseGivesBackPushedOutBuffersThatStillPlay) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(play(0, tone, 1), 0); // #6, loops on
    ASSERT_EQ(play(0, tone, 1), 0); // #7
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dsclose(0, 0, 0, 0), 0); }),
              (Calls{"Release(#7)", "Release(#2)", "Release(#3)", "Release(#4)", "Release(#5)",
                     "Release(#6)", "Release(#1)"}));
}

TEST_F(SoundSlotsFake, ASecondInitGivesBackWhatTheFirstMade) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(play(3, tone, 1), 0); // #6
    EXPECT_EQ(during([&] { EXPECT_EQ(init(), 0); }),
              (Calls{"Release(#2)", "Release(#3)", "Release(#4)", "Release(#6)", "Release(#5)",
                     "Release(#1)", "DirectSoundCreate8(null, null) -> #7",
                     "SetCooperativeLevel(#7, 0x1234, 2)", std::string(kPrimary) + " -> #8",
                     std::string(kPrimary) + " -> #9", std::string(kPrimary) + " -> #10",
                     std::string(kPrimary) + " -> #11"}));
    EXPECT_EQ(fakeds_live(), 5);
    EXPECT_EQ(play(0, tone, 0), 0);
}

TEST_F(SoundSlotsFake, ExtraFormatBytesReachTheDeviceBehindTheHeader) {
    std::vector<uint8_t> fmt = formatBody(2, 1, 8000, 4);
    std::vector<uint8_t> extra;
    for (int i = 0; i < 32; ++i) {
        extra.push_back(uint8_t(0xA0 + i));
    }
    put16(fmt, 32);
    fmt.insert(fmt.end(), extra.begin(), extra.end());
    std::vector<uint8_t> chunks;
    putChunk(chunks, "fmt ", fmt);
    putChunk(chunks, "data", std::vector<uint8_t>(256, 0x11));
    ASSERT_TRUE(writeFile("ds-files/extended.wav", riffWave(chunks)));
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(play(0, "ds-files/extended.wav", 0), 0);
    uint32_t size = 0;
    const uint8_t* format = fakeds_format(6, &size);
    ASSERT_EQ(size, 18u + 32u);
    EXPECT_EQ(format[16] | (format[17] << 8), 32);
    EXPECT_EQ(std::vector<uint8_t>(format + 18, format + size), extra);
}

// Pan and rate: values in range reach the newest sound unchanged, others give -1 and
// reach nothing.
struct ControlCase {
    const char* name;
    bool pan; // vok_dspan, or vok_dsfreq
    int32_t value;
    int32_t result;
};

class SoundSlotsControl : public SoundSlotsFake,
                          public ::testing::WithParamInterface<ControlCase> {};

TEST_P(SoundSlotsControl, ReachesTheNewestSoundOnlyWithAValueInRange) {
    const ControlCase& c = GetParam();
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(play(1, tone, 1), 0); // #6, pushed out by #7
    ASSERT_EQ(play(1, tone, 1), 0);
    const Calls calls = during([&] {
        EXPECT_EQ(c.pan ? lib->dspan(1, c.value, 0, 0) : lib->dsfreq(1, c.value, 0, 0), c.result);
    });
    if (c.result == 0) {
        EXPECT_EQ(calls, Calls{std::string(c.pan ? "SetPan" : "SetFrequency") + "(#7, " +
                               std::to_string(c.value) + ")"});
    } else {
        EXPECT_EQ(calls, Calls{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, SoundSlotsControl,
    ::testing::Values(
        ControlCase{"PanLeft", true, -10000, 0}, ControlCase{"PanCentre", true, 0, 0},
        ControlCase{"PanRight", true, 10000, 0}, ControlCase{"PanBeyondLeft", true, -10001, -1},
        ControlCase{"PanBeyondRight", true, 10001, -1},
        ControlCase{"PanLowest", true, INT32_MIN, -1},
        ControlCase{"PanHighest", true, INT32_MAX, -1}, ControlCase{"RateOfTheFile", false, 0, 0},
        ControlCase{"RateLowest", false, 100, 0}, ControlCase{"RateDouble", false, 16000, 0},
        ControlCase{"RateHighest", false, 100000, 0}, ControlCase{"RateOne", false, 1, -1},
        ControlCase{"RateBelow", false, 99, -1}, ControlCase{"RateAbove", false, 100001, -1},
        ControlCase{"RateNegative", false, -1, -1},
        ControlCase{"RateLowestInt", false, INT32_MIN, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundSlotsFake, AFormatRefusedWithPanAndRateFallsBackAndStillPlays) {
    ASSERT_EQ(init(), 0);
    fakeds_fail("CreateSoundBuffer", 5); // the first sound's first try
    EXPECT_EQ(during([&] { EXPECT_EQ(play(0, tone, 0), 0); }),
              (Calls{kTone + " failed", kPlainTone + " -> #6", "Lock(#6, 0, 800, 0)",
                     "Unlock(#6, 800, 0)", "Stop(#6)", "SetCurrentPosition(#6, 0)",
                     "Play(#6, 0, 0, 0)"}));
    // The device refuses pan and rate on that buffer; the commands still give 0.
    EXPECT_EQ(
        during([&] {
            EXPECT_EQ(lib->dspan(0, 10000, 0, 0), 0);
            EXPECT_EQ(lib->dsfreq(0, 16000, 0, 0), 0);
            EXPECT_EQ(lib->dsstat(0, 0, 0, 0), 1);
        }),
        (Calls{"SetPan(#6, 10000) refused", "SetFrequency(#6, 16000) refused", "GetStatus(#6)"}));
    // The next sound asks for the controls again.
    EXPECT_EQ(during([&] { EXPECT_EQ(play(1, tone, 0), 0); }).at(0), kTone + " -> #7");
}

TEST_F(SoundSlotsFake, StatusAsksTheNewestSoundAndChangesNothing) {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(play(2, tone, 1), 0); // #6, loops on when pushed out
    auto status = [&] { return lib->dsstat(2, 0, 0, 0); };
    EXPECT_EQ(during([&] { EXPECT_EQ(status(), 1); }), Calls{"GetStatus(#6)"});
    ASSERT_EQ(play(2, tone, 0), 0); // #7
    // Only the newest is asked, and nothing pushed out is swept or given back.
    const struct {
        DWORD status;
        int32_t result;
    } table[] = {{DSBSTATUS_PLAYING, 1},
                 {DSBSTATUS_PLAYING | DSBSTATUS_LOOPING, 1},
                 {DSBSTATUS_PLAYING | DSBSTATUS_LOCSOFTWARE, 1},
                 {0, 0},
                 {DSBSTATUS_BUFFERLOST, 0},
                 {DSBSTATUS_TERMINATED, 0}};
    for (const auto& row : table) {
        fakeds_setStatus(7, row.status);
        EXPECT_EQ(during([&] { EXPECT_EQ(status(), row.result); }), Calls{"GetStatus(#7)"})
            << "status 0x" << std::hex << row.status;
    }
    fakeds_setStatus(7, DSBSTATUS_PLAYING);
    ASSERT_EQ(lib->dsstop(2, 0, 0, 0), 0);
    EXPECT_EQ(status(), 0) << "after vok_dsstop";
    // A status the device cannot give counts as not playing.
    fakeds_setStatus(7, DSBSTATUS_PLAYING);
    int asked = 0;
    for (const std::string& call : callsFrom(0)) {
        asked += call.rfind("GetStatus", 0) == 0 ? 1 : 0;
    }
    fakeds_fail("GetStatus", asked + 1);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(fakeds_live(), 7); // device, four primaries, #6 and #7
}

// The platform's open searches the program's folder before the current one, where the
// name may stand for another file: the size that caps the sample buffer must be the
// opened file's own, or a shorter namesake would cut the sound.
TEST_F(SoundSlotsFake, TheSizeCapIsTheOpenedFilesOwn) {
    char programPath[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, programPath, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    std::string beside(programPath, length);
    beside = beside.substr(0, beside.find_last_of("\\/") + 1) + "searched.wav";
    ASSERT_TRUE(writeFile(beside, pcmWave(samples, 8000)));
    CreateDirectoryA("ds-files/elsewhere", nullptr);
    ASSERT_TRUE(writeFile("ds-files/elsewhere/searched.wav", std::vector<uint8_t>(60, 0x33)));
    char start[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, start);
    ASSERT_TRUE(SetCurrentDirectoryA("ds-files/elsewhere"));
    ASSERT_EQ(init(), 0);
    const Calls calls = during([&] { EXPECT_EQ(play(0, "searched.wav", 0), 0); });
    SetCurrentDirectoryA(start);
    DeleteFileA(beside.c_str());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], kTone + " -> #6");
    uint32_t size = 0;
    const uint8_t* data = fakeds_data(6, &size);
    ASSERT_EQ(size, samples.size());
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), samples);
}

} // namespace
} // namespace vok::test
