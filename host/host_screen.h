#pragma once
// The host's record for one of its windows and its 24-bit screen buffer. The host
// allocates and fills it; commands borrow it for a call (the copy source for longer).
#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

namespace vok {

struct HostScreen {
    int32_t reserved0;
    int32_t width;  // pixels per row
    int32_t height; // rows
    int32_t reserved12;
    HDC dc;            // draws onto the window
    uint8_t* pixels;   // height rows of exactly width * 3 bytes, bottom row first
    uint8_t reserved24[52 - 24];
    HWND window;
    uint8_t reserved56[108 - 56];
    int32_t windowLeft; // screen coordinates, written by vok_getwpos
    int32_t windowTop;
    uint8_t reserved116[16];
};

#if defined(_WIN32) && !defined(_WIN64)
// The host reads and writes these offsets; they are fixed on the 32-bit target.
static_assert(offsetof(HostScreen, width) == 4);
static_assert(offsetof(HostScreen, height) == 8);
static_assert(offsetof(HostScreen, dc) == 16);
static_assert(offsetof(HostScreen, pixels) == 20);
static_assert(offsetof(HostScreen, window) == 52);
static_assert(offsetof(HostScreen, windowLeft) == 108);
static_assert(offsetof(HostScreen, windowTop) == 112);
#endif

// Byte position of pixel (x, y), rows counted from the top, in a buffer of the given size.
// 64-bit so that positions outside the buffer (negative, or far past it) stay exact.
constexpr int64_t pixelOffset(int32_t width, int32_t height, int32_t x, int32_t y) {
    return ((int64_t(height) - 1 - y) * width + x) * 3;
}

} // namespace vok
