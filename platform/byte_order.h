#pragma once
// Fixed-order integer fields read from file bytes. The caller has checked the bounds.
// Always inlined: each is one load, smaller than a call.
#include <cstdint>
#include <cstring>

namespace vok {

[[gnu::always_inline]] inline uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
[[gnu::always_inline]] inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
[[gnu::always_inline]] inline uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
[[gnu::always_inline]] inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// A four-character code at p.
[[gnu::always_inline]] inline bool isFourCc(const uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

} // namespace vok
