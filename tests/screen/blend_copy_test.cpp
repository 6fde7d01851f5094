// The blending copy against its plain reference, for every row kernel: the operations at
// the alphas where rounding turns, key colours with pixels one step from them, mirrors,
// clipping on every side, one screen overlapping itself in every direction, and every
// row width the kernels split differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>

#include "host/result.h"
#include "screen/copy_blend.h"
#include "screen_fixture.h"

namespace vok::test {
namespace {

// Draws each case once with a plain reference and once with each available row kernel, on scenes
// built from the same seed, and requires equal result codes, equal bytes and intact guards. The
// table tests only fill a vector of cases and pass it to runAll, which numbers the seeds and stops
// at the first failing case. The last four tests do without the reference: they check the division
// shortcut, each pair of channel values, refused requests and pixel positions against formulas or
// bytes written out here. A copy changes its destination, so a fresh scene or a refilled buffer
// comes before each kernel whose drawing is compared.
constexpr int32_t kMagenta = 0xFF00FF;
// The mode is one packed number: alpha in bits 0 to 7, the operation in bits 8 and 9, the mirrors
// in bits 10 and 11. An add at alpha 200 mirrored in x is 0x100 + 0xC8 + 0x400 = 0x5C8. Names in
// the tables shift by 8 or 10 to print the operation or the mirror pair as a small number.
constexpr int32_t kBlend = 0x000, kAdd = 0x100, kSubtract = 0x200;
constexpr int32_t kMirrorX = 0x400, kMirrorY = 0x800;

// One row of a table. A case that leaves out the key gets 0, so black is skipped, and its default
// fill names the same colour; a key of -1 turns skipping off. A case with another key has to pass
// a matching fill as well, or few source pixels would meet the key.
struct BlendCase {
    std::string name;
    Layout layout;
    int32_t sourceX, sourceY, copyWidth, copyHeight;
    int32_t dx, dy;
    int32_t mode;
    int32_t key = 0;
    Fill sourceFill = {40, 20, 0};
};

// Runs one case through the reference and through each kernel and compares every byte.
void checkAgainstReference(const BlendCase& c, uint32_t seed) {
    // Layout, seed and fill fully decide the starting bytes here and in the kernels' scenes, so a
    // difference after drawing can come only from the copy.
    Scene expectedScene(c.layout, seed, c.sourceFill);
    CopySource cs{c.sourceX, c.sourceY, c.copyWidth, c.copyHeight, expectedScene.source};
    const int32_t expected = referenceBlend(cs, c.key, expectedScene.dest, c.dx, c.dy, c.mode);
    // Each case handed to this function must be a valid request, and one clipped away completely
    // still has to give kOk. The assertion leaves only this function; runAll and the random test
    // look at HasFailure to stop.
    ASSERT_EQ(expected, kOk) << c.name;
    const std::vector<uint8_t> after = expectedScene.contents();
    for (CopyKernel kernel : availableKernels()) {
        SCOPED_TRACE(kernelName(kernel));
        Scene scene(c.layout, seed, c.sourceFill);
        // The block must be read from this kernel's own scene. Left on the reference's scene it
        // would read a screen that may already be drawn on, and a case with one shared screen
        // would no longer overlap itself.
        cs.sourceScreen = scene.source;
        EXPECT_EQ(copyBlend(cs, c.key, scene.dest, c.dx, c.dy, c.mode, kernel), expected);
        EXPECT_EQ(scene.contents(), after);
        EXPECT_TRUE(scene.guardsIntact());
    }
}

// Seeds count up from 1 in table order, so a case keeps its pixels from run to run as long as
// nothing is inserted before it. Stopping at the first failure keeps the output to one case and
// its kernels.
void runAll(const std::vector<BlendCase>& cases) {
    uint32_t seed = 1;
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        checkAgainstReference(c, seed++);
        if (::testing::Test::HasFailure()) return;
    }
}

// A negative key has no colour to plant in the source, so such cases fall back to black pixels,
// which must then be drawn like the others.
Fill keyFill(int32_t key) {
    return key < 0 ? Fill{40, 20, 0} : Fill{40, 25, key};
}

// 80x6 source and 90x7 destination: every kernel width fits a row.
Layout wideScreens() {
    return {80, 6, 90, 7, Arrangement::Separate, 0};
}

// Weights are rounded by adding 127 before dividing by 255, so 127 and 128 lie on either side of a
// step: a source value of 1 gives (127 + 127) / 255 = 0 at alpha 127, but (128 + 127) / 255 = 1 at
// alpha 128. Alphas 0 and 255 are the ends, where one of the blend's two weights vanishes.
TEST(BlendCopy, OperationsAtEveryRoundingAlpha) {
    std::vector<BlendCase> cases;
    for (int32_t op : {kBlend, kAdd, kSubtract}) {
        for (int32_t alpha : {0, 1, 127, 128, 254, 255}) {
            for (int32_t key : {0, kMagenta, -1}) {
                // The block fits both screens: columns 2 to 71 of 80 go to columns 9 to 78 of 90,
                // and rows 1 to 5 exist in each. Clipping therefore plays no part, and a failure
                // points to the arithmetic or the key.
                cases.push_back({"op " + std::to_string(op >> 8) + " alpha " +
                                     std::to_string(alpha) + " key " + std::to_string(key),
                                 wideScreens(), 2, 1, 70, 5, 9, 1, op | alpha, key, keyFill(key)});
            }
        }
    }
    runAll(cases);
}

TEST(BlendCopy, KeyColoursSkipOnlyTheExactColour) {
    std::vector<BlendCase> cases;
    for (int32_t key : {0, kMagenta, 0x010203, 0xFFFFFF, -1}) {
        for (int32_t mode : {kBlend | 255, kBlend | 128, kAdd | 200, kSubtract | 99}) {
            for (int32_t mirror : {0, kMirrorX}) {
                // With key -1 the source still gets magenta pixels, so a kernel that skipped them
                // out of habit would differ from the reference. The full 80 columns land on 3 to
                // 82, again without clipping.
                cases.push_back({"key " + std::to_string(key) + " mode " + std::to_string(mode),
                                 wideScreens(), 0, 0, 80, 6, 3, 0, mode | mirror, key,
                                 Fill{45, 45, key < 0 ? kMagenta : key}});
            }
        }
    }
    runAll(cases);
}

// Each clip is combined with each of the four mirror settings. The first two groups cut at one
// screen at a time: while the destination position varies the source block lies inside its screen,
// and the other way round, so a failure tells which side was cut wrongly.
TEST(BlendCopy, MirrorsAndClippingOnEverySideAndCorner) {
    std::vector<BlendCase> cases;
    const Layout l{40, 9, 37, 8, Arrangement::Separate, 0};
    for (int32_t mirror : {0, kMirrorX, kMirrorY, kMirrorX | kMirrorY}) {
        // The destination's sides and corners.
        for (int32_t dx : {-7, 10, 30}) {
            for (int32_t dy : {-3, 2, 5}) {
                // The block is 20x6 on a 37x8 destination. At dx -7 the first 7 columns fall off,
                // and at 30 the last 13; dy -3 and 5 each lose 3 rows, while dy 2 ends exactly on
                // the last row.
                cases.push_back({"dest " + std::to_string(dx) + "," + std::to_string(dy) +
                                     " mirror " + std::to_string(mirror >> 10),
                                 l, 3, 1, 20, 6, dx, dy, kBlend | 140 | mirror});
            }
        }
        // The source's sides and corners.
        for (int32_t sx : {-5, 10, 28}) {
            for (int32_t sy : {-4, 1, 6}) {
                // The block is 19x7 on a 40x9 source. At sx -5 it starts 5 columns early, and at
                // 28 it runs 7 past the edge; sy -4 and 6 each leave 4 rows without a source. The
                // destination holds all of it, ending on its last row.
                cases.push_back({"source " + std::to_string(sx) + "," + std::to_string(sy) +
                                     " mirror " + std::to_string(mirror >> 10),
                                 l, sx, sy, 19, 7, 8, 1, kAdd | 77 | mirror});
            }
        }
        // Larger than either screen, both ways round.
        cases.push_back({"block larger than both screens", l, -10, -4, 70, 20, -6, -5,
                         kSubtract | 200 | mirror});
        // Unmirrored, the source's corner is block column 30, row 9, which lands on 27,7. Only a
        // strip of ten pixels in the destination's last row is left to draw, so a clip that is off
        // by one in either direction shows.
        cases.push_back(
            {"block larger, reaching in", l, -30, -9, 100, 30, -3, -2, kBlend | 255 | mirror});
        // Here and in the next two cases the block starts exactly one past the last column or row:
        // 37 and 8 are the destination's size, 40 is the source's width. Nothing may be drawn, yet
        // the result is kOk.
        cases.push_back({"wholly off to the right", l, 0, 0, 10, 5, 37, 0, kBlend | 255 | mirror});
        cases.push_back({"wholly below", l, 0, 0, 10, 5, 0, 8, kBlend | 255 | mirror});
        cases.push_back({"source wholly off", l, 40, 0, 10, 5, 0, 0, kBlend | 255 | mirror});
    }
    runAll(cases);
}

// Position plus size does not fit in 32 bits for several of these: INT_MAX + 5 for the far
// destination, INT_MAX + INT_MAX for the far source. A clip that added them as int32_t would
// overflow. The first case, unmirrored, still has the whole 12x5 source to draw.
TEST(BlendCopy, PositionsAndSizesFarBeyondAnyScreen) {
    std::vector<BlendCase> cases;
    const Layout l{12, 5, 14, 6, Arrangement::Separate, 0};
    for (int32_t mirror : {0, kMirrorX | kMirrorY}) {
        cases.push_back({"huge block", l, 0, 0, INT_MAX, INT_MAX, 0, 0, kBlend | 200 | mirror});
        cases.push_back({"huge block from far left", l, INT_MIN, INT_MIN, INT_MAX, INT_MAX,
                         INT_MIN + 5, INT_MIN + 3, kAdd | 200 | mirror});
        cases.push_back({"huge block, far source", l, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MIN,
                         INT_MIN, kBlend | 200 | mirror});
        cases.push_back({"far destination", l, 0, 0, 5, 5, INT_MAX, INT_MIN, kBlend | 9 | mirror});
        cases.push_back({"negative source reaching in", l, -INT_MAX, 0, INT_MAX, 3, 0, 0,
                         kSubtract | 255 | mirror});
    }
    runAll(cases);
}

// Whichever direction a kernel works in, some of these shifts make it write pixels that it has yet
// to read as source: going left to right, a move by +1 overwrites the next source pixel. The
// results must equal the reference for both signs of both shifts, and for mirrors, which reverse
// the order within the block.
TEST(BlendCopy, OneScreenOverlappingItselfInEveryDirection) {
    std::vector<BlendCase> cases;
    for (int32_t mirror : {0, kMirrorX, kMirrorY, kMirrorX | kMirrorY}) {
        for (int32_t shiftX : {-40, -2, -1, 0, 1, 2, 40}) {
            for (int32_t shiftY : {-2, -1, 0, 1, 3}) {
                cases.push_back({"same screen, moved " + std::to_string(shiftX) + "," +
                                     std::to_string(shiftY) + " mirror " +
                                     std::to_string(mirror >> 10),
                                 sameScreen(90, 9), 41, 3, 45, 5, 41 + shiftX, 3 + shiftY,
                                 kBlend | 128 | mirror});
            }
        }
        // Records that share a buffer on another grid, or shifted by a few bytes.
        for (int32_t shift : {-50, -3, -1, 1, 2, 100}) {
            // A shift of -3 is one whole pixel; the others are not multiples of 3, so one
            // destination pixel covers bytes of two source pixels and overlap cannot be judged by
            // whole pixels.
            cases.push_back({"aliased, " + std::to_string(shift) + " bytes, mirror " +
                                 std::to_string(mirror >> 10),
                             aliased(60, 5, shift), 3, 0, 50, 5, 4, 0, kAdd | 90 | mirror});
        }
        // Both grids have 240 pixels, as 40x6 and as 48x5, so the same bytes sit at different
        // columns and rows in each. The block's sixth row has no destination row and is clipped.
        cases.push_back({"same buffer, another width",
                         {40, 6, 48, 5, Arrangement::Aliased, 0},
                         1,
                         0,
                         35,
                         6,
                         3,
                         0,
                         kBlend | 200 | mirror});
        // This block is 2090 * 4 * 3 = 25,080 bytes, against at most 750 in the smaller cases
        // above, so a copy that sets the source aside needs far more room here.
        cases.push_back({"same screen, large overlap (heap scratch)", sameScreen(2100, 4), 0, 0,
                         2090, 4, 3, 0, kBlend | 100 | mirror});
        cases.push_back({"same screen, large mirror pair", sameScreen(2100, 4), 5, 0, 2090, 4, 0, 1,
                         kSubtract | 60 | mirror});
    }
    runAll(cases);
}

TEST(BlendCopy, EveryWidthFromOneToSeventy) {
    std::vector<BlendCase> cases;
    const Layout odd{71, 3, 73, 4, Arrangement::Separate, 0};
    for (int32_t width = 1; width <= 70; ++width) {
        for (int32_t mode : {kBlend | 128, kAdd | 255 | kMirrorX, kSubtract | 1}) {
            // Each block ends at the right edge of both screens: width 1 reads column 70 and
            // writes column 72, width 70 starts at columns 1 and 3. The start moves by 3 bytes per
            // width, which varies the alignment along with the number of pixels left over after
            // the wide steps.
            cases.push_back({"width " + std::to_string(width) + " mode " + std::to_string(mode),
                             odd, 71 - width, 0, width, 3, 73 - width, 1, mode, kMagenta,
                             keyFill(kMagenta)});
        }
    }
    // Whole screens: the block ends at both buffers' ends, where a read or write past the
    // row shows at the guards.
    for (int32_t width : {16, 31, 32, 33, 48, 64, 65}) {
        for (int32_t mirror : {0, kMirrorX}) {
            // The key is -1, so no pixel is skipped and the first and last ones of the buffers are
            // really written.
            cases.push_back({"whole screen " + std::to_string(width),
                             {width, 2, width, 2},
                             0,
                             0,
                             width,
                             2,
                             0,
                             0,
                             kBlend | 200 | mirror,
                             -1});
        }
    }
    runAll(cases);
}

// The fixed seed makes the blocks repeat from run to run with the same standard library; the
// engine's numbers are standardized, those of uniform_int_distribution are not.
TEST(BlendCopy, RandomBlocksMatchTheReference) {
    std::mt19937 rng(20261225);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 1500; ++round) {
        BlendCase c{"random", {}, 0, 0, 0, 0, 0, 0, 0};
        Layout& l = c.layout;
        l.arrangement = Arrangement(pick(0, 2));
        l.sourceWidth = pick(1, 90);
        l.sourceHeight = pick(1, 10);
        l.destWidth = pick(1, 90);
        l.destHeight = pick(1, 10);
        // One screen shared by both sides can have only one size, so the destination takes the
        // source's. Sharing a buffer on two different grids is left to the overlap table.
        if (l.arrangement != Arrangement::Separate) {
            l.destWidth = l.sourceWidth;
            l.destHeight = l.sourceHeight;
        }
        // Setting the lowest bit makes the shift odd, so it is never 0 and stays in range: 0
        // becomes 1, 98 becomes 99 and -6 becomes -5.
        if (l.arrangement == Arrangement::Aliased) l.destShift = pick(-3 * l.sourceWidth, 99) | 1;
        c.sourceX = pick(-8, l.sourceWidth + 4);
        c.sourceY = pick(-4, l.sourceHeight + 2);
        c.dx = pick(-8, l.destWidth + 4);
        c.dy = pick(-4, l.destHeight + 2);
        c.copyWidth = pick(1, 100);
        c.copyHeight = pick(1, 12);
        // Operation 3 is left out because such a mode is refused, which would trip the kOk
        // assertion in checkAgainstReference. Alpha and both mirror bits take their full range.
        c.mode = pick(0, 255) | (pick(0, 2) << 8) | (pick(0, 3) << 10);
        c.key = std::array<int32_t, 3>{0, kMagenta, -1}[size_t(pick(0, 2))];
        c.sourceFill = {pick(0, 4) * 25, pick(0, 3) * 15, c.key < 0 ? 0 : c.key};
        SCOPED_TRACE(::testing::Message() << "round " << round);
        checkAgainstReference(c, uint32_t(round) + 5000);
        if (::testing::Test::HasFailure()) break;
    }
}

