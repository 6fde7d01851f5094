#include "screen/image_kernels.h"

namespace vok {
namespace {

// v / 255, exact for every v up to 255 * 255 + 255.
inline uint32_t div255(uint32_t v) { return (v + 1 + (v >> 8)) >> 8; }

// (s*255 + d*(255-sa) + 127)/255 is s + (d*(255-sa) + 127)/255: s*255 divides evenly.
inline uint8_t over(uint32_t s, uint32_t d, uint32_t inverse) {
    return uint8_t(s + div255(d * inverse + 127));
}

} // namespace

void blendPremultipliedRow(uint8_t* d, const uint32_t* s, ptrdiff_t n, uint32_t alpha) {
    for (ptrdiff_t i = 0; i < n; ++i, d += 3) {
        uint32_t p = s[i];
        if (alpha != 255) {
            p = div255((p & 0xFF) * alpha + 127) | div255(((p >> 8) & 0xFF) * alpha + 127) << 8 |
                div255(((p >> 16) & 0xFF) * alpha + 127) << 16 | div255((p >> 24) * alpha + 127) << 24;
        }
        const uint32_t a = p >> 24;
        if (a == 0) continue;
        if (a == 255) {
            d[0] = uint8_t(p);
            d[1] = uint8_t(p >> 8);
            d[2] = uint8_t(p >> 16);
            continue;
        }
        const uint32_t inverse = 255 - a;
        d[0] = over(p & 0xFF, d[0], inverse);
        d[1] = over((p >> 8) & 0xFF, d[1], inverse);
        d[2] = over((p >> 16) & 0xFF, d[2], inverse);
    }
}

} // namespace vok
