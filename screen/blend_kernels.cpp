#include "screen/blend_kernels.h"

#include <cstring>

#include "screen/copy_simd.h"

namespace vok {
namespace {

// One channel, exactly as the operations are defined (integer divisions).
inline uint8_t mixChannel(uint32_t s, uint32_t d, uint32_t a, BlendOp op) {
    if (op == BlendOp::Blend) return uint8_t((s * a + d * (255 - a) + 127) / 255);
    const uint32_t t = (s * a + 127) / 255;
    if (op == BlendOp::Add) return uint8_t(d + t > 255 ? 255 : d + t);
    return uint8_t(d > t ? d - t : 0);
}

inline bool isKey(const uint8_t* s, const BlendParams& p) {
    return p.hasKey && s[0] == p.key[0] && s[1] == p.key[1] && s[2] == p.key[2];
}

// The plain loop; the wide kernels finish their rows with it.
__attribute__((noinline)) void blendRowScalar(uint8_t* d, const uint8_t* s, ptrdiff_t n,
                                              const BlendParams& p) {
    const ptrdiff_t step = p.mirror ? -3 : 3;
    for (ptrdiff_t j = 0; j < n; ++j) {
        const uint8_t* sp = s + j * step;
        uint8_t* dp = d + 3 * j;
        if (isKey(sp, p)) continue;
        for (int k = 0; k < 3; ++k)
            dp[k] = mixChannel(sp[k], dp[k], p.alpha, p.op);
    }
}

#if VOK_HAVE_SSE2
using namespace simd;

constexpr ptrdiff_t kSsePixels = 16; // 48 bytes: three vectors, phases 0, 1, 2

// The operation as numbers: blend weighs the destination by 255 - alpha, add and
// subtract by 0 and then add or subtract the weighed source, saturating. At alpha 255
// the weighed source is the source itself, (s * 255 + 127) / 255 = s, so no product is
// needed.
struct Weights128 {
    explicit Weights128(const BlendParams& p)
        : alpha(_mm_set1_epi16(p.alpha)),
          inverse(_mm_set1_epi16(short(p.op == BlendOp::Blend ? 255 - p.alpha : 0))),
          bias(_mm_set1_epi16(127)), magic(_mm_set1_epi16(short(0x8081))), op(p.op),
          full(p.alpha == 255) {}
    __m128i alpha, inverse, bias, magic;
    BlendOp op;
    bool full;
};

// t / 255 in each 16-bit lane, exact for every t below 65536: (t * 0x8081) >> 23.
inline __m128i div255(__m128i t, __m128i magic) {
    return _mm_srli_epi16(_mm_mulhi_epu16(t, magic), 7);
}

inline __m128i select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Sixteen channels of the operation, source s over destination d. The tests on the
// operation are the same for a whole copy, so they cost a predicted branch.
inline __m128i mix(__m128i s, __m128i d, const Weights128& w) {
    __m128i t = s;
    if (!w.full) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), w.alpha), w.bias),
            _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), w.inverse));
        const __m128i hi = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), w.alpha), w.bias),
            _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), w.inverse));
        t = _mm_packus_epi16(div255(lo, w.magic), div255(hi, w.magic));
    }
    if (w.op == BlendOp::Blend) return t;
    return w.op == BlendOp::Add ? _mm_adds_epu8(d, t) : _mm_subs_epu8(d, t);
}

// 0xFF in each byte whose pixel has the key colour. XOR-ing with the key turns "is the
// key" into "is black", and the neighbours come from in-register shifts, so the source
// may be read in any order.
inline void keyMasks(const __m128i v[3], const BlendParams& p, __m128i m[3]) {
    const __m128i x0 = _mm_xor_si128(v[0], loadMask(p.keyPattern[0]));
    const __m128i x1 = _mm_xor_si128(v[1], loadMask(p.keyPattern[1]));
    const __m128i x2 = _mm_xor_si128(v[2], loadMask(p.keyPattern[2]));
    m[0] = blackMask(x0, _mm_slli_si128(x0, 2), _mm_slli_si128(x0, 1), align<1>(x1, x0),
                     align<2>(x1, x0), loadMask(kPhaseMasks.startMask[0]),
                     loadMask(kPhaseMasks.lastMask[0]));
    m[1] = blackMask(x1, align<14>(x1, x0), align<15>(x1, x0), align<1>(x2, x1), align<2>(x2, x1),
                     loadMask(kPhaseMasks.startMask[1]), loadMask(kPhaseMasks.lastMask[1]));
    m[2] = blackMask(x2, align<14>(x2, x1), align<15>(x2, x1), _mm_srli_si128(x2, 1),
                     _mm_srli_si128(x2, 2), loadMask(kPhaseMasks.startMask[2]),
                     loadMask(kPhaseMasks.lastMask[2]));
}

