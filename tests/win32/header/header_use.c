/* vok.h beside the system's header: the record takes HWND and HDC values as they are
 * (C++ would refuse the assignments if the handle types differed), and every name of the
 * header compiles warning-free in the language this file is built as. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string.h>

#include "vok.h"

int vok_header_use(HWND window, HDC dc);

int vok_header_use(HWND window, HDC dc) {
    HostScreen screen;
    HWND w;
    HDC d;
    const int32_t results[] = {VOK_OK, VOK_FAIL, VOK_VOLUME_OUT_OF_RANGE, VOK_COPY_DEST_END,
                               VOK_COPY_SOURCE_END};
    memset(&screen, 0, sizeof screen);
    screen.window = window;
    screen.dc = dc;
    w = screen.window;
    d = screen.dc;
    return w == window && d == dc && sizeof screen == 132 ? results[0] : results[1];
}
