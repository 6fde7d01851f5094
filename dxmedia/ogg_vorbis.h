#pragma once
// Ogg Vorbis decoded whole into 16-bit PCM, from a span of the file's bytes.
#include <cstddef>
#include <cstdint>

#include "dxmedia/flat_array.h"

namespace vok {

// The most PCM a file may decode to; a larger one is refused before anything is allocated.
constexpr uint64_t kMaxDecodedBytes = uint64_t(256) << 20;

struct PcmSound {
    uint32_t channels = 0;
    uint32_t rate = 0;
    FlatArray<int16_t> samples; // interleaved, left first
    size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Files of this kind start with an Ogg page.
bool isOggData(const uint8_t* data, size_t length);

// False, with out empty, for a stream that fails the page or header checks, that the
// decoder refuses, that decodes to nothing or to more than kMaxDecodedBytes.
bool decodeOggVorbis(const uint8_t* data, size_t length, PcmSound* out);

} // namespace vok
