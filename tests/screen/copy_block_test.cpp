// The transparent copy against its plain reference, for every row kernel: a table of edge
// cases, then many seeded random blocks, positions and screen arrangements.
#include <gtest/gtest.h>

#include "host/result.h"
#include "screen_fixture.h"

namespace vok::test {
namespace {

// Copies blocks whose black pixels leave the destination as it is, once with a plain reference and
// once per kernel on equally seeded scenes, and compares result codes, bytes and guards. Rows are
// not cut at a screen's sides: screens are stored bottom row first, so a row that passes the right
// edge goes on at the left end of the row above, and the copy stops with a code of its own at the
// end of either buffer. The table and the random rounds share checkAgainstReference; the remaining
// tests use bytes written out by hand, a block of extreme height and missing screens.
constexpr int32_t kAnyResult = -99;

// One row of the table. Expected results are 0 for a copy that ran to its end, 1 for one stopped
// at the destination buffer's end and 2 for one stopped at the source's.
struct CopyCase {
    const char* name;
    Layout layout;
    int32_t sourceX, sourceY, copyWidth, copyHeight;
    int32_t dx, dy;
    // Left at kAnyResult, the reference's result is not checked against the table, but the kernels
    // must still return the same one.
    int32_t expected = kAnyResult;
    // False means that nothing is claimed, not that the destination must change.
    bool destUnchanged = false;
    Fill sourceFill = {};
};

// Runs one case through the reference and through each kernel and compares every byte.
void checkAgainstReference(const CopyCase& c, uint32_t seed) {
    Scene expectedScene(c.layout, seed, c.sourceFill);
    // Taken before the reference draws, because destUnchanged is judged by comparing the scene
    // with itself before and after.
    const std::vector<uint8_t> before = expectedScene.contents();
    CopySource cs{c.sourceX, c.sourceY, c.copyWidth, c.copyHeight, expectedScene.source};
    const int32_t expected = referenceCopy(cs, expectedScene.dest, c.dx, c.dy);
    const std::vector<uint8_t> after = expectedScene.contents();
    if (c.expected != kAnyResult) {
        // A mismatch here means that the table and the reference disagree, hence the label. The
        // check does not return, so the kernels are still compared with the reference afterwards.
        EXPECT_EQ(expected, c.expected) << "reference";
    }
    if (c.destUnchanged) {
        EXPECT_EQ(after, before) << "reference";
    }

    for (CopyKernel kernel : availableKernels()) {
        SCOPED_TRACE(kernelName(kernel));
        Scene scene(c.layout, seed, c.sourceFill);
        // Only the screen pointer changes between kernels; the block stays the same. Each kernel
        // has to read the scene it draws on, or the cases with shared buffers would lose their
        // overlap.
        cs.sourceScreen = scene.source;
        EXPECT_EQ(copyBlock(cs, scene.dest, c.dx, c.dy, kernel), expected);
        EXPECT_EQ(scene.contents(), after);
        EXPECT_TRUE(scene.guardsIntact());
    }
}

// Wide enough for blocks of 100, 150 and 190 pixels to stay within a row, so those cases exercise
// long runs without wrapping.
Layout wide() {
    return {200, 5, 210, 6, Arrangement::Separate, 0};
}

// Source 8x6 and destination 10x7 unless the layout says otherwise.
const CopyCase kCases[] = {
    {"height zero", {}, 0, 0, 5, 0, 1, 1, 0, true},
    {"height negative", {}, 0, 0, 4, -3, 1, 1, 0, true},
    {"width zero", {}, 0, 0, 0, 3, 1, 1, 0, true},
    {"width negative", {}, 0, 0, -2, 3, 1, 1, 0, true},
    {"all-black block", {}, 1, 1, 5, 4, 2, 2, 0, true, {100, 0}},
    {"inside both", {}, 1, 1, 5, 4, 2, 2, 0},
    {"opaque block", {}, 0, 0, 8, 6, 1, 1, 0, false, {0, 0}},
    {"first pixel beyond the destination end (dy -1)", {}, 0, 0, 4, 2, 0, -1, 1, true},
    {"overflow drawn in the row above", {}, 0, 0, 6, 2, 7, 3, 0},
    {"first row on the top row: overflow reaches the end", {}, 0, 0, 6, 2, 7, 0, 1},
    {"first pixel beyond the source end (sourceY -1)", {}, 0, -1, 4, 2, 2, 2, 2, true},
    {"beyond both ends: destination first", {}, 0, -1, 4, 2, 0, -1, 1, true},
    {"source end reached mid-row", {}, 5, 0, 6, 2, 0, 3, 2},
    {"row wider than the destination buffer", {}, 0, 5, 100, 1, 0, 3, 1},
    {"row wider than the source buffer", {20, 2, 10, 7}, 0, 1, 100, 1, 0, 6, 2},
    {"destination rows below the bottom are skipped", {}, 0, 0, 4, 5, 3, 4, 0},
    {"left of column 0 on the destination's bottom row", {}, 0, 0, 4, 2, -2, 6, 0},
    {"negative x reaches the row below", {}, 0, 0, 4, 3, -2, 2, 0},
    {"source rows below the bottom are skipped", {}, 0, 3, 4, 5, 2, 1, 0},
    {"left of column 0 on the source's bottom row", {}, -2, 5, 5, 1, 2, 2, 0},
    {"block far below both screens", {}, 0, 1000, 5, 1000000, 0, 1000, 0, true},
    {"tall block runs off the bottom", {}, 0, 0, 3, 1000000, 0, 0, 0},
    {"huge row stops at the destination end", {}, 0, 5, 2000000000, 3, 0, 2, 1},
    // Row positions on both sides of where the plain arithmetic gives way to the clamped.
    {"destination rows 2^26 above", {}, 0, 0, 3, 2, 0, -(1 << 26), 1, true},
    {"destination rows just inside 2^26 above", {}, 0, 0, 3, 2, 0, 7 - (1 << 26), 1, true},
    {"destination rows 2^26 below", {}, 0, 0, 3, 2, 0, 1 << 26, 0, true},
    {"source rows 2^26 above", {}, 0, -(1 << 26), 3, 2, 1, 1, 2, true},
    {"source rows 2^26 below", {}, 0, 1 << 26, 3, 2, 1, 1, 0, true},
    {"positions at the 32-bit limits",
     {},
     INT32_MIN,
     INT32_MAX,
     3,
     2,
     INT32_MAX,
     INT32_MIN,
     1,
     true},
    {"empty destination screen", {8, 6, 0, 0}, 0, 0, 3, 3, 0, 0, 1},
    {"empty source screen", {0, 0, 10, 7}, 0, 0, 3, 3, 0, 0, 2},
    {"same screen, block onto itself", sameScreen(9, 7), 1, 1, 5, 3, 1, 1, 0},
    {"same screen, one pixel right (overlap, reads back what it wrote)", sameScreen(9, 7), 1, 1, 6,
     3, 2, 1, 0},
    {"same screen, one pixel left", sameScreen(9, 7), 2, 1, 6, 3, 1, 1, 0},
    {"same screen, one row down", sameScreen(9, 7), 1, 1, 6, 4, 1, 2, 0},
    {"same screen, one row up", sameScreen(9, 7), 1, 2, 6, 4, 1, 1, 0},
    {"same screen, diagonal", sameScreen(9, 7), 1, 1, 6, 4, 3, 2, 0},
    {"same screen, row wraps over the source", sameScreen(9, 7), 0, 3, 20, 2, 4, 3, kAnyResult},
    {"aliased buffers, destination 1 byte on", aliased(9, 7, 1), 1, 1, 6, 4, 1, 1, kAnyResult},
    {"aliased buffers, destination 2 bytes on", aliased(9, 7, 2), 1, 1, 6, 4, 1, 1, kAnyResult},
    {"aliased buffers, destination 1 byte back", aliased(9, 7, -1), 1, 1, 6, 4, 1, 1, kAnyResult},
    {"aliased buffers, destination 4 bytes back", aliased(9, 7, -4), 1, 1, 6, 4, 2, 1, kAnyResult},
    {"wide rows, every kernel width", wide(), 3, 1, 150, 4, 20, 1, 0},
    {"wide rows, 100 pixels", wide(), 0, 0, 100, 5, 5, 0, 0},
    {"wide rows, partly black bytes", wide(), 1, 0, 190, 5, 0, 0, 0, false, {30, 60}},
    // Whole screens: the top row ends at both buffers' ends and the bottom row starts at
    // their starts, so a wide loop that reads or writes past a block shows at the guards.
    {"whole 64x3 screens", {64, 3, 64, 3}, 0, 0, 64, 3, 0, 0, 0},
    {"whole 48x2 screens", {48, 2, 48, 2}, 0, 0, 48, 2, 0, 0, 0},
    {"whole 16x1 screens", {16, 1, 16, 1}, 0, 0, 16, 1, 0, 0, 0},
    {"whole 50x2 screens", {50, 2, 50, 2}, 0, 0, 50, 2, 0, 0, 0},
    {"whole 96x2 screens, opaque", {96, 2, 96, 2}, 0, 0, 96, 2, 0, 0, 0, false, {0, 0}},
    {"whole 96x2 screens, transparent", {96, 2, 96, 2}, 0, 0, 96, 2, 0, 0, 0, true, {100, 0}},
    {"wide same screen, 1 pixel right", sameScreen(120, 4), 0, 0, 110, 3, 1, 0, 0},
    {"wide same screen, 1 pixel left", sameScreen(120, 4), 1, 0, 110, 3, 0, 0, 0},
    {"wide same screen, 40 pixels right", sameScreen(120, 4), 0, 1, 79, 3, 40, 1, 0},
    {"wide same screen, 40 pixels left", sameScreen(120, 4), 40, 1, 79, 3, 0, 1, 0},
    {"wide same screen, one row up", sameScreen(120, 4), 2, 2, 110, 2, 5, 1, 0},
    {"wide aliased, 1 byte on", aliased(120, 4, 1), 0, 0, 110, 3, 0, 0, kAnyResult},
    {"wide aliased, 2 bytes back", aliased(120, 4, -2), 0, 0, 110, 3, 0, 0, kAnyResult},
    {"wide aliased, 50 bytes back", aliased(120, 4, -50), 0, 0, 110, 3, 0, 0, kAnyResult},
};

// Two rows of the table traced: a 6 pixel row at column 7 of the 10 wide destination draws three
// pixels in its own row. On row 3 the other three go to the row above; on row 0 there is none, the
// buffer ends there, and the result is 1. Likewise a row read from column 5 of the source's top
// row finds three pixels before the source ends with 2.
TEST(CopyBlock, EdgeCasesMatchTheReference) {
    uint32_t seed = 1;
    // Unlike the random rounds, the table runs on after a failure, so one run lists each case that
    // differs. Seeds follow the table's order.
    for (const CopyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        checkAgainstReference(c, seed++);
    }
}

// Sizes are drawn first, then positions relative to them, then the block, so that most rounds
// touch a screen edge or come near it. The order of the draws matters: one more or one fewer
// changes all the rounds after it.
TEST(CopyBlock, RandomBlocksMatchTheReference) {
    std::mt19937 rng(20261222);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 4000; ++round) {
        CopyCase c{"random", {}, 0, 0, 0, 0, 0, 0};
        Layout& l = c.layout;
        l.arrangement = Arrangement(pick(0, 2));
        // About one round in four uses sides of up to 140 pixels, long enough for wide loops, with
        // the height held to 12. The others stay within 24, where wraps and buffer ends are met
        // more often.
        const bool large = pick(0, 3) == 0;
        const int maxSide = large ? 140 : 24;
        // One time in twenty a side is 0 or negative, which gives a source without pixels. The
        // destination always has at least one here; its empty case is in the table.
        l.sourceWidth = pick(0, 19) == 0 ? pick(-2, 0) : pick(1, maxSide);
        l.sourceHeight = pick(0, 19) == 0 ? pick(-2, 0) : pick(1, large ? 12 : maxSide);
        l.destWidth = pick(1, maxSide);
        l.destHeight = pick(1, large ? 12 : maxSide);
        if (l.arrangement != Arrangement::Separate) {
            // Shared buffers need one common size of at least 1x1, so an empty side drawn above is
            // raised to 1 before the destination takes it over.
            l.destWidth = l.sourceWidth = std::max(l.sourceWidth, 1);
            l.destHeight = l.sourceHeight = std::max(l.sourceHeight, 1);
        }
        if (l.arrangement == Arrangement::Aliased) {
            // Half the shifts are within 8 bytes, where source and destination pixels overlap
            // closely; the others reach up to one row either way. A shift of 0 would leave the two
            // buffers on the same bytes, so it becomes 1.
            l.destShift = pick(0, 1) ? pick(-8, 8) : pick(-3 * l.sourceWidth, 3 * l.sourceWidth);
            if (l.destShift == 0) l.destShift = 1;
        }
        c.sourceX = pick(-6, l.sourceWidth + 6);
        c.sourceY = pick(-4, l.sourceHeight + 4);
        c.dx = pick(-6, l.destWidth + 6);
        c.dy = pick(-4, l.destHeight + 4);
        // One width in 31 is 0 or negative and copies nothing. The others may exceed the longest
        // side by 10, so a row can wrap even from column 0.
        c.copyWidth = pick(0, 30) == 0 ? pick(-3, 0) : pick(1, maxSide + 10);
        if (pick(0, 3) == 0) { // a row that ends where the source's row ends
            // This needs the width chosen just above: with a 20 pixel source and a 6 pixel block
            // the column becomes 14, and the row ends at 20. On row 0, picked half the time, that
            // is also the end of the buffer, so reading one byte too many leaves it.
            c.sourceX = std::max(0, l.sourceWidth - c.copyWidth);
            c.sourceY = pick(0, 1) ? 0 : c.sourceY;
        }
        c.copyHeight = pick(0, 30) == 0 ? pick(-3, 0) : pick(1, std::max(l.destHeight, 1) + 6);
        // With a second value of 0, a first value of 0 is the table's opaque fill and 100 its
        // all-black one, so rounds range between these extremes.
        c.sourceFill = {pick(0, 4) * 25, pick(0, 3) * 20};
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " source " << l.sourceWidth << "x" << l.sourceHeight
                     << " dest " << l.destWidth << "x" << l.destHeight << " arrangement "
                     << int(l.arrangement) << " shift " << l.destShift << " block " << c.sourceX
                     << "," << c.sourceY << " " << c.copyWidth << "x" << c.copyHeight << " at "
                     << c.dx << "," << c.dy);
        // Starting at 1000 keeps these seeds apart from the table's, which count up from 1.
        checkAgainstReference(c, uint32_t(round) + 1000);
        if (::testing::Test::HasFailure()) break;
    }
}