// The wide kernels divide by 255 as a multiply: t / 255 = (t * 0x8081) >> 23 for every
// 16-bit t, the largest sum being 255 * 255 + 127.
TEST(BlendCopy, DivisionBy255AsAMultiplyIsExactForEverySixteenBitValue) {
    // 0x8081 * 255 is 2^23 + 127, just above a power of two: t = 254 gives 8,355,838, still below
    // 2^23, so 0, and t = 255 gives 8,388,735, so 1. The product for 65535 is 2,155,904,895, which
    // passes INT32_MAX but fits 32 unsigned bits, hence the unsigned constant.
    for (uint32_t t = 0; t < 65536; ++t)
        ASSERT_EQ((t * 0x8081u) >> 23, t / 255) << t;
}

// Every source and destination value of a channel against the definitions written out:
// the wide kernels' shortcuts (the division above, alpha 255 taken as the source itself)
// must give the same bytes. Blend by the widest kernel at every alpha, and every operation
// by every wide kernel at the alphas where rounding turns; the scalar kernel is the
// definitions themselves, which the tables above cover. Odd alphas read the source mirrored.
TEST(BlendCopy, EveryChannelValueMatchesTheDefinitions) {
    // Each byte of the row tests one pair, three pairs to a pixel. 65,536 pairs need 21,846
    // pixels, or 65,538 bytes, and the two left over repeat the pairs 0 over 0 and 0 over 1.
    constexpr int32_t kPairs = 256 * 256, kWidth = (kPairs + 2) / 3;
    const size_t bytes = size_t(kWidth) * 3;
    std::vector<uint8_t> source(bytes), dest(bytes), expected(bytes), destBefore(bytes);
    HostScreen src = makeScreen(kWidth, 1, source.data()), dst = makeScreen(kWidth, 1, dest.data());
    const auto sourceOf = [](size_t c) { return int32_t(c >> 8 & 0xFF); };
    const auto destOf = [](size_t c) { return int32_t(c & 0xFF); };
    for (size_t c = 0; c < bytes; ++c)
        destBefore[c] = uint8_t(destOf(c));
    std::vector<CopyKernel> wide = availableKernels();
    wide.erase(std::remove(wide.begin(), wide.end(), CopyKernel::Scalar), wide.end());

    const auto check = [&](int32_t op, int32_t a, const std::vector<CopyKernel>& kernels) {
        const bool mirror = a % 2 == 1;
        for (size_t c = 0; c < bytes; ++c) {
            // Mirroring reverses pixels but not the bytes within them, so byte 0 of the pairs is
            // stored at byte 65,535, the start of the last pixel. The copy turns it back, and the
            // expected bytes can stay in pair order.
            const size_t pixel = c / 3, column = mirror ? size_t(kWidth) - 1 - pixel : pixel;
            source[3 * column + c % 3] = uint8_t(sourceOf(c));
            // Add and subtract round the weighed source first and then clamp: 200 at alpha 128
            // weighs 100, so over 220 it adds to 255, and over 50 it subtracts to 0. Blend rounds
            // once, over the sum of both products.
            const int32_t s = sourceOf(c), d = destOf(c), weighed = (s * a + 127) / 255;
            expected[c] = uint8_t(op == kBlend ? (s * a + d * (255 - a) + 127) / 255
                                  : op == kAdd ? std::min(255, d + weighed)
                                               : std::max(0, d - weighed));
        }
        for (CopyKernel kernel : kernels) {
            std::memcpy(dest.data(), destBefore.data(), bytes);
            const CopySource cs{0, 0, kWidth, 1, &src};
            // Key -1 is needed here: the first 256 pairs have source value 0, and with black as
            // the key their pixels would be skipped.
            ASSERT_EQ(copyBlend(cs, -1, &dst, 0, 0, op | a | (mirror ? kMirrorX : 0), kernel), kOk);
            const auto wrong = std::mismatch(dest.begin(), dest.end(), expected.begin());
            const size_t at = size_t(wrong.first - dest.begin());
            ASSERT_TRUE(wrong.first == dest.end())
                << kernelName(kernel) << " op " << (op >> 8) << " alpha " << a << ": source "
                << sourceOf(at) << " over " << destOf(at) << " gives " << int(*wrong.first)
                << ", not " << int(*wrong.second);
        }
    };
    // A failed ASSERT inside the lambda returns only from the lambda, so the loops ask
    // HasFatalFailure themselves before going on.
    for (int32_t a = 0; a < 256 && !HasFatalFailure(); ++a)
        check(kBlend, a, {CopyKernel::Automatic});
    for (int32_t op : {kBlend, kAdd, kSubtract}) {
        for (int32_t a : {1, 2, 64, 127, 128, 129, 200, 254, 255}) {
            if (!HasFatalFailure()) check(op, a, wide);
        }
    }
}

