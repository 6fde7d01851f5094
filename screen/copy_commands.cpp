#include "screen/copy_blend.h"
#include "screen/copy_block.h"
#include "host/command_lock.h"
#include "screen/screen_commands.h"

namespace {
// Set up by the two set-up commands, used by every copy; all zero at load.
vok::CopySource copySource;
// The transparent colour of the blending copy.
int32_t keyColour = vok::kDefaultKey;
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
    return vok::copyBlock(copySource, dest, x, y);
}

VOK_COMMAND vok_setkey(int32_t rgb, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::validKey(rgb)) return vok::kFail;
    keyColour = rgb;
    return vok::kOk;
}

VOK_COMMAND vok_copy24x(vok::HostScreen* dest, int32_t x, int32_t y, int32_t mode) {
    vok::CommandLock lock;
    return vok::copyBlend(copySource, keyColour, dest, x, y, mode);
}
