// The first play asks the system, once, to keep the timer resolution while the host's
// window is minimized or hidden. Its own program: the request is once per library.
#include <gtest/gtest.h>

#include "midi/timer_resolution.h"
#include "midi_test_util.h"
#include "platform/native_process.h"

namespace vok::test {
namespace {

const std::vector<uint8_t> kKeepResolution = {1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};

TEST(TimerResolution, FirstPlayAsksOnce) {
    native::midiDeviceRestart();
    EXPECT_TRUE(native::processInformationCalls().empty()) << "nothing is asked at load";
    const Bytes song = smf(96, {kEndOfTrack});
    SmfPlayer p;
    p.loadMemory(song.data(), song.size());
    p.start();
    p.stop();
    p.start();
    p.stop();
    const auto calls = native::processInformationCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].informationClass, kProcessPowerThrottling);
    EXPECT_EQ(calls[0].information, kKeepResolution)
        << "version 1, control the timer resolution, state 0: the resolution is kept";
}

TEST(TimerResolution, SystemWithoutTheFunctionIsNotAsked) {
    askToKeepTimerResolution(nullptr);
    const size_t before = native::processInformationCalls().size();
    askToKeepTimerResolution(findSetProcessInformation());
    EXPECT_EQ(native::processInformationCalls().size(), before + 1);
}

} // namespace
} // namespace vok::test
