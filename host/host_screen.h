#pragma once
// The host's record for one of its windows and its 24-bit screen buffer. The host
// allocates and fills it; commands borrow it for a call (the copy source for longer).
#include <cstdint>

#include "host/export.h"

namespace vok {

// The record's layout is the one C and C++ hosts compile against, with its offset checks.
using HostScreen = ::HostScreen;

// Byte position of pixel (x, y), rows counted from the top, in a buffer of the given size.
// 64-bit so that positions outside the buffer (negative, or far past it) stay exact; the
// callers' positions are 32-bit values or sums of them.
constexpr int64_t pixelOffset(int32_t width, int32_t height, int64_t x, int64_t y) {
    return ((int64_t(height) - 1 - y) * width + x) * 3;
}

// The first byte of pixel (x, y) of a screen's buffer; only for pixels inside it.
inline uint8_t* pixelAt(const HostScreen& screen, int64_t x, int64_t y) {
    return screen.pixels + pixelOffset(screen.width, screen.height, x, y);
}

} // namespace vok
