#include "dxmedia/vorbis_headers.h"

#include <cmath>
#include <cstring>

#include "dxmedia/wav_format.h"
#include "platform/byte_order.h"

namespace vok {

namespace {

constexpr uint8_t kIdentificationType = 1;
constexpr uint8_t kCommentType = 3;
constexpr uint8_t kSetupType = 5;
constexpr size_t kPrefixBytes = 7; // packet type and "vorbis"
constexpr size_t kIdentificationBytes = 30;
constexpr uint32_t kMaxChannels = 2;
constexpr uint32_t kSmallestBlockLog = 6; // 64 frames
constexpr uint32_t kLargestBlockLog = 13; // 8192 frames
constexpr uint32_t kCodebookSync = 0x564342;
constexpr uint32_t kLongestCodeword = 32;
constexpr uint64_t kLargestInt = 0x7FFFFFFF;

bool hasPrefix(const uint8_t* packet, size_t length, uint8_t type) {
    return length >= kPrefixBytes && packet[0] == type && std::memcmp(packet + 1, "vorbis", 6) == 0;
}

// Bits from the least significant end of each byte on, as Vorbis packs them.
class BitReader {
  public:
    BitReader(const uint8_t* data, size_t length) : data_(data), bits_(uint64_t(length) * 8) {}
    // False once a read would pass the end; the value is then 0.
    bool read(uint32_t count, uint32_t* value) {
        *value = 0;
        if (count > bits_ - at_) return false;
        for (uint32_t i = 0; i < count; ++i, ++at_) {
            *value |= uint32_t((data_[at_ >> 3] >> (at_ & 7)) & 1) << i;
        }
        return true;
    }
    bool skip(uint64_t count) {
        if (count > bits_ - at_) return false;
        at_ += count;
        return true;
    }

  private:
    const uint8_t* data_;
    uint64_t bits_;
    uint64_t at_ = 0;
};

// Bits needed for the value (0 for 0).
uint32_t bitLength(uint32_t value) {
    uint32_t n = 0;
    for (; value != 0; value >>= 1)
        ++n;
    return n;
}

// base^dimensions, or a value above limit once it passes limit.
uint64_t powerUpTo(uint64_t base, uint32_t dimensions, uint64_t limit) {
    uint64_t power = 1;
    for (uint32_t d = 0; d < dimensions && power <= limit; ++d)
        power *= base;
    return power;
}

// The largest r with r^dimensions <= entries, exactly: the floating estimate is corrected.
uint64_t latticeValues(uint32_t entries, uint32_t dimensions) {
    uint64_t r = uint64_t(std::pow(double(entries), 1.0 / dimensions));
    while (r > 0 && powerUpTo(r, dimensions, entries) > entries)
        --r;
    while (powerUpTo(r + 1, dimensions, entries) <= entries)
        ++r;
    return r;
}

bool checkCodebook(BitReader& bits) {
    uint32_t sync, dimensions, entries, ordered;
    if (!bits.read(24, &sync) || sync != kCodebookSync || !bits.read(16, &dimensions) ||
        !bits.read(24, &entries) || !bits.read(1, &ordered))
        return false;
    if (dimensions == 0 || uint64_t(entries) * dimensions > kMaxCodebookValues) return false;
    if (ordered != 0) {
        uint32_t length;
        if (!bits.read(5, &length)) return false;
        ++length;
        for (uint32_t entry = 0; entry < entries; ++length) {
            uint32_t run;
            if (length > kLongestCodeword || !bits.read(bitLength(entries - entry), &run) ||
                run > entries - entry)
                return false;
            entry += run;
        }
    } else {
        uint32_t sparse;
        if (!bits.read(1, &sparse)) return false;
        for (uint32_t entry = 0; entry < entries; ++entry) {
            uint32_t present = 1, length;
            if ((sparse != 0 && !bits.read(1, &present)) ||
                (present != 0 && !bits.read(5, &length)))
                return false;
        }
    }
    uint32_t lookup;
    if (!bits.read(4, &lookup) || lookup > 2) return false;
    if (lookup == 0) return true;
    uint32_t ignored, valueBits;
    if (!bits.read(32, &ignored) || !bits.read(32, &ignored) || !bits.read(4, &valueBits) ||
        !bits.read(1, &ignored))
        return false;
    const uint64_t values =
        lookup == 1 ? latticeValues(entries, dimensions) : uint64_t(entries) * dimensions;
    // The decoder finds the lattice size from (values + 1)^dimensions converted to int,
    // which is undefined past the int range; its float estimate may be one above ours.
    if (lookup == 1 && powerUpTo(values + 2, dimensions, kLargestInt) > kLargestInt) return false;
    return values != 0 && bits.skip(values * (valueBits + 1));
}

} // namespace

bool checkIdentification(const uint8_t* packet, size_t length, VorbisInfo* info) {
    if (!hasPrefix(packet, length, kIdentificationType) || length < kIdentificationBytes)
        return false;
    const uint32_t version = le32(packet + 7);
    const uint32_t channels = packet[11];
    const uint32_t rate = le32(packet + 12);
    const uint32_t shortLog = packet[28] & 0x0F;
    const uint32_t longLog = packet[28] >> 4;
    if (version != 0 || channels == 0 || channels > kMaxChannels || rate < kMinSampleRate ||
        rate > kMaxSampleRate || shortLog < kSmallestBlockLog || longLog > kLargestBlockLog ||
        shortLog > longLog || (packet[29] & 1) == 0)
        return false;
    info->channels = channels;
    info->rate = rate;
    info->longBlock = 1u << longLog;
    return true;
}

bool checkComments(const uint8_t* packet, size_t length) {
    if (!hasPrefix(packet, length, kCommentType)) return false;
    size_t at = kPrefixBytes;
    // A length field, then that many bytes, all inside the packet.
    auto takeString = [&]() {
        if (length - at < 4) return false;
        const uint32_t bytes = le32(packet + at);
        at += 4;
        if (length - at < bytes) return false;
        at += bytes;
        return true;
    };
    if (!takeString() || length - at < 4) return false;
    const uint32_t count = le32(packet + at);
    at += 4;
    // Each comment takes at least its 4-byte length.
    if (count > (length - at) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!takeString()) return false;
    }
    return length - at >= 1 && (packet[at] & 1) != 0;
}

bool checkCodebooks(const uint8_t* packet, size_t length) {
    if (!hasPrefix(packet, length, kSetupType)) return false;
    BitReader bits(packet + kPrefixBytes, length - kPrefixBytes);
    uint32_t count;
    if (!bits.read(8, &count)) return false;
    for (uint32_t i = 0; i <= count; ++i) {
        if (!checkCodebook(bits)) return false;
    }
    return true;
}

} // namespace vok
