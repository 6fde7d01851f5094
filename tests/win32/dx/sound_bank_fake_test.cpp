// The sound bank against the recording dsound.dll: a load makes one buffer, a voice is a
// duplicate of it with its own controls, ended voices are given back by the next bank
// command, the limit stops the longest-playing voice, and every -1 makes no call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dxmedia/ogg_vorbis.h"
#include "tests/ogg/ogg_fixture.h"
#include "tests/win32/dx/fake_dsound_fixture.h"

namespace vok::test {
namespace {

// 0.05 s of 16-bit mono at 8000 Hz.
constexpr int32_t kToneMs = 50;

std::string voiceStart(int buffer, int original, int32_t volume, int32_t pan, int loopFlag) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "DuplicateSoundBuffer(#%d) -> #%d|SetVolume(#%d, %ld)|SetPan(#%d, %ld)|"
                  "Play(#%d, 0, 0, %d)",
                  original, buffer, buffer, long(volume), buffer, long(pan), buffer, loopFlag);
    return text;
}

// The calls joined, to compare a whole voice start in one string.
std::string joined(const Calls& calls) {
    std::string out;
    for (const std::string& call : calls) {
        if (!out.empty()) out += '|';
        out += call;
    }
    return out;
}

class SoundBankFake : public SoundSlotsFake {
  protected:
    int32_t load(int32_t id, const std::string& file) {
        return lib->dsload(id, arg(file.c_str()), 0, 0);
    }
    int32_t voice(int32_t id, int32_t loop = 0, int32_t volume = 0, int32_t pan = 0) {
        return lib->dsvoice(id, loop, volume, pan);
    }
    int32_t stat(int32_t v) { return lib->dsvstat(v, 0, 0, 0); }
    // Init and entry 0 holding the tone (#6).
    void loadTone() {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(load(0, tone), kToneMs);
    }
};

TEST_F(SoundBankFake, ALoadMakesOneBufferAndEachVoiceDuplicatesIt) {
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(during([&] { EXPECT_EQ(load(0, tone), kToneMs); }),
              (Calls{kTone + " -> #6", "Lock(#6, 0, 800, 0)", "Unlock(#6, 800, 0)"}));
    uint32_t size = 0;
    const uint8_t* data = fakeds_data(6, &size);
    ASSERT_EQ(size, samples.size());
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), samples);

    EXPECT_EQ(joined(during([&] { EXPECT_EQ(voice(0, 0, -500, 3000), 1); })),
              voiceStart(7, 6, -500, 3000, 0));
    // The sweep asks the sounding voice first; loop 1 alone loops.
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(voice(0, 1, -10000, -10000), 2); })),
              "GetStatus(#7)|" + voiceStart(8, 6, -10000, -10000, 1));
    EXPECT_EQ(during([&] { EXPECT_EQ(voice(0, 2), 3); }).back(), "Play(#9, 0, 0, 0)");
    EXPECT_EQ(during([&] { EXPECT_EQ(voice(0, -1), 4); }).back(), "Play(#10, 0, 0, 0)");
    EXPECT_EQ(during([&] { EXPECT_EQ(stat(4), 1); }),
              (Calls{"GetStatus(#7)", "GetStatus(#8)", "GetStatus(#9)", "GetStatus(#10)"}));
}

TEST_F(SoundBankFake, ControlsReachTheirVoiceOnly) {
    loadTone();
    ASSERT_EQ(voice(0), 1); // #7
    ASSERT_EQ(voice(0), 2); // #8
    const std::string sweep = "GetStatus(#7)|GetStatus(#8)|";
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(lib->dsvvol(2, -2500, 0, 0), 0); })),
              sweep + "SetVolume(#8, -2500)");
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(lib->dsvpan(1, -7000, 0, 0), 0); })),
              sweep + "SetPan(#7, -7000)");
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(lib->dsvfreq(2, 16000, 0, 0), 0); })),
              sweep + "SetFrequency(#8, 16000)");
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(lib->dsvfreq(1, 0, 0, 0), 0); })),
              sweep + "SetFrequency(#7, 0)");
    // Unknown voices: 0 and nothing but the sweep.
    for (int32_t unknown : {0, 3, -1, 0x7FFFFFFF}) {
        EXPECT_EQ(joined(during([&] {
                      EXPECT_EQ(lib->dsvvol(unknown, -100, 0, 0), 0);
                      EXPECT_EQ(stat(unknown), 0);
                  })),
                  sweep + "GetStatus(#7)|GetStatus(#8)")
            << unknown;
    }
}

