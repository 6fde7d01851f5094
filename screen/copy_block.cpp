#include "screen/copy_block.h"

#include <algorithm>

#include "host/result.h"
#include "screen/copy_simd.h"

namespace vok {
namespace {

// Positions are kept in 64 bits and clamped to +-kFar (far beyond any real buffer), so
// that no record, however wild, overflows the arithmetic and every comparison with a
// buffer's end or start keeps its answer.
constexpr int64_t kFar = int64_t(1) << 60;

int64_t clampFar(int64_t v) {
    return v > kFar ? kFar : (v < -kFar ? -kFar : v);
}

int64_t mulClamped(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? -kFar : kFar;
    return clampFar(r);
}

__attribute__((noinline)) int64_t rowStartClamped(int64_t rowsBelow, int32_t width, int32_t x) {
    return mulClamped(clampFar(mulClamped(rowsBelow, width) + x), 3);
}

// Byte position of pixel (x, row + i), rows counted from the top; see pixelOffset. Within
// 2^26 rows the plain product stays below kFar, so it equals the clamped one.
int64_t rowStart(const HostScreen& screen, int32_t x, int32_t row, int64_t i) {
    const int64_t rowsBelow = int64_t(screen.height) - 1 - row - i;
    constexpr int64_t kPlainRows = int64_t(1) << 26;
    if (rowsBelow > -kPlainRows && rowsBelow < kPlainRows) {
        return (rowsBelow * screen.width + x) * 3;
    }
    return rowStartClamped(rowsBelow, screen.width, x);
}

int64_t bufferEnd(const HostScreen& screen) {
    return mulClamped(mulClamped(screen.width, screen.height), 3);
}

// Pixels of 3 bytes from position p until the first one at or past end (0 if p is there).
int64_t pixelsBefore(int64_t p, int64_t end) {
    return p >= end ? 0 : (end - p + 2) / 3;
}

// ---- The row kernels. Each copies n pixels from s to d, skipping black ones. ----

// The plain loop, in the exact order of the copy: each pixel is tested and copied before
// the next is read, so it is also right where source and destination overlap.
void copyRowScalar(uint8_t* d, const uint8_t* s, int64_t n, intptr_t = 0, intptr_t = 0) {
    for (int64_t j = 0; j < n; ++j, d += 3, s += 3) {
        if ((s[0] | s[1] | s[2]) != 0) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

#if VOK_HAVE_SSE2
using namespace simd;

inline __m128i blend(__m128i src, __m128i dst, __m128i black) {
    return _mm_or_si128(_mm_and_si128(black, dst), _mm_andnot_si128(black, src));
}

constexpr int64_t kSsePixels = 16; // 48 bytes: three vectors, phases 0, 1, 2

// Rows of a block lie far apart in memory, each a short run, too short for the processor
// to see the pattern in time: the wide loops ask for the same place of the next row while
// they work on this one. Only an address is formed; nothing is read from it.
inline void prefetchAhead(const uint8_t* d, intptr_t dAhead, const uint8_t* s, intptr_t sAhead) {
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(d) + uintptr_t(dAhead)), 1);
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(s) + uintptr_t(sAhead)), 0);
}

// One block of 16 pixels. Every load stays inside the block's 48 source bytes (the
// neighbours at the block's two ends come from in-register shifts), so no load reaches
// outside the row, and none reads a byte this block or an earlier one has stored.
inline void copyBlockSse2(uint8_t* d, const uint8_t* s) {
    const __m128i a = load(s), b = load(s + 16), c = load(s + 32);
    const __m128i blackA =
        blackMask(a, _mm_slli_si128(a, 2), _mm_slli_si128(a, 1), load(s + 1), load(s + 2),
                  loadMask(kPhaseMasks.startMask[0]), loadMask(kPhaseMasks.lastMask[0]));
    const __m128i blackB =
        blackMask(b, load(s + 14), load(s + 15), load(s + 17), load(s + 18),
                  loadMask(kPhaseMasks.startMask[1]), loadMask(kPhaseMasks.lastMask[1]));
    const __m128i blackC =
        blackMask(c, load(s + 30), load(s + 31), _mm_srli_si128(c, 1), _mm_srli_si128(c, 2),
                  loadMask(kPhaseMasks.startMask[2]), loadMask(kPhaseMasks.lastMask[2]));
    const int ma = _mm_movemask_epi8(blackA), mb = _mm_movemask_epi8(blackB),
              mc = _mm_movemask_epi8(blackC);
    if ((ma & mb & mc) == 0xFFFF) return; // all transparent
    if ((ma | mb | mc) == 0) {            // all opaque
        store(d, a);
        store(d + 16, b);
        store(d + 32, c);
        return;
    }
    const __m128i da = load(d), db = load(d + 16), dc = load(d + 32);
    store(d, blend(a, da, blackA));
    store(d + 16, blend(b, db, blackB));
    store(d + 32, blend(c, dc, blackC));
}

