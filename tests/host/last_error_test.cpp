// vok_error: the sentence of the library's last failed command, the host's buffer rules,
// and commands entered inside other commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "host/error_command.h"
#include "host/last_error.h"
#include "screen/screen_commands.h"

namespace vok::test {
namespace {

constexpr const char* kKeySentence =
    "vok_setkey: the colour is neither 0xRRGGBB (0 to 0xFFFFFF) nor -1";

std::string lastSentence() {
    char buffer[600];
    const int32_t length = vok_error(buffer, sizeof buffer, 0, 0);
    EXPECT_EQ(length, int32_t(std::strlen(buffer)));
    return buffer;
}

TEST(LastError, FailureLeavesItsSentenceAndSuccessClearsIt) {
    EXPECT_EQ(vok_setkey(0x1000000, 0, 0, 0), kFail);
    EXPECT_EQ(lastSentence(), kKeySentence);
    EXPECT_EQ(lastSentence(), kKeySentence) << "asking twice changes nothing";

    EXPECT_EQ(vok_setkey(0, 0, 0, 0), kOk);
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(vok_error(buffer, sizeof buffer, 0, 0), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x') << "only the terminator is written";

    // A command that does not fail clears it too, whatever it returns.
    HostScreen src{}, dst{};
    uint8_t pixel[3] = {};
    src.width = src.height = dst.width = dst.height = 1;
    src.pixels = dst.pixels = pixel;
    EXPECT_EQ(vok_copy24b(&dst, 0, 0, 0), kFail);
    EXPECT_EQ(lastSentence(), "vok_copy24b: no source screen; choose one with vok_set24bbm");
    EXPECT_EQ(vok_set24bbm(&src, 0, 0, 0), kOk);
    EXPECT_EQ(lastSentence(), "");
    dst.pixels = nullptr;
    EXPECT_EQ(vok_copy24x(&dst, 0, 0, 255), kFail);
    EXPECT_EQ(lastSentence(), "vok_copy24x: the destination screen has no pixel buffer");
    dst.pixels = pixel;
    EXPECT_EQ(vok_copy24x(&dst, 0, 0, 0x300), kFail);
    EXPECT_EQ(lastSentence().rfind("vok_copy24x: the mode is not", 0), 0u);
    EXPECT_EQ(vok_set24bxy(0, 0, 1, 1), kOk);
    EXPECT_EQ(vok_copy24b(&dst, 0, 0, 0), kOk);
    EXPECT_EQ(lastSentence(), "");
    EXPECT_EQ(vok_set24bbm(nullptr, 0, 0, 0), kOk);
}

TEST(LastError, TheBufferIsCutToFitAndTheFullLengthReturned) {
    const int32_t full = int32_t(std::strlen(kKeySentence));
    ASSERT_EQ(vok_setkey(-2, 0, 0, 0), kFail);
    struct Case {
        int32_t size;
        int32_t kept; // characters before the terminator
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{11, 10}, Case{full, full - 1},
                         Case{full + 1, full}, Case{full + 40, full}}) {
        char buffer[128];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(vok_error(buffer, c.size, 0, 0), full) << "size " << c.size;
        EXPECT_EQ(std::string(buffer), std::string(kKeySentence, size_t(c.kept)))
            << "size " << c.size;
        EXPECT_EQ(buffer[c.kept + 1], 'x') << "nothing past the terminator, size " << c.size;
    }
    // No buffer or no room: -1, nothing written, and the sentence stays.
    char untouched[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(vok_error(nullptr, 100, 0, 0), kFail);
    EXPECT_EQ(vok_error(untouched, 0, 0, 0), kFail);
    EXPECT_EQ(vok_error(untouched, -5, 0, 0), kFail);
    EXPECT_EQ(vok_error(untouched, INT32_MIN, 0, 0), kFail);
    EXPECT_EQ(std::string(untouched, 4), "xxxx");
    EXPECT_EQ(lastSentence(), kKeySentence);
    EXPECT_EQ(vok_setkey(0, 0, 0, 0), kOk);
}

TEST(LastError, ALongSentenceIsKeptCut) {
    const std::string name(2000, 'n');
    {
        CommandLock lock;
        EXPECT_EQ(fail("vok_x: \"", name.c_str(), "\" is long"), kFail);
    }
    char buffer[2100];
    EXPECT_EQ(vok_error(buffer, sizeof buffer, 0, 0), kErrorCapacity - 1);
    EXPECT_EQ(std::strlen(buffer), size_t(kErrorCapacity - 1));
    EXPECT_EQ(std::string(buffer).rfind("vok_x: \"nnn", 0), 0u);
}

// A command entered inside another one on the same thread (a platform call that runs the
// host's code) ends first; the outer command's own outcome is the last.
TEST(LastError, TheOuterCommandOfANestedPairDecides) {
    {
        CommandLock outer;
        EXPECT_EQ(vok_setkey(-2, 0, 0, 0), kFail);
    }
    EXPECT_EQ(lastSentence(), "") << "the outer command succeeded";
    {
        CommandLock outer;
        EXPECT_EQ(vok_setkey(0, 0, 0, 0), kOk);
        fail("vok_outer: failed after the inner command");
    }
    EXPECT_EQ(lastSentence(), "vok_outer: failed after the inner command");
}

// Code run outside any command (the tests of the parts themselves) records nothing.
TEST(LastError, NothingIsRecordedOutsideACommand) {
    ASSERT_EQ(vok_setkey(-2, 0, 0, 0), kFail);
    EXPECT_EQ(fail("vok_stray: outside"), kFail);
    EXPECT_EQ(lastSentence(), kKeySentence);
    EXPECT_EQ(vok_setkey(0, 0, 0, 0), kOk);
}

// The library keeps one sentence, for the last command of any thread.
TEST(LastError, AnotherThreadsCommandIsTheLast) {
    ASSERT_EQ(vok_setkey(-2, 0, 0, 0), kFail);
    std::thread([] { EXPECT_EQ(vok_setkey(0, 0, 0, 0), kOk); }).join();
    EXPECT_EQ(lastSentence(), "");
    std::thread([] { EXPECT_EQ(vok_setkey(-3, 0, 0, 0), kFail); }).join();
    EXPECT_EQ(lastSentence(), kKeySentence);
    EXPECT_EQ(vok_setkey(0, 0, 0, 0), kOk);
}

} // namespace
} // namespace vok::test