TEST_F(SoundBankFake, EndedVoicesAreGivenBackByTheNextBankCommand) {
    loadTone();
    ASSERT_EQ(voice(0), 1); // #7
    ASSERT_EQ(voice(0), 2); // #8
    fakeds_setStatus(7, 0); // played to its end
    EXPECT_EQ(during([&] { EXPECT_EQ(stat(2), 1); }),
              (Calls{"GetStatus(#7)", "Release(#7)", "GetStatus(#8)"}));
    EXPECT_EQ(during([&] { EXPECT_EQ(stat(1), 0); }), (Calls{"GetStatus(#8)"}));
    // A status the device cannot give counts as ended.
    fakeds_fail("GetStatus", 5); // the fifth since the reset
    EXPECT_EQ(during([&] { EXPECT_EQ(stat(2), 0); }), (Calls{"GetStatus(#8)", "Release(#8)"}));
    // The slots' commands do not sweep the bank.
    ASSERT_EQ(voice(0), 3); // #9
    fakeds_setStatus(9, 0);
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dsstat(0, 0, 0, 0), 0); }), Calls{});
    EXPECT_EQ(fakeds_live(), 7); // device, four primaries, the entry, the ended voice
}

TEST_F(SoundBankFake, StopAndStopAll) {
    loadTone();
    for (int32_t n = 1; n <= 3; ++n)
        ASSERT_EQ(voice(0, 1), n); // #7 #8 #9
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(lib->dsvstop(2, 0, 0, 0), 0); })),
              "GetStatus(#7)|GetStatus(#8)|GetStatus(#9)|Stop(#8)|Release(#8)");
    EXPECT_EQ(stat(2), 0);
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(lib->dsvstop(99, 0, 0, 0), 0); })),
              "GetStatus(#7)|GetStatus(#9)");
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(lib->dsvstop(-1, 0, 0, 0), 0); })),
              "GetStatus(#7)|GetStatus(#9)|Stop(#7)|Release(#7)|Stop(#9)|Release(#9)");
    EXPECT_EQ(stat(1), 0);
    EXPECT_EQ(stat(3), 0);
    EXPECT_EQ(fakeds_live(), 6);
}

TEST_F(SoundBankFake, TheLimitStopsTheVoiceThatHasPlayedLongest) {
    loadTone();
    ASSERT_EQ(lib->dsvmax(2, 0, 0, 0), 0);
    ASSERT_EQ(voice(0), 1); // #7
    ASSERT_EQ(voice(0), 2); // #8
    // The new voice is made and started before the oldest gives its place.
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(voice(0), 3); })),
              "GetStatus(#7)|GetStatus(#8)|" + voiceStart(9, 6, 0, 0, 0) + "|Stop(#7)|Release(#7)");
    EXPECT_EQ(stat(1), 0);
    EXPECT_EQ(stat(2), 1);
    // Lowering the limit stops the oldest at once.
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(lib->dsvmax(1, 0, 0, 0), 0); })),
              "GetStatus(#8)|GetStatus(#9)|Stop(#8)|Release(#8)");
    EXPECT_EQ(stat(3), 1);
    // A voice that ended does not count against the limit.
    ASSERT_EQ(lib->dsvmax(2, 0, 0, 0), 0);
    ASSERT_EQ(voice(0), 4); // #10
    fakeds_setStatus(9, 0);
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(voice(0), 5); })),
              "GetStatus(#9)|Release(#9)|GetStatus(#10)|" + voiceStart(11, 6, 0, 0, 0));
    EXPECT_EQ(stat(4), 1);
}

TEST_F(SoundBankFake, TheLimitRunsFrom1To256) {
    loadTone();
    ASSERT_EQ(lib->dsvmax(256, 0, 0, 0), 0);
    for (int32_t n = 1; n <= 257; ++n)
        ASSERT_EQ(voice(0), n);
    EXPECT_EQ(stat(1), 0);
    EXPECT_EQ(stat(2), 1);
    EXPECT_EQ(stat(257), 1);
    EXPECT_EQ(fakeds_live(), 6 + 256);
}

