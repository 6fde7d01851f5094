#pragma once
// The row kernels of image draws: premultiplied BGRA laid over 24-bit pixels.
#include <cstddef>
#include <cstdint>

#include "screen/copy_block.h"

namespace vok {

// For each of n pixels, with s a source channel and sa its alpha both first taken times
// alpha as (v*alpha+127)/255, each destination channel d becomes
// (s*255 + d*(255-sa) + 127)/255. Trusts its caller: both rows lie inside their buffers.
using ImageRow = void (*)(uint8_t* d, const uint32_t* s, ptrdiff_t n, uint32_t alpha);

// The kernel of that name (every kernel gives the same bytes), or null when the processor
// lacks it: a plain one and ones for SSE4.1 and AVX2.
ImageRow pickImageRow(CopyKernel kernel);

} // namespace vok