// Sixteen pixels whose source bytes, in destination order, are v.
inline void blendBlock128(uint8_t* d, const __m128i v[3], const Weights128& w,
                          const BlendParams& p) {
    __m128i keep[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    if (p.hasKey) {
        keyMasks(v, p, keep);
        const __m128i all = _mm_and_si128(keep[0], _mm_and_si128(keep[1], keep[2]));
        if (_mm_movemask_epi8(all) == 0xFFFF) return; // all transparent
    }
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        const __m128i dst = load(d + 16 * i);
        store(d + 16 * i, select(keep[i], dst, mix(v[i], dst, w)));
    }
}

inline void loadForward(const uint8_t* s, __m128i v[3]) {
    v[0] = load(s);
    v[1] = load(s + 16);
    v[2] = load(s + 32);
}

// SSE2 has no byte shuffle: the sixteen pixels ending at s are turned round in memory.
inline void loadMirroredSse2(const uint8_t* s, __m128i v[3]) {
    alignas(16) uint8_t turned[3 * kSsePixels];
    for (int j = 0; j < kSsePixels; ++j)
        std::memcpy(turned + 3 * j, s - 3 * j, 3);
    loadForward(turned, v);
}

// Turns the sixteen pixels ending at s (s and the fifteen before it) into destination order.
using MirroredLoad = void (*)(const uint8_t* s, __m128i v[3]);

// One row in blocks of sixteen pixels. The SSE2 and SSE4.1 kernels differ only in how
// they turn a mirrored block round.
void blendRow128(uint8_t* d, const uint8_t* s, ptrdiff_t n, const BlendParams& p,
                 MirroredLoad loadMirrored) {
    const Weights128 w(p);
    const ptrdiff_t step = p.mirror ? -3 : 3;
    ptrdiff_t j = 0;
    for (; j + kSsePixels <= n; j += kSsePixels) {
        __m128i v[3];
        if (p.mirror) {
            loadMirrored(s + j * step, v);
        } else {
            loadForward(s + j * step, v);
        }
        blendBlock128(d + 3 * j, v, w, p);
    }
    if (j < n) blendRowScalar(d + 3 * j, s + j * step, n - j, p);
}

void blendRowSse2(uint8_t* d, const uint8_t* s, ptrdiff_t n, const BlendParams& p) {
    blendRow128(d, s, n, p, loadMirroredSse2);
}
#endif

// A kernel of one row made a kernel of many.
template <void (*Row)(uint8_t*, const uint8_t*, ptrdiff_t, const BlendParams&)>
void blendRows(uint8_t* d, const uint8_t* s, ptrdiff_t n, ptrdiff_t rows, ptrdiff_t dStep,
               ptrdiff_t sStep, const BlendParams& p) {
    for (ptrdiff_t row = 0; row < rows; ++row)
        Row(d + row * dStep, s + row * sStep, n, p);
}

#if VOK_HAVE_RUNTIME_KERNELS
// Which source byte each byte of a mirrored block takes: for the three vectors out of
// the three in, the byte's index, or 0x80 (a zero) when it comes from another vector.
struct alignas(16) MirrorShuffles {
    uint8_t index[3][3][16];
};

constexpr MirrorShuffles makeMirrorShuffles() {
    MirrorShuffles m{};
    for (int out = 0; out < 3; ++out) {
        for (int k = 0; k < 16; ++k) {
            const int j = 16 * out + k, from = 3 * (kSsePixels - 1 - j / 3) + j % 3;
            for (int in = 0; in < 3; ++in)
                m.index[out][in][k] = uint8_t(from / 16 == in ? from % 16 : 0x80);
        }
    }
    return m;
}

constexpr MirrorShuffles kMirrorShuffles = makeMirrorShuffles();

VOK_SSE41 inline __m128i shuffle(__m128i v, int out, int in) {
    return _mm_shuffle_epi8(
        v, _mm_load_si128(reinterpret_cast<const __m128i*>(kMirrorShuffles.index[out][in])));
}

