#include <gtest/gtest.h>

#include "midi_test_util.h"

namespace vok::test {
namespace {

class Events : public ::testing::Test {
  protected:
    void SetUp() override { native::midiDeviceRestart(); }
    // One track, all events at tick 0 unless the bytes say otherwise.
    std::unique_ptr<SmfPlayer> play(const Bytes& track, int n = 1) {
        auto p = playerFor(smf(96, {track}));
        ticks(*p, n);
        return p;
    }
};

struct ShortCase {
    const char* name;
    Bytes track;
    std::vector<uint32_t> sent;
};

class EventShorts : public Events, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(EventShorts, SendsWhatTheTrackSays) {
    const ShortCase& c = GetParam();
    auto p = play(cat({c.track, kEndOfTrack}));
    EXPECT_EQ(shorts(), c.sent);
    EXPECT_EQ(p->tracks[0].active, 0) << "the track should end at its end-of-track event";
    EXPECT_EQ(native::midiDeviceMisuse(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Interpreter, EventShorts,
    ::testing::Values(
        ShortCase{"running_status",
                  {0x00, 0x90, 0x3C, 0x64, 0x00, 0x40, 0x64},
                  {msg(0x90, 0x3C, 0x64), msg(0x90, 0x40, 0x64)}},
        ShortCase{"one_data_byte_messages",
                  {0x00, 0xC3, 0x05, 0x00, 0xD3, 0x40, 0x00, 0x06},
                  {msg(0xC3, 5), msg(0xD3, 0x40), msg(0xD3, 6)}},
        ShortCase{"every_channel_kind",
                  {0x00, 0x8F, 1, 2, 0x00, 0xA1, 3, 4, 0x00, 0xB2, 5, 6, 0x00, 0xE4, 0x00, 0x40},
                  {msg(0x8F, 1, 2), msg(0xA1, 3, 4), msg(0xB2, 5, 6), msg(0xE4, 0, 0x40)}},
        ShortCase{"data_bytes_pass_unchecked", {0x00, 0x90, 0xFF, 0x80}, {msg(0x90, 0xFF, 0x80)}},
        // Files in the wild resume running status after meta and system-exclusive events.
        ShortCase{"running_status_after_meta",
                  {0x00, 0x91, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x00, 0x3E, 0x50},
                  {msg(0x91, 0x3C, 0x64), msg(0x91, 0x3E, 0x50)}},
        ShortCase{"running_status_after_sysex",
                  {0x00, 0xB0, 0x0A, 0x20, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x5B, 0x10},
                  {msg(0xB0, 0x0A, 0x20), msg(0xB0, 0x5B, 0x10)}},
        // A standard file restates the status after a meta event: played as written.
        ShortCase{"status_restated_after_meta",
                  {0x00, 0x91, 0x3C, 0x64, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x82, 0x3C, 0x00},
                  {msg(0x91, 0x3C, 0x64), msg(0x82, 0x3C, 0)}},
        ShortCase{
            "data_byte_before_any_status", {0x00, 0x00, 0x90, 0x3C, 0x64}, {msg(0x90, 0x3C, 0x64)}},
        ShortCase{"other_system_statuses_carry_nothing",
                  {0x00, 0xF8, 0x00, 0xFA, 0x00, 0x90, 1, 2},
                  {msg(0x90, 1, 2)}},
        ShortCase{"meta_of_another_type_skipped", {0x00, 0xFF, 0x03, 0x04, 0x90, 1, 2, 3}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Events, NotesAndControllersRecordedInTheirChannel) {
    auto p =
        play({0x00, 0x95, 60,   100,  0x00, 0x95, 61,   100, 0x00, 0x95, 61,   0, // vel 0 = off
              0x00, 0x95, 62,   1,    0x00, 0x85, 62,   64,  0x00, 0x95, 200,  1, // no bit for 200
              0x00, 0xB5, 0,    3,    0x00, 0xB5, 10,   40,  0x00, 0xB5, 91,   50,   0x00, 0xB5,
              93,   60,   0x00, 0xC5, 17,   0x00, 0xB5, 1,   99,   0x00, 0xFF, 0x2F, 0x00});
    const ChannelState& c = p->channels[5];
    EXPECT_TRUE(noteOn(c, 60));
    EXPECT_FALSE(noteOn(c, 61));
    EXPECT_FALSE(noteOn(c, 62));
    int bits = 0;
    for (uint8_t b : c.notesOn)
        bits += __builtin_popcount(b);
    EXPECT_EQ(bits, 1);
    EXPECT_EQ(c.bank, 3);
    EXPECT_EQ(c.pan, 40);
    EXPECT_EQ(c.reverb, 50);
    EXPECT_EQ(c.chorus, 60);
    EXPECT_EQ(c.program, 17);
    EXPECT_EQ(shorts()[2], msg(0x95, 61, 0)); // sent unchanged, as a note on
    for (int ch = 0; ch < 16; ++ch)
        if (ch != 5) {
            EXPECT_EQ(p->channels[ch].program, 0);
        }
}

TEST_F(Events, VolumeCarriesTheFadeOffset) {
    struct Case {
        float offset;
        uint8_t value;
        uint8_t sent;
    };
    for (Case c : {Case{-30.5f, 100, 70}, Case{-45.0f, 20, 0}, Case{0.0f, 100, 100},
                   Case{-0.9f, 127, 127}}) {
        native::midiDeviceClearLog();
        auto p = playerFor(smf(96, {{0x00, 0xB3, 0x07, c.value}}));
        p->fadeOffset = c.offset;
        p->interpretEvent(p->tracks[0]);
        EXPECT_EQ(p->channels[3].volume, c.value);
        EXPECT_EQ(p->channels[3].sentVolume, c.sent);
        EXPECT_EQ(shorts(), std::vector<uint32_t>{msg(0xB3, 7, c.sent)});
    }
}

TEST_F(Events, SystemExclusiveGoesOutWholeAndIsFreedWhenDone) {
    auto p = play({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xF7,
                   0x02, 0xF8, 0xFA, 0x00, 0xF7, 0x00, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(longs(), (std::vector<Bytes>{{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0xF8, 0xFA}}));
    // The device still holds both buffers: the tick must neither wait nor free them.
    EXPECT_EQ(p->output.longInFlight(), 2);
    EXPECT_EQ(native::midiDeviceQueuedLong(), 2u);
    native::midiDeviceCompleteLong();
    p->onTick();
    EXPECT_EQ(p->output.longInFlight(), 0);
    EXPECT_EQ(native::midiDevicePreparedHeaders(), 0u);
    EXPECT_EQ(native::midiDeviceMisuse(), 0);
}

TEST_F(Events, BuffersStillQueuedAreReturnedByTheResetAtClose) {
    auto p = play({0x00, 0xF0, 0x02, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00});
    ASSERT_EQ(native::midiDeviceQueuedLong(), 1u);
    p->output.close();
    EXPECT_EQ(kinds(), "LRC");
    EXPECT_EQ(p->output.longInFlight(), 0);
    EXPECT_EQ(native::midiDevicePreparedHeaders(), 0u);
    EXPECT_EQ(native::midiDeviceMisuse(), 0);
}

TEST_F(Events, TempoFoldsTheClock) {
    auto p = playerFor(smf(480, {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, //
                                  0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, //
                                  0x00, 0xFF, 0x51, 0x00,                   // no bytes: 0
                                  0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, // zero bytes only
                                  0x00, 0xFF, 0x2F, 0x00}}));
    TrackCursor& t = p->tracks[0];
    p->elapsedUs = 1000000;
    p->interpretEvent(t);
    EXPECT_EQ(p->tempo, 500000);
    EXPECT_EQ(p->tickBase, 480u); // 1000 ms at the starting tempo
    EXPECT_EQ(p->elapsedUs, 0u);
    p->interpretEvent(t); // a second one in the same tick folds nothing more
    EXPECT_EQ(p->tickBase, 480u);
    EXPECT_EQ(p->tempo, 1000000);
    p->elapsedUs = 10000;
    p->interpretEvent(t);
    p->interpretEvent(t);
    EXPECT_EQ(p->tempo, 1000000) << "a tempo of 0 would stop the clock for good";
    EXPECT_EQ(p->elapsedUs, 10000u);
    EXPECT_EQ(t.active, 1);
}

TEST_F(Events, EndOfTrackLeavesTheCursorAsItWas) {
    auto p = playerFor(smf(96, {{0x00, 0x92, 1, 2, 0x07, 0xFF, 0x2F, 0x00, 0x55}}));
    TrackCursor& t = p->tracks[0];
    p->interpretEvent(t);
    ASSERT_EQ(t.nextTick, 7);
    p->interpretEvent(t);
    EXPECT_EQ(t.active, 0);
    EXPECT_EQ(t.nextTick, 7);
    EXPECT_EQ(t.runningStatus, 0x92);
    EXPECT_EQ(t.readPos, 8u); // nothing after its length is consumed
}

struct CutCase {
    const char* name;
    Bytes track;
    size_t shortsSent;
};

class CutShort : public Events, public ::testing::WithParamInterface<CutCase> {};

// A track that runs out ends as at its end-of-track event; the event cut short is not sent
// and nothing is read past the track.
TEST_P(CutShort, TrackEndsWithoutReadingPastItsLength) {
    const CutCase& c = GetParam();
    auto p = play(c.track, 3);
    EXPECT_EQ(p->tracks[0].active, 0);
    EXPECT_LE(p->tracks[0].readPos, p->tracks[0].length);
    EXPECT_EQ(shorts().size(), c.shortsSent);
    EXPECT_TRUE(longs().empty());
    EXPECT_EQ(native::midiDeviceMisuse(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Interpreter, CutShort,
    ::testing::Values(CutCase{"no_end_of_track", {0x00, 0x90, 1, 2}, 1},
                      CutCase{"note_cut_short", {0x00, 0x90, 1, 2, 0x00, 0x90, 1}, 1},
                      CutCase{"program_without_its_byte", {0x00, 0xC0}, 0},
                      CutCase{"delta_runs_off_the_end", {0x00, 0x90, 1, 2, 0x81, 0x80}, 1},
                      CutCase{"sysex_longer_than_the_track",
                              {0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 0xF7},
                              0},
                      CutCase{"sysex_length_cut", {0x00, 0xF0, 0x81}, 0},
                      CutCase{"meta_without_type", {0x00, 0xFF}, 0},
                      CutCase{"meta_longer_than_the_track", {0x00, 0xFF, 0x51, 0x05, 1, 2}, 0},
                      CutCase{"status_at_the_very_end", {0x00, 0x90}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vok::test