TEST_F(SoundBankFake, AReloadStopsTheOldSoundsVoicesOnly) {
    loadTone();
    ASSERT_EQ(load(1, tone), kToneMs); // #7
    ASSERT_EQ(voice(0, 1), 1);         // #8
    ASSERT_EQ(voice(1, 1), 2);         // #9
    ASSERT_EQ(voice(0, 1), 3);         // #10
    // A load that fails changes nothing.
    EXPECT_EQ(load(0, "ds-files/missing.wav"), -1);
    EXPECT_EQ(lib->lastError(), "vok_dsload: \"ds-files/missing.wav\" cannot be opened");
    EXPECT_EQ(stat(1), 1);
    EXPECT_EQ(voice(0), 4); // #11
    ASSERT_EQ(lib->dsvstop(4, 0, 0, 0), 0);
    const Calls calls = during([&] { EXPECT_EQ(load(0, tone), kToneMs); });
    EXPECT_EQ(joined(calls), "GetStatus(#8)|GetStatus(#9)|GetStatus(#10)|" + kTone +
                                 " -> #12|Lock(#12, 0, 800, 0)|Unlock(#12, 800, 0)|Stop(#8)|"
                                 "Release(#8)|Stop(#10)|Release(#10)|Release(#6)");
    EXPECT_EQ(stat(1), 0);
    EXPECT_EQ(stat(2), 1);
    EXPECT_EQ(stat(3), 0);
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(voice(0), 5); })),
              "GetStatus(#9)|" + voiceStart(13, 12, 0, 0, 0));
}

TEST_F(SoundBankFake, FreeStopsTheVoicesAndEmptiesTheEntry) {
    loadTone();
    ASSERT_EQ(voice(0, 1), 1); // #7
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(lib->dsfree(0, 0, 0, 0), 0); })),
              "GetStatus(#7)|Stop(#7)|Release(#7)|Release(#6)");
    EXPECT_EQ(during([&] {
                  EXPECT_EQ(voice(0), -1);
                  EXPECT_EQ(lib->dsfree(0, 0, 0, 0), 0);
                  EXPECT_EQ(lib->dsfree(255, 0, 0, 0), 0);
              }),
              Calls{});
    EXPECT_EQ(fakeds_live(), 5);
}

TEST_F(SoundBankFake, CloseGivesBackVoicesThenSoundsThenTheDevice) {
    loadTone();
    ASSERT_EQ(load(255, tone), kToneMs); // #7
    ASSERT_EQ(voice(255, 1), 1);         // #8
    ASSERT_EQ(voice(0, 1), 2);           // #9
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(lib->dsclose(0, 0, 0, 0), 0); })),
              "Stop(#8)|Release(#8)|Stop(#9)|Release(#9)|Release(#6)|Release(#7)|Release(#2)|"
              "Release(#3)|Release(#4)|Release(#5)|Release(#1)");
    EXPECT_EQ(fakeds_live(), 0);
    // The bank went with it; numbers go on after a new init.
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(voice(0), -1);
    EXPECT_EQ(load(0, tone), kToneMs);
    EXPECT_EQ(voice(0), 3);
}

