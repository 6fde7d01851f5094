#include "screen/image_kernels.h"

#include "screen/copy_simd.h"

namespace vok {
namespace {

// v / 255, exact for every v up to 255 * 255 + 255.
inline uint32_t div255(uint32_t v) { return (v + 1 + (v >> 8)) >> 8; }

// (s*255 + d*(255-sa) + 127)/255 is s + (d*(255-sa) + 127)/255: s*255 divides evenly.
inline uint8_t over(uint32_t s, uint32_t d, uint32_t inverse) {
    return uint8_t(s + div255(d * inverse + 127));
}

inline uint32_t fade(uint32_t p, uint32_t alpha) {
    return div255((p & 0xFF) * alpha + 127) | div255(((p >> 8) & 0xFF) * alpha + 127) << 8 |
           div255(((p >> 16) & 0xFF) * alpha + 127) << 16 | div255((p >> 24) * alpha + 127) << 24;
}

void blendRowScalar(uint8_t* d, const uint32_t* s, ptrdiff_t n, uint32_t alpha) {
    for (ptrdiff_t i = 0; i < n; ++i, d += 3) {
        const uint32_t p = alpha == 255 ? s[i] : fade(s[i], alpha);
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

#if VOK_HAVE_RUNTIME_KERNELS
// Sixteen pixels at a time: four vectors of BGRA against three of destination bytes. For
// destination vector k, two byte shuffles (of source vectors k and k+1 in the pattern
// below) gather each byte's colour, two more its pixel's alpha; -1 lanes come out 0.
struct alignas(16) GatherMasks {
    int8_t colour[3][2][16];
    int8_t alpha[3][2][16];
};

constexpr GatherMasks makeGatherMasks() {
    GatherMasks m{};
    for (int k = 0; k < 3; ++k) {
        for (int half = 0; half < 2; ++half) {
            for (int j = 0; j < 16; ++j) {
                const int byte = 16 * k + j, pixel = byte / 3, channel = byte % 3;
                // Destination vector k draws on source vectors (16k)/12 and the next.
                const bool mine = pixel / 4 == (16 * k) / 12 + half;
                m.colour[k][half][j] = mine ? int8_t(pixel % 4 * 4 + channel) : int8_t(-1);
                m.alpha[k][half][j] = mine ? int8_t(pixel % 4 * 4 + 3) : int8_t(-1);
            }
        }
    }
    return m;
}

inline constexpr GatherMasks kGather = makeGatherMasks();

VOK_SSE41 inline __m128i mask(const int8_t (&m)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

// v / 255 in each 16-bit lane, exact for every 16-bit v.
VOK_SSE41 inline __m128i div255x8(__m128i v) {
    return _mm_srli_epi16(_mm_mulhi_epu16(v, _mm_set1_epi16(int16_t(0x8081))), 7);
}

// (v * alpha + 127) / 255 in every byte.
VOK_SSE41 inline __m128i fade16(__m128i v, __m128i alpha16, __m128i bias) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = div255x8(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), alpha16), bias));
    const __m128i hi = div255x8(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), alpha16), bias));
    return _mm_packus_epi16(lo, hi);
}

// s + (d * (255 - a) + 127) / 255 in every byte.
VOK_SSE41 inline __m128i over16(__m128i d, __m128i s, __m128i a, __m128i bias) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i inverse = _mm_xor_si128(a, _mm_set1_epi8(-1));
    const __m128i lo = div255x8(_mm_add_epi16(
        _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(inverse, zero)), bias));
    const __m128i hi = div255x8(_mm_add_epi16(
        _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(inverse, zero)), bias));
    return _mm_add_epi8(_mm_packus_epi16(lo, hi), s);
}

VOK_SSE41 void blendRowSse41(uint8_t* d, const uint32_t* s, ptrdiff_t n, uint32_t alpha) {
    const __m128i bias = _mm_set1_epi16(127), alpha16 = _mm_set1_epi16(int16_t(alpha));
    ptrdiff_t i = 0;
    for (; i + 16 <= n; i += 16, d += 48) {
        const auto* p = reinterpret_cast<const __m128i*>(s + i);
        __m128i src[4] = {_mm_loadu_si128(p), _mm_loadu_si128(p + 1), _mm_loadu_si128(p + 2),
                          _mm_loadu_si128(p + 3)};
        if (alpha != 255) {
            for (__m128i& v : src)
                v = fade16(v, alpha16, bias);
        }
        // Premultiplied: sixteen clear pixels are sixteen zero values, and leave d alone.
        const __m128i any = _mm_or_si128(_mm_or_si128(src[0], src[1]), _mm_or_si128(src[2], src[3]));
        if (_mm_testz_si128(any, any)) continue;
        for (int k = 0; k < 3; ++k) {
            const __m128i a = src[(16 * k) / 12], b = src[(16 * k) / 12 + 1];
            const __m128i colour = _mm_or_si128(_mm_shuffle_epi8(a, mask(kGather.colour[k][0])),
                                                _mm_shuffle_epi8(b, mask(kGather.colour[k][1])));
            const __m128i alphas = _mm_or_si128(_mm_shuffle_epi8(a, mask(kGather.alpha[k][0])),
                                                _mm_shuffle_epi8(b, mask(kGather.alpha[k][1])));
            uint8_t* at = d + 16 * k;
            simd::store(at, over16(simd::load(at), colour, alphas, bias));
        }
    }
    blendRowScalar(d, s + i, n - i, alpha);
}

