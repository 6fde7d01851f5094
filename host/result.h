#pragma once
// Command results as the host sees them.
#include <cstdint>

namespace vok {

constexpr int32_t kOk = 0;
constexpr int32_t kFail = -1;
constexpr int32_t kVolumeOutOfRange = -2; // music master volume only

// The copy's bounds tests.
constexpr int32_t kCopyDestEnd = 1;
constexpr int32_t kCopySourceEnd = 2;

// Inside a library operations report 1 or 0; commands turn that into kOk or kFail.
constexpr int32_t commandResult(int ok) { return ok ? kOk : kFail; }

} // namespace vok
