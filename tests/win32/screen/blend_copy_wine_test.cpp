// The blending copy through the exports of vok_pix and vok_duo: random blocks, modes and
// keys against the plain reference, one screen overlapping itself, and each library's
// key its own.
#include <gtest/gtest.h>
#include <windows.h>

#include "screen_dll.h"
#include "tests/screen/screen_fixture.h"

namespace vok::test {
namespace {

constexpr int32_t kMagenta = 0xFF00FF;

void randomBlocksMatchTheReference(const char* dllName, uint32_t seed) {
    ScreenDll dll(dllName);
    ASSERT_TRUE(dll.loaded()) << dllName;
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 400; ++round) {
        const int sw = pick(1, 110), sh = pick(1, 9), dw = pick(1, 110), dh = pick(1, 9);
        const int32_t key = std::array<int32_t, 3>{0, kMagenta, -1}[size_t(pick(0, 2))];
        const Fill fill{pick(0, 4) * 25, pick(0, 2) * 20, key < 0 ? 0 : key};
        const bool sameScreen = pick(0, 3) == 0;
        GuardedBytes srcBytes(bufferBytes(sw, sh)), dstBytes(bufferBytes(dw, dh));
        fillPixels(srcBytes.data(), srcBytes.size(), rng, fill);
        fillPixels(dstBytes.data(), dstBytes.size(), rng, {});
        HostScreen src = makeScreen(sw, sh, srcBytes.data()),
                   dst = makeScreen(dw, dh, dstBytes.data());
        HostScreen* target = sameScreen ? &src : &dst;
        GuardedBytes& targetBytes = sameScreen ? srcBytes : dstBytes;
        std::vector<uint8_t> expectedBytes = targetBytes.contents(),
                             sourceCopy = srcBytes.contents();
        HostScreen ref = makeScreen(target->width, target->height, expectedBytes.data());
        HostScreen refSource =
            makeScreen(sw, sh, sameScreen ? expectedBytes.data() : sourceCopy.data());
        const CopySource cs{pick(-6, sw + 3), pick(-3, sh + 2), pick(-1, 120), pick(-1, 11),
                            &refSource};
        const int dx = pick(-6, target->width + 3), dy = pick(-3, target->height + 2);
        const int32_t mode = pick(0, 255) | (pick(0, 2) << 8) | (pick(0, 3) << 10);
        const int32_t expected = referenceBlend(cs, key, &ref, dx, dy, mode);

        ASSERT_EQ(dll.setkey(key), 0);
        ASSERT_EQ(dll.set24bbm(&src), 0);
        ASSERT_EQ(dll.set24bxy(cs.sourceX, cs.sourceY, cs.copyWidth, cs.copyHeight), 0);
        ASSERT_EQ(dll.copy24x(target, dx, dy, mode), expected) << "round " << round;
        ASSERT_EQ(targetBytes.contents(), expectedBytes) << dllName << " round " << round;
        ASSERT_TRUE(targetBytes.guardsIntact());
    }
}

TEST(BlendCopyThroughExport, PixRandomBlocksMatchTheReference) {
    randomBlocksMatchTheReference("vok_pix.dll", 14);
}

TEST(BlendCopyThroughExport, DuoRandomBlocksMatchTheReference) {
    randomBlocksMatchTheReference("vok_duo.dll", 41);
}

// A 48-pixel sprite sheet row with magenta around a walker, drawn mirrored at half alpha
// onto a screen: the pixels the reference gives, the key skipped, and each library's key
// kept apart from the other's.
TEST(BlendCopyThroughExport, KeysAreEachLibrarysOwnAndBadValuesChangeNothing) {
    ScreenDll pix("vok_pix.dll"), duo("vok_duo.dll");
    ASSERT_TRUE(pix.loaded());
    ASSERT_TRUE(duo.loaded());
    uint8_t sheet[4 * 3] = {255, 0, 255, 10, 20, 30,
                            255, 0, 255, 0,  0,  0}; // magenta, colour, magenta, black
    HostScreen src = makeScreen(4, 1, sheet);
    uint8_t out1[4 * 3], out2[4 * 3];
    HostScreen dest1 = makeScreen(4, 1, out1), dest2 = makeScreen(4, 1, out2);
    std::memset(out1, 100, sizeof out1);
    std::memset(out2, 100, sizeof out2);
    for (const ScreenDll* dll : {&pix, &duo}) {
        EXPECT_EQ(dll->set24bbm(&src), 0);
        EXPECT_EQ(dll->set24bxy(0, 0, 4, 1), 0);
        EXPECT_EQ(dll->copy24x(&dest1, 0, 0, 0x300), -1) << "operation 3";
        EXPECT_EQ(dll->copy24x(&dest1, 0, 0, 0x1000), -1) << "an unknown bit";
        EXPECT_EQ(dll->copy24x(nullptr, 0, 0, 255), -1);
    }
    EXPECT_EQ(pix.setkey(kMagenta), 0);
    EXPECT_EQ(pix.setkey(0x1000000), -1);
    EXPECT_EQ(duo.setkey(-2), -1);
    // vok_pix keys magenta; vok_duo still black. Mirrored: column c reads column 3 - c.
    EXPECT_EQ(pix.copy24x(&dest1, 0, 0, 0x400 | 255), 0);
    EXPECT_EQ(duo.copy24x(&dest2, 0, 0, 0x400 | 255), 0);
    const uint8_t expected1[12] = {0, 0, 0, 100, 100, 100, 10, 20, 30, 100, 100, 100};
    const uint8_t expected2[12] = {100, 100, 100, 255, 0, 255, 10, 20, 30, 255, 0, 255};
    EXPECT_EQ(0, std::memcmp(out1, expected1, 12));
    EXPECT_EQ(0, std::memcmp(out2, expected2, 12));
    // Half alpha over 100: (30 * 128 + 100 * 127 + 127) / 255 = 65.
    EXPECT_EQ(pix.copy24x(&dest1, 0, 0, 128), 0);
    EXPECT_EQ(out1[3 + 2], 65);
    // vok_copy24b keeps black as its key, whatever vok_setkey says.
    std::memset(out1, 100, sizeof out1);
    EXPECT_EQ(pix.copy24b(&dest1, 0, 0), 0);
    const uint8_t stamped[12] = {255, 0, 255, 10, 20, 30, 255, 0, 255, 100, 100, 100};
    EXPECT_EQ(0, std::memcmp(out1, stamped, 12));
}

} // namespace
} // namespace vok::test
