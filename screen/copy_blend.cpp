#include "screen/copy_blend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/result.h"
#include "screen/blend_kernels.h"

namespace vok {
namespace {

// Overlapping copies read their source rows into this much stack before the heap.
constexpr size_t kStackScratch = 12 * 1024;

// Block positions first..end (half-open) along one axis whose destination place
// destAt + i lies in 0..destSize and whose source place, sourceAt + i or mirrored
// sourceAt + size - 1 - i, lies in 0..sourceSize. In 64 bits: no position or size
// overflows.
struct Span {
    int64_t first, end;
};

Span clipAxis(int64_t size, int64_t destAt, int64_t destSize, int64_t sourceAt, int64_t sourceSize,
              bool mirror) {
    Span s{std::max<int64_t>(0, -destAt), std::min(size, destSize - destAt)};
    if (mirror) {
        s.first = std::max(s.first, sourceAt + size - sourceSize);
        s.end = std::min(s.end, sourceAt + size);
    } else {
        s.first = std::max(s.first, -sourceAt);
        s.end = std::min(s.end, sourceSize - sourceAt);
    }
    return s;
}

// A heap block freed when it goes out of scope.
struct HeapBytes {
    ~HeapBytes() { std::free(bytes); }
    uint8_t* bytes = nullptr;
};

// One copy, clipped: the block's rows and columns that are drawn, and where each row lies
// in both buffers. Past the clipping every position lies inside a buffer, so it fits in
// the address arithmetic.
class BlendPlan {
  public:
    BlendPlan(const CopySource& source, HostScreen& dest, int32_t dx, int32_t dy, bool mirrorX,
              bool mirrorY)
        : src_(*source.sourceScreen), dest_(dest) {
        const Span columns =
            clipAxis(source.copyWidth, dx, dest.width, source.sourceX, src_.width, mirrorX);
        const Span rows =
            clipAxis(source.copyHeight, dy, dest.height, source.sourceY, src_.height, mirrorY);
        if (columns.first >= columns.end || rows.first >= rows.end) return;
        pixels_ = ptrdiff_t(columns.end - columns.first);
        rows_ = ptrdiff_t(rows.end - rows.first);
        destFirst_ = pixelAt(dest, int64_t(dx) + columns.first, int64_t(dy) + rows.first);
        // The source row's lowest byte in memory: its leftmost pixel drawn.
        const int64_t sx = mirrorX ? int64_t(source.sourceX) + source.copyWidth - columns.end
                                   : int64_t(source.sourceX) + columns.first;
        const int64_t sy = mirrorY ? int64_t(source.sourceY) + source.copyHeight - 1 - rows.first
                                   : int64_t(source.sourceY) + rows.first;
        sourceFirst_ = pixelAt(src_, sx, sy);
        destStep_ = -3 * ptrdiff_t(dest.width);
        sourceStep_ = (mirrorY ? 3 : -3) * ptrdiff_t(src_.width);
        mirrorX_ = mirrorX;
    }

    bool empty() const { return rows_ == 0; }
    ptrdiff_t rows() const { return rows_; }
    size_t rowBytes() const { return size_t(3 * pixels_); }

    uint8_t* destRow(ptrdiff_t i) const { return destFirst_ + i * destStep_; }
    const uint8_t* sourceRow(ptrdiff_t i) const { return sourceFirst_ + i * sourceStep_; }

    // With one buffer and one width: the memory rows, counted from the buffer's start.
    bool sameGrid() const { return src_.pixels == dest_.pixels && src_.width == dest_.width; }
    ptrdiff_t destMemoryRow() const { return (destFirst_ - dest_.pixels) / (3 * dest_.width); }
    ptrdiff_t sourceMemoryRow() const { return (sourceFirst_ - src_.pixels) / (3 * src_.width); }

    // Whether the bytes the copy reads and the bytes it writes meet.
    bool overlaps() const {
        const auto at = [](const uint8_t* p) { return reinterpret_cast<uintptr_t>(p); };
        const uintptr_t dLow = at(destRow(rows_ - 1)), dHigh = at(destFirst_) + rowBytes();
        const uintptr_t sFirst = at(sourceFirst_), sLast = at(sourceRow(rows_ - 1));
        const uintptr_t sLow = std::min(sFirst, sLast),
                        sHigh = std::max(sFirst, sLast) + rowBytes();
        return dLow < sHigh && sLow < dHigh;
    }

    // Draws row i from a copy of its source row whose lowest byte is at low.
    void draw(ptrdiff_t i, const uint8_t* low, BlendRow kernel, const BlendParams& p) const {
        kernel(destRow(i), mirrorX_ ? low + 3 * (pixels_ - 1) : low, pixels_, 1, 0, 0, p);
    }
    // Draws every row in one call.
    void drawAll(BlendRow kernel, const BlendParams& p) const {
        kernel(destFirst_, mirrorX_ ? sourceFirst_ + 3 * (pixels_ - 1) : sourceFirst_, pixels_,
               rows_, destStep_, sourceStep_, p);
    }
    void draw(ptrdiff_t i, BlendRow kernel, const BlendParams& p) const {
        draw(i, sourceRow(i), kernel, p);
    }