// The reference itself, and so every kernel, puts pixels where the screen's rows say.
TEST(CopyBlock, PixelsLandAtTheirScreenPositions) {
    uint8_t source[4 * 3 * 3] = {};
    uint8_t dest[6 * 5 * 3] = {};
    HostScreen src = makeScreen(4, 3, source), dst = makeScreen(6, 5, dest);
    // Positions go through pixelOffset, so the test speaks of rows from the top although the top
    // row is the last in memory.
    auto at = [](HostScreen& s, int x, int y) {
        return s.pixels + pixelOffset(s.width, s.height, x, y);
    };
    // Source row 1: 10,20,30 | black | 0,0,1 | 7,8,9
    const uint8_t row[4][3] = {{10, 20, 30}, {0, 0, 0}, {0, 0, 1}, {7, 8, 9}};
    for (int x = 0; x < 4; ++x)
        std::memcpy(at(src, x, 1), row[x], 3);
    std::memset(dest, 0x55, sizeof dest);

    for (CopyKernel kernel : availableKernels()) {
        SCOPED_TRACE(kernelName(kernel));
        std::memset(dest, 0x55, sizeof dest);
        CopySource cs{0, 1, 4, 1, &src};
        // Row 3 of the destination from column 4: two pixels there, two wrapped to the
        // left end of the row above.
        EXPECT_EQ(copyBlock(cs, &dst, 4, 3, kernel), kOk);
        EXPECT_EQ(0, std::memcmp(at(dst, 4, 3), row[0], 3));
        EXPECT_EQ(at(dst, 5, 3)[0], 0x55) << "black is transparent";
        // A pixel is skipped only when all three of its bytes are 0; one nonzero byte makes the
        // whole pixel drawn, its zero bytes included.
        EXPECT_EQ(0, std::memcmp(at(dst, 0, 2), row[2], 3)) << "0,0,1 is not black";
        EXPECT_EQ(0, std::memcmp(at(dst, 1, 2), row[3], 3));

        // The same on the top row: the wrap meets the end of the buffer, the pixels
        // before it stay written.
        std::memset(dest, 0x55, sizeof dest);
        EXPECT_EQ(copyBlock(cs, &dst, 4, 0, kernel), kCopyDestEnd);
        EXPECT_EQ(0, std::memcmp(at(dst, 4, 0), row[0], 3));
        uint8_t untouched[sizeof dest];
        std::memset(untouched, 0x55, sizeof untouched);
        // The buffer's last 6 bytes are the top row's columns 4 and 5. The other 84 must keep
        // 0x55, which shows that the two pixels past the end were dropped and not drawn elsewhere.
        EXPECT_EQ(0, std::memcmp(dest, untouched, sizeof dest - 6));
    }
}

