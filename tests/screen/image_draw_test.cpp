// Image draws against a plain per-pixel reference written from the rules: every screen
// pixel maps back into the frame in long double, is sampled, and is blended by the
// formula. Both buffers lie between inaccessible pages, flush against either end, so a
// read outside the image or a write outside the screen faults; the image's pixels outside
// the frame differ from those inside, so a read of them shows in the result.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "guarded_pages.h"
#include "host/result.h"
#include "screen/image_draw.h"
#include "screen/image_kernels.h"

namespace vok::test {
namespace {

// Premultiplied random pixels: many fully clear and fully opaque, the rest anything; an
// image 256 or more wide has every alpha in its top row, where rounding turns.
std::vector<uint32_t> randomImage(int32_t w, int32_t h, std::mt19937& rng) {
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    std::uniform_int_distribution<int> roll(0, 99), byte(0, 255);
    for (size_t i = 0; i < p.size(); ++i) {
        uint32_t& v = p[i];
        const int r = roll(rng);
        const uint32_t a = w >= 256 && i < 256 ? uint32_t(i) : r < 25 ? 0 : r < 55 ? 255 : uint32_t(byte(rng));
        uint32_t c[3];
        for (uint32_t& ch : c)
            ch = (uint32_t(byte(rng)) * a + 127) / 255;
        v = c[0] | c[1] << 8 | c[2] << 16 | a << 24;
    }
    return p;
}

struct Screen {
    int32_t width, height;
    std::vector<uint8_t> bytes; // bottom row first
    uint8_t* at(int32_t x, int32_t y) { return &bytes[pixelOffset(width, height, x, y)]; }
};

// The frame after cutting at the image's edges, and its pivot.
struct RefFrame {
    int32_t left, top, width, height;
    long double pivotX, pivotY;
};

RefFrame refFrame(int32_t w, int32_t h, const DrawSettings& s) {
    RefFrame f{s.frameLeft, s.frameTop, 0, 0, 0, 0};
    if (f.left >= w || f.top >= h) return f;
    f.width = s.frameWidth == 0 || s.frameLeft + s.frameWidth > w ? w - s.frameLeft : s.frameWidth;
    f.height = s.frameHeight == 0 || s.frameTop + s.frameHeight > h ? h - s.frameTop : s.frameHeight;
    const int32_t px = s.pivot < 0 ? f.width / 2 : s.pivot % 65536;
    const int32_t py = s.pivot < 0 ? f.height / 2 : s.pivot / 65536;
    f.pivotX = px + 0.5L;
    f.pivotY = py + 0.5L;
    return f;
}

// The frame's pixel (i, j) as the mirrors show it.
uint32_t framePixel(const std::vector<uint32_t>& img, int32_t w, const RefFrame& f,
                    const DrawSettings& s, int64_t i, int64_t j) {
    const int64_t col = f.left + (s.mirrorX ? f.width - 1 - i : i);
    const int64_t row = f.top + (s.mirrorY ? f.height - 1 - j : j);
    return img[size_t(row) * size_t(w) + size_t(col)];
}

// A sample's four channels (b, g, r, a) as reals; nothing for a position outside.
struct Sample {
    bool inside;
    long double c[4];
};

Sample sampleAt(const std::vector<uint32_t>& img, int32_t w, const RefFrame& f,
                const DrawSettings& s, long double ux, long double uy) {
    Sample out{false, {0, 0, 0, 0}};
    if (!(ux >= 0 && ux < f.width && uy >= 0 && uy < f.height)) return out;
    out.inside = true;
    if (!s.bilinear) {
        const uint32_t p = framePixel(img, w, f, s, int64_t(std::floor(ux)), int64_t(std::floor(uy)));
        for (int k = 0; k < 4; ++k)
            out.c[k] = (p >> (8 * k)) & 0xFF;
        return out;
    }
    const long double sx = ux - 0.5L, sy = uy - 0.5L;
    const int64_t i0 = int64_t(std::floor(sx)), j0 = int64_t(std::floor(sy));
    const long double fx = sx - i0, fy = sy - j0;
    const auto clampTo = [](int64_t v, int64_t n) { return v < 0 ? 0 : v >= n ? n - 1 : v; };
    for (int dj = 0; dj < 2; ++dj) {
        for (int di = 0; di < 2; ++di) {
            const uint32_t p = framePixel(img, w, f, s, clampTo(i0 + di, f.width), clampTo(j0 + dj, f.height));
            const long double weight = (di ? fx : 1 - fx) * (dj ? fy : 1 - fy);
            for (int k = 0; k < 4; ++k)
                out.c[k] += weight * ((p >> (8 * k)) & 0xFF);
        }
    }
    return out;
}

// The screen pixel's three bytes after the blend of a sample over d.
void blendSample(const Sample& smp, uint32_t alpha, const uint8_t d[3], uint8_t out[3]) {
    std::memcpy(out, d, 3);
    if (!smp.inside) return;
    uint32_t v[4];
    for (int k = 0; k < 4; ++k)
        v[k] = (uint32_t(std::lround(double(smp.c[k]))) * alpha + 127) / 255;
    for (int k = 0; k < 3; ++k)
        out[k] = uint8_t((v[k] * 255 + d[k] * (255 - v[3]) + 127) / 255);
}

struct Mapped {
    long double ux, uy;
};

Mapped inverseMap(const RefFrame& f, const DrawSettings& s, int64_t dx, int64_t dy) {
    const long double turn = s.angle * 3.14159265358979323846264338327950288L / 1800;
    const long double c = cosl(turn), sn = sinl(turn), k = 256.0L / s.scale;
    return {f.pivotX + k * (c * dx + sn * dy), f.pivotY + k * (-sn * dx + c * dy)};
}

// Within 1/1000 of a pixel of a frame edge, or (nearest) of a sample boundary.
bool nearBoundary(long double u, int32_t size, bool bilinear) {
    constexpr long double kNear = 1e-3L;
    if (std::fabs(u) < kNear || std::fabs(u - size) < kNear) return true;
    return !bilinear && std::fabs(u - std::round(u)) < kNear;
}

struct DrawCase {
    std::string name;
    int32_t imageWidth, imageHeight;
    int32_t screenWidth, screenHeight;
    int32_t x, y;
    DrawSettings settings;
};

DrawSettings with(std::initializer_list<std::pair<DrawSetting, int32_t>> fields) {
    DrawSettings s;
    for (const auto& [what, value] : fields) {
        EXPECT_TRUE(setDrawSetting(s, int32_t(what), value)) << int32_t(what) << " " << value;
    }
    return s;
}

// Draws one case with both buffers against the pages after them and against the pages
// before them, and compares every pixel with the reference.
void checkCase(const DrawCase& c, uint32_t seed) {
    std::mt19937 rng(seed);
    const std::vector<uint32_t> img = randomImage(c.imageWidth, c.imageHeight, rng);
    Screen before{c.screenWidth, c.screenHeight,
                  std::vector<uint8_t>(size_t(c.screenWidth) * size_t(c.screenHeight) * 3)};
    for (uint8_t& b : before.bytes)
        b = uint8_t(rng());

    for (const auto& [kernel, kernelName] : {std::pair{CopyKernel::Scalar, "scalar"},
                                             std::pair{CopyKernel::Sse41, "sse4.1"},
                                             std::pair{CopyKernel::Avx2, "avx2"}}) {
    if (!pickImageRow(kernel)) continue;
    for (bool atStart : {false, true}) {
        SCOPED_TRACE(std::string(kernelName) + (atStart ? ", buffers after a guard page" : ", buffers before a guard page"));
        GuardedPages imageBytes(img.size() * 4, atStart), screenBytes(before.bytes.size(), atStart);
        std::memcpy(imageBytes.data(), img.data(), img.size() * 4);
        std::memcpy(screenBytes.data(), before.bytes.data(), before.bytes.size());
        Image image(c.imageWidth, c.imageHeight, reinterpret_cast<uint32_t*>(imageBytes.data()));
        HostScreen screen{};
        screen.width = c.screenWidth;
        screen.height = c.screenHeight;
        screen.pixels = screenBytes.data();
        const int32_t result = drawImage(image, c.settings, &screen, c.x, c.y, kernel);
        image.release();
        ASSERT_EQ(result, kOk);

        const RefFrame f = refFrame(c.imageWidth, c.imageHeight, c.settings);
        const DrawSettings& s = c.settings;
        int mismatches = 0;
        for (int32_t y = 0; y < c.screenHeight && mismatches < 5; ++y) {
            for (int32_t x = 0; x < c.screenWidth && mismatches < 5; ++x) {
                const uint8_t* d = before.at(x, y);
                const uint8_t* got = screenBytes.data() + pixelOffset(c.screenWidth, c.screenHeight, x, y);
                Mapped m{-1, -1};
                Sample smp{false, {}};
                if (f.width > 0 && f.height > 0 && s.alpha > 0) {
                    m = inverseMap(f, s, int64_t(x) - c.x, int64_t(y) - c.y);
                    smp = sampleAt(img, c.imageWidth, f, s, m.ux, m.uy);
                }
                uint8_t want[3];
                blendSample(smp, uint32_t(s.alpha), d, want);
                // The bilinear mix may be off the real-weight mix by 3, the blend by 1 more.
                const int tolerance = s.bilinear ? 4 : 0;
                const auto close = [&](const uint8_t* e) {
                    for (int k = 0; k < 3; ++k)
                        if (std::abs(int(e[k]) - int(got[k])) > tolerance) return false;
                    return true;
                };
                if (close(want)) continue;
                bool accepted = false;
                if (f.width > 0 && (nearBoundary(m.ux, f.width, s.bilinear) ||
                                    nearBoundary(m.uy, f.height, s.bilinear))) {
                    // Either side of the boundary will do.
                    for (long double ex : {-2e-3L, 0.0L, 2e-3L}) {
                        for (long double ey : {-2e-3L, 0.0L, 2e-3L}) {
                            uint8_t alt[3];
                            blendSample(sampleAt(img, c.imageWidth, f, s, m.ux + ex, m.uy + ey),
                                        uint32_t(s.alpha), d, alt);
                            accepted = accepted || close(alt);
                        }
                    }
                }
                if (accepted) continue;
                ++mismatches;
                ADD_FAILURE() << "pixel " << x << "," << y << " maps to " << double(m.ux) << ","
                              << double(m.uy) << ": got " << int(got[0]) << " " << int(got[1])
                              << " " << int(got[2]) << ", want " << int(want[0]) << " "
                              << int(want[1]) << " " << int(want[2]);
            }
        }
    }
    }
}

void runAll(const std::vector<DrawCase>& cases) {
    uint32_t seed = 7;
    for (const DrawCase& c : cases) {
        for (int filter : {0, 1}) {
            SCOPED_TRACE(c.name + (filter ? " (bilinear)" : " (nearest)"));
            DrawCase f = c;
            f.settings.bilinear = filter == 1;
            checkCase(f, seed++);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

using S = DrawSetting;

TEST(ImageDraw, UnturnedMatchesTheFormulaEverywhere) {
    runAll({
        {"at the origin", 7, 5, 20, 12, 0, 0, {}},
        {"inside", 7, 5, 20, 12, 6, 3, {}},
        {"mirrored left to right", 7, 5, 20, 12, 6, 3, with({{S::Mirror, 1}})},
        {"mirrored top to bottom", 7, 5, 20, 12, 6, 3, with({{S::Mirror, 2}})},
        {"mirrored both ways", 7, 5, 20, 12, 6, 3, with({{S::Mirror, 3}})},
        {"alpha 0", 7, 5, 20, 12, 6, 3, with({{S::Alpha, 0}})},
        {"alpha 1", 7, 5, 20, 12, 6, 3, with({{S::Alpha, 1}})},
        {"alpha 128", 7, 5, 20, 12, 6, 3, with({{S::Alpha, 128}})},
        {"alpha 254", 7, 5, 20, 12, 6, 3, with({{S::Alpha, 254}})},
        {"alpha 255", 7, 5, 20, 12, 6, 3, with({{S::Alpha, 255}})},
        {"a row longer than a chunk, mirrored", 600, 3, 700, 5, 40, 1, with({{S::Mirror, 1}})},
    });
    std::vector<DrawCase> everyAlpha;
    for (int32_t alpha : {1, 2, 77, 127, 128, 200, 254, 255})
        everyAlpha.push_back({"every alpha at " + std::to_string(alpha), 256, 2, 260, 3, 2, 0,
                              with({{S::Alpha, alpha}})});
    runAll(everyAlpha);
}

TEST(ImageDraw, PivotsAndFrames) {
    runAll({
        {"pivot at the bottom-right pixel", 7, 5, 20, 12, 8, 6, with({{S::Pivot, 6 + 4 * 65536}})},
        {"pivot at the centre", 7, 5, 20, 12, 8, 6, with({{S::Pivot, -1}})},
        {"pivot at the centre of an even frame", 8, 6, 20, 12, 8, 6, with({{S::Pivot, -1}})},
        {"pivot far outside the frame", 7, 5, 20, 12, 30, 40, with({{S::Pivot, 25 + 37 * 65536}})},
        {"pivot at the largest value", 7, 5, 20, 12, 3, 3, with({{S::Pivot, INT32_MAX}})},
        {"frame inside, mirrored", 9, 8, 20, 12, 4, 4,
         with({{S::FrameLeft, 2}, {S::FrameTop, 3}, {S::FrameWidth, 4}, {S::FrameHeight, 3}, {S::Mirror, 3}})},
        {"frame at the right and bottom edges", 9, 8, 20, 12, 4, 4,
         with({{S::FrameLeft, 8}, {S::FrameTop, 7}, {S::FrameWidth, 1}, {S::FrameHeight, 1}})},
        {"frame cut at the image's edges", 9, 8, 20, 12, 4, 4,
         with({{S::FrameLeft, 5}, {S::FrameTop, 6}, {S::FrameWidth, 100}, {S::FrameHeight, 16384}})},
        {"frame to the edges (width and height 0)", 9, 8, 20, 12, 4, 4,
         with({{S::FrameLeft, 3}, {S::FrameTop, 2}})},
        {"frame past the image: nothing", 9, 8, 20, 12, 4, 4, with({{S::FrameLeft, 9}})},
        {"frame below the image: nothing", 9, 8, 20, 12, 4, 4, with({{S::FrameTop, 16384}})},
        {"frame of one pixel, turned and scaled", 9, 8, 20, 12, 9, 6,
         with({{S::FrameLeft, 4}, {S::FrameTop, 4}, {S::FrameWidth, 1}, {S::FrameHeight, 1},
               {S::Scale, 1300}, {S::Angle, 450}})},
        {"sprite-sheet cell, turned, mirrored", 16, 16, 24, 20, 11, 9,
         with({{S::FrameLeft, 8}, {S::FrameTop, 0}, {S::FrameWidth, 8}, {S::FrameHeight, 8},
               {S::Pivot, -1}, {S::Angle, 1234}, {S::Mirror, 1}, {S::Scale, 500}})},
    });
}

TEST(ImageDraw, TurnsAndScales) {
    std::vector<DrawCase> cases;
    for (int32_t angle : {900, 1800, 2700, 1, 300, 451, 1799, 2250, 3599}) {
        for (int32_t mirror : {0, 1, 2, 3}) {
            cases.push_back({"angle " + std::to_string(angle) + " mirror " + std::to_string(mirror),
                             7, 5, 24, 20, 11, 9,
                             with({{S::Angle, angle}, {S::Mirror, mirror}, {S::Pivot, mirror == 3 ? -1 : mirror}})});
        }
    }
    for (int32_t scale : {1, 2, 100, 128, 255, 257, 384, 512, 1000, 2048, 65536}) {
        for (int32_t angle : {0, 900, 300}) {
            cases.push_back({"scale " + std::to_string(scale) + " angle " + std::to_string(angle),
                             7, 5, 40, 30, 17, 13,
                             with({{S::Scale, scale}, {S::Angle, angle}, {S::Pivot, 3 + 2 * 65536}})});
        }
    }
    cases.push_back({"the scale's end over a screen it covers", 2, 2, 30, 20, 5, 5,
                     with({{S::Scale, 65536}, {S::Angle, 100}})});
    cases.push_back({"angles taken modulo a full turn", 7, 5, 24, 20, 11, 9,
                     with({{S::Angle, -3601}, {S::Scale, 300}})});
    cases.push_back({"faded and turned", 7, 5, 24, 20, 11, 9,
                     with({{S::Angle, 777}, {S::Alpha, 77}, {S::Scale, 700}})});
    runAll(cases);
}

TEST(ImageDraw, ClipsOnEverySideAtAnyPosition) {
    std::vector<DrawCase> cases;
    const std::pair<int32_t, int32_t> places[] = {
        {-3, 4}, {17, 4}, {5, -2}, {5, 10}, {-6, -4}, {18, 11}, {-7, 4}, {20, 4}, {5, 12}, {5, -5},
        {INT32_MIN, 4}, {INT32_MAX, 4}, {5, INT32_MIN}, {5, INT32_MAX}, {INT32_MIN, INT32_MAX},
        {-1000000, -1000000}, {1000000, 3}};
    for (const auto& [x, y] : places) {
        for (int32_t angle : {0, 900, 450}) {
            for (int32_t scale : {256, 65536}) {
                cases.push_back({"at " + std::to_string(x) + "," + std::to_string(y) + " angle " +
                                     std::to_string(angle) + " scale " + std::to_string(scale),
                                 7, 5, 20, 12, x, y,
                                 with({{S::Angle, angle}, {S::Scale, scale}, {S::Pivot, -1}})});
            }
        }
    }
    // Positions where a 256-times frame still reaches the screen from far away.
    cases.push_back({"a huge frame from far left", 16, 16, 20, 12, -3000, -1500,
                     with({{S::Scale, 65536}, {S::Angle, 300}})});
    cases.push_back({"a huge frame from far right", 16, 16, 20, 12, 3000, 1500,
                     with({{S::Scale, 65536}, {S::Angle, 2100}, {S::Pivot, 15 + 15 * 65536}})});
    cases.push_back({"a huge frame's pivot far outside", 4, 4, 20, 12, 5, 5,
                     with({{S::Scale, 65536}, {S::Angle, 450}, {S::Pivot, 65535 + 32767 * 65536}})});
    runAll(cases);
}

TEST(ImageDraw, Results) {
    Image empty;
    uint8_t bytes[12] = {};
    HostScreen screen{};
    screen.width = 2;
    screen.height = 2;
    screen.pixels = bytes;
    DrawSettings s;
    EXPECT_EQ(drawImage(empty, s, &screen, 0, 0), kFail);
    auto* px = static_cast<uint32_t*>(std::malloc(4));
    *px = 0xFF102030;
    Image one(1, 1, px);
    EXPECT_EQ(drawImage(one, s, nullptr, 0, 0), kFail);
    HostScreen noBuffer = screen;
    noBuffer.pixels = nullptr;
    EXPECT_EQ(drawImage(one, s, &noBuffer, 0, 0), kFail);
    HostScreen zero = screen;
    zero.width = 0;
    EXPECT_EQ(drawImage(one, s, &zero, 0, 0), kOk);
    EXPECT_EQ(drawImage(one, s, &screen, 5, 5), kOk); // all clipped
    EXPECT_EQ(drawImage(one, s, &screen, 1, 0), kOk);
    const uint8_t want[3] = {0x30, 0x20, 0x10};
    EXPECT_EQ(std::memcmp(bytes + pixelOffset(2, 2, 1, 0), want, 3), 0);
}

TEST(ImageDraw, SettingsAtTheirEdges) {
    struct Row {
        DrawSetting what;
        int32_t lowest, highest;
    };
    const Row rows[] = {{S::FrameLeft, 0, 16384}, {S::FrameTop, 0, 16384}, {S::FrameWidth, 0, 16384},
                        {S::FrameHeight, 0, 16384}, {S::Alpha, 0, 255}, {S::Scale, 1, 65536},
                        {S::Pivot, -1, INT32_MAX}, {S::Filter, 0, 1}, {S::Mirror, 0, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(int32_t(r.what));
        DrawSettings s;
        EXPECT_TRUE(setDrawSetting(s, int32_t(r.what), r.lowest));
        EXPECT_TRUE(setDrawSetting(s, int32_t(r.what), r.highest));
        const DrawSettings kept = s;
        EXPECT_FALSE(setDrawSetting(s, int32_t(r.what), r.lowest - 1));
        if (r.highest < INT32_MAX) {
            EXPECT_FALSE(setDrawSetting(s, int32_t(r.what), r.highest + 1));
        }
        EXPECT_TRUE(s == kept) << "a refused value changed a setting";
    }
    DrawSettings s;
    for (int32_t what : {-1, 10, INT32_MIN, INT32_MAX})
        EXPECT_FALSE(setDrawSetting(s, what, 0));
    const std::pair<int32_t, int32_t> angles[] = {{3600, 0}, {-1, 3599}, {7201, 1}, {INT32_MIN, 2752},
                                                  {INT32_MAX, 847}};
    for (const auto& [value, kept] : angles) {
        EXPECT_TRUE(setDrawSetting(s, int32_t(S::Angle), value));
        EXPECT_EQ(s.angle, kept) << value;
    }
}

} // namespace
} // namespace vok::test
