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

// The key is the library's own setting: it persists, refuses values outside 0..0xFFFFFF
// but -1 unchanged, and only the blending copy uses it.
TEST(CopyCommands, TheKeyPersistsAndOnlyTheBlendingCopyUsesIt) {
    // Source: black, magenta; destination grey.
    uint8_t srcBytes[2 * 3] = {0, 0, 0, 255, 0, 255}, dstBytes[2 * 3];
    HostScreen src = makeScreen(2, 1, srcBytes), dst = makeScreen(2, 1, dstBytes);
    EXPECT_EQ(vok_set24bbm(&src, 0, 0, 0), kOk);
    EXPECT_EQ(vok_set24bxy(0, 0, 2, 1), kOk);
    auto stampX = [&](int32_t mode) {
        std::memset(dstBytes, 0x80, sizeof dstBytes);
        EXPECT_EQ(vok_copy24x(&dst, 0, 0, mode), kOk);
        return std::vector<uint8_t>(dstBytes, dstBytes + sizeof dstBytes);
    };
    const std::vector<uint8_t> blackKept = {0x80, 0x80, 0x80, 255, 0, 255},
                               magentaKept = {0, 0, 0, 0x80, 0x80, 0x80},
                               noneKept = {0, 0, 0, 255, 0, 255};
    EXPECT_EQ(stampX(255), blackKept) << "black by default";
    EXPECT_EQ(vok_setkey(0xFF00FF, 1, 2, 3), kOk);
    EXPECT_EQ(stampX(255), magentaKept);
    for (int32_t bad : {0x1000000, -2, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(vok_setkey(bad, 0, 0, 0), kFail) << bad;
    }
    EXPECT_EQ(stampX(255), magentaKept) << "a refused key changes nothing";
    std::memset(dstBytes, 0x80, sizeof dstBytes);
    EXPECT_EQ(vok_copy24b(&dst, 0, 0, 0), kOk);
    EXPECT_EQ(std::vector<uint8_t>(dstBytes, dstBytes + 6), blackKept) << "vok_copy24b keys black";
    EXPECT_EQ(vok_setkey(-1, 0, 0, 0), kOk);
    EXPECT_EQ(stampX(255), noneKept);
    EXPECT_EQ(vok_copy24x(&dst, 0, 0, 0x300), kFail);
    EXPECT_EQ(vok_setkey(0, 0, 0, 0), kOk);
    EXPECT_EQ(stampX(255), blackKept);
}

} // namespace
} // namespace vok::test