// Once every row lies below both screens the copy is over, however many rows remain.
TEST(CopyBlock, BlockTallerThanAnyScreenEndsWhenItsRowsLeaveThem) {
    // Forty rows already pass the bottom of both screens, which are 6 and 7 rows high, so the
    // reference's picture for 40 is also the right one for 2147483647. The block's columns stay
    // inside both screens; a wrap on the top row would end the copy at once with an end code.
    const CopyCase tall{"tall", {}, 1, 0, 5, 40, 2, 0};
    Scene expected(tall.layout, 7, {});
    CopySource cs{tall.sourceX, tall.sourceY, tall.copyWidth, tall.copyHeight, expected.source};
    ASSERT_EQ(referenceCopy(cs, expected.dest, tall.dx, tall.dy), kOk);
    for (CopyKernel kernel : availableKernels()) {
        SCOPED_TRACE(kernelName(kernel));
        Scene scene(tall.layout, 7, {});
        // A kernel that went through each of the remaining rows would still draw the right
        // picture, but take some two thousand million steps to return.
        CopySource huge{tall.sourceX, tall.sourceY, tall.copyWidth, 2147483647, scene.source};
        EXPECT_EQ(copyBlock(huge, scene.dest, tall.dx, tall.dy, kernel), kOk);
        EXPECT_EQ(scene.contents(), expected.contents());
    }
}

