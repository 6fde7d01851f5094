// The output commands and a change of output: devices listed and named, a device chosen,
// and a switch in the middle of a song that goes on with the exact chase and the next tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "midi/midi_commands.h"
#include "midi/output_commands.h"
#include "tests/host/sentence.h"
#include "midi_test_util.h"
#include "song_gen.h"

namespace vok::test {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<native::MidiDeviceEvent>;
using native::MidiEventKind;

// The log without the handle: what a device of the pair heard, in order.
using Heard = std::vector<std::pair<MidiEventKind, uint32_t>>;
Heard heard(const Log& log) {
    Heard out;
    for (const auto& e : log)
        out.push_back(
            {e.kind, e.kind == MidiEventKind::Short ? e.message : uint32_t(e.bytes.size())});
    return out;
}

class Devices : public ::testing::Test {
  protected:
    void SetUp() override {
        vok_mstop(0, 0, 0, 0);
        vok_mout(0, -1, 0, 0);
        native::midiDeviceRestart();
        native::midiDeviceSetCount(2);
    }
    void TearDown() override {
        vok_mstop(0, 0, 0, 0);
        vok_mout(0, -1, 0, 0);
        EXPECT_EQ(native::midiDeviceMisuse(), 0);
        native::midiDeviceRestart();
    }
};

TEST_F(Devices, CountAndNames) {
    EXPECT_EQ(vok_mdevs(7, 7, 7, 7), 2);
    native::midiDeviceSetCount(0);
    EXPECT_EQ(vok_mdevs(0, 0, 0, 0), 0);
    native::midiDeviceSetCount(2);

    struct Case {
        int32_t index;
        int32_t size;
        int32_t result;
        const char* text; // the buffer afterwards; null: untouched
    } cases[] = {
        {-1, 64, 18, "native MIDI mapper"},
        {0, 64, 13, "native MIDI 0"},
        {1, 14, 13, "native MIDI 1"}, // exactly fits with its NUL
        {1, 13, 13, "native MIDI "},  // cut to fit, the full length all the same
        {1, 1, 13, ""},
        {2, 64, -1, nullptr}, // out of range
        {-2, 64, -1, nullptr},
        {0, 0, -1, nullptr}, // no room
        {0, -5, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " size " << c.size);
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(vok_mdevname(c.index, buffer, c.size, 0), c.result);
        if (c.text) {
            EXPECT_STREQ(buffer, c.text);
            EXPECT_EQ(buffer[std::strlen(c.text) + 1], '#') << "nothing written past the NUL";
        } else {
            EXPECT_EQ(buffer[0], '#');
            EXPECT_EQ(lastSentence(),
                      c.size <= 0 ? "vok_mdevname: no buffer, or a size of 0 or less"
                                  : "vok_mdevname: no MIDI output device of that index (see "
                                    "vok_mdevs)");
        }
    }
    EXPECT_EQ(vok_mdevname(0, nullptr, 64, 0), -1);
    EXPECT_EQ(lastSentence(), "vok_mdevname: no buffer, or a size of 0 or less");
}

TEST_F(Devices, ChoiceIsCheckedAndKeptAcrossSongs) {
    const std::string song = ::testing::TempDir() + "vok_out_song.mid";
    const Bytes file = smf(96, {{0x00, 0x90, 60, 100, 0x83, 0xFF, 0x7F, 0x80, 60, 0, //
                                 0x00, 0xFF, 0x2F, 0x00}});
    std::ofstream(song, std::ios::binary).write((const char*)file.data(), long(file.size()));

    // Refused with nothing changed: the next play opens the mapper.
    const std::string noDevice = "vok_mout: no MIDI output device of that index (see vok_mdevs)";
    const std::string noKind =
        "vok_mout: the kind is neither 0 (a MIDI device) nor 1 (the synthesizer)";
    struct Refused {
        int32_t kind, arg;
        std::string why;
    };
    for (const Refused& r : {Refused{0, 2, noDevice}, Refused{0, -2, noDevice},
                             Refused{2, 0, noKind}, Refused{-1, 0, noKind},
                             Refused{1, 0, "vok_mout: no SoundFont for the synthesizer; load one "
                                           "with vok_msf"}}) {
        EXPECT_EQ(vok_mout(r.kind, r.arg, 0, 0), -1) << r.kind << " " << r.arg;
        EXPECT_EQ(lastSentence(), r.why);
    }
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    EXPECT_EQ(native::midiDeviceLog().front().deviceId, MIDI_MAPPER);
    vok_mstop(0, 0, 0, 0);

    // Chosen while stopped: nothing is sent until the next play opens it.
    native::midiDeviceClearLog();
    EXPECT_EQ(vok_mout(0, 1, 0, 0), 0);
    EXPECT_TRUE(native::midiDeviceLog().empty());
    for (auto play : {vok_mplay, vok_mchg}) {
        native::midiDeviceClearLog();
        ASSERT_EQ(play(0, song.c_str(), 0, 0), 0);
        int opens = 0;
        for (const auto& e : native::midiDeviceLog())
            if (e.kind == MidiEventKind::Open) {
                ++opens;
                EXPECT_EQ(e.deviceId, 1u);
            }
        EXPECT_EQ(opens, 1);
    }
    // The same choice again changes nothing, not even while playing.
    native::midiDeviceClearLog();
    EXPECT_EQ(vok_mout(0, 1, 0, 0), 0);
    std::this_thread::sleep_for(5ms);
    for (const auto& e : native::midiDeviceLog())
        EXPECT_EQ(e.kind, MidiEventKind::Short);
}

TEST_F(Devices, ChangeWhilePlayingResetsClosesOpensAndGoesOn) {
    const std::string song = ::testing::TempDir() + "vok_out_long.mid";
    // Program 5 and volume 90 on channel 1, then a note held for seconds.
    const Bytes file = smf(96, {{0x00, 0xC1, 5,    0x00, 0xB1, 7, 90,   0x00, 0x91, 60,  100, //
                                 0x83, 0xFF, 0x7F, 0x81, 60,   0, 0x00, 0xFF, 0x2F, 0x00}});
    std::ofstream(song, std::ios::binary).write((const char*)file.data(), long(file.size()));
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    std::this_thread::sleep_for(20ms);
    const int32_t before = vok_mstat(1, 0, 0, 0);
    native::midiDeviceClearLog();
    ASSERT_EQ(vok_mout(0, 1, 0, 0), 0);
    const Log log = native::midiDeviceLog();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0].kind, MidiEventKind::Reset);
    EXPECT_EQ(log[1].kind, MidiEventKind::Close);
    EXPECT_EQ(log[2].kind, MidiEventKind::Open);
    EXPECT_EQ(log[2].deviceId, 1u);
    EXPECT_NE(log[2].handle, log[0].handle);
    // The chase without a reset: program, then volume; the held note is not restarted.
    EXPECT_EQ(log[3].message, msg(0xC1, 5));
    EXPECT_EQ(log[4].message, msg(0xB1, 7, 90));
    EXPECT_EQ(vok_mstat(0, 0, 0, 0), kPlaying);
    EXPECT_GE(vok_mstat(1, 0, 0, 0), before) << "the position goes on";

    // Paused: the switch is made and the song stays paused.
    vok_mpause(0, 0, 0, 0);
    native::midiDeviceClearLog();
    ASSERT_EQ(vok_mout(0, -1, 0, 0), 0);
    const Log paused = native::midiDeviceLog();
    ASSERT_GE(paused.size(), 3u);
    EXPECT_EQ(paused[2].kind, MidiEventKind::Open);
    EXPECT_EQ(paused[2].deviceId, MIDI_MAPPER);
    EXPECT_EQ(vok_mstat(0, 0, 0, 0), kPaused);
}