// A sprite's rows are short: the row loop keeps only pointers and counts, so that a row
// costs little beyond its blocks of Pixels pixels, each with a prefetch of the same place
// in the next row for every 64 bytes; finish copies the rest of the row. The last row's
// prefetch names the row after it, which is only a hint. Always inlined into each
// kernel, so that its block is compiled for that kernel's instruction set.
template <int64_t Pixels, class Block, class Finish>
[[gnu::always_inline]] inline void copyRowsOf(uint8_t* firstD, const uint8_t* firstS, int64_t width,
                                              intptr_t rows, intptr_t dStep, intptr_t sStep,
                                              Block block, Finish finish) {
    const intptr_t blockBytes = 3 * Pixels * intptr_t(width / Pixels);
    const int64_t rest = width % Pixels;
    for (intptr_t i = 0; i < rows; ++i) {
        uint8_t* d = firstD + i * dStep;
        const uint8_t* s = firstS + i * sStep;
        const uint8_t* blocksEnd = s + blockBytes;
        for (; s != blocksEnd; d += 3 * Pixels, s += 3 * Pixels) {
            for (intptr_t ahead = 0; ahead < 3 * Pixels; ahead += 64)
                prefetchAhead(d + ahead, dStep, s + ahead, sStep);
            block(d, s);
        }
        finish(d, s, rest);
    }
}

inline void copyRestScalar(uint8_t* d, const uint8_t* s, int64_t n) {
    if (n > 0) copyRowScalar(d, s, n);
}

void copyRowsSse2(uint8_t* firstD, const uint8_t* firstS, int64_t width, intptr_t rows,
                  intptr_t dStep, intptr_t sStep) {
    copyRowsOf<kSsePixels>(firstD, firstS, width, rows, dStep, sStep, copyBlockSse2, copyRestScalar);
}
#endif

#if VOK_HAVE_RUNTIME_KERNELS
// As copyBlockSse2.
VOK_SSE41 inline void copyBlockSse41(uint8_t* d, const uint8_t* s) {
    const __m128i a = load(s), b = load(s + 16), c = load(s + 32);
    const __m128i blackA =
        blackMask41(a, _mm_slli_si128(a, 2), _mm_slli_si128(a, 1), load(s + 1), load(s + 2),
                    loadMask(kPhaseMasks.notStartMask[0]), loadMask(kPhaseMasks.lastMask[0]));
    const __m128i blackB =
        blackMask41(b, load(s + 14), load(s + 15), load(s + 17), load(s + 18),
                    loadMask(kPhaseMasks.notStartMask[1]), loadMask(kPhaseMasks.lastMask[1]));
    const __m128i blackC =
        blackMask41(c, load(s + 30), load(s + 31), _mm_srli_si128(c, 1), _mm_srli_si128(c, 2),
                    loadMask(kPhaseMasks.notStartMask[2]), loadMask(kPhaseMasks.lastMask[2]));
    const int ma = _mm_movemask_epi8(blackA), mb = _mm_movemask_epi8(blackB),
              mc = _mm_movemask_epi8(blackC);
    if ((ma & mb & mc) == 0xFFFF) return;
    if ((ma | mb | mc) == 0) {
        store(d, a);
        store(d + 16, b);
        store(d + 32, c);
        return;
    }
    const __m128i da = load(d), db = load(d + 16), dc = load(d + 32);
    store(d, _mm_blendv_epi8(a, da, blackA));
    store(d + 16, _mm_blendv_epi8(b, db, blackB));
    store(d + 32, _mm_blendv_epi8(c, dc, blackC));
}

VOK_SSE41 void copyRowsSse41(uint8_t* firstD, const uint8_t* firstS, int64_t width, intptr_t rows,
                             intptr_t dStep, intptr_t sStep) {
    copyRowsOf<kSsePixels>(firstD, firstS, width, rows, dStep, sStep,
                           [](uint8_t* d, const uint8_t* s) VOK_SSE41 { copyBlockSse41(d, s); },
                           copyRestScalar);
}

constexpr int64_t kAvxPixels = 32; // 96 bytes: three vectors, phases 0, 2, 1