// The sixteen pixels ending at s (s and the fifteen before it), in destination order.
VOK_SSE41 inline void loadMirrored41(const uint8_t* s, __m128i v[3]) {
    const uint8_t* first = s - 3 * (kSsePixels - 1);
    const __m128i a = load(first), b = load(first + 16), c = load(first + 32);
    v[0] = _mm_or_si128(shuffle(b, 0, 1), shuffle(c, 0, 2));
    v[1] = _mm_or_si128(shuffle(a, 1, 0), _mm_or_si128(shuffle(b, 1, 1), shuffle(c, 1, 2)));
    v[2] = _mm_or_si128(shuffle(a, 2, 0), shuffle(b, 2, 1));
}

// SSSE3's byte shuffle turns a block round in registers; the rest is SSE2's.
void blendRowSse41(uint8_t* d, const uint8_t* s, ptrdiff_t n, const BlendParams& p) {
    blendRow128(d, s, n, p, loadMirrored41);
}

constexpr ptrdiff_t kAvxPixels = 32; // 96 bytes: three vectors, phases 0, 2, 1

// As Weights128, for a byte multiply-add: the source and destination byte of a channel
// side by side, each less 128 so that it fits a signed byte, times the weights alpha and
// inverse; bias gives back what the 128s took, and the rounding. The vectors are read
// from the parameters where they are used (see BlendParams::wide).
struct Weights256 {
    explicit Weights256(const BlendParams& params)
        : p(params), op(params.op), full(params.alpha == 255) {}
    VOK_AVX2 __m256i at(int which) const { return loadMask256(p.wide[which]); }
    const BlendParams& p;
    BlendOp op;
    bool full;
};

VOK_AVX2 inline __m256i div255(__m256i t, const Weights256& w) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(t, w.at(BlendParams::kMagic)), 7);
}

// As mix. The unpacks and the pack both work within 128-bit halves, so bytes come back
// where they were.
VOK_AVX2 inline __m256i mix256(__m256i s, __m256i d, const Weights256& w) {
    __m256i t = s;
    if (!w.full) {
        const __m256i flip = w.at(BlendParams::kFlip), weights = w.at(BlendParams::kWeights);
        const __m256i sf = _mm256_xor_si256(s, flip), df = _mm256_xor_si256(d, flip);
        const __m256i lo = _mm256_add_epi16(
            _mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(sf, df)), w.at(BlendParams::kBias));
        const __m256i hi = _mm256_add_epi16(
            _mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(sf, df)), w.at(BlendParams::kBias));
        t = _mm256_packus_epi16(div255(lo, w), div255(hi, w));
    }
    if (w.op == BlendOp::Blend) return t;
    return w.op == BlendOp::Add ? _mm256_adds_epu8(d, t) : _mm256_subs_epu8(d, t);
}

// As keyMasks, over 96 bytes. The key's patterns are loaded once for a whole copy: the
// stores to the destination could otherwise be taken to change them. The pixel places are
// read from their table where they are used, so that the compiler knows them.
struct KeyVectors256 {
    VOK_AVX2 explicit KeyVectors256(const BlendParams& p) {
        for (int phase = 0; phase < 3; ++phase)
            pattern[phase] = loadMask256(p.keyPattern[phase]);
    }
    __m256i pattern[3];
};

template <int Phase>
VOK_AVX2 inline __m256i keyMask256(__m256i o0, __m256i om2, __m256i om1, __m256i op1, __m256i op2) {
    return blackMask256(o0, om2, om1, op1, op2, loadMask256(kPhaseMasks.notStartMask[Phase]),
                        loadMask256(kPhaseMasks.lastMask[Phase]));
}

VOK_AVX2 inline void keyMasks256(const __m256i v[3], const KeyVectors256& k, __m256i m[3]) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i x0 = _mm256_xor_si256(v[0], k.pattern[0]);
    const __m256i x1 = _mm256_xor_si256(v[1], k.pattern[2]);
    const __m256i x2 = _mm256_xor_si256(v[2], k.pattern[1]);
    m[0] = keyMask256<0>(x0, align256<30>(x0, zero), align256<31>(x0, zero), align256<1>(x1, x0),
                         align256<2>(x1, x0));
    m[1] = keyMask256<2>(x1, align256<30>(x1, x0), align256<31>(x1, x0), align256<1>(x2, x1),
                         align256<2>(x2, x1));
    m[2] = keyMask256<1>(x2, align256<30>(x2, x1), align256<31>(x2, x1), align256<1>(zero, x2),
                         align256<2>(zero, x2));
}

