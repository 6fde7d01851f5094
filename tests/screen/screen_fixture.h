#pragma once
// Screens for the copy tests: buffers with poisoned guard bands on both sides (seen by
// AddressSanitizer; checked by pattern otherwise), a seeded filler, and the copy written
// out step by step as the plain reference.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "host/host_screen.h"
#include "screen/copy_block.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOK_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VOK_TEST_ASAN 1
#endif
#if VOK_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace vok::test {

// Bytes with guard bands before and after; the middle is what a screen may touch.
class GuardedBytes {
  public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;

    explicit GuardedBytes(size_t size) : size_(size), storage_(size + 2 * kGuard, kGuardByte) {
        poison(true);
    }
    ~GuardedBytes() { poison(false); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    uint8_t* data() { return storage_.data() + kGuard; }
    size_t size() const { return size_; }
    bool guardsIntact() {
        poison(false);
        bool intact = true;
        for (size_t i = 0; i < kGuard; ++i) {
            intact =
                intact && storage_[i] == kGuardByte && storage_[kGuard + size_ + i] == kGuardByte;
        }
        poison(true);
        return intact;
    }
    std::vector<uint8_t> contents() { return std::vector<uint8_t>(data(), data() + size_); }

  private:
    void poison(bool on) {
#if VOK_TEST_ASAN
        if (on) {
            ASAN_POISON_MEMORY_REGION(storage_.data(), kGuard);
            ASAN_POISON_MEMORY_REGION(storage_.data() + kGuard + size_, kGuard);
        } else {
            ASAN_UNPOISON_MEMORY_REGION(storage_.data(), storage_.size());
        }
#else
        (void)on;
#endif
    }
    size_t size_;
    std::vector<uint8_t> storage_;
};

inline size_t bufferBytes(int32_t width, int32_t height) {
    int64_t n = int64_t(width) * height * 3;
    return n > 0 ? size_t(n) : 0;
}

inline HostScreen makeScreen(int32_t width, int32_t height, uint8_t* pixels) {
    HostScreen s{};
    s.width = width;
    s.height = height;
    s.pixels = pixels;
    return s;
}

// How often a filled pixel is black, and how often one of its bytes alone is 0. With a
// key colour (0xRRGGBB) those pixels are the key instead, and one step from it.
struct Fill {
    int blackPercent = 50;
    int zeroBytePercent = 20;
    int32_t nearKey = -1;
};

// The key's bytes in buffer order (blue, green, red).
inline void keyBytes(int32_t key, uint8_t out[3]) {
    out[0] = uint8_t(key), out[1] = uint8_t(key >> 8), out[2] = uint8_t(key >> 16);
}

inline void fillPixels(uint8_t* p, size_t bytes, std::mt19937& rng, Fill fill) {
    std::uniform_int_distribution<int> percent(0, 99), byte(1, 255);
    if (fill.nearKey >= 0) {
        uint8_t key[3];
        keyBytes(fill.nearKey, key);
        for (size_t i = 0; i + 3 <= bytes; i += 3) {
            const int roll = percent(rng);
            for (size_t k = 0; k < 3; ++k)
                p[i + k] = roll < fill.blackPercent ? key[k] : uint8_t(byte(rng));
            if (roll >= fill.blackPercent && roll < fill.blackPercent + fill.zeroBytePercent) {
                std::memcpy(p + i, key, 3);
                const size_t k = size_t(percent(rng) % 3);
                p[i + k] = uint8_t(p[i + k] + (percent(rng) % 2 ? 1 : 255)); // one step
            }
        }
        for (size_t i = bytes - bytes % 3; i < bytes; ++i)
            p[i] = uint8_t(byte(rng));
        return;
    }
    for (size_t i = 0; i + 3 <= bytes; i += 3) {
        const bool black = percent(rng) < fill.blackPercent;
        for (size_t k = 0; k < 3; ++k) {
            p[i + k] = black || percent(rng) < fill.zeroBytePercent ? 0 : uint8_t(byte(rng));
        }
    }
    for (size_t i = bytes - bytes % 3; i < bytes; ++i)
        p[i] = uint8_t(byte(rng));
}

// The copy as its steps read: row by row from the block's top, pixel by pixel from the
// left, both end tests before each pixel, the three bytes copied first byte first unless
// all are 0. Pixels before the start of a buffer are skipped.
inline int32_t referenceCopy(const CopySource& cs, HostScreen* dest, int32_t dx, int32_t dy) {
    const HostScreen* src = cs.sourceScreen;
    if (src == nullptr || dest == nullptr) return -1;
    const int64_t destEnd = int64_t(dest->width) * dest->height * 3;
    const int64_t sourceEnd = int64_t(src->width) * src->height * 3;
    if (cs.copyHeight <= 0) return 0;
    for (int64_t i = 0; i < cs.copyHeight; ++i) {
        int64_t d = ((int64_t(dest->height) - dy - i - 1) * dest->width + dx) * 3;
        int64_t s = ((int64_t(src->height) - cs.sourceY - i - 1) * src->width + cs.sourceX) * 3;
        for (int64_t j = 0; j < cs.copyWidth; ++j, d += 3, s += 3) {
            if (d >= destEnd) return 1;
            if (s >= sourceEnd) return 2;
            if (d < 0 || s < 0) continue;
            uint8_t* dp = dest->pixels + d;
            const uint8_t* sp = src->pixels + s;
            if (sp[0] != 0 || sp[1] != 0 || sp[2] != 0) {
                dp[0] = sp[0];
                dp[1] = sp[1];
                dp[2] = sp[2];
            }
        }
    }
    return 0;
}

enum class Arrangement {
    Separate, // two buffers
    Same,     // one record as source and destination
    Aliased,  // two records over one buffer, their pixels some bytes apart
};

struct Layout {
    int32_t sourceWidth = 8, sourceHeight = 6;
    int32_t destWidth = 10, destHeight = 7;
    Arrangement arrangement = Arrangement::Separate;
    int32_t destShift = 0; // Aliased: dest pixels start this many bytes after the source's
};

// The screens of one case, filled from a seed so that two scenes of a case start equal.
class Scene {
  public:
    Scene(const Layout& layout, uint32_t seed, Fill sourceFill) {
        std::mt19937 rng(seed);
        const size_t sourceBytes = bufferBytes(layout.sourceWidth, layout.sourceHeight);
        const size_t destBytes = bufferBytes(layout.destWidth, layout.destHeight);
        switch (layout.arrangement) {
        case Arrangement::Separate:
            source_ = std::make_unique<GuardedBytes>(sourceBytes);
            dest_ = std::make_unique<GuardedBytes>(destBytes);
            fillPixels(source_->data(), sourceBytes, rng, sourceFill);
            fillPixels(dest_->data(), destBytes, rng, Fill{10, 20});
            sourceScreen_ = makeScreen(layout.sourceWidth, layout.sourceHeight, source_->data());
            destScreen_ = makeScreen(layout.destWidth, layout.destHeight, dest_->data());
            dest = &destScreen_;
            break;
        case Arrangement::Same:
            source_ = std::make_unique<GuardedBytes>(sourceBytes);
            fillPixels(source_->data(), sourceBytes, rng, sourceFill);
            sourceScreen_ = makeScreen(layout.sourceWidth, layout.sourceHeight, source_->data());
            dest = &sourceScreen_;
            break;
        case Arrangement::Aliased: {
            const int64_t sourceAt = layout.destShift < 0 ? -layout.destShift : 0;
            const int64_t destAt = sourceAt + layout.destShift;
            const size_t total =
                size_t(std::max<int64_t>(sourceAt + sourceBytes, destAt + destBytes));
            source_ = std::make_unique<GuardedBytes>(total);
            fillPixels(source_->data(), total, rng, sourceFill);
            sourceScreen_ =
                makeScreen(layout.sourceWidth, layout.sourceHeight, source_->data() + sourceAt);
            destScreen_ = makeScreen(layout.destWidth, layout.destHeight, source_->data() + destAt);
            dest = &destScreen_;
            break;
        }
        }
        source = &sourceScreen_;
    }