// As copyBlockSse2, over 32 pixels. Byte shifts across the two 128-bit halves take a
// lane swap and an align.
VOK_AVX2 inline void copyBlockAvx2(uint8_t* d, const uint8_t* s) {
    const __m256i a = load256(s), b = load256(s + 32), c = load256(s + 64);
    const __m256i aLowHigh = _mm256_permute2x128_si256(a, a, 0x08); // zero, a's low half
    const __m256i cHighLow = _mm256_permute2x128_si256(c, c, 0x81); // c's high half, zero
    const __m256i blackA =
        blackMask256(a, _mm256_alignr_epi8(a, aLowHigh, 14), _mm256_alignr_epi8(a, aLowHigh, 15),
                     load256(s + 1), load256(s + 2), loadMask256(kPhaseMasks.notStartMask[0]),
                     loadMask256(kPhaseMasks.lastMask[0]));
    const __m256i blackB = blackMask256(b, load256(s + 30), load256(s + 31), load256(s + 33),
                                        load256(s + 34), loadMask256(kPhaseMasks.notStartMask[2]),
                                        loadMask256(kPhaseMasks.lastMask[2]));
    const __m256i blackC =
        blackMask256(c, load256(s + 62), load256(s + 63), _mm256_alignr_epi8(cHighLow, c, 1),
                     _mm256_alignr_epi8(cHighLow, c, 2), loadMask256(kPhaseMasks.notStartMask[1]),
                     loadMask256(kPhaseMasks.lastMask[1]));
    const unsigned ma = unsigned(_mm256_movemask_epi8(blackA)),
                   mb = unsigned(_mm256_movemask_epi8(blackB)),
                   mc = unsigned(_mm256_movemask_epi8(blackC));
    if ((ma & mb & mc) == 0xFFFFFFFFu) return;
    if ((ma | mb | mc) == 0) {
        store256(d, a);
        store256(d + 32, b);
        store256(d + 64, c);
        return;
    }
    const __m256i da = load256(d), db = load256(d + 32), dc = load256(d + 64);
    store256(d, _mm256_blendv_epi8(a, da, blackA));
    store256(d + 32, _mm256_blendv_epi8(b, db, blackB));
    store256(d + 64, _mm256_blendv_epi8(c, dc, blackC));
}

VOK_AVX2 void copyRowsAvx2(uint8_t* firstD, const uint8_t* firstS, int64_t width, intptr_t rows,
                           intptr_t dStep, intptr_t sStep) {
    copyRowsOf<kAvxPixels>(
        firstD, firstS, width, rows, dStep, sStep,
        [](uint8_t* d, const uint8_t* s) VOK_AVX2 { copyBlockAvx2(d, s); },
        [](uint8_t* d, const uint8_t* s, int64_t n) VOK_AVX2 {
            if (n >= kSsePixels) {
                copyBlockSse2(d, s);
                n -= kSsePixels, d += 3 * kSsePixels, s += 3 * kSsePixels;
            }
            copyRestScalar(d, s, n);
        });
}

#endif

// A row kernel copies rows of n pixels from s to d, the next row dStep and sStep bytes on.
// All the rows of a stamp go in one call: for a small sprite the call and the kernel's
// set-up, paid once a row, cost as much as its pixels.
using RowKernel = void (*)(uint8_t* d, const uint8_t* s, int64_t n, intptr_t rows, intptr_t dStep,
                           intptr_t sStep);

void copyRowsScalar(uint8_t* d, const uint8_t* s, int64_t n, intptr_t rows, intptr_t dStep,
                    intptr_t sStep) {
    for (intptr_t i = 0; i < rows; ++i)
        copyRowScalar(d + i * dStep, s + i * sStep, n);
}

RowKernel chooseRowKernel(CopyKernel kernel) {
#if VOK_HAVE_RUNTIME_KERNELS
    return simd::chooseKernel<RowKernel>(kernel, copyRowsScalar, copyRowsSse2, copyRowsSse41,
                                         copyRowsAvx2);
#elif VOK_HAVE_SSE2
    return simd::chooseKernel<RowKernel>(kernel, copyRowsScalar, copyRowsSse2, nullptr, nullptr);
#else
    return simd::chooseKernel<RowKernel>(kernel, copyRowsScalar, nullptr, nullptr, nullptr);
#endif
}

// The processor's best kernel is found once, not at every stamp.
RowKernel pickKernel(CopyKernel kernel) {
    if (kernel != CopyKernel::Automatic) return chooseRowKernel(kernel);
    static const RowKernel best = chooseRowKernel(CopyKernel::Automatic);
    return best;
}

// One row's run of pixels, all inside both buffers. Where the two runs overlap in memory
// and the source lies below the destination, a pixel written early is read again later
// in the row, so only the plain loop gives the right picture. With the source above (or
// no overlap) every read comes before any write that could reach it, and the wide loops
// give the same bytes.
void copyRun(uint8_t* d, const uint8_t* s, int64_t n, RowKernel kernel) {
    const uintptr_t dBegin = reinterpret_cast<uintptr_t>(d),
                    sBegin = reinterpret_cast<uintptr_t>(s);
    const uintptr_t bytes = uintptr_t(n) * 3;
    const bool overlap = dBegin < sBegin + bytes && sBegin < dBegin + bytes;
    if (overlap && sBegin < dBegin) {
        copyRowScalar(d, s, n);
    } else {
        kernel(d, s, n, 1, 0, 0);
    }
}