VOK_AVX2 inline __m256i keyed(const uint8_t* s, __m256i pattern) {
    return _mm256_xor_si256(load256(s), pattern);
}

// As keyMasks256 for 32 pixels read forward from s: the neighbours inside the block are
// loaded from memory, sparing the shuffles; those past its ends come from shifts.
VOK_AVX2 inline void keyMasksAt256(const uint8_t* s, const __m256i v[3], const KeyVectors256& kv,
                                   __m256i m[3]) {
    const __m256i zero = _mm256_setzero_si256();
    const auto& k = kv.pattern;
    const __m256i x0 = _mm256_xor_si256(v[0], k[0]);
    const __m256i x2 = _mm256_xor_si256(v[2], k[1]);
    m[0] = keyMask256<0>(x0, align256<30>(x0, zero), align256<31>(x0, zero), keyed(s + 1, k[1]),
                         keyed(s + 2, k[2]));
    m[1] = keyMask256<2>(_mm256_xor_si256(v[1], k[2]), keyed(s + 30, k[0]), keyed(s + 31, k[1]),
                         keyed(s + 33, k[0]), keyed(s + 34, k[1]));
    m[2] = keyMask256<1>(x2, keyed(s + 62, k[2]), keyed(s + 63, k[0]), align256<1>(zero, x2),
                         align256<2>(zero, x2));
}

// Source s is the block's first source byte when read forward, null when mirrored; key
// is null without a key colour. The loop's body, inlined whole; without a key it needs no
// masks at all.
VOK_AVX2 __attribute__((always_inline)) inline void blendBlock256(uint8_t* d, const uint8_t* s,
                                                                  const __m256i v[3],
                                                                  const Weights256& w,
                                                                  const KeyVectors256* key) {
    if (key == nullptr) {
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            store256(d + 32 * i, mix256(v[i], load256(d + 32 * i), w));
        return;
    }
    __m256i keep[3];
    if (s != nullptr) {
        keyMasksAt256(s, v, *key, keep);
    } else {
        keyMasks256(v, *key, keep);
    }
    const __m256i all = _mm256_and_si256(keep[0], _mm256_and_si256(keep[1], keep[2]));
    if (_mm256_movemask_epi8(all) == -1) return; // all transparent
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        const __m256i dst = load256(d + 32 * i);
        store256(d + 32 * i, _mm256_blendv_epi8(mix256(v[i], dst, w), dst, keep[i]));
    }
}

// A mirrored block of 32 pixels, turned round in registers. Each 16-byte half of the
// destination order takes its bytes from an 18-byte stretch of the source block, which
// two 16-byte loads cover: one from the stretch's start, one ending at its end. For each
// of the three vectors out: where those loads start in the 96-byte block, and which byte
// of each load every byte takes (0x80, a zero, when the other load gives it).
struct alignas(32) MirrorWindows256 {
    uint8_t fromFirst[3][32], fromSecond[3][32]; // first, for the aligned loads
    int8_t first[3][2], second[3][2];            // [vector][half]
};

constexpr MirrorWindows256 makeMirrorWindows256() {
    MirrorWindows256 m{};
    const auto from = [](int j) { return 3 * (kAvxPixels - 1 - j / 3) + j % 3; };
    for (int half = 0; half < 6; ++half) {
        int low = 95, high = 0;
        for (int k = 0; k < 16; ++k) {
            low = from(16 * half + k) < low ? from(16 * half + k) : low;
            high = from(16 * half + k) > high ? from(16 * half + k) : high;
        }
        const int v = half / 2, lane = half % 2;
        m.first[v][lane] = int8_t(low);
        m.second[v][lane] = int8_t(high - 15);
        for (int k = 0; k < 16; ++k) {
            const int at = from(16 * half + k);
            const bool inFirst = at - low < 16;
            m.fromFirst[v][16 * lane + k] = uint8_t(inFirst ? at - low : 0x80);
            m.fromSecond[v][16 * lane + k] = uint8_t(inFirst ? 0x80 : at - (high - 15));
        }
    }
    return m;
}

constexpr MirrorWindows256 kMirrorWindows256 = makeMirrorWindows256();

// Two 16-byte loads as the halves of one vector.
VOK_AVX2 inline __m256i loadHalves(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load(low)), load(high), 1);
}