// Every command gives -1 before a complete init and after close, and for values out of
// range, with no platform call at all, and vok_error says why.
TEST_F(SoundBankFake, EveryMinusOneMakesNoCallAndSaysWhy) {
    struct Case {
        const char* command;
        std::function<int32_t()> call;
        const char* why; // after init; before it, every command lacks the device
    };
    const char* kNoEntry = ": the entry is not 0 to 255";
    const char* kVolume = ": the volume is outside -10000..0";
    const char* kPan = ": the pan is outside -10000..10000";
    const char* kRate = ": the rate is neither 0 (the file's own) nor 100..100000";
    const std::vector<Case> always = {
        {"vok_dsload", [&] { return load(0, tone); }, nullptr},
        {"vok_dsvoice", [&] { return voice(0); }, nullptr},
        {"vok_dsvvol", [&] { return lib->dsvvol(1, 0, 0, 0); }, nullptr},
        {"vok_dsvpan", [&] { return lib->dsvpan(1, 0, 0, 0); }, nullptr},
        {"vok_dsvfreq", [&] { return lib->dsvfreq(1, 0, 0, 0); }, nullptr},
        {"vok_dsvstop", [&] { return lib->dsvstop(1, 0, 0, 0); }, nullptr},
        {"vok_dsvstop", [&] { return lib->dsvstop(-1, 0, 0, 0); }, nullptr},
        {"vok_dsvstat", [&] { return stat(1); }, nullptr},
        {"vok_dsvmax", [&] { return lib->dsvmax(32, 0, 0, 0); }, nullptr},
        {"vok_dsfree", [&] { return lib->dsfree(0, 0, 0, 0); }, nullptr},
    };
    const std::vector<Case> outOfRange = {
        {"vok_dsload", [&] { return load(256, tone); }, kNoEntry},
        {"vok_dsload", [&] { return load(-1, tone); }, kNoEntry},
        {"vok_dsvoice", [&] { return voice(256); }, kNoEntry},
        {"vok_dsvoice", [&] { return voice(-1); }, kNoEntry},
        {"vok_dsvoice", [&] { return voice(1); },
         ": the entry holds no sound; load one with vok_dsload"},
        {"vok_dsvoice", [&] { return voice(0, 0, 1, 0); }, kVolume},
        {"vok_dsvoice", [&] { return voice(0, 0, -10001, 0); }, kVolume},
        {"vok_dsvoice", [&] { return voice(0, 0, 0, 10001); }, kPan},
        {"vok_dsvoice", [&] { return voice(0, 0, 0, -10001); }, kPan},
        {"vok_dsvvol", [&] { return lib->dsvvol(1, 1, 0, 0); }, kVolume},
        {"vok_dsvvol", [&] { return lib->dsvvol(1, -10001, 0, 0); }, kVolume},
        {"vok_dsvpan", [&] { return lib->dsvpan(1, 10001, 0, 0); }, kPan},
        {"vok_dsvpan", [&] { return lib->dsvpan(1, -10001, 0, 0); }, kPan},
        {"vok_dsvfreq", [&] { return lib->dsvfreq(1, 99, 0, 0); }, kRate},
        {"vok_dsvfreq", [&] { return lib->dsvfreq(1, 100001, 0, 0); }, kRate},
        {"vok_dsvfreq", [&] { return lib->dsvfreq(1, -1, 0, 0); }, kRate},
        {"vok_dsvmax", [&] { return lib->dsvmax(0, 0, 0, 0); }, ": the count is not 1 to 256"},
        {"vok_dsvmax", [&] { return lib->dsvmax(257, 0, 0, 0); }, ": the count is not 1 to 256"},
        {"vok_dsfree", [&] { return lib->dsfree(256, 0, 0, 0); }, kNoEntry},
        {"vok_dsfree", [&] { return lib->dsfree(-1, 0, 0, 0); }, kNoEntry},
    };
    auto allFail = [&](const std::vector<Case>& cases, const char* when, bool ready) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            EXPECT_EQ(during([&] { EXPECT_EQ(c.call(), -1) << c.command << " " << i << when; }),
                      Calls{})
                << c.command << " " << i << " " << when;
            const std::string why =
                ready ? c.why : ": the sound device is not set up; call vok_dsinit first";
            EXPECT_EQ(lib->lastError(), c.command + why) << i << " " << when;
        }
    };
    allFail(always, "before init", false);
    allFail(outOfRange, "before init", false);
    fakeds_fail("CreateSoundBuffer", 4); // an init that stops short of the last primary
    ASSERT_EQ(init(), -1);
    allFail(always, "after a failed init", false);
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(load(0, tone), kToneMs);
    allFail(outOfRange, "after init", true); // no voice sounds: not even a sweep is made
    ASSERT_EQ(lib->dsclose(0, 0, 0, 0), 0);
    allFail(always, "after close", false);
}

struct StartFailure {
    const char* method;
    std::vector<std::string> calls;
    const char* why;
};

class SoundBankStartFailure : public SoundBankFake,
                              public ::testing::WithParamInterface<StartFailure> {};

TEST_P(SoundBankStartFailure, GivesMinusOneAndLeavesNoVoice) {
    loadTone();
    fakeds_fail(GetParam().method, 1);
    EXPECT_EQ(during([&] { EXPECT_EQ(voice(0), -1); }), GetParam().calls);
    EXPECT_EQ(lib->lastError(), GetParam().why);
    EXPECT_EQ(fakeds_live(), 6);
    EXPECT_EQ(voice(0), 1); // numbers are taken by voices that start only
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SoundBankStartFailure,
    ::testing::Values(StartFailure{"DuplicateSoundBuffer",
                                   {"DuplicateSoundBuffer(#6) failed"},
                                   "vok_dsvoice: the sound device makes no voice of the sound"},
                      StartFailure{"Play",
                                   {"DuplicateSoundBuffer(#6) -> #7", "SetVolume(#7, 0)",
                                    "SetPan(#7, 0)", "Play(#7, 0, 0, 0)", "Release(#7)"},
                                   "vok_dsvoice: the sound device does not start the voice"}),
    [](const auto& info) { return std::string(info.param.method); });

// A sound made without pan and rate (the device refused them for its format) still plays
// as voices; their pan and rate are refused by the platform, not by the command.
TEST_F(SoundBankFake, VoicesOfASoundWithoutPanAndRatePlay) {
    ASSERT_EQ(init(), 0);
    fakeds_fail("CreateSoundBuffer", 5);
    ASSERT_EQ(load(0, tone), kToneMs);
    EXPECT_EQ(fakeds_call(fakeds_count() - 3), kPlainTone + " -> #6");
    EXPECT_EQ(joined(during([&] { EXPECT_EQ(voice(0, 0, 0, 500), 1); })),
              "DuplicateSoundBuffer(#6) -> #7|SetVolume(#7, 0)|SetPan(#7, 500) refused|"
              "Play(#7, 0, 0, 0)");
    EXPECT_EQ(lib->dsvpan(1, 100, 0, 0), 0);
    EXPECT_EQ(lib->dsvfreq(1, 9000, 0, 0), 0);
}

