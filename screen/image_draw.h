#pragma once
// Drawing an image's frame onto a 24-bit screen: premultiplied alpha "over", scaled,
// turned, faded and mirrored, clipped at every edge of the screen.
#include <cstdint>

#include "host/export.h"
#include "host/host_screen.h"
#include "screen/copy_block.h"
#include "screen/image.h"

namespace vok {

// What vok_pset sets, by its `what` number.
enum class DrawSetting : int32_t {
    FrameLeft = VOK_PSET_FRAME_LEFT,
    FrameTop = VOK_PSET_FRAME_TOP,
    FrameWidth = VOK_PSET_FRAME_WIDTH,
    FrameHeight = VOK_PSET_FRAME_HEIGHT,
    Alpha = VOK_PSET_ALPHA,
    Scale = VOK_PSET_SCALE,
    Angle = VOK_PSET_ANGLE,
    Pivot = VOK_PSET_PIVOT,
    Filter = VOK_PSET_FILTER,
    Mirror = VOK_PSET_MIRROR,
};

constexpr int32_t kScaleOne = 256;        // the image's own size, in 1/256ths
constexpr int32_t kMaxScale = 65536;      // 256 times
constexpr int32_t kFullTurn = 3600;       // tenths of a degree
constexpr int32_t kCentrePivot = VOK_PIVOT_CENTRE; // the frame's middle pixel
constexpr int32_t kPivotRowShift = 16;    // pivot = px + py << 16

struct DrawSettings {
    int32_t frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
    int32_t alpha = 255;
    int32_t scale = kScaleOne;
    int32_t angle = 0;           // 0..3599, clockwise
    int32_t pivot = 0;           // px + py << 16, or kCentrePivot
    bool bilinear = false;
    bool mirrorX = false, mirrorY = false;
    bool operator==(const DrawSettings&) const = default;
};

// Sets one field; false, changing nothing, for an unknown `what` or a value out of range.
bool setDrawSetting(DrawSettings& settings, int32_t what, int32_t value);

// Draws the frame so that its pivot pixel's centre lands on the centre of screen pixel
// (x, y), rows from the top. kFail for an empty image or no screen or buffer (or a kernel
// the processor lacks); else kOk, also when nothing is drawn.
int32_t drawImage(const Image& image, const DrawSettings& settings, HostScreen* screen,
                  int32_t x, int32_t y, CopyKernel kernel = CopyKernel::Automatic);

} // namespace vok