  private:
    const HostScreen& src_;
    const HostScreen& dest_;
    uint8_t* destFirst_ = nullptr;
    const uint8_t* sourceFirst_ = nullptr;
    ptrdiff_t destStep_ = 0, sourceStep_ = 0, pixels_ = 0, rows_ = 0;
    bool mirrorX_ = false;
};

// The block overlaps itself. With one buffer and one width, two different memory rows
// never meet, so a row only needs its source read ahead when the rows are ordered badly
// or it is its own source: unmirrored, rows go in the order that reads each source row
// before it is written; mirrored top to bottom, rows swap in pairs, each pair read first.
// Any other arrangement reads the whole source block ahead. The stack holds the rows
// read ahead unless they are many; kFail, with nothing drawn, when the heap has none.
__attribute__((noinline)) int32_t drawOverlapping(const BlendPlan& plan, bool mirrorY,
                                                  BlendRow kernel, const BlendParams& p) {
    const ptrdiff_t rows = plan.rows();
    const size_t rowBytes = plan.rowBytes();
    const bool sameGrid = plan.sameGrid();
    const ptrdiff_t shift = plan.sourceMemoryRow() - plan.destMemoryRow();
    // Rows read ahead at once: all, a pair, one, or (moving between memory rows) none.
    const size_t need =
        rowBytes * (!sameGrid ? size_t(rows) : (mirrorY ? 2 : (shift == 0 ? 1 : 0)));
    alignas(32) uint8_t stack[kStackScratch];
    HeapBytes heap;
    uint8_t* scratch = stack;
    if (need > sizeof stack) {
        heap.bytes = static_cast<uint8_t*>(std::malloc(need));
        if (heap.bytes == nullptr) return kFail;
        scratch = heap.bytes;
    }
    const auto readAhead = [&](ptrdiff_t i, uint8_t* to) {
        std::memcpy(to, plan.sourceRow(i), rowBytes);
        return to;
    };

    if (!sameGrid) {
        for (ptrdiff_t i = 0; i < rows; ++i)
            readAhead(i, scratch + size_t(i) * rowBytes);
        for (ptrdiff_t i = 0; i < rows; ++i)
            plan.draw(i, scratch + size_t(i) * rowBytes, kernel, p);
    } else if (!mirrorY) {
        for (ptrdiff_t k = 0; k < rows; ++k) {
            // Source rows above their destinations in memory are read from the top down.
            const ptrdiff_t i = shift > 0 ? rows - 1 - k : k;
            if (shift == 0) {
                plan.draw(i, readAhead(i, scratch), kernel, p);
            } else {
                plan.draw(i, kernel, p);
            }
        }
    } else {
        // Row i reads the memory row that row partner - i writes, and the other way round.
        const ptrdiff_t partner = plan.destMemoryRow() - plan.sourceMemoryRow();
        for (ptrdiff_t i = 0; i < rows; ++i) {
            const ptrdiff_t q = partner - i;
            if (q == i) {
                plan.draw(i, readAhead(i, scratch), kernel, p);
            } else if (q < 0 || q >= rows) {
                plan.draw(i, kernel, p);
            } else if (q > i) {
                const uint8_t* mine = readAhead(i, scratch);
                const uint8_t* theirs = readAhead(q, scratch + rowBytes);
                plan.draw(i, mine, kernel, p);
                plan.draw(q, theirs, kernel, p);
            }
        }
    }
    return kOk;
}

} // namespace

int32_t copyBlend(const CopySource& source, int32_t key, HostScreen* dest, int32_t dx, int32_t dy,
                  int32_t mode, CopyKernel kernel) {
    const HostScreen* src = source.sourceScreen;
    if (src == nullptr || dest == nullptr || src->pixels == nullptr || dest->pixels == nullptr) {
        return kFail;
    }
    if (!validBlendMode(mode)) return kFail;
    const int32_t op = (mode >> kModeOpShift) & 3;
    const BlendRow rowKernel = pickBlendRow(kernel);
    if (rowKernel == nullptr) return kFail;
    if (source.copyWidth <= 0 || source.copyHeight <= 0) return kOk;

    const uint8_t alpha = uint8_t(mode & kModeAlphaMask);
    const bool mirrorX = (mode & kModeMirrorX) != 0, mirrorY = (mode & kModeMirrorY) != 0;
    const BlendPlan plan(source, *dest, dx, dy, mirrorX, mirrorY);
    // At alpha 0 every operation leaves the destination as it is.
    if (plan.empty() || alpha == 0) return kOk;
    const BlendParams params = makeBlendParams(key, alpha, BlendOp(op), mirrorX);

    if (plan.overlaps()) return drawOverlapping(plan, mirrorY, rowKernel, params);
    plan.drawAll(rowKernel, params);
    return kOk;
}

} // namespace vok
