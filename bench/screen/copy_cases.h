#pragma once
// The benchmark's cases: a block of 0 %, 50 % (random) or 100 % black pixels stamped onto a
// 1920x1080 screen, by either copy, shared by the Google Benchmark program and the 32-bit
// timing program.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "screen/copy_blend.h"
#include "screen/copy_block.h"

namespace vok::bench {

constexpr int32_t kScreenWidth = 1920, kScreenHeight = 1080;
constexpr int32_t kAtX = 100, kAtY = 100;

struct BlockSize {
    int32_t width, height;
};
constexpr BlockSize kSizes[] = {{32, 32}, {64, 64}, {256, 256}, {1024, 768}};
constexpr int kBlackPercents[] = {0, 50, 100};

// Source pixels: black with the given chance, else a colour with at least one byte set.
inline std::vector<uint8_t> makeBlock(BlockSize size, int blackPercent, uint32_t seed = 1) {
    std::vector<uint8_t> bytes(size_t(size.width) * size.height * 3);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> percent(0, 99), byte(0, 255);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        if (percent(rng) < blackPercent) continue;
        for (int k = 0; k < 3; ++k)
            bytes[i + k] = uint8_t(byte(rng));
        if ((bytes[i] | bytes[i + 1] | bytes[i + 2]) == 0) bytes[i] = 1;
    }
    return bytes;
}

struct Stage {
    Stage(BlockSize size, int blackPercent)
        : block(makeBlock(size, blackPercent)),
          screen(size_t(kScreenWidth) * kScreenHeight * 3, 0x40) {
        source.width = size.width;
        source.height = size.height;
        source.pixels = block.data();
        dest.width = kScreenWidth;
        dest.height = kScreenHeight;
        dest.pixels = screen.data();
        copy = {0, 0, size.width, size.height, &source};
    }
    int32_t stamp(CopyKernel kernel) { return copyBlock(copy, &dest, kAtX, kAtY, kernel); }
    // The blending copy with black as its key.
    int32_t stampBlend(int32_t mode, CopyKernel kernel) {
        return copyBlend(copy, kDefaultKey, &dest, kAtX, kAtY, mode, kernel);
    }
    // The same rows moved whole: the bound that no transparent copy can beat.
    void memcpyRows() {
        for (int32_t i = 0; i < copy.copyHeight; ++i) {
            std::memcpy(screen.data() + pixelOffset(kScreenWidth, kScreenHeight, kAtX, kAtY + i),
                        block.data() + pixelOffset(copy.copyWidth, copy.copyHeight, 0, i),
                        size_t(copy.copyWidth) * 3);
        }
    }
    std::vector<uint8_t> block, screen;
    HostScreen source{}, dest{};
    CopySource copy;
};

// The blending copy's cases: blend at half alpha and add at full, each also mirrored.
struct BlendCase {
    const char* name;
    int32_t mode;
};
constexpr BlendCase kBlendCases[] = {{"blend50", VOK_BLEND | 128},
                                     {"blend50_mirrored", VOK_BLEND | 128 | VOK_MIRROR_X},
                                     {"add", VOK_ADD | 255},
                                     {"add_mirrored", VOK_ADD | 255 | VOK_MIRROR_X}};
constexpr int kBlendBlackPercent = 50; // half the block transparent

} // namespace vok::bench
