#pragma once
// Screens for the copy tests: buffers with poisoned guard bands on both sides (seen by
// AddressSanitizer; checked by pattern otherwise), a seeded filler, and the copy written
// out step by step as the plain reference.
#include <cstdint>
#include <cstring>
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

// How often a filled pixel is black, and how often one of its bytes alone is 0.
struct Fill {
    int blackPercent = 50;
    int zeroBytePercent = 20;
};

inline void fillPixels(uint8_t* p, size_t bytes, std::mt19937& rng, Fill fill) {
    std::uniform_int_distribution<int> percent(0, 99), byte(1, 255);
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
    case CopyKernel::Avx2:
        return "avx2";
    default:
        return "automatic";
    }
}

} // namespace vok::test
