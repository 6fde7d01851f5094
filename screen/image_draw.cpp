#include "screen/image_draw.h"

#include <algorithm>
#include <cmath>

#include "host/result.h"
#include "screen/copy_simd.h"
#include "screen/image_kernels.h"

namespace vok {
namespace {

// Positions along a row step in 32.32 fixed point; each row starts from an exact value.
constexpr int kFracBits = 32;
constexpr double kOne = double(int64_t(1) << kFracBits);
constexpr int64_t kHalf = int64_t(1) << (kFracBits - 1);

// Rows are gathered and blended this many pixels at a time.
constexpr int64_t kChunk = 256;

// The frame's pixels as they appear after mirroring: pixel (i, j) of the view lies at
// first + i * colStep + j * rowStep in the image.
struct FrameView {
    const uint32_t* first;
    ptrdiff_t colStep, rowStep;
    int32_t width, height;
    uint32_t at(int64_t i, int64_t j) const {
        return first[ptrdiff_t(i) * colStep + ptrdiff_t(j) * rowStep];
    }
};

// Scale 256, no turn: frame pixel (x - px + i, y - py + j) is view pixel (i, j).
void drawUnturned(const FrameView& v, const HostScreen& screen, int64_t left, int64_t top,
                  ImageRow blendRow, uint32_t alpha) {
    const int64_t x0 = std::max<int64_t>(0, left), x1 = std::min<int64_t>(screen.width, left + v.width);
    const int64_t y0 = std::max<int64_t>(0, top), y1 = std::min<int64_t>(screen.height, top + v.height);
    if (x0 >= x1 || y0 >= y1) return;
    uint32_t chunk[kChunk];
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t* d = pixelAt(screen, x0, y);
        const uint32_t* s = &v.first[ptrdiff_t(x0 - left) * v.colStep + ptrdiff_t(y - top) * v.rowStep];
        if (v.colStep == 1) {
            blendRow(d, s, ptrdiff_t(x1 - x0), alpha);
            continue;
        }
        for (int64_t x = x0; x < x1; x += kChunk) {
            const ptrdiff_t n = ptrdiff_t(std::min(kChunk, x1 - x));
            for (ptrdiff_t k = 0; k < n; ++k)
                chunk[k] = s[-k];
            blendRow(d, chunk, n, alpha);
            d += 3 * n;
            s -= n;
        }
    }
}

// The inverse map of a scaled or turned draw: screen pixel (X, Y) samples the view at
// u = pivot + (a*dx + b*dy, -b*dx + a*dy), dx = X - x, dy = Y - y.
struct InverseMap {
    double pivotX, pivotY, a, b;
};

// The range of t (real) where lo <= start + step * t < hi; empty as first > last.
void narrow(double start, double step, double lo, double hi, double& first, double& last) {
    if (step == 0) {
        if (start < lo - 1 || start > hi + 1) last = first - 1;
        return;
    }
    double t0 = (lo - start) / step, t1 = (hi - start) / step;
    if (t0 > t1) std::swap(t0, t1);
    first = std::max(first, t0);
    last = std::min(last, t1);
}

// v in 32.32 fixed point, rounded down to 2^-31, for |v| below 2^30 (positions near the
// view; anything beyond is clamped): plain 32-bit conversions, no library call, which on
// the 32-bit target costs more than a row's pixels.
int64_t toFixed(double v) {
    v = std::min(std::max(v, -double(1 << 30)), double(1 << 30));
    int32_t whole = int32_t(v);
    if (double(whole) > v) --whole;
    const int32_t half = int32_t((v - whole) * double(1u << 31)); // 0 .. 2^31 - 1
    return int64_t(whole) * (int64_t(1) << kFracBits) + int64_t(half) * 2;
}

#if VOK_HAVE_SSE2
// Four premultiplied pixels mixed with weights wx, wy in 1/256ths (0..256; the two 64-bit
// lanes of weights), first along the row, then between the rows, each step rounded: each
// row's two pixels side by side in 16-bit lanes, then the two rows' mixes side by side.
uint32_t mix(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, __m128i weights) {
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128), whole = _mm_set1_epi16(256);
    const __m128i wx = _mm_shuffle_epi32(_mm_shufflelo_epi16(weights, 0), 0);
    const __m128i wy = _mm_shuffle_epi32(_mm_shufflehi_epi16(weights, 0), _MM_SHUFFLE(2, 2, 2, 2));
    const __m128i top = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p00)), zero);
    const __m128i topRight = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p10)), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p01)), zero);
    const __m128i bottomRight = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p11)), zero);
    const __m128i left = _mm_unpacklo_epi64(top, bottom), right = _mm_unpacklo_epi64(topRight, bottomRight);
    const __m128i rows = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(left, _mm_sub_epi16(whole, wx)), _mm_mullo_epi16(right, wx)),
                      round),
        8);
    const __m128i weighted = _mm_mullo_epi16(rows, _mm_unpacklo_epi64(_mm_sub_epi16(whole, wy), wy));
    const __m128i both = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), round), 8);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(both, zero)));
}
#else
// Four premultiplied pixels mixed with weights wx, wy in 1/256ths (0..256), first along
// the row, then between the rows, each step rounded.
uint32_t lerp(uint32_t p, uint32_t q, uint32_t w) {
    const uint32_t rb = ((p & 0xFF00FF) * (256 - w) + (q & 0xFF00FF) * w + 0x800080) >> 8;
    const uint32_t ga = (((p >> 8) & 0xFF00FF) * (256 - w) + ((q >> 8) & 0xFF00FF) * w + 0x800080) >> 8;
    return (rb & 0xFF00FF) | (ga & 0xFF00FF) << 8;
}

