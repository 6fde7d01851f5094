#pragma once
// The three Vorbis header packets checked before the decoder reads them. The decoder's
// version (v1.22) sizes its allocations from header fields without checking them: a
// forged comment length or count, or a codebook whose entries times dimensions overflow,
// makes it write past what it allocated. Headers that could reach those paths are refused
// here.
#include <cstddef>
#include <cstdint>

namespace vok {

struct VorbisInfo {
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t longBlock = 0; // frames in a long block: a packet gives at most half of them
};

// The identification header: Vorbis version 0, 1 or 2 channels, a rate the sound device
// takes, block sizes 64..8192 with the short one not the longer, the framing bit.
bool checkIdentification(const uint8_t* packet, size_t length, VorbisInfo* info);
// The comment header: every length inside the packet.
bool checkComments(const uint8_t* packet, size_t length);
// The setup header's codebooks: each one's fields inside the packet and its tables within
// kMaxCodebookValues.
bool checkCodebooks(const uint8_t* packet, size_t length);

// Far above any encoder's codebook (the largest are some thousand entries of a few
// dimensions), far below where the decoder's size arithmetic overflows.
constexpr uint64_t kMaxCodebookValues = uint64_t(1) << 22;

} // namespace vok
