#include "dxmedia/ogg_pages.h"

#include <array>

#include "platform/byte_order.h"

namespace vok {

namespace {

constexpr size_t kPageHeaderBytes = 27;
constexpr size_t kCrcOffset = 22;
constexpr uint8_t kContinued = 0x01;
constexpr uint8_t kFirstPage = 0x02;
constexpr uint8_t kLastPage = 0x04;
constexpr uint8_t kKnownFlags = kContinued | kFirstPage | kLastPage;
// A lacing value below this ends a packet.
constexpr uint8_t kFullSegment = 255;
// Pages on which no packet ends carry this granule position.
constexpr uint64_t kNoGranule = ~uint64_t(0);

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
        }
        table[i] = r;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

uint64_t le64(const uint8_t* p) {
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

// The page's CRC, taken with its own CRC field as zero.
uint32_t pageCrc(const uint8_t* page, size_t bytes) {
    static constexpr uint8_t zero[4] = {};
    uint32_t crc = oggCrc(page, kCrcOffset);
    crc = oggCrc(zero, sizeof zero, crc);
    return oggCrc(page + kCrcOffset + 4, bytes - kCrcOffset - 4, crc);
}

} // namespace

uint32_t oggCrc(const uint8_t* data, size_t length, uint32_t crc) {
    for (size_t i = 0; i < length; ++i) {
        crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
    }
    return crc;
}

bool checkOggStream(const uint8_t* data, size_t length, OggStream* stream) {
    stream->lastGranule = 0;
    stream->packets = 0;
    for (FlatArray<uint8_t>& header : stream->headers)
        header.clear();
    size_t at = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    bool openPacket = false; // the previous page ended inside a packet
    bool ended = false;
    uint64_t granule = 0;
    while (at < length) {
        if (ended) return false; // bytes after the last page
        const uint8_t* page = data + at;
        const size_t left = length - at;
        if (left < kPageHeaderBytes || !isFourCc(page, "OggS") || page[4] != 0) return false;
        const uint8_t flags = page[5];
        if ((flags & ~kKnownFlags) != 0) return false;
        const size_t segments = page[26];
        if (left - kPageHeaderBytes < segments) return false;
        const uint8_t* lacing = page + kPageHeaderBytes;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += lacing[i];
        const size_t pageBytes = kPageHeaderBytes + segments + body;
        if (left < pageBytes) return false;
        if (le32(page + kCrcOffset) != pageCrc(page, pageBytes)) return false;

        const bool first = at == 0;
        if (((flags & kFirstPage) != 0) != first) return false;
        if (first) {
            serial = le32(page + 14);
        } else if (le32(page + 14) != serial || le32(page + 18) != sequence + 1) {
            return false;
        }
        sequence = le32(page + 18);
        if (((flags & kContinued) != 0) != openPacket) return false;

        // Packets: segments are appended to the packet they belong to; the header packets
        // are kept whole.
        const uint8_t* bytes = lacing + segments;
        bool packetEnds = false;
        for (size_t i = 0; i < segments; ++i) {
            const uint64_t index = stream->packets;
            if (index < kHeaderPackets && lacing[i] != 0) {
                FlatArray<uint8_t>& header = stream->headers[index];
                const size_t had = header.size();
                if (!header.resize(had + lacing[i])) return false;
                for (size_t b = 0; b < lacing[i]; ++b)
                    header[had + b] = bytes[b];
            }
            bytes += lacing[i];
            if (lacing[i] < kFullSegment) {
                ++stream->packets;
                packetEnds = true;
            }
        }
        openPacket = segments != 0 ? lacing[segments - 1] == kFullSegment : openPacket;

        const uint64_t position = le64(page + 6);
        if (packetEnds) {
            if (position == kNoGranule || position < granule) return false;
            granule = position;
        }
        if ((flags & kLastPage) != 0) {
            if (openPacket) return false; // the last packet never ends
            ended = true;
        }
        at += pageBytes;
    }
    if (!ended) return false; // cut before the last page
    stream->lastGranule = granule;
    return true;
}

} // namespace vok
