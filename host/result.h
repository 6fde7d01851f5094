#pragma once
// Command results as the host sees them.
#include <cstdint>

#include "host/export.h"

namespace vok {

// The values are the public header's.
constexpr int32_t kOk = VOK_OK;
constexpr int32_t kFail = VOK_FAIL;
constexpr int32_t kVolumeOutOfRange = VOK_VOLUME_OUT_OF_RANGE; // music master volume only

// The copy's bounds tests.
constexpr int32_t kCopyDestEnd = VOK_COPY_DEST_END;
constexpr int32_t kCopySourceEnd = VOK_COPY_SOURCE_END;

// Inside a library operations report 1 or 0; commands turn that into kOk or kFail.
constexpr int32_t commandResult(int ok) { return ok ? kOk : kFail; }

} // namespace vok
