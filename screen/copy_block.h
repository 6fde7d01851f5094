#pragma once
// Transparent copy of a block of 24-bit pixels between host screen buffers: black source
// pixels are skipped, and only the buffers' ends limit the copy.
#include <cstdint>

#include "host/host_screen.h"
#include "host/result.h"

namespace vok {

// The source of the next copy; the screen is the host's, borrowed and kept between calls.
struct CopySource {
    int32_t sourceX = 0;
    int32_t sourceY = 0; // rows counted from the top
    int32_t copyWidth = 0;
    int32_t copyHeight = 0;
    HostScreen* sourceScreen = nullptr;
};

// Which inner loop copies a row. Every kernel gives the same bytes; tests and benchmarks
// pick one, the commands take the fastest the processor has.
enum class CopyKernel { Automatic, Scalar, Sse2, Sse41, Avx2 };

bool copyKernelAvailable(CopyKernel kernel);

// Copies the source block so that its top-left pixel lands at column dx, row dy (from the
// top) of dest. Returns kOk, kCopyDestEnd or kCopySourceEnd (the end test that stopped the
// copy), or kFail when either record or its buffer is missing. Pixels whose position
// lies before the start of a buffer are skipped.
int32_t copyBlock(const CopySource& source, HostScreen* dest, int32_t dx, int32_t dy,
                  CopyKernel kernel = CopyKernel::Automatic);

} // namespace vok
