#include "dxmedia/wav_format.h"

#include <cstdint>

namespace vok {

namespace {

constexpr WORD kFormatIeeeFloat = 3;
constexpr WORD kFormatExtensible = 0xFFFE;
// Valid bits, channel mask and sub-format follow the header of an extensible format.
constexpr WORD kExtensibleExtraBytes = 22;

bool isIntegerSampleSize(WORD bits) {
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Channels x bytes per sample, and a byte rate to match.
bool hasSampleLayout(const WAVEFORMATEX& format) {
    const uint32_t align = uint32_t(format.nChannels) * (format.wBitsPerSample / 8u);
    return format.nBlockAlign == align &&
           uint64_t(format.nAvgBytesPerSec) == uint64_t(format.nSamplesPerSec) * align;
}

} // namespace

bool isPlayableFormat(const WAVEFORMATEX& format) {
    if (format.nChannels == 0) return false;
    if (format.nSamplesPerSec < kMinSampleRate || format.nSamplesPerSec > kMaxSampleRate)
        return false;
    switch (format.wFormatTag) {
    case WAVE_FORMAT_PCM:
        return isIntegerSampleSize(format.wBitsPerSample) && hasSampleLayout(format);
    case kFormatIeeeFloat:
        return (format.wBitsPerSample == 32 || format.wBitsPerSample == 64) &&
               hasSampleLayout(format);
    case kFormatExtensible:
        return format.cbSize >= kExtensibleExtraBytes &&
               isIntegerSampleSize(format.wBitsPerSample) && hasSampleLayout(format);
    default:
        return true;
    }
}

} // namespace vok
