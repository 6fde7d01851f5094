#include "host/command_lock.h"
#include "host/result.h"
#include "screen/image_draw.h"
#include "screen/png_decode.h"
#include "screen/screen_commands.h"

namespace {

constexpr int32_t kImageEntries = 1024;

// The library's images, given back when it unloads, and how the next draws are made.
vok::Image images[kImageEntries];
vok::DrawSettings drawSettings;

vok::Image* entry(int32_t id) {
    return id >= 0 && id < kImageEntries ? &images[id] : nullptr;
}

} // namespace

VOK_COMMAND vok_pload(int32_t id, const char* file, int32_t, int32_t) {
    vok::CommandLock lock;
    vok::Image* image = entry(id);
    if (image == nullptr) return vok::kFail;
    // Decoded aside first: a file that fails leaves the entry as it was.
    vok::Image loaded;
    if (!vok::loadPngFile(file, loaded)) return vok::kFail;
    *image = static_cast<vok::Image&&>(loaded);
    return vok::kOk;
}

VOK_COMMAND vok_pinfo(int32_t id, int32_t what, int32_t, int32_t) {
    vok::CommandLock lock;
    const vok::Image* image = entry(id);
    if (image == nullptr || image->empty()) return vok::kFail;
    if (what == 0) return image->width();
    if (what == 1) return image->height();
    return vok::kFail;
}

VOK_COMMAND vok_pset(int32_t what, int32_t value, int32_t, int32_t) {
    vok::CommandLock lock;
    return vok::commandResult(vok::setDrawSetting(drawSettings, what, value));
}

VOK_COMMAND vok_pdraw(vok::HostScreen* screen, int32_t x, int32_t y, int32_t id) {
    vok::CommandLock lock;
    const vok::Image* image = entry(id);
    if (image == nullptr) return vok::kFail;
    return vok::drawImage(*image, drawSettings, screen, x, y);
}

VOK_COMMAND vok_pfree(int32_t id, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    vok::Image* image = entry(id);
    if (image == nullptr) return vok::kFail;
    *image = vok::Image();
    return vok::kOk;
}