// The view pixels under n positions inside the view, stepped in fixed point.
uint32_t mix(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t wx, uint32_t wy) {
    return lerp(lerp(p00, p10, wx), lerp(p01, p11, wx), wy);
}
#endif

#if VOK_HAVE_SSE2
// Both positions step in one 64-bit add each; their whole parts (below 2^14, as are the
// steps between rows) go through one multiply-add into the pixel's index: on the 32-bit
// target the plain loop runs out of registers.
void gatherNearest(const FrameView& v, int64_t fx, int64_t fy, int64_t stepX, int64_t stepY,
                   ptrdiff_t n, uint32_t* out) {
    __m128i at = _mm_set_epi64x(fy, fx);
    const __m128i step = _mm_set_epi64x(stepY, stepX);
    const __m128i strides = _mm_set_epi16(0, 0, 0, 0, 0, 0, int16_t(v.rowStep), int16_t(v.colStep));
    for (ptrdiff_t k = 0; k < n; ++k) {
        // The whole parts (dwords 1 and 3) as the low two words.
        const __m128i whole = _mm_shufflelo_epi16(_mm_shuffle_epi32(at, _MM_SHUFFLE(3, 1, 3, 1)),
                                                  _MM_SHUFFLE(3, 3, 2, 0));
        out[k] = v.first[_mm_cvtsi128_si32(_mm_madd_epi16(whole, strides))];
        at = _mm_add_epi64(at, step);
    }
}
#else
void gatherNearest(const FrameView& v, int64_t fx, int64_t fy, int64_t stepX, int64_t stepY,
                   ptrdiff_t n, uint32_t* out) {
    for (ptrdiff_t k = 0; k < n; ++k, fx += stepX, fy += stepY)
        out[k] = v.at(fx >> kFracBits, fy >> kFracBits);
}
#endif

// The bilinear mixes at n positions inside the view: the four pixel centres around each,
// with the edge pixels standing in for missing neighbours.
#if VOK_HAVE_SSE2
// As gatherNearest: the four pixels' indices from one clamp and one multiply-add, the
// weights from the same vector.
void gatherBilinear(const FrameView& v, int64_t fx, int64_t fy, int64_t stepX, int64_t stepY,
                    ptrdiff_t n, uint32_t* out) {
    __m128i at = _mm_set_epi64x(fy - kHalf, fx - kHalf);
    const __m128i step = _mm_set_epi64x(stepY, stepX);
    const __m128i next = _mm_set_epi16(0, 0, 0, 0, 1, 1, 0, 0);
    const __m128i last = _mm_set_epi16(0, 0, 0, 0, int16_t(v.height - 1), int16_t(v.width - 1),
                                       int16_t(v.height - 1), int16_t(v.width - 1));
    const __m128i strides = _mm_set_epi16(int16_t(v.rowStep), int16_t(v.colStep), int16_t(v.rowStep),
                                          int16_t(v.colStep), int16_t(v.rowStep), int16_t(v.colStep),
                                          int16_t(v.rowStep), int16_t(v.colStep));
    const __m128i fraction = _mm_set_epi32(0, -1, 0, -1), roundWeight = _mm_set_epi64x(1 << 23, 1 << 23);
    for (ptrdiff_t k = 0; k < n; ++k) {
        // Words i0, j0, i0 + 1, j0 + 1, clamped to the view: ia, ja, ib, jb.
        const __m128i whole = _mm_shufflelo_epi16(_mm_shuffle_epi32(at, _MM_SHUFFLE(3, 1, 3, 1)),
                                                  _MM_SHUFFLE(2, 0, 2, 0));
        const __m128i c = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(whole, next), _mm_setzero_si128()), last);
        // The pairs (ia, ja), (ib, ja), (ia, jb), (ib, jb), each into its pixel's index.
        __m128i pairs = _mm_unpacklo_epi64(c, c);
        pairs = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, _MM_SHUFFLE(1, 2, 1, 0)), _MM_SHUFFLE(3, 2, 3, 0));
        const __m128i index = _mm_madd_epi16(pairs, strides);
        const __m128i weights = _mm_srli_epi64(_mm_add_epi64(_mm_and_si128(at, fraction), roundWeight), 24);
        out[k] = mix(v.first[_mm_cvtsi128_si32(index)], v.first[_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1))],
                     v.first[_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 2))],
                     v.first[_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 3))], weights);
        at = _mm_add_epi64(at, step);
    }
}
#else
// The fraction of a fixed-point position in 1/256ths, rounded: 0..256.
uint32_t weight(int64_t position) {
    return uint32_t(((uint64_t(position) & 0xFFFFFFFFu) + (1u << 23)) >> 24);
}