TEST(BlendCopy, BadRequestsFailFirstAndDrawNothing) {
    uint8_t bytes[4 * 4 * 3];
    std::memset(bytes, 0x33, sizeof bytes);
    const std::vector<uint8_t> before(bytes, bytes + sizeof bytes);
    HostScreen screen = makeScreen(4, 4, bytes), noBuffer = makeScreen(4, 4, nullptr);
    for (CopyKernel kernel : availableKernels()) {
        SCOPED_TRACE(kernelName(kernel));
        const CopySource good{0, 0, 2, 2, &screen};
        // Refused are operation 3, with and without alpha bits, and bits above the mirrors, even
        // when the low bits alone, such as 128, would make a good mode.
        for (int32_t mode : {0x1000, 0x300, 0x3FF, int32_t(0x80000000), -1, 0x10000 | 128}) {
            EXPECT_EQ(copyBlend(good, 0, &screen, 1, 1, mode, kernel), kFail) << mode;
        }
        // The checks come before the empty block.
        EXPECT_EQ(copyBlend(CopySource{0, 0, 0, 0, nullptr}, 0, &screen, 0, 0, 255, kernel), kFail);
        EXPECT_EQ(copyBlend(CopySource{0, 0, 0, 0, &screen}, 0, nullptr, 0, 0, 255, kernel), kFail);
        EXPECT_EQ(copyBlend(CopySource{0, 0, -1, 0, &screen}, 0, &screen, 0, 0, 0x300, kernel),
                  kFail);
        EXPECT_EQ(copyBlend(CopySource{0, 0, 2, 2, &noBuffer}, 0, &screen, 0, 0, 255, kernel),
                  kFail);
        EXPECT_EQ(copyBlend(CopySource{0, 0, 2, 2, &screen}, 0, &noBuffer, 0, 0, 255, kernel),
                  kFail);
        // Then an empty block does nothing and succeeds.
        for (int32_t w : {0, -1, INT_MIN}) {
            EXPECT_EQ(copyBlend(CopySource{0, 0, w, 2, &screen}, -1, &screen, 1, 0, 255, kernel),
                      kOk);
            EXPECT_EQ(copyBlend(CopySource{0, 0, 2, w, &screen}, -1, &screen, 0, 1, 255, kernel),
                      kOk);
        }
        // One comparison after all the calls covers both the refused and the empty ones, as none
        // of them may write.
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes), before);
    }
}

