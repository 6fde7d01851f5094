#pragma once
// Pieces the copy kernels share: the SIMD pixel masks of 3-byte pixels, unaligned loads
// and stores, and which instruction sets the processor has. The SSE4.1 and AVX2 code is
// compiled for its instruction set alone (target attributes) and chosen at run time, so
// the libraries still run on a processor with SSE2 only.
#include <cstdint>

#include "screen/copy_block.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define VOK_HAVE_SSE2 1
#if defined(__GNUC__)
#define VOK_HAVE_RUNTIME_KERNELS 1
#define VOK_SSE41 __attribute__((target("sse4.1")))
#define VOK_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace vok::simd {

#if VOK_HAVE_SSE2
// A 3-byte pixel never lines up with a vector, so each byte's "my pixel is black" comes
// from OR-ing the bytes of its own pixel: the byte itself and the neighbours at -2..+2
// that belong to the same pixel. Which neighbours those are depends on the byte's place in
// its pixel (0, 1 or 2), a pattern that repeats every three vectors. For each of the
// three phases, startMask marks bytes that begin a pixel and lastMask bytes that end one.
struct alignas(32) PhaseMasks {
    uint8_t startMask[3][32];
    uint8_t lastMask[3][32];
    uint8_t notStartMask[3][32];
};

constexpr PhaseMasks makePhaseMasks() {
    PhaseMasks m{};
    for (int phase = 0; phase < 3; ++phase) {
        for (int k = 0; k < 32; ++k) {
            int place = (phase + k) % 3;
            m.startMask[phase][k] = place == 0 ? 0xFF : 0;
            m.lastMask[phase][k] = place == 2 ? 0xFF : 0;
            m.notStartMask[phase][k] = place != 0 ? 0xFF : 0;
        }
    }
    return m;
}

inline constexpr PhaseMasks kPhaseMasks = makePhaseMasks();

// 0xFF in each byte whose pixel is black. o0 holds the bytes, om2..op2 the same bytes
// moved so that lane k holds the byte at k-2 .. k+2.
inline __m128i blackMask(__m128i o0, __m128i om2, __m128i om1, __m128i op1, __m128i op2,
                         __m128i start, __m128i last) {
    __m128i w = _mm_or_si128(o0, _mm_andnot_si128(last, op1));
    w = _mm_or_si128(w, _mm_and_si128(start, op2));
    w = _mm_or_si128(w, _mm_andnot_si128(start, om1));
    w = _mm_or_si128(w, _mm_and_si128(last, om2));
    return _mm_cmpeq_epi8(w, _mm_setzero_si128());
}

inline __m128i loadMask(const uint8_t (&m)[32]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Bytes N .. N+15 of lo followed by hi: a byte shift across two vectors.
template <int N> inline __m128i align(__m128i hi, __m128i lo) {
    return _mm_or_si128(_mm_srli_si128(lo, N), _mm_slli_si128(hi, 16 - N));
}
#endif

#if VOK_HAVE_RUNTIME_KERNELS
// SSE4.1 has a byte blend: the neighbour choice and the final blend each take one
// operation instead of three (see blackMask256).
VOK_SSE41 inline __m128i blackMask41(__m128i o0, __m128i om2, __m128i om1, __m128i op1, __m128i op2,
                                     __m128i notStart, __m128i last) {
    const __m128i inner = _mm_blendv_epi8(op1, om2, last);
    const __m128i outer = _mm_blendv_epi8(op2, om1, notStart);
    return _mm_cmpeq_epi8(_mm_or_si128(o0, _mm_or_si128(inner, outer)), _mm_setzero_si128());
}

VOK_AVX2 inline __m256i load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VOK_AVX2 inline void store256(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
VOK_AVX2 inline __m256i loadMask256(const uint8_t (&m)[32]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}

// With a byte blend the choice of neighbours costs two operations: a pixel's first byte
// ORs in the two after it, its middle byte one on each side, its last byte the two before.
VOK_AVX2 inline __m256i blackMask256(__m256i o0, __m256i om2, __m256i om1, __m256i op1, __m256i op2,
                                     __m256i notStart, __m256i last) {
    const __m256i inner = _mm256_blendv_epi8(op1, om2, last);
    const __m256i outer = _mm256_blendv_epi8(op2, om1, notStart);
    return _mm256_cmpeq_epi8(_mm256_or_si256(o0, _mm256_or_si256(inner, outer)),
                             _mm256_setzero_si256());
}

// Bytes N .. N+31 of lo followed by hi (N below 32). AVX2's byte align works within each
// 128-bit half, so the halves that meet in the middle are swapped in first.
template <int N> VOK_AVX2 inline __m256i align256(__m256i hi, __m256i lo) {
    const __m256i middle = _mm256_permute2x128_si256(lo, hi, 0x21);
    if constexpr (N < 16) {
        return _mm256_alignr_epi8(middle, lo, N);
    } else {
        return _mm256_alignr_epi8(hi, middle, N - 16);
    }
}

inline bool cpuHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

inline bool cpuHasSse41() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.1") != 0;
    }();
    return has;
}
#endif

// The kernel that `kernel` names, or null when the processor lacks it (or the build has
// none); Automatic takes the widest the processor has.
template <class Fn> Fn chooseKernel(CopyKernel kernel, Fn scalar, Fn sse2, Fn sse41, Fn avx2) {
#if VOK_HAVE_RUNTIME_KERNELS
    if (!cpuHasSse41()) sse41 = nullptr;
    if (!cpuHasAvx2()) avx2 = nullptr;
#endif
    switch (kernel) {
    case CopyKernel::Scalar:
        return scalar;
    case CopyKernel::Sse2:
        return sse2;
    case CopyKernel::Sse41:
        return sse41;
    case CopyKernel::Avx2:
        return avx2;
    case CopyKernel::Automatic:
        return avx2 ? avx2 : (sse41 ? sse41 : (sse2 ? sse2 : scalar));
    }
    return nullptr;
}

} // namespace vok::simd