// The usual stamp: the whole block inside both buffers, and the two blocks apart in
// memory. Then no end can stop it, nothing is skipped and no row can overlap, so the rows
// go straight to the kernel. Returns false, having done nothing, for every other block.
bool stampInside(const CopySource& source, HostScreen* dest, int32_t dx, int32_t dy,
                 int64_t destEnd, int64_t sourceEnd, RowKernel kernel) {
    const int64_t rows = source.copyHeight, rowBytes = 3 * int64_t(source.copyWidth);
    const HostScreen& src = *source.sourceScreen;
    // Row starts are linear in the row, so the first and last rows bound all of them.
    const int64_t dFirst = rowStart(*dest, dx, dy, 0), dLast = rowStart(*dest, dx, dy, rows - 1);
    const int64_t sFirst = rowStart(src, source.sourceX, source.sourceY, 0);
    const int64_t sLast = rowStart(src, source.sourceX, source.sourceY, rows - 1);
    const int64_t dLow = std::min(dFirst, dLast), dHigh = std::max(dFirst, dLast) + rowBytes;
    const int64_t sLow = std::min(sFirst, sLast), sHigh = std::max(sFirst, sLast) + rowBytes;
    if (dLow < 0 || dHigh > destEnd || sLow < 0 || sHigh > sourceEnd) return false;
    const uintptr_t dBase = reinterpret_cast<uintptr_t>(dest->pixels);
    const uintptr_t sBase = reinterpret_cast<uintptr_t>(src.pixels);
    if (dBase + uintptr_t(dLow) < sBase + uintptr_t(sHigh) &&
        sBase + uintptr_t(sLow) < dBase + uintptr_t(dHigh)) {
        return false;
    }
    // Inside both buffers, every position fits the address arithmetic.
    kernel(dest->pixels + dFirst, src.pixels + sFirst, source.copyWidth, intptr_t(rows),
           -3 * intptr_t(dest->width), -3 * intptr_t(src.width));
    return true;
}

// Every other block, row by row: the end tests may stop it, rows may start before a
// buffer, rows may overlap. Rarer than the stamp, so built for size.
__attribute__((cold, noinline)) int32_t copyRows(const CopySource& source, HostScreen* dest,
                                                 int32_t dx, int32_t dy, int64_t destEnd,
                                                 int64_t sourceEnd, RowKernel rowKernel) {
    const HostScreen* src = source.sourceScreen;
    const int64_t width = source.copyWidth;
    // Rows run downwards in memory; once both screens' rows only fall further, a row
    // that lies wholly before a buffer's start is followed by more of the same.
    const bool rowsFall = dest->width > 0 && src->width > 0;

    for (int64_t i = 0; i < source.copyHeight; ++i) {
        const int64_t d = rowStart(*dest, dx, dy, i);
        const int64_t s = rowStart(*src, source.sourceX, source.sourceY, i);
        // The end tests, hoisted: how far the row may go before either end stops it.
        const int64_t untilDestEnd = std::min(width, pixelsBefore(d, destEnd));
        const int64_t untilSourceEnd = std::min(width, pixelsBefore(s, sourceEnd));
        const int64_t stop = std::min(untilDestEnd, untilSourceEnd);
        // Pixels before either buffer's start are skipped; they form the row's head.
        const int64_t first = std::max({int64_t(0), pixelsBefore(d, 0), pixelsBefore(s, 0)});
        if (first < stop) {
            copyRun(dest->pixels + (d + 3 * first), src->pixels + (s + 3 * first), stop - first,
                    rowKernel);
        }
        if (stop < width) return stop == untilDestEnd ? kCopyDestEnd : kCopySourceEnd;
        const int64_t last = 3 * (width - 1);
        if (rowsFall && (d + last < 0 || s + last < 0)) return kOk;
    }
    return kOk;
}

} // namespace

bool copyKernelAvailable(CopyKernel kernel) {
    return pickKernel(kernel) != nullptr;
}

int32_t copyBlock(const CopySource& source, HostScreen* dest, int32_t dx, int32_t dy,
                  CopyKernel kernel) {
    const HostScreen* src = source.sourceScreen;
    if (dest == nullptr || src == nullptr || dest->pixels == nullptr || src->pixels == nullptr) {
        return kFail;
    }
    const RowKernel rowKernel = pickKernel(kernel);
    if (rowKernel == nullptr) return kFail;

    const int64_t destEnd = bufferEnd(*dest), sourceEnd = bufferEnd(*src);
    if (source.copyHeight <= 0 || source.copyWidth <= 0) return kOk;
    if (stampInside(source, dest, dx, dy, destEnd, sourceEnd, rowKernel)) return kOk;
    return copyRows(source, dest, dx, dy, destEnd, sourceEnd, rowKernel);
}

} // namespace vok