// Where pixels land, spelled out: rows from the top, mirrored columns, magenta skipped.
TEST(BlendCopy, PixelsLandWhereTheRulesSay) {
    uint8_t source[3 * 2 * 3] = {}, dest[4 * 3 * 3];
    HostScreen src = makeScreen(3, 2, source), dst = makeScreen(4, 3, dest);
    auto at = [](HostScreen& s, int x, int y) {
        return s.pixels + pixelOffset(s.width, s.height, x, y);
    };
    // Source row 0: red | magenta (the key) | 0, 0, 254 blue-green-red, one step off.
    const uint8_t row[3][3] = {{0, 0, 200}, {255, 0, 255}, {0, 0, 254}};
    for (int x = 0; x < 3; ++x)
        std::memcpy(at(src, x, 0), row[x], 3);
    for (CopyKernel kernel : availableKernels()) {
        SCOPED_TRACE(kernelName(kernel));
        std::memset(dest, 100, sizeof dest);
        const CopySource cs{0, 0, 3, 1, &src};
        EXPECT_EQ(copyBlend(cs, kMagenta, &dst, 1, 2, kBlend | 255 | kMirrorX, kernel), kOk);
        EXPECT_EQ(0, std::memcmp(at(dst, 1, 2), row[2], 3)) << "mirrored: last column first";
        EXPECT_EQ(at(dst, 2, 2)[0], 100) << "the key is skipped";
        EXPECT_EQ(0, std::memcmp(at(dst, 3, 2), row[0], 3));
        EXPECT_EQ(at(dst, 0, 2)[0], 100);
        // Half alpha over 100: (200 * 128 + 100 * 127 + 127) / 255 = 150.
        EXPECT_EQ(copyBlend(cs, kMagenta, &dst, 0, 0, kBlend | 128, kernel), kOk);
        EXPECT_EQ(at(dst, 0, 0)[2], 150);
        // The source's blue is 0 here, so only the destination's share is left: (0 * 128 + 100 *
        // 127 + 127) / 255 = 50.
        EXPECT_EQ(at(dst, 0, 0)[0], 50);
    }
}

} // namespace
} // namespace vok::test
