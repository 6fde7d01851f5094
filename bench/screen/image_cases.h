#pragma once
// The image benchmarks' cases, shared by the native program (beside SDL2 and pixman) and
// the 32-bit timing program: a sprite with per-pixel alpha drawn onto a 1920x1080 screen
// unscaled, and scaled by 2 and turned by 30 degrees with either filter.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "screen/image_draw.h"

namespace vok::bench {

constexpr int32_t kImageScreenWidth = 1920, kImageScreenHeight = 1080;
constexpr int32_t kSides[] = {32, 64, 256};
constexpr int32_t kDrawX = 600, kDrawY = 500; // the pivot (the middle pixel) lands here

struct ImageCase {
    const char* name;
    int32_t scale, angle;
    bool bilinear;
};
constexpr ImageCase kImageCases[] = {{"unscaled", 256, 0, false},
                                     {"x2 30deg nearest", 512, 300, false},
                                     {"x2 30deg bilinear", 512, 300, true}};

// Straight (not premultiplied) RGBA as a sprite's pixels are drawn: 40 % clear, 40 %
// opaque, the rest (edges, shadows) anything between.
inline std::vector<uint8_t> spriteRgba(int32_t side, uint32_t seed = 1) {
    std::vector<uint8_t> rgba(size_t(side) * side * 4);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> percent(0, 99), byte(0, 255);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const int roll = percent(rng);
        for (int k = 0; k < 3; ++k)
            rgba[i + k] = uint8_t(byte(rng));
        rgba[i + 3] = roll < 40 ? 0 : roll < 80 ? 255 : uint8_t(byte(rng) | 1);
    }
    return rgba;
}

// The same pixels premultiplied, as packed BGRA values (also pixman's a8r8g8b8).
inline std::vector<uint32_t> premultiplied(const std::vector<uint8_t>& rgba) {
    std::vector<uint32_t> out(rgba.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t a = rgba[4 * i + 3];
        const auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
        out[i] = pre(rgba[4 * i + 2]) | pre(rgba[4 * i + 1]) << 8 | pre(rgba[4 * i]) << 16 | a << 24;
    }
    return out;
}

// vok's draw of one case; the memcpy of the unscaled sprite's rows beside it.
struct ImageStage {
    ImageStage(int32_t side, const ImageCase& c)
        : side(side), screenBytes(size_t(kImageScreenWidth) * kImageScreenHeight * 3, 0x40) {
        std::vector<uint32_t> pixels = premultiplied(spriteRgba(side));
        auto* owned = static_cast<uint32_t*>(std::malloc(pixels.size() * 4));
        std::memcpy(owned, pixels.data(), pixels.size() * 4);
        image = Image(side, side, owned);
        screen.width = kImageScreenWidth;
        screen.height = kImageScreenHeight;
        screen.pixels = screenBytes.data();
        setDrawSetting(settings, int32_t(DrawSetting::Pivot), kCentrePivot);
        setDrawSetting(settings, int32_t(DrawSetting::Scale), c.scale);
        setDrawSetting(settings, int32_t(DrawSetting::Angle), c.angle);
        setDrawSetting(settings, int32_t(DrawSetting::Filter), c.bilinear ? 1 : 0);
        rowsBack.resize(size_t(side) * side * 3, 0x55);
    }
    int32_t draw(CopyKernel kernel = CopyKernel::Automatic) {
        return drawImage(image, settings, &screen, kDrawX, kDrawY, kernel);
    }
    void memcpyRows() {
        for (int32_t i = 0; i < side; ++i) {
            std::memcpy(screenBytes.data() + pixelOffset(kImageScreenWidth, kImageScreenHeight,
                                                         kDrawX - side / 2, kDrawY - side / 2 + i),
                        rowsBack.data() + size_t(i) * side * 3, size_t(side) * 3);
        }
    }
    int32_t side;
    Image image;
    DrawSettings settings;
    std::vector<uint8_t> screenBytes, rowsBack;
    HostScreen screen{};
};

// Microseconds a call, best of five rounds of enough repeats.
template <typename F> double microsecondsPerCall(F&& call, double work) {
    using Clock = std::chrono::steady_clock;
    const int repeats = int(2e7 / work) + 1;
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            call();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / repeats;
        best = us < best ? us : best;
    }
    return best;
}

} // namespace vok::bench
