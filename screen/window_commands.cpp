// Window placement and desktop capture: thin calls of the window manager and the
// graphics device interface on a host screen's window or device context.
#include "host/command_lock.h"
#include "host/result.h"
#include "platform/win_types.h"
#include "screen/screen_commands.h"

namespace {
// The one open deferred-positioning batch of this library; null when none is open.
HDWP deferBatch = nullptr;
} // namespace

VOK_COMMAND vok_getwpos(vok::HostScreen* screen, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (screen == nullptr) return vok::kOk;
    RECT rect;
    // Where the platform gives no rectangle, the last known position stays.
    if (GetWindowRect(screen->window, &rect)) {
        screen->windowLeft = rect.left;
        screen->windowTop = rect.top;
    }
    return vok::kOk;
}

VOK_COMMAND vok_msize(vok::HostScreen* screen, int32_t width, int32_t height, int32_t) {
    vok::CommandLock lock;
    if (screen == nullptr) return vok::kOk;
    MoveWindow(screen->window, 0, 0, width, height, TRUE);
    return vok::kOk;
}

VOK_COMMAND vok_sdefer(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    // A batch still open is dropped unapplied: the platform has no call that discards one.
    deferBatch = BeginDeferWindowPos(1);
    return vok::kOk;
}

namespace {
// Queues one change; a refused change ends the batch, as the platform does.
void queue(vok::HostScreen* screen, int x, int y, int width, int height, UINT flags) {
    // Without an open batch nothing is queued (the platform is not even asked).
    if (deferBatch == nullptr || screen == nullptr) return;
    // Neither SWP_NOZORDER nor SWP_NOACTIVATE: the window also comes to the top.
    deferBatch = DeferWindowPos(deferBatch, screen->window, HWND_TOP, x, y, width, height, flags);
}
} // namespace

VOK_COMMAND vok_defer(vok::HostScreen* screen, int32_t x, int32_t y, int32_t) {
    vok::CommandLock lock;
    queue(screen, x, y, 0, 0, SWP_NOSIZE);
    return vok::kOk;
}

VOK_COMMAND vok_wsize(vok::HostScreen* screen, int32_t width, int32_t height, int32_t) {
    vok::CommandLock lock;
    queue(screen, 0, 0, width, height, SWP_NOMOVE);
    return vok::kOk;
}

VOK_COMMAND vok_edefer(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (deferBatch != nullptr) EndDeferWindowPos(deferBatch);
    deferBatch = nullptr;
    return vok::kOk;
}

VOK_COMMAND vok_cap(vok::HostScreen* screen, int32_t width, int32_t height, int32_t) {
    vok::CommandLock lock;
    if (screen == nullptr) return vok::kOk;
    const HWND desktop = GetDesktopWindow();
    const HDC desktopDc = GetDC(desktop);
    if (desktopDc == nullptr) return vok::kOk;
    BitBlt(screen->dc, 0, 0, width, height, desktopDc, 0, 0, SRCCOPY);
    ReleaseDC(desktop, desktopDc);
    return vok::kOk;
}