TEST(CopyBlock, MissingScreenOrBufferFailsWithoutTouchingAnything) {
    uint8_t bytes[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    HostScreen screen = makeScreen(2, 2, bytes), noBuffer = makeScreen(2, 2, nullptr);
    // Each call lacks one thing: the source screen, the destination screen or the buffer of
    // either. Every kernel is asked, so a kernel chosen by name cannot get round the checks.
    for (CopyKernel kernel : availableKernels()) {
        EXPECT_EQ(copyBlock(CopySource{0, 0, 1, 1, nullptr}, &screen, 0, 0, kernel), kFail);
        // Even with nothing to copy: the source record is needed for its end.
        EXPECT_EQ(copyBlock(CopySource{0, 0, 0, 0, nullptr}, &screen, 0, 0, kernel), kFail);
        EXPECT_EQ(copyBlock(CopySource{0, 0, 1, 1, &screen}, nullptr, 0, 0, kernel), kFail);
        EXPECT_EQ(copyBlock(CopySource{0, 0, 1, 1, &noBuffer}, &screen, 0, 0, kernel), kFail);
        EXPECT_EQ(copyBlock(CopySource{0, 0, 1, 1, &screen}, &noBuffer, 0, 0, kernel), kFail);
    }
    EXPECT_EQ(bytes[0], 1);
}

} // namespace
} // namespace vok::test