// At any point of a song, a switch gives the new device exactly what a seek to that point
// sends after its reset, and the ticks after it are those of an uninterrupted play.
TEST_F(Devices, SwitchMidSongChasesExactlyAndLosesNoTick) {
    for (uint32_t seed : {5u, 6u, 7u}) {
        const Bytes song = randomSong(seed, 3, 150, seed % 2 ? 96 : 480);
        auto ref = handDriven(song);
        const int32_t length = ref->status(2);
        ASSERT_GT(length, 20);
        std::vector<Log> refTicks;
        for (int i = 0; i < length + 3; ++i) {
            ref->onTick();
            refTicks.push_back(takeLog());
        }
        for (int32_t at : {0, 1, length / 3, length - 1, length, length + 2}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " at " << at);
            auto p = handDriven(song);
            for (int i = 0; i < at; ++i)
                p->onTick();
            auto seeker = handDriven(song);
            seeker->playState = kPaused;
            seeker->seek(at);
            Log wantChase = takeLog();
            ASSERT_FALSE(wantChase.empty());
            wantChase.erase(wantChase.begin()); // the seek's reset

            takeLog();
            const int32_t position = p->status(1);
            p->playState = kPaused; // switched with the ticks in the test's hand
            p->changeOutput(Output::kDevice, 1);
            p->playState = kPlaying;
            Log sent = takeLog();
            ASSERT_GE(sent.size(), 3u);
            EXPECT_EQ(sent[0].kind, MidiEventKind::Reset);
            EXPECT_EQ(sent[1].kind, MidiEventKind::Close);
            EXPECT_EQ(sent[2].kind, MidiEventKind::Open);
            EXPECT_EQ(sent[2].deviceId, 1u);
            sent.erase(sent.begin(), sent.begin() + 3);
            EXPECT_EQ(heard(sent), heard(wantChase));
            EXPECT_EQ(p->status(1), position);
            for (int i = at; i < at + 2 && i < int(refTicks.size()); ++i) {
                p->onTick();
                EXPECT_EQ(heard(takeLog()), heard(refTicks[size_t(i)])) << "tick " << i + 1;
            }
            p->output.choose(Output::kDevice, MIDI_MAPPER);
        }
    }
}