// The length in milliseconds, rounded down, from the format's byte rate.
TEST_F(SoundBankFake, TheResultIsTheLengthInMilliseconds) {
    ASSERT_EQ(init(), 0);
    struct Case {
        uint32_t rate;
        double seconds;
        int32_t ms;
    } cases[] = {{8000, 0.05, 50}, {8000, 0.0999, 99}, {44100, 1.0, 1000}, {22050, 0.00005, 0}};
    for (const Case& c : cases) {
        const std::string path = "ds-files/length.wav";
        ASSERT_TRUE(writeFile(path, pcmWave(toneSamples(400, c.seconds, c.rate), c.rate)));
        EXPECT_EQ(load(3, path), c.ms) << c.rate << " " << c.seconds;
    }
}

// Ogg Vorbis into the bank and the slots: 16-bit PCM of the file's channels and rate,
// exactly as the decoder gives it.
TEST_F(SoundBankFake, OggVorbisLoadsAsSixteenBitPcm) {
    const std::vector<uint8_t> file = oggtest::readBytes("chord_stereo_22k.ogg");
    ASSERT_FALSE(file.empty());
    PcmSound expected;
    ASSERT_TRUE(decodeOggVorbis(file.data(), file.size(), &expected));
    const std::string bytes = std::to_string(expected.samples.size() * 2);
    const std::string format = "CreateSoundBuffer(size=36 flags=0x580e0 bytes=" + bytes +
                               " reserved=0 format=1/2/22050/88200/4/16/0)";
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(during([&] { EXPECT_EQ(load(7, "chord_stereo_22k.ogg"), 300); }),
              (Calls{format + " -> #6", "Lock(#6, 0, " + bytes + ", 0)",
                     "Unlock(#6, " + bytes + ", 0)"}));
    uint32_t size = 0;
    const uint8_t* data = fakeds_data(6, &size);
    ASSERT_EQ(size, expected.samples.size() * 2);
    EXPECT_EQ(std::memcmp(data, expected.samples.data(), size), 0);
    fakeds_splitLock(1000);
    EXPECT_EQ(during([&] { EXPECT_EQ(lib->dsplay(3, arg("chord_stereo_22k.ogg"), 1, 0), 0); }),
              (Calls{format + " -> #7", "Lock(#7, 0, " + bytes + ", 0)",
                     "Unlock(#7, 1000, " + std::to_string(size - 1000) + ")", "Stop(#7)",
                     "SetCurrentPosition(#7, 0)", "Play(#7, 0, 0, 1)"}));
    data = fakeds_data(7, &size);
    EXPECT_EQ(std::memcmp(data, expected.samples.data(), size), 0);
}

TEST_F(SoundBankFake, BrokenOggFilesGiveMinusOneAndKeepTheEntry) {
    const std::vector<uint8_t> file = oggtest::readBytes("chord_stereo_22k.ogg");
    ASSERT_FALSE(file.empty());
    loadTone();
    ASSERT_TRUE(writeFile("ds-files/cut.ogg", {file.begin(), file.end() - 1}));
    std::vector<uint8_t> crc = file;
    crc[crc.size() - 9] ^= 0x10;
    ASSERT_TRUE(writeFile("ds-files/crc.ogg", crc));
    ASSERT_TRUE(writeFile("ds-files/magic.ogg", {'O', 'g', 'g', 'S'}));
    const std::string why = "\" is not an Ogg Vorbis file that plays (one whole stream, every "
                            "page and its CRC intact, 1 or 2 channels, at most 256 MB of sound)";
    for (const char* name : {"ds-files/cut.ogg", "ds-files/crc.ogg", "ds-files/magic.ogg"}) {
        EXPECT_EQ(during([&] {
                      EXPECT_EQ(load(0, name), -1) << name;
                      EXPECT_EQ(lib->lastError(), "vok_dsload: \"" + std::string(name) + why);
                      EXPECT_EQ(lib->dsplay(1, arg(name), 0, 0), -1) << name;
                      EXPECT_EQ(lib->lastError(), "vok_dsplay: \"" + std::string(name) + why);
                  }),
                  Calls{})
            << name;
    }
    EXPECT_EQ(voice(0), 1); // still the tone
}

} // namespace
} // namespace vok::test
