#pragma once
// The blending copy: the block of a CopySource laid over a destination by blend, add or
// subtract at an alpha, optionally mirrored, skipping pixels of a key colour. Unlike
// copyBlock it clips at every edge of both screens, and a block that overlaps itself is
// copied as if it had been read whole before anything was written.
#include <cstdint>

#include "screen/copy_block.h"

namespace vok {

// The key colour of a library before any is set, and the value for "no key".
constexpr int32_t kDefaultKey = 0;
constexpr int32_t kNoKey = VOK_NO_KEY;

// True for a key the commands accept: 0xRRGGBB or kNoKey.
constexpr bool validKey(int32_t rgb) {
    return rgb == kNoKey || (rgb >= 0 && rgb <= 0xFFFFFF);
}

// The fields of a copy's mode argument.
constexpr int32_t kModeAlphaMask = 0xFF;
constexpr int32_t kModeOpShift = 8;
constexpr int32_t kModeMirrorX = VOK_MIRROR_X;
constexpr int32_t kModeMirrorY = VOK_MIRROR_Y;
constexpr int32_t kModeBits = 0xFFF;

// True for a mode of known bits and one of the three operations.
constexpr bool validBlendMode(int32_t mode) {
    return (mode & ~kModeBits) == 0 && ((mode >> kModeOpShift) & 3) != 3;
}

// Copies the block so that its top-left pixel lands at column dx, row dy (from the top).
// Returns kFail, drawing nothing, with no source screen or buffer, no destination or
// buffer, or a bad mode; otherwise kOk.
int32_t copyBlend(const CopySource& source, int32_t key, HostScreen* dest, int32_t dx, int32_t dy,
                  int32_t mode, CopyKernel kernel = CopyKernel::Automatic);

} // namespace vok