void gatherBilinear(const FrameView& v, int64_t fx, int64_t fy, int64_t stepX, int64_t stepY,
                    ptrdiff_t n, uint32_t* out) {
    for (ptrdiff_t k = 0; k < n; ++k, fx += stepX, fy += stepY) {
        const int64_t sx = fx - kHalf, sy = fy - kHalf;
        const int64_t i0 = sx >> kFracBits, j0 = sy >> kFracBits;
        const int64_t ia = std::max<int64_t>(i0, 0), ib = std::min<int64_t>(i0 + 1, v.width - 1);
        const int64_t ja = std::max<int64_t>(j0, 0), jb = std::min<int64_t>(j0 + 1, v.height - 1);
        out[k] = mix(v.at(ia, ja), v.at(ib, ja), v.at(ia, jb), v.at(ib, jb), weight(sx), weight(sy));
    }
}
#endif

void drawTurned(const FrameView& v, const HostScreen& screen, int64_t x, int64_t y,
                const InverseMap& m, bool bilinear, ImageRow blendRow, uint32_t alpha) {
    // Rows that the frame's corners reach, one more each side.
    double lowY = 0, highY = 0;
    const double det = m.a * m.a + m.b * m.b; // the forward map is the inverse's transpose / det
    for (int corner = 0; corner < 4; ++corner) {
        const double ux = (corner & 1 ? v.width : 0) - m.pivotX;
        const double uy = (corner & 2 ? v.height : 0) - m.pivotY;
        const double oy = (m.b * ux + m.a * uy) / det;
        lowY = corner == 0 ? oy : std::min(lowY, oy);
        highY = corner == 0 ? oy : std::max(highY, oy);
    }
    const double rowFirst = std::max(0.0, double(y) + std::floor(lowY) - 1);
    const double rowEnd = std::min(double(screen.height), double(y) + std::ceil(highY) + 2);
    if (rowFirst >= rowEnd) return;

    const uint64_t widthFixed = uint64_t(v.width) << kFracBits;
    const uint64_t heightFixed = uint64_t(v.height) << kFracBits;
    const int64_t stepX = std::llround(m.a * kOne), stepY = std::llround(-m.b * kOne);
    uint32_t chunk[kChunk];
    const auto inside = [&](int64_t fx, int64_t fy) {
        return uint64_t(fx) < widthFixed && uint64_t(fy) < heightFixed;
    };
    for (int64_t row = int64_t(rowFirst); row < int64_t(rowEnd); ++row) {
        const double dy = double(row - y);
        // The view position at dx = 0, and the columns whose positions fall inside, one
        // more each side.
        const double ux0 = m.pivotX + m.b * dy, uy0 = m.pivotY + m.a * dy;
        double first = -double(x), last = double(screen.width) - 1 - double(x);
        narrow(ux0, m.a, 0, v.width, first, last);
        narrow(uy0, -m.b, 0, v.height, first, last);
        if (first > last) continue;
        // Both lie on the screen (0 .. width - 1), so 32-bit conversions do.
        const double left = double(x) + first, right = double(x) + last;
        const int32_t leftCol = int32_t(left), rightCol = int32_t(right);
        int64_t colFirst = std::max<int64_t>(0, int64_t(leftCol) - 1);
        int64_t colEnd = std::min<int64_t>(screen.width, int64_t(rightCol) + (double(rightCol) < right) + 2);
        if (colFirst >= colEnd) continue;
        const double dx = double(colFirst - x);
        int64_t fx = toFixed(ux0 + m.a * dx);
        int64_t fy = toFixed(uy0 - m.b * dx);
        // The positions step exactly, so the columns inside are one run: trim the ends to
        // it, and no test is left inside the run.
        while (colFirst < colEnd && !inside(fx, fy)) {
            ++colFirst;
            fx += stepX;
            fy += stepY;
        }
        while (colEnd > colFirst &&
               !inside(fx + (colEnd - 1 - colFirst) * stepX, fy + (colEnd - 1 - colFirst) * stepY)) {
            --colEnd;
        }
        uint8_t* d = pixelAt(screen, colFirst, row);
        for (int64_t col = colFirst; col < colEnd; col += kChunk) {
            const ptrdiff_t n = ptrdiff_t(std::min(kChunk, colEnd - col));
            if (bilinear) {
                gatherBilinear(v, fx, fy, stepX, stepY, n, chunk);
            } else {
                gatherNearest(v, fx, fy, stepX, stepY, n, chunk);
            }
            fx += stepX * n;
            fy += stepY * n;
            blendRow(d, chunk, n, alpha);
            d += 3 * n;
        }
    }
}

} // namespace

