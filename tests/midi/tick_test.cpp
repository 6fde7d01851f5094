#include <gtest/gtest.h>

#include <climits>

#include "midi_test_util.h"

namespace vok::test {
namespace {

class Tick : public ::testing::Test {
  protected:
    void SetUp() override { native::midiDeviceRestart(); }
};

// division 1000 at the starting tempo: one MIDI tick per millisecond.
constexpr uint16_t kOnePerMs = 1000;

TEST_F(Tick, TracksPlayInTableOrder) {
    auto p = playerFor(smf(96, {{0x00, 0x90, 1, 1}, {0x00, 0x91, 2, 2}, {0x00, 0x92, 3, 3}}));
    p->onTick();
    EXPECT_EQ(shorts(), (std::vector<uint32_t>{msg(0x90, 1, 1), msg(0x91, 2, 2), msg(0x92, 3, 3)}));
}

TEST_F(Tick, EventPlaysOnTheTickItsPositionIsReached) {
    // division 96 at 500,000 us per quarter: tick 96 is reached at 500 ms.
    auto p = playerFor(smf(96, {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x60, 0x90, 60, 1}}));
    ticks(*p, 500);
    EXPECT_TRUE(shorts().empty());
    p->onTick();
    EXPECT_EQ(shorts(), std::vector<uint32_t>{msg(0x90, 60, 1)});
    EXPECT_EQ(p->elapsedUs, 501000u);
}

TEST_F(Tick, PositionIsComputedOnceAtTheStartOfTheTick) {
    // Track 0 speeds the tempo up a thousandfold at tick 5; track 1's event at tick 6 is
    // still compared with the position taken before the change, and waits a tick.
    auto p = playerFor(smf(kOnePerMs, {{0x05, 0xFF, 0x51, 0x02, 0x03, 0xE8}, {0x06, 0x91, 7, 7}}));
    ticks(*p, 6);
    EXPECT_EQ(p->tempo, 1000);
    EXPECT_EQ(p->tickBase, 5u);
    EXPECT_TRUE(shorts().empty());
    p->onTick();
    EXPECT_EQ(shorts(), std::vector<uint32_t>{msg(0x91, 7, 7)});
}

TEST_F(Tick, NoDriftOverLongPlay) {
    // 1000 events 7 ticks apart at division 3 and an odd tempo: each plays on the tick
    // that the exact formula gives, however long the song has run.
    Bytes track;
    for (int i = 0; i < 1000; ++i)
        track.insert(track.end(), {0x07, 0x90, 1, 1});
    auto p = playerFor(smf(3, {{0x00, 0xFF, 0x51, 0x03, 0x01, 0x23, 0x45}, track}));
    std::vector<int> playedAt;
    for (int tick = 1; tick <= 700000 && playedAt.size() < 1000; ++tick) {
        size_t before = shorts().size();
        p->onTick();
        if (shorts().size() > before) playedAt.push_back(tick);
        native::midiDeviceClearLog();
    }
    ASSERT_EQ(playedAt.size(), 1000u);
    for (int k = 1; k <= 1000; k += 111) {
        // First tick t with 3 * (t - 1) * 1000 / 0x012345 >= 7k.
        uint64_t t = 1;
        while (3 * (t - 1) * 1000 / 0x012345 < uint64_t(7 * k))
            ++t;
        EXPECT_EQ(uint64_t(playedAt[k - 1]), t) << k;
    }
}

TEST_F(Tick, SongThatEndsKeepsTheDeviceOpen) {
    auto p = playerFor(smf(kOnePerMs, {{0x00, 0x90, 1, 1, 0x02, 0xFF, 0x2F, 0x00}}));
    ticks(*p, 100);
    EXPECT_EQ(kinds(), "S");
    EXPECT_TRUE(p->output.isOpen());
    EXPECT_EQ(p->elapsedUs, 100000u);
}

TEST_F(Tick, LoopRewindsOnTheTickAfterTheLastEnd) {
    auto p = playerFor(smf(kOnePerMs, {{0x00, 0x90, 1, 1, 0x0A, 0xFF, 0x2F, 0x00},
                                       {0x00, 0x91, 2, 2, 0x04, 0xFF, 0x2F, 0x00}}));
    p->loopFlag = 1;
    std::vector<int> noteTicks;
    for (int tick = 1; tick <= 30; ++tick) {
        native::midiDeviceClearLog();
        p->onTick();
        if (!shorts().empty()) noteTicks.push_back(tick);
        if (tick == 11) {
            EXPECT_EQ(p->tracks[0].active, 0);
        } // the last end-of-track plays
    }
    // Ends in tick 11, rewinds in 12, plays its tick-0 events in 13, and so on.
    EXPECT_EQ(noteTicks, (std::vector<int>{1, 13, 25}));
}

TEST_F(Tick, LoopKeepsTheTempoInForceAtTheEnd) {
    auto p = playerFor(smf(kOnePerMs, {{0x00, 0x90, 1, 1, 0x02, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                                        0x00, 0xFF, 0x2F, 0x00}}));
    p->loopFlag = 1;
    ticks(*p, 4);
    EXPECT_EQ(p->tempo, 500000);
    EXPECT_EQ(p->elapsedUs, 0u); // rewound
}

TEST_F(Tick, LoopFlagOtherThanOneDoesNotLoop) {
    auto p = playerFor(smf(kOnePerMs, {{0x00, 0x90, 1, 1, 0x00, 0xFF, 0x2F, 0x00}}));
    p->loopFlag = 2; // the commands only ever store 0 or 1
    ticks(*p, 10);
    EXPECT_EQ(shorts().size(), 1u);
}

// A song with no tracks: everything the fade sends is its volume resend.
std::unique_ptr<SmfPlayer> silentPlayer() {
    return playerFor(smf(96, {}));
}

TEST_F(Tick, FadeOfAThousandTicks) {
    // Every channel at the General MIDI default of 100 that no song set; channel 2 at 60.
    auto p = silentPlayer();
    p->channels[2].volume = 60;
    p->beginFade(1000);
    std::vector<int> resendSteps;
    for (int step = 1; step <= 1000; ++step) {
        native::midiDeviceClearLog();
        p->onTick();
        auto s = shorts();
        if (step == 1) {
            EXPECT_NEAR(p->fadeOffset, -0.09f, 1e-6);
        }
        if (s.empty()) continue;
        resendSteps.push_back(step);
        ASSERT_EQ(s.size(), 16u);
        for (uint32_t ch = 0; ch < 16; ++ch) {
            int32_t v = (ch == 2 ? 60 : 100) + int32_t(p->fadeOffset);
            EXPECT_EQ(s[ch], msg(0xB0 + ch, 7, uint32_t(v < 0 ? 0 : v)));
        }
    }
    ASSERT_FALSE(resendSteps.empty());
    EXPECT_EQ(resendSteps.front(), 12); // offset about -1.08
    EXPECT_GE(resendSteps.size(), 89u);
    EXPECT_LE(resendSteps.size(), 90u);
    EXPECT_NEAR(p->fadeOffset, -90.0f, 0.05f);
    EXPECT_TRUE(p->output.isOpen());
    native::midiDeviceClearLog();
    p->onTick(); // tick 1001 stops playback, with no resend
    EXPECT_EQ(kinds(), "RC");
    EXPECT_EQ(p->fadeActive, 0);
    EXPECT_EQ(p->fadeOffset, 0.0f);
    EXPECT_EQ(p->elapsedUs, 1000000u) << "the stopping tick does not count";
}

TEST_F(Tick, ShortFadeResendsOnEveryStepAndTheNextOneAtOnce) {
    auto p = silentPlayer();
    p->channels[0].volume = 127;
    p->beginFade(9);
    ticks(*p, 9);
    EXPECT_EQ(shorts().size(), 9u * 16);
    EXPECT_EQ(shorts()[16 * 8], msg(0xB0, 7, 127 - 90)) << shorts()[16 * 8];
    p->onTick();
    EXPECT_FALSE(p->output.isOpen());
    // A later fade resends on its first step: the last whole part is kept.
    p->output.open(MIDI_MAPPER);
    native::midiDeviceClearLog();
    p->beginFade(1000);
    p->onTick();
    EXPECT_EQ(shorts().size(), 16u);
    EXPECT_EQ(shorts()[0], msg(0xB0, 7, 127));
}

TEST_F(Tick, FadeOfZeroOrLessStopsOnTheNextTick) {
    for (int32_t length : {0, -5, INT32_MIN}) {
        auto p = silentPlayer();
        p->beginFade(length);
        p->onTick();
        EXPECT_EQ(kinds(), "RC") << length;
        EXPECT_EQ(p->fadeActive, 0);
        native::midiDeviceClearLog();
    }
}

TEST_F(Tick, SongVolumesDuringAFadeAreLowered) {
    auto p = playerFor(smf(kOnePerMs, {{0x0A, 0xB4, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00}}));
    p->beginFade(90); // one unit a step
    ticks(*p, 10);
    native::midiDeviceClearLog();
    p->onTick(); // step 11: resend at -11, then the song's controller 7 goes out at -11
    auto s = shorts();
    ASSERT_EQ(s.size(), 17u);
    EXPECT_EQ(s[16], msg(0xB4, 7, 100 - 11));
    EXPECT_EQ(p->channels[4].volume, 100);
    EXPECT_EQ(p->channels[4].sentVolume, 89);
}

TEST_F(Tick, FadeArmedWhileStoppedWaitsForTheNextTick) {
    auto p = silentPlayer();
    p->beginFade(3);
    EXPECT_EQ(p->fadeActive, 0); // taken up by the tick, not by the host thread
    ticks(*p, 3);
    EXPECT_EQ(p->fadeCount, 3);
    p->beginFade(3); // restarts a running fade from its beginning
    p->onTick();
    EXPECT_EQ(p->fadeCount, 1);
    EXPECT_TRUE(p->output.isOpen());
}

TEST_F(Tick, UnsetTempoNeverDividesByZero) {
    SmfPlayer p; // no song: tempo 0
    p.onTick();
    EXPECT_EQ(p.elapsedUs, 1000u);
}

} // namespace
} // namespace vok::test
