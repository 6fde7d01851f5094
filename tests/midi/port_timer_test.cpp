/*
 * Exercises the output port and the periodic timer by themselves, with no song loaded. The port
 * tests send through a local port and read back what the native device logged, so each needs an
 * empty log at its start. The timer tests run real ticks on another thread and check that every
 * period and event is given back. Period depth is compared with its value on entry, but event
 * counts are absolute, so no other timer may be running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "midi_test_util.h"

namespace vok::test {
namespace {

using namespace std::chrono_literals;

class Port : public ::testing::Test {
  protected:
    // ClosedPortSendsNothing leaves the device refusing to open, so the port tests after it depend
    // on this restart too.
    void SetUp() override { native::midiDeviceRestart(); }
};

TEST_F(Port, OpenTheSameDeviceAgainKeepsItSounding) {
    MidiOutPort port;
    ASSERT_EQ(port.open(MIDI_MAPPER), 1);
    ASSERT_EQ(port.sendShort(0x93, 60, 100), 1);
    EXPECT_EQ(port.open(MIDI_MAPPER), 1);
    EXPECT_EQ(kinds(), "OS");
    // 0x93 | 60 << 8 | 100 << 16 gives 0x00643C93.
    EXPECT_EQ(shorts(), std::vector<uint32_t>{0x00643C93});
    // Another device: the first is reset and closed before the second opens.
    EXPECT_EQ(port.open(0), 1);
    EXPECT_EQ(kinds(), "OSRCO");
    EXPECT_EQ(port.deviceId, 0u);
    EXPECT_EQ(port.close(), 1);
    // A second close returns 0 and logs nothing, so the log gains a single reset and close.
    EXPECT_EQ(port.close(), 0);
    EXPECT_EQ(kinds(), "OSRCORC");
}

TEST_F(Port, ClosedPortSendsNothing) {
    MidiOutPort port;
    MIDIHDR h{};
    uint8_t b[] = {0xF0, 0xF7};
    h.lpData = reinterpret_cast<LPSTR>(b);
    h.dwBufferLength = 2;
    EXPECT_EQ(port.sendShort(0x90, 1, 1), 0);
    EXPECT_EQ(port.sendLong(&h), 0);
    EXPECT_EQ(port.allocLong(4), nullptr);
    EXPECT_EQ(port.close(), 0);
    native::midiDeviceRefuseOpen(true);
    EXPECT_EQ(port.open(MIDI_MAPPER), 0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.sendShort(0x90, 1, 1), 0);
    EXPECT_EQ(kinds(), "");
}

TEST_F(Port, SendPacksOnlyTheLowBytes) {
    MidiOutPort port;
    port.open(MIDI_MAPPER);
    // Each argument is cut to 8 bits, not 7: 0x1C0 becomes C0, 0x105 becomes 05 and 0x2FF becomes
    // FF.
    port.sendShort(0x1C0, 0x105, 0x2FF);
    EXPECT_EQ(shorts(), std::vector<uint32_t>{0x00FF05C0});
}

TEST_F(Port, LongMessagesLiveUntilTheDeviceIsDone) {
    native::midiDeviceSetCompletion(native::LongCompletion::Async);
    MidiOutPort port;
    port.open(MIDI_MAPPER);
    for (int i = 0; i < 5; ++i) {
        LongMessage* m = port.allocLong(3);
        ASSERT_NE(m, nullptr);
        m->bytes()[0] = 0xF0;
        // The index in the middle byte lets the check of longs()[3] prove order as well as count.
        m->bytes()[1] = uint8_t(i);
        m->bytes()[2] = 0xF7;
        EXPECT_EQ(port.sendQueued(m), 1);
    }
    // The device finishes on its own thread; reaping never waits, so poll.
    for (int i = 0; i < 10000 && port.longInFlight() > 0; ++i) {
        port.reapLong();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(port.longInFlight(), 0);
    EXPECT_EQ(native::midiDevicePreparedHeaders(), 0u);
    EXPECT_EQ(longs().size(), 5u);
    EXPECT_EQ(longs()[3], (Bytes{0xF0, 3, 0xF7}));
    EXPECT_EQ(native::midiDeviceMisuse(), 0);
}

struct Counter : PeriodicTimer {
    std::atomic<int> ticks{0};
    std::atomic<int> stopAt{-1};
    std::atomic<std::thread::id> thread;
    ~Counter() { stopTimer(); } // before the object it calls is gone
    void onTick() override {
        thread = std::this_thread::get_id();
        // The count only rises from 0, so the default stopAt of -1 never matches and the timer
        // runs until stopped from outside.
        if (++ticks == stopAt) endFromTick();
    }
};

// Polls for at least ten seconds before giving up, so a slow machine delays a test instead of
// failing it.
template <class F> bool waitFor(F done) {
    for (int i = 0; i < 10000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

TEST(Timer, TicksOnItsOwnThreadUntilStopped) {
    const int depth = native::nativeTimerPeriodDepth();
    {
        Counter c;
        EXPECT_EQ(c.stopTimer(), 1); // idle: nothing to kill or release
        EXPECT_EQ(native::nativeTimerPeriodDepth(), depth);
        c.startTimer(1);
        // The period depth checked below is depth + 1, not + 2: the second start must not keep a
        // second period request.
        c.startTimer(1); // replaces the event: never two at once
        EXPECT_EQ(native::nativeTimerEvents(), 1);
        EXPECT_EQ(native::nativeTimerPeriodDepth(), depth + 1);
        ASSERT_TRUE(waitFor([&] { return c.ticks >= 5; }));
        EXPECT_NE(c.thread.load(), std::this_thread::get_id());
        c.stopTimer();
        int after = c.ticks;
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(c.ticks, after) << "a tick ran after stopTimer returned";
        EXPECT_EQ(native::nativeTimerEvents(), 0);
        EXPECT_EQ(native::nativeTimerPeriodDepth(), depth);
        c.startTimer(1); // destruction stops it
    }
    EXPECT_EQ(native::nativeTimerEvents(), 0);
    EXPECT_EQ(native::nativeTimerPeriodDepth(), depth);
}

TEST(Timer, EndFromInsideTheTickStopsTicksWithoutWaiting) {
    const int depth = native::nativeTimerPeriodDepth();
    Counter c;
    c.stopAt = 3;
    c.startTimer(1);
    // A timerId of 0 shows that endFromTick has run; the sleep after it leaves time for a stray
    // fourth tick to show up.
    ASSERT_TRUE(waitFor([&] { return c.timerId == 0; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(c.ticks, 3);
    EXPECT_EQ(native::nativeTimerPeriodDepth(), depth) << "the tick releases the period";
    EXPECT_EQ(native::nativeTimerEvents(), 0) << "the tick kills its own event";
    c.stopTimer(); // nothing left to kill
    EXPECT_EQ(native::nativeTimerEvents(), 0);
    EXPECT_EQ(native::nativeTimerPeriodDepth(), depth);
}

TEST(Timer, CustomCallbackGetsItsUserValue) {
    // Static, because a lambda passed as a plain function pointer cannot capture a local.
    static std::atomic<DWORD_PTR> seen{0};
    Counter c;
    c.startTimer(
        1, [](UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) { seen = user; }, 1234);
    ASSERT_TRUE(waitFor([&] { return seen == 1234; }));
    c.stopTimer();
    EXPECT_EQ(c.ticks, 0);
}

} // namespace
} // namespace vok::test
