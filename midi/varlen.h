#pragma once
#include <cstdint>

namespace vok {

// Reads one variable-length quantity at pos, bounded by length: 7 bits a byte, most
// significant first, bit 7 set on every byte but the last; only the low 32 bits remain.
// False when the data ends before the last byte (pos then stands at length).
inline bool readVarLen(const uint8_t* data, uint32_t length, uint32_t& pos, uint32_t& value) {
    uint32_t v = 0;
    while (pos < length) {
        uint8_t b = data[pos++];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            value = v;
            return true;
        }
    }
    return false;
}

// The same for a caller that knows four bytes are there: reads at most four, without a
// bound check. False when the quantity is longer, leaving pos and value as they were.
inline bool readShortVarLen(const uint8_t* data, uint32_t& pos, uint32_t& value) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t b = data[pos + i];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            pos += i + 1;
            value = v;
            return true;
        }
    }
    return false;
}

} // namespace vok