// The gather masks twice, for both 128-bit halves: AVX2's byte shuffle works in each half.
struct alignas(32) WideGatherMasks {
    int8_t colour[3][2][32];
    int8_t alpha[3][2][32];
};

constexpr WideGatherMasks makeWideGatherMasks() {
    WideGatherMasks w{};
    for (int k = 0; k < 3; ++k)
        for (int half = 0; half < 2; ++half)
            for (int j = 0; j < 32; ++j) {
                w.colour[k][half][j] = kGather.colour[k][half][j % 16];
                w.alpha[k][half][j] = kGather.alpha[k][half][j % 16];
            }
    return w;
}

inline constexpr WideGatherMasks kWideGather = makeWideGatherMasks();

VOK_AVX2 inline __m256i mask256(const int8_t (&m)[32]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}

VOK_AVX2 inline __m256i div255x16(__m256i v) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(v, _mm256_set1_epi16(int16_t(0x8081))), 7);
}

VOK_AVX2 inline __m256i fade32(__m256i v, __m256i alpha16, __m256i bias) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = div255x16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), alpha16), bias));
    const __m256i hi = div255x16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), alpha16), bias));
    return _mm256_packus_epi16(lo, hi);
}

VOK_AVX2 inline __m256i over32(__m256i d, __m256i s, __m256i a, __m256i bias) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i inverse = _mm256_xor_si256(a, _mm256_set1_epi8(-1));
    const __m256i lo = div255x16(_mm256_add_epi16(
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(inverse, zero)), bias));
    const __m256i hi = div255x16(_mm256_add_epi16(
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(inverse, zero)), bias));
    return _mm256_add_epi8(_mm256_packus_epi16(lo, hi), s);
}

// Two runs of sixteen pixels side by side, one in each half of the vectors.
VOK_AVX2 inline __m256i loadPair(const void* low, const void* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
        _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

VOK_AVX2 void blendRowAvx2(uint8_t* d, const uint32_t* s, ptrdiff_t n, uint32_t alpha) {
    const __m256i bias = _mm256_set1_epi16(127), alpha16 = _mm256_set1_epi16(int16_t(alpha));
    ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32, d += 96) {
        const uint32_t* p = s + i;
        __m256i src[4];
        for (int q = 0; q < 4; ++q)
            src[q] = loadPair(p + 4 * q, p + 16 + 4 * q);
        if (alpha != 255) {
            for (__m256i& v : src)
                v = fade32(v, alpha16, bias);
        }
        const __m256i any = _mm256_or_si256(_mm256_or_si256(src[0], src[1]), _mm256_or_si256(src[2], src[3]));
        if (_mm256_testz_si256(any, any)) continue;
        for (int k = 0; k < 3; ++k) {
            const __m256i a = src[(16 * k) / 12], b = src[(16 * k) / 12 + 1];
            const __m256i colour = _mm256_or_si256(_mm256_shuffle_epi8(a, mask256(kWideGather.colour[k][0])),
                                                   _mm256_shuffle_epi8(b, mask256(kWideGather.colour[k][1])));
            const __m256i alphas = _mm256_or_si256(_mm256_shuffle_epi8(a, mask256(kWideGather.alpha[k][0])),
                                                   _mm256_shuffle_epi8(b, mask256(kWideGather.alpha[k][1])));
            uint8_t* low = d + 16 * k;
            uint8_t* high = low + 48;
            const __m256i out = over32(loadPair(low, high), colour, alphas, bias);
            simd::store(low, _mm256_castsi256_si128(out));
            simd::store(high, _mm256_extracti128_si256(out, 1));
        }
    }
    // The tail takes the SSE4.1 code, which must not run with the upper halves in use
    // (the compiler's tail call would skip its own vzeroupper).
    _mm256_zeroupper();
    blendRowSse41(d, s + i, n - i, alpha);
}
#endif

} // namespace

ImageRow pickImageRow(CopyKernel kernel) {
#if VOK_HAVE_RUNTIME_KERNELS
    return simd::chooseKernel<ImageRow>(kernel, blendRowScalar, nullptr, blendRowSse41, blendRowAvx2);
#else
    return kernel == CopyKernel::Scalar || kernel == CopyKernel::Automatic ? blendRowScalar : nullptr;
#endif
}

} // namespace vok