bool setDrawSetting(DrawSettings& s, int32_t what, int32_t value) {
    const auto within = [value](int32_t lo, int32_t hi) { return value >= lo && value <= hi; };
    switch (DrawSetting(what)) {
    case DrawSetting::FrameLeft:
    case DrawSetting::FrameTop:
    case DrawSetting::FrameWidth:
    case DrawSetting::FrameHeight:
        if (!within(0, kMaxImageSide)) return false;
        (&s.frameLeft)[what] = value;
        return true;
    case DrawSetting::Alpha:
        if (!within(0, 255)) return false;
        s.alpha = value;
        return true;
    case DrawSetting::Scale:
        if (!within(1, kMaxScale)) return false;
        s.scale = value;
        return true;
    case DrawSetting::Angle:
        s.angle = (value % kFullTurn + kFullTurn) % kFullTurn;
        return true;
    case DrawSetting::Pivot:
        if (value < kCentrePivot) return false;
        s.pivot = value;
        return true;
    case DrawSetting::Filter:
        if (!within(0, 1)) return false;
        s.bilinear = value == 1;
        return true;
    case DrawSetting::Mirror:
        if (!within(0, 3)) return false;
        s.mirrorX = (value & 1) != 0;
        s.mirrorY = (value & 2) != 0;
        return true;
    }
    return false;
}

int32_t drawImage(const Image& image, const DrawSettings& s, HostScreen* screen, int32_t x,
                  int32_t y, CopyKernel kernel) {
    if (image.empty() || screen == nullptr || screen->pixels == nullptr) return kFail;
    const ImageRow blendRow = pickImageRow(kernel);
    if (blendRow == nullptr) return kFail;
    if (screen->width <= 0 || screen->height <= 0 || s.alpha == 0) return kOk;
    // The frame, cut at the image's right and bottom edges.
    if (s.frameLeft >= image.width() || s.frameTop >= image.height()) return kOk;
    const int32_t restX = image.width() - s.frameLeft, restY = image.height() - s.frameTop;
    const int32_t width = s.frameWidth == 0 ? restX : std::min(s.frameWidth, restX);
    const int32_t height = s.frameHeight == 0 ? restY : std::min(s.frameHeight, restY);
    const int32_t stride = image.width();
    const FrameView view{image.row(s.frameTop + (s.mirrorY ? height - 1 : 0)) + s.frameLeft +
                             (s.mirrorX ? width - 1 : 0),
                         s.mirrorX ? -1 : 1, s.mirrorY ? -stride : stride, width, height};
    const bool centre = s.pivot == kCentrePivot;
    const int64_t px = centre ? width / 2 : s.pivot & 0xFFFF;
    const int64_t py = centre ? height / 2 : s.pivot >> kPivotRowShift;
    const uint32_t alpha = uint32_t(s.alpha);

    if (s.scale == kScaleOne && s.angle == 0) {
        drawUnturned(view, *screen, int64_t(x) - px, int64_t(y) - py, blendRow, alpha);
        return kOk;
    }
    // Quarter turns are exact.
    double c, sn;
    switch (s.angle) {
    case 0: c = 1, sn = 0; break;
    case 900: c = 0, sn = 1; break;
    case 1800: c = -1, sn = 0; break;
    case 2700: c = 0, sn = -1; break;
    default: {
        const double turn = double(s.angle) * (3.14159265358979323846 / 1800);
        c = std::cos(turn);
        sn = std::sin(turn);
    }
    }
    const double k = double(kScaleOne) / s.scale;
    const InverseMap map{double(px) + 0.5, double(py) + 0.5, c * k, sn * k};
    drawTurned(view, *screen, x, y, map, s.bilinear, blendRow, alpha);
    return kOk;
}

} // namespace vok