// The 32 pixels ending at s (s and the 31 before it), in destination order.
VOK_AVX2 inline void loadMirrored256(const uint8_t* s, __m256i v[3]) {
    const uint8_t* block = s - 3 * (kAvxPixels - 1);
    const MirrorWindows256& m = kMirrorWindows256;
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        const __m256i a = loadHalves(block + m.first[i][0], block + m.first[i][1]);
        const __m256i b = loadHalves(block + m.second[i][0], block + m.second[i][1]);
        v[i] = _mm256_or_si256(_mm256_shuffle_epi8(a, loadMask256(m.fromFirst[i])),
                               _mm256_shuffle_epi8(b, loadMask256(m.fromSecond[i])));
    }
}

VOK_AVX2 void blendRowsAvx2(uint8_t* firstD, const uint8_t* firstS, ptrdiff_t n, ptrdiff_t rows,
                            ptrdiff_t dStep, ptrdiff_t sStep, const BlendParams& p) {
    const Weights256 w(p);
    const KeyVectors256 keyVectors(p);
    const KeyVectors256* key = p.hasKey ? &keyVectors : nullptr;
    const ptrdiff_t step = p.mirror ? -3 : 3;
    for (ptrdiff_t row = 0; row < rows; ++row) {
        uint8_t* d = firstD + row * dStep;
        const uint8_t* s = firstS + row * sStep;
        ptrdiff_t j = 0;
        for (; j + kAvxPixels <= n; j += kAvxPixels) {
            __m256i v[3];
            const uint8_t* forward = nullptr;
            if (p.mirror) {
                loadMirrored256(s + j * step, v);
            } else {
                forward = s + 3 * j;
                v[0] = load256(forward);
                v[1] = load256(forward + 32);
                v[2] = load256(forward + 64);
            }
            blendBlock256(d + 3 * j, forward, v, w, key);
        }
        if (j < n) blendRowSse41(d + 3 * j, s + j * step, n - j, p);
    }
}
#endif

} // namespace

BlendParams makeBlendParams(int32_t keyColour, uint8_t alpha, BlendOp op, bool mirror) {
    BlendParams p{};
    p.hasKey = keyColour >= 0;
    p.key[0] = uint8_t(keyColour);       // blue
    p.key[1] = uint8_t(keyColour >> 8);  // green
    p.key[2] = uint8_t(keyColour >> 16); // red
    // The key along 34 bytes; each phase's pattern starts one byte further on. Made at
    // every copy, so without a division per byte.
    uint8_t run[34];
    for (int k = 0, place = 0; k < 34; ++k, place = place == 2 ? 0 : place + 1)
        run[k] = p.key[place];
    for (int phase = 0; phase < 3; ++phase)
        std::memcpy(p.keyPattern[phase], run + phase, sizeof p.keyPattern[phase]);
    p.alpha = alpha;
    p.op = op;
    p.mirror = mirror;
#if VOK_HAVE_SSE2
    // 16-bit lanes: the weights (alpha, inverse) as a byte pair, the bias, 0x80 in both
    // bytes, and 0x8081.
    const int inverse = op == BlendOp::Blend ? 255 - alpha : 0;
    const int lanes[4] = {alpha | inverse << 8, 128 * (alpha + inverse) + 127, 0x8080, 0x8081};
    for (int which = 0; which < 4; ++which) {
        const __m128i lane = _mm_set1_epi16(short(lanes[which]));
        simd::store(p.wide[which], lane);
        simd::store(p.wide[which] + 16, lane);
    }
#endif
    return p;
}

namespace {
BlendRow chooseBlendRow(CopyKernel kernel) {
#if VOK_HAVE_RUNTIME_KERNELS
    return simd::chooseKernel<BlendRow>(kernel, blendRows<blendRowScalar>, blendRows<blendRowSse2>,
                                        blendRows<blendRowSse41>, blendRowsAvx2);
#elif VOK_HAVE_SSE2
    return simd::chooseKernel<BlendRow>(kernel, blendRows<blendRowScalar>, blendRows<blendRowSse2>,
                                        nullptr, nullptr);
#else
    return simd::chooseKernel<BlendRow>(kernel, blendRows<blendRowScalar>, nullptr, nullptr,
                                        nullptr);
#endif
}
} // namespace

// The processor's best kernel is found once, not at every copy.
BlendRow pickBlendRow(CopyKernel kernel) {
    if (kernel != CopyKernel::Automatic) return chooseBlendRow(kernel);
    static const BlendRow best = chooseBlendRow(CopyKernel::Automatic);
    return best;
}

} // namespace vok
