#include "host/last_error.h"
#include "screen/copy_blend.h"
#include "screen/copy_block.h"
#include "screen/screen_commands.h"

namespace {
// Set up by the two set-up commands, used by every copy; all zero at load.
vok::CopySource copySource;
// The transparent colour of the blending copy.
int32_t keyColour = vok::kDefaultKey;

// Why a copy refused its screens, in the copies' own order of tests; null when both are
// usable.
const char* screensProblem(const vok::HostScreen* dest) {
    const vok::HostScreen* src = copySource.sourceScreen;
    if (src == nullptr) return ": no source screen; choose one with vok_set24bbm";
    if (src->pixels == nullptr) return ": the source screen has no pixel buffer";
    if (dest == nullptr) return ": no destination screen";
    if (dest->pixels == nullptr) return ": the destination screen has no pixel buffer";
    return nullptr;
}
} // namespace

VOK_COMMAND vok_set24bxy(int32_t sourceX, int32_t sourceY, int32_t copyWidth, int32_t copyHeight) {
    vok::CommandLock lock;
    copySource.sourceX = sourceX;
    copySource.sourceY = sourceY;
    copySource.copyWidth = copyWidth;
    copySource.copyHeight = copyHeight;
    return vok::kOk;
}

VOK_COMMAND vok_set24bbm(vok::HostScreen* source, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    copySource.sourceScreen = source;
    return vok::kOk;
}

VOK_COMMAND vok_copy24b(vok::HostScreen* dest, int32_t x, int32_t y, int32_t) {
    vok::CommandLock lock;
    const int32_t result = vok::copyBlock(copySource, dest, x, y);
    if (result != vok::kFail) return result;
    return vok::fail("vok_copy24b", screensProblem(dest));
}

VOK_COMMAND vok_setkey(int32_t rgb, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::validKey(rgb))
        return vok::fail("vok_setkey: the colour is neither 0xRRGGBB (0 to 0xFFFFFF) nor -1");
    keyColour = rgb;
    return vok::kOk;
}

VOK_COMMAND vok_copy24x(vok::HostScreen* dest, int32_t x, int32_t y, int32_t mode) {
    vok::CommandLock lock;
    const int32_t result = vok::copyBlend(copySource, keyColour, dest, x, y, mode);
    if (result != vok::kFail) return result;
    if (const char* problem = screensProblem(dest)) return vok::fail("vok_copy24x", problem);
    if (!vok::validBlendMode(mode))
        return vok::fail("vok_copy24x: the mode is not alpha 0..255 | operation 0, 1 or 2 "
                         "shifted by 8 | VOK_MIRROR_X | VOK_MIRROR_Y");
    return vok::fail("vok_copy24x: no memory to read the overlapping block ahead");
}
