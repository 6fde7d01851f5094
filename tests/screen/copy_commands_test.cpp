// The copy commands keep their set-up between calls and change nothing else.
#include <gtest/gtest.h>

#include "host/result.h"
#include "screen/screen_commands.h"
#include "screen_fixture.h"

namespace vok::test {
namespace {

TEST(CopyCommands, CopyBeforeAnySourceFailsAndTheSetUpPersists) {
    uint8_t srcBytes[4 * 4 * 3], dstBytes[4 * 4 * 3];
    std::mt19937 rng(3);
    fillPixels(srcBytes, sizeof srcBytes, rng, {25, 10});
    std::memset(dstBytes, 0x11, sizeof dstBytes);
    HostScreen src = makeScreen(4, 4, srcBytes), dst = makeScreen(4, 4, dstBytes);

    // Fresh library state: no source yet.
    EXPECT_EQ(vok_copy24b(&dst, 0, 0, 0), kFail);
    EXPECT_EQ(vok_set24bxy(1, 1, 2, 2), kOk);
    EXPECT_EQ(vok_copy24b(&dst, 0, 0, 0), kFail);
    EXPECT_EQ(vok_set24bbm(&src, 77, 88, 99), kOk);

    // One set-up, two stamps, each as the copy itself would draw it; the second call at
    // the same place changes nothing.
    uint8_t expected[sizeof dstBytes];
    std::memcpy(expected, dstBytes, sizeof expected);
    HostScreen ref = makeScreen(4, 4, expected);
    const CopySource cs{1, 1, 2, 2, &src};
    EXPECT_EQ(referenceCopy(cs, &ref, 0, 0), kOk);
    EXPECT_EQ(referenceCopy(cs, &ref, 2, 2), kOk);
    EXPECT_EQ(vok_copy24b(&dst, 0, 0, 12345), kOk);
    EXPECT_EQ(vok_copy24b(&dst, 2, 2, 0), kOk);
    EXPECT_EQ(vok_copy24b(&dst, 2, 2, 0), kOk);
    EXPECT_EQ(0, std::memcmp(dstBytes, expected, sizeof expected));

    // The ends come from the record as it is at each copy: a source the host narrows to
    // one column now ends the same copy at its second pixel.
    src.width = 1;
    EXPECT_EQ(vok_copy24b(&dst, 0, 0, 0), kCopySourceEnd);

    // The set-up commands store what they are given, untested.
    EXPECT_EQ(vok_set24bxy(-5, -6, -7, -8), kOk);
    EXPECT_EQ(vok_copy24b(&dst, 0, 0, 0), kOk);
    EXPECT_EQ(vok_set24bbm(nullptr, 0, 0, 0), kOk);
    EXPECT_EQ(vok_copy24b(&dst, 0, 0, 0), kFail);
}

} // namespace
} // namespace vok::test
