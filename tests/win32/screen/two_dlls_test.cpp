// vok_pix and vok_duo loaded in one process: each keeps its own copy source and batch.
// Also the copy through the export on this target, against the plain reference.
#include <gtest/gtest.h>
#include <windows.h>

#include "screen_dll.h"
#include "tests/screen/screen_fixture.h"

namespace vok::test {
namespace {

TEST(TwoDlls, CopySourcesAreTheirOwn) {
    ScreenDll pix("vok_pix.dll"), duo("vok_duo.dll");
    ASSERT_TRUE(pix.loaded());
    ASSERT_TRUE(duo.loaded());
    uint8_t redBytes[2 * 2 * 3], blueBytes[2 * 2 * 3], out1[2 * 2 * 3] = {}, out2[2 * 2 * 3] = {};
    // A pixel is three bytes in blue, green, red order: 200 at offset 2 gives red, 150 at offset 0
    // gives blue.
    for (int i = 0; i < 12; i += 3) {
        redBytes[i] = 0, redBytes[i + 1] = 0, redBytes[i + 2] = 200;
        blueBytes[i] = 150, blueBytes[i + 1] = 0, blueBytes[i + 2] = 0;
    }
    HostScreen red = makeScreen(2, 2, redBytes), blue = makeScreen(2, 2, blueBytes);
    HostScreen dest1 = makeScreen(2, 2, out1), dest2 = makeScreen(2, 2, out2);

    EXPECT_EQ(pix.set24bbm(&red), 0);
    EXPECT_EQ(pix.set24bxy(0, 0, 2, 2), 0);
    // Asked before vok_duo gets a source: if it saw the one just given to vok_pix, this copy would
    // succeed.
    EXPECT_EQ(duo.copy24b(&dest2, 0, 0), -1) << "vok_duo has no source of its own yet";
    EXPECT_EQ(duo.set24bbm(&blue), 0);
    EXPECT_EQ(duo.set24bxy(1, 1, 1, 1), 0);

    // Both sources are set before either copy, so a shared one would make vok_pix draw blue here.
    EXPECT_EQ(pix.copy24b(&dest1, 0, 0), 0);
    EXPECT_EQ(duo.copy24b(&dest2, 0, 0), 0);
    EXPECT_EQ(0, std::memcmp(out1, redBytes, sizeof out1)) << "the whole red block";
    // One blue pixel, the source's bottom-left, at the destination's top-left.
    const uint8_t expected2[12] = {0, 0, 0, 0, 0, 0, 150, 0, 0, 0, 0, 0};
    // Rows lie bottom first, two pixels of three bytes each without padding, so the top row starts
    // at byte 6.
    EXPECT_EQ(0, std::memcmp(out2, expected2, sizeof out2));
}

TEST(TwoDlls, BatchesAreTheirOwn) {
    ScreenDll pix("vok_pix.dll"), duo("vok_duo.dll");
    ASSERT_TRUE(pix.loaded());
    ASSERT_TRUE(duo.loaded());
    HWND hwnd = CreateWindowExA(0, "STATIC", "vok", WS_POPUP | WS_VISIBLE, 10, 10, 50, 40, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr);
    HostScreen screen{};
    screen.window = hwnd;
    // Asks the system for the window's real left edge each time, so it shows whether a queued move
    // has been applied.
    auto left = [&] {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r.left;
    };

    EXPECT_EQ(pix.sdefer(), 0);
    EXPECT_EQ(pix.defer(&screen, 120, 10), 0);
    // Comes while the batch of vok_pix is open: if the two shared it, the window would already
    // jump to 120 here.
    EXPECT_EQ(duo.edefer(), 0) << "vok_duo has no batch open";
    EXPECT_EQ(left(), 10);
    // Returns 0 although the move is dropped. Had it joined the batch of vok_pix, the later 300
    // would replace 120 below.
    EXPECT_EQ(duo.defer(&screen, 300, 10), 0);
    EXPECT_EQ(pix.edefer(), 0);
    EXPECT_EQ(left(), 120);
    DestroyWindow(hwnd);
}

TEST(CopyThroughExport, RandomBlocksMatchTheReference) {
    ScreenDll pix("vok_pix.dll");
    ASSERT_TRUE(pix.loaded());
    // The fixed seed makes each run draw the same rounds, so a reported round number can be
    // reproduced. Adding or reordering draws changes the rounds that follow.
    std::mt19937 rng(77);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 500; ++round) {
        const int sw = pick(1, 130), sh = pick(1, 10), dw = pick(1, 130), dh = pick(1, 10);
        const Fill fill{pick(0, 4) * 25, pick(0, 2) * 20};
        GuardedBytes srcBytes(bufferBytes(sw, sh)), dstBytes(bufferBytes(dw, dh));
        std::vector<uint8_t> expectedBytes(dstBytes.size());
        fillPixels(srcBytes.data(), srcBytes.size(), rng, fill);
        fillPixels(dstBytes.data(), dstBytes.size(), rng, {});
        // The reference must start from the same destination bytes, because pixels the copy leaves
        // alone are compared too.
        std::memcpy(expectedBytes.data(), dstBytes.data(), dstBytes.size());
        HostScreen src = makeScreen(sw, sh, srcBytes.data()),
                   dst = makeScreen(dw, dh, dstBytes.data()),
                   ref = makeScreen(dw, dh, expectedBytes.data());
        // The ranges go past the screens on purpose: a source 130 wide can be asked for 140
        // columns from x = -4, and a width or height of 0 or -1 also turns up.
        const CopySource cs{pick(-4, sw + 4), pick(-3, sh + 3), pick(-1, 140), pick(-1, 12), &src};
        const int dx = pick(-4, dw + 4), dy = pick(-3, dh + 3);
        const int32_t expected = referenceCopy(cs, &ref, dx, dy);
        // The source screen and its bytes live for one round, so the library is given the new ones
        // before each copy.
        pix.set24bbm(&src);
        pix.set24bxy(cs.sourceX, cs.sourceY, cs.copyWidth, cs.copyHeight);
        ASSERT_EQ(pix.copy24b(&dst, dx, dy), expected) << "round " << round;
        ASSERT_EQ(dstBytes.contents(), expectedBytes) << "round " << round;
        // The comparison above covers just the buffer's own bytes; a write outside them has to be
        // looked for separately.
        ASSERT_TRUE(dstBytes.guardsIntact());
    }
}

} // namespace
} // namespace vok::test