    // Every byte the scene holds, destination last.
    std::vector<uint8_t> contents() {
        std::vector<uint8_t> all = source_->contents();
        if (dest_) {
            std::vector<uint8_t> d = dest_->contents();
            all.insert(all.end(), d.begin(), d.end());
        }
        return all;
    }
    bool guardsIntact() { return source_->guardsIntact() && (!dest_ || dest_->guardsIntact()); }

    HostScreen* source = nullptr;
    HostScreen* dest = nullptr;

  private:
    std::unique_ptr<GuardedBytes> source_, dest_;
    HostScreen sourceScreen_{}, destScreen_{};
};

inline Layout sameScreen(int32_t width, int32_t height) {
    return {width, height, width, height, Arrangement::Same, 0};
}
inline Layout aliased(int32_t width, int32_t height, int32_t destShift) {
    return {width, height, width, height, Arrangement::Aliased, destShift};
}

// The blending copy as its rules read, destination pixel by destination pixel: block
// pixel (c, r) lands at (dx + c, dy + r) and comes from source column sx + c (mirrored
// sx + w - 1 - c) and row sy + r (mirrored sy + h - 1 - r), when both lie inside their
// screens. The source is read from a snapshot taken before anything is written.
inline int32_t referenceBlend(const CopySource& cs, int32_t key, HostScreen* dest, int32_t dx,
                              int32_t dy, int32_t mode) {
    const HostScreen* src = cs.sourceScreen;
    if (src == nullptr || dest == nullptr || src->pixels == nullptr || dest->pixels == nullptr)
        return -1;
    const int op = (mode >> 8) & 3;
    if ((mode & ~0xFFF) != 0 || op == 3) return -1;
    if (cs.copyWidth <= 0 || cs.copyHeight <= 0) return 0;
    const uint32_t a = uint32_t(mode & 0xFF);
    const bool mirrorX = (mode & 0x400) != 0, mirrorY = (mode & 0x800) != 0;
    const std::vector<uint8_t> snapshot(src->pixels,
                                        src->pixels + bufferBytes(src->width, src->height));
    uint8_t keyed[3];
    keyBytes(key, keyed);
    for (int64_t y = 0; y < dest->height; ++y) {
        for (int64_t x = 0; x < dest->width; ++x) {
            const int64_t c = x - dx, r = y - dy;
            if (c < 0 || c >= cs.copyWidth || r < 0 || r >= cs.copyHeight) continue;
            const int64_t sx =
                mirrorX ? int64_t(cs.sourceX) + cs.copyWidth - 1 - c : cs.sourceX + c;
            const int64_t sy =
                mirrorY ? int64_t(cs.sourceY) + cs.copyHeight - 1 - r : cs.sourceY + r;
            if (sx < 0 || sx >= src->width || sy < 0 || sy >= src->height) continue;
            const uint8_t* s = snapshot.data() + ((src->height - 1 - sy) * src->width + sx) * 3;
            uint8_t* d = dest->pixels + ((dest->height - 1 - y) * dest->width + x) * 3;
            if (key >= 0 && std::memcmp(s, keyed, 3) == 0) continue;
            for (int k = 0; k < 3; ++k) {
                const uint32_t sv = s[k], dv = d[k], t = (sv * a + 127) / 255;
                if (op == 0) d[k] = uint8_t((sv * a + dv * (255 - a) + 127) / 255);
                if (op == 1) d[k] = uint8_t(std::min<uint32_t>(255, dv + t));
                if (op == 2) d[k] = uint8_t(dv > t ? dv - t : 0);
            }
        }
    }
    return 0;
}

inline std::vector<CopyKernel> availableKernels() {
    std::vector<CopyKernel> kernels;
    for (CopyKernel k : {CopyKernel::Scalar, CopyKernel::Sse2, CopyKernel::Sse41, CopyKernel::Avx2,
                         CopyKernel::Automatic}) {
        if (copyKernelAvailable(k)) kernels.push_back(k);
    }
    return kernels;
}

inline const char* kernelName(CopyKernel k) {
    switch (k) {
    case CopyKernel::Scalar:
        return "scalar";
    case CopyKernel::Sse2:
        return "sse2";
    case CopyKernel::Sse41:
        return "sse41";
    case CopyKernel::Avx2:
        return "avx2";
    default:
        return "automatic";
    }
}

} // namespace vok::test
