#include "host/last_error.h"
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

constexpr const char* kBadId = ": the image id is not 0 to 1023";
constexpr const char* kEmpty = ": no image is loaded at that id";

// What each vok_pset setting accepts, by its number.
constexpr const char* kSettingRanges[] = {
    "vok_pset: the frame's left column (0) is 0 to 16384",
    "vok_pset: the frame's top row (1) is 0 to 16384",
    "vok_pset: the frame's width (2) is 0 to 16384",
    "vok_pset: the frame's height (3) is 0 to 16384",
    "vok_pset: the alpha multiplier (4) is 0 to 255",
    "vok_pset: the scale (5) is 1 to 65536 (256 is the image's own size)",
    "vok_pset: the angle (6) takes any value", // never refused
    "vok_pset: the pivot (7) is px + py * 65536, or -1 for the frame's middle",
    "vok_pset: the filter (8) is 0 (nearest) or 1 (bilinear)",
    "vok_pset: the mirror (9) is 0 to 3",
};

// The reason a file did not load, after `vok_pload: "file`.
const char* loadProblem(vok::PngStatus status) {
    switch (status) {
    case vok::PngStatus::Unreadable: return "\" cannot be opened or read";
    case vok::PngStatus::NotPng: return "\" is not a PNG file";
    case vok::PngStatus::Damaged: return "\" is damaged: a chunk is cut short or its CRC does not match";
    case vok::PngStatus::TooLarge: return "\" is wider or taller than 16384 pixels";
    case vok::PngStatus::NoMemory: return "\" does not fit in memory";
    default: return "\" does not decode as a PNG image";
    }
}

} // namespace

VOK_COMMAND vok_pload(int32_t id, const char* file, int32_t, int32_t) {
    vok::CommandLock lock;
    vok::Image* image = entry(id);
    if (image == nullptr) return vok::fail("vok_pload", kBadId);
    if (file == nullptr) return vok::fail("vok_pload: no file name");
    // Decoded aside first: a file that fails leaves the entry as it was.
    vok::Image loaded;
    const vok::PngStatus status = vok::loadPngFile(file, loaded);
    if (status != vok::PngStatus::Ok) return vok::fail("vok_pload: \"", file, loadProblem(status));
    *image = static_cast<vok::Image&&>(loaded);
    return vok::kOk;
}

VOK_COMMAND vok_pinfo(int32_t id, int32_t what, int32_t, int32_t) {
    vok::CommandLock lock;
    const vok::Image* image = entry(id);
    if (image == nullptr) return vok::fail("vok_pinfo", kBadId);
    if (image->empty()) return vok::fail("vok_pinfo", kEmpty);
    if (what == 0) return image->width();
    if (what == 1) return image->height();
    return vok::fail("vok_pinfo: what is neither 0 (width) nor 1 (height)");
}

VOK_COMMAND vok_pset(int32_t what, int32_t value, int32_t, int32_t) {
    vok::CommandLock lock;
    if (vok::setDrawSetting(drawSettings, what, value)) return vok::kOk;
    if (what < 0 || what >= int32_t(sizeof kSettingRanges / sizeof *kSettingRanges)) {
        return vok::fail("vok_pset: what is not a setting (0 to 9)");
    }
    return vok::fail(kSettingRanges[what]);
}

VOK_COMMAND vok_pdraw(vok::HostScreen* screen, int32_t x, int32_t y, int32_t id) {
    vok::CommandLock lock;
    const vok::Image* image = entry(id);
    if (image == nullptr) return vok::fail("vok_pdraw", kBadId);
    if (image->empty()) return vok::fail("vok_pdraw", kEmpty);
    if (screen == nullptr) return vok::fail("vok_pdraw: no screen");
    if (screen->pixels == nullptr) return vok::fail("vok_pdraw: the screen has no pixel buffer");
    return vok::drawImage(*image, drawSettings, screen, x, y);
}

VOK_COMMAND vok_pfree(int32_t id, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    vok::Image* image = entry(id);
    if (image == nullptr) return vok::fail("vok_pfree", kBadId);
    *image = vok::Image();
    return vok::kOk;
}
