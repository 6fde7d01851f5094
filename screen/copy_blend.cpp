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

Span clipAxis(int64_t size, int64_t destAt, int64_t destSize, int64_t sourceAt,
              int64_t sourceSize, bool mirror) {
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

// Byte position of pixel (x, y), rows from the top; only called for pixels inside.
int64_t offsetOf(const HostScreen& screen, int64_t x, int64_t y) {
    return ((int64_t(screen.height) - 1 - y) * screen.width + x) * 3;
}

// A heap block freed when it goes out of scope.
struct HeapBytes {
    ~HeapBytes() { std::free(bytes); }
    uint8_t* bytes = nullptr;
};

// One copy, clipped: rows and columns of the block that are drawn, and where each row
// lies in both buffers.
class BlendPlan {
  public:
    BlendPlan(const CopySource& source, HostScreen& dest, int32_t dx, int32_t dy, bool mirrorX,
              bool mirrorY)
        : src_(*source.sourceScreen), dest_(dest), source_(source), dx_(dx), dy_(dy),
          mirrorX_(mirrorX), mirrorY_(mirrorY) {
        columns_ = clipAxis(source.copyWidth, dx, dest.width, source.sourceX, src_.width, mirrorX);
        rows_ = clipAxis(source.copyHeight, dy, dest.height, source.sourceY, src_.height, mirrorY);
        rowBytes_ = 3 * (columns_.end - columns_.first);
    }

    bool empty() const { return columns_.first >= columns_.end || rows_.first >= rows_.end; }
    int64_t firstRow() const { return rows_.first; }
    int64_t endRow() const { return rows_.end; }
    size_t rowBytes() const { return size_t(rowBytes_); }

    uint8_t* destRow(int64_t r) const {
        return dest_.pixels + offsetOf(dest_, int64_t(dx_) + columns_.first, int64_t(dy_) + r);
    }
    // The source row's lowest byte in memory: its leftmost pixel drawn.
    const uint8_t* sourceRow(int64_t r) const {
        const int64_t x = mirrorX_ ? int64_t(source_.sourceX) + source_.copyWidth - columns_.end
                                   : int64_t(source_.sourceX) + columns_.first;
        return src_.pixels + offsetOf(src_, x, sourceScreenRow(r));
    }
    // Memory rows of a buffer, counted from its start: comparable between the two screens
    // when they share one buffer and one width.
    int64_t destMemoryRow(int64_t r) const { return int64_t(dest_.height) - 1 - dy_ - r; }
    int64_t sourceMemoryRow(int64_t r) const {
        return int64_t(src_.height) - 1 - sourceScreenRow(r);
    }

    bool sameGrid() const { return src_.pixels == dest_.pixels && src_.width == dest_.width; }

    // Whether the bytes the copy reads and the bytes it writes meet.
    bool overlaps() const {
        const uint8_t* dLow = destRow(rows_.end - 1);
        const uint8_t* dHigh = destRow(rows_.first) + rowBytes_;
        const uint8_t* sFirst = sourceRow(rows_.first);
        const uint8_t* sLast = sourceRow(rows_.end - 1);
        const uint8_t* sLow = std::min(sFirst, sLast);
        const uint8_t* sHigh = std::max(sFirst, sLast) + rowBytes_;
        const auto at = [](const uint8_t* p) { return reinterpret_cast<uintptr_t>(p); };
        return at(dLow) < at(sHigh) && at(sLow) < at(dHigh);
    }

    // Draws row r from a copy of its source row whose lowest byte is at low.
    void draw(int64_t r, const uint8_t* low, BlendRow kernel, const BlendParams& p) const {
        kernel(destRow(r), mirrorX_ ? low + (rowBytes_ - 3) : low, rowBytes_ / 3, p);
    }
    void draw(int64_t r, BlendRow kernel, const BlendParams& p) const {
        draw(r, sourceRow(r), kernel, p);
    }

  private:
    int64_t sourceScreenRow(int64_t r) const {
        return mirrorY_ ? int64_t(source_.sourceY) + source_.copyHeight - 1 - r
                        : int64_t(source_.sourceY) + r;
    }

    const HostScreen& src_;
    HostScreen& dest_;
    const CopySource& source_;
    int32_t dx_, dy_;
    bool mirrorX_, mirrorY_;
    Span columns_{}, rows_{};
    int64_t rowBytes_ = 0;
};

// The block overlaps itself. With one buffer and one width, two different memory rows
// never meet, so a row only needs its source read ahead when the rows are ordered badly
// or it is its own source: unmirrored, rows go in the order that reads each source row
// before it is written; mirrored top to bottom, rows swap in pairs, each pair read first.
// Any other arrangement reads the whole source block ahead. The stack holds the rows
// read ahead unless they are many; kFail, with nothing drawn, when the heap has none.
__attribute__((noinline)) int32_t drawOverlapping(const BlendPlan& plan, bool mirrorY,
                                                  BlendRow kernel, const BlendParams& p) {
    const int64_t first = plan.firstRow(), end = plan.endRow();
    const size_t rowBytes = plan.rowBytes();
    const bool sameGrid = plan.sameGrid();
    const size_t need = rowBytes * (sameGrid ? 2 : size_t(end - first));
    alignas(32) uint8_t stack[kStackScratch];
    HeapBytes heap;
    uint8_t* scratch = stack;
    if (need > sizeof stack) {
        heap.bytes = static_cast<uint8_t*>(std::malloc(need));
        if (heap.bytes == nullptr) return kFail;
        scratch = heap.bytes;
    }
    const auto readAhead = [&](int64_t r, uint8_t* to) {
        std::memcpy(to, plan.sourceRow(r), rowBytes);
        return to;
    };

    if (!sameGrid) {
        for (int64_t r = first; r < end; ++r)
            readAhead(r, scratch + size_t(r - first) * rowBytes);
        for (int64_t r = first; r < end; ++r)
            plan.draw(r, scratch + size_t(r - first) * rowBytes, kernel, p);
    } else if (!mirrorY) {
        const int64_t shift = plan.sourceMemoryRow(first) - plan.destMemoryRow(first);
        if (shift == 0) {
            for (int64_t r = first; r < end; ++r)
                plan.draw(r, readAhead(r, scratch), kernel, p);
        } else if (shift > 0) { // each source row lies above its destination in memory
            for (int64_t r = end - 1; r >= first; --r)
                plan.draw(r, kernel, p);
        } else {
            for (int64_t r = first; r < end; ++r)
                plan.draw(r, kernel, p);
        }
    } else {
        // Row r reads the memory row that row partner - r writes, and the other way round.
        const int64_t partner = plan.destMemoryRow(0) - plan.sourceMemoryRow(0);
        for (int64_t r = first; r < end; ++r) {
            const int64_t q = partner - r;
            if (q == r) {
                plan.draw(r, readAhead(r, scratch), kernel, p);
            } else if (q < first || q >= end) {
                plan.draw(r, kernel, p);
            } else if (q > r) {
                const uint8_t* mine = readAhead(r, scratch);
                const uint8_t* theirs = readAhead(q, scratch + rowBytes);
                plan.draw(r, mine, kernel, p);
                plan.draw(q, theirs, kernel, p);
            }
        }
    }
    return kOk;
}

} // namespace

int32_t copyBlend(const CopySource& source, int32_t key, HostScreen* dest, int32_t dx,
                  int32_t dy, int32_t mode, CopyKernel kernel) {
    const HostScreen* src = source.sourceScreen;
    if (src == nullptr || dest == nullptr || src->pixels == nullptr || dest->pixels == nullptr) {
        return kFail;
    }
    const int32_t op = (mode >> kModeOpShift) & 3;
    if ((mode & ~kModeBits) != 0 || op == 3) return kFail;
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
    for (int64_t r = plan.firstRow(); r < plan.endRow(); ++r)
        plan.draw(r, rowKernel, params);
    return kOk;
}

} // namespace vok
