#pragma once
// The Ogg container checked page by page before any decoder sees it: the decoder neither
// checks page CRCs nor fails on a stream that ends early.
#include <cstddef>
#include <cstdint>

#include "dxmedia/flat_array.h"

namespace vok {

// The three header packets of a Vorbis stream come first.
constexpr size_t kHeaderPackets = 3;

struct OggStream {
    uint64_t lastGranule = 0; // the stream's length in frames, as its last page gives it
    uint64_t packets = 0;     // complete packets, headers included
    FlatArray<uint8_t> headers[kHeaderPackets];
};

// True when the span is one whole logical stream and nothing else: every page with its
// capture pattern, version 0, known flags, its CRC and its body inside the span; one serial
// number, the first page alone marked first, page numbers in a row, each continued packet
// announced by the page before, and a last page marked last that completes its packet.
// A stream cut anywhere, or followed by other bytes, is false.
bool checkOggStream(const uint8_t* data, size_t length, OggStream* stream);

// The CRC of Ogg pages (polynomial 0x04C11DB7, no reflection, starting at 0).
uint32_t oggCrc(const uint8_t* data, size_t length, uint32_t crc = 0);

} // namespace vok