// The chase to the new output passes through the channel volume, and the change's reset
// empties the record of sent notes: a later note off goes out on the key as shifted then.
TEST_F(Devices, SwitchChaseIsShapedAndEmptiesTheRecord) {
    const Bytes song = smf(1000, {{0x00, 0xB0, 7, 100, 0x01, 0x90, 60, 100, 0x31, 0x80, 60, 0,
                                   0x0A, 0xFF, 0x2F, 0x00}});
    auto p = handDriven(song);
    p->setChannelVolume(0, 50);
    p->setKey(2);
    for (int i = 0; i < 10; ++i)
        p->onTick();
    // The resend of the changed channel's volume comes first (at 50 % of the 100 that no
    // song set yet), before the song's own.
    const Heard first = {{MidiEventKind::Short, 0x3207B0},
                         {MidiEventKind::Short, 0x3207B0},
                         {MidiEventKind::Short, 0x643E90}};
    EXPECT_EQ(heard(takeLog()), first) << "controller 7 at 50 %, the note two keys up";
    p->playState = kPaused; // switched with the ticks in the test's hand
    p->changeOutput(Output::kDevice, 1);
    p->playState = kPlaying;
    const auto sent = heard(takeLog());
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].first, MidiEventKind::Reset);
    EXPECT_EQ(sent[1].first, MidiEventKind::Close);
    EXPECT_EQ(sent[2].first, MidiEventKind::Open);
    const std::pair<MidiEventKind, uint32_t> halfVolume{MidiEventKind::Short, 0x3207B0};
    EXPECT_EQ(std::count(sent.begin(), sent.end(), halfVolume), 1) << "controller 7 at 50 %";
    p->setKey(0);
    for (int i = 10; i < 51; ++i)
        p->onTick();
    const Heard off = {{MidiEventKind::Short, 0x3C80}};
    EXPECT_EQ(heard(takeLog()), off) << "no recorded note: the key as shifted now";
    p->output.choose(Output::kDevice, MIDI_MAPPER);
}

TEST_F(Devices, DeviceThatCannotOpenPlaysSilentlyOnTheTimer) {
    const std::string song = ::testing::TempDir() + "vok_out_silent.mid";
    const Bytes file = smf(1000, {{0x00, 0x90, 60, 100, 0x83, 0xFF, 0x7F, 0x80, 60, 0, //
                                   0x00, 0xFF, 0x2F, 0x00}});
    std::ofstream(song, std::ios::binary).write((const char*)file.data(), long(file.size()));
    EXPECT_EQ(vok_mout(0, 1, 0, 0), 0);
    native::midiDeviceRefuseOpen(true);
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    std::this_thread::sleep_for(30ms);
    EXPECT_GT(vok_mstat(1, 0, 0, 0), 0) << "the song's clock runs";
    EXPECT_TRUE(shorts().empty());
    native::midiDeviceRefuseOpen(false);
}

} // namespace
} // namespace vok::test
