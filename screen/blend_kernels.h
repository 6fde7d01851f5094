#pragma once
// The row kernels of the blending copy: each lays n source pixels over n destination
// pixels by one of three operations at one alpha, skipping pixels of the key colour.
// They trust their caller: the rows lie inside their buffers and do not overlap.
#include <cstddef>
#include <cstdint>

#include "screen/copy_block.h"

namespace vok {

enum class BlendOp : uint8_t { Blend = 0, Add = 1, Subtract = 2 };

struct BlendParams {
    // The key's bytes as they repeat along a row, for rows starting at each of the three
    // places of a pixel.
    alignas(32) uint8_t keyPattern[3][32];
    uint8_t key[3]; // in buffer order: blue, green, red
    bool hasKey;
    uint8_t alpha;
    BlendOp op;
    bool mirror; // the source is read right to left
    // The AVX2 kernel's constants as 32-byte patterns. Read from memory where they are
    // used: the compiler would otherwise build them again in registers in every block.
    enum { kWeights, kBias, kFlip, kMagic };
    alignas(32) uint8_t wide[4][32];
};

// keyColour is 0xRRGGBB, or negative for no key.
BlendParams makeBlendParams(int32_t keyColour, uint8_t alpha, BlendOp op, bool mirror);

// Rows of n pixels. d: the first row's first destination pixel; s: its source pixel, the
// next ones following it (or, mirrored, preceding it) in memory; each next row lies dStep
// and sStep bytes on. All of a copy's rows go in one call, so that a small sprite pays
// the kernel's set-up once.
using BlendRow = void (*)(uint8_t* d, const uint8_t* s, ptrdiff_t n, ptrdiff_t rows,
                          ptrdiff_t dStep, ptrdiff_t sStep, const BlendParams& p);

// The kernel of that name, or null when the processor lacks it.
BlendRow pickBlendRow(CopyKernel kernel);

} // namespace vok
