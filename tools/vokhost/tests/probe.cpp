// A library for the host's own tests: commands that show what the host passed.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "host/export.h"
#include "host/host_screen.h"

// Each argument weighted by its place, so a swapped or dropped argument shows.
VOK_COMMAND probe_sum(int32_t a, int32_t b, int32_t c, int32_t d) {
    return a + 2 * b + 3 * c + 4 * d;
}

VOK_COMMAND probe_len(const char* text, int32_t, int32_t, int32_t) {
    return text == nullptr ? -1 : int32_t(std::strlen(text));
}

// Reads the record's size and window, and writes the window position fields.
VOK_COMMAND probe_screen(vok::HostScreen* s, int32_t left, int32_t top, int32_t) {
    if (s == nullptr) return -1;
    s->windowLeft = left;
    s->windowTop = top;
    const int32_t hasWindow = IsWindow(s->window) && s->dc != nullptr ? 1 : 0;
    return hasWindow * 100000000 + s->width * 10000 + s->height;
}

// Writes red (255, 0, 0) at pixel (x, y) of the buffer, rows from the top.
VOK_COMMAND probe_dot(vok::HostScreen* s, int32_t x, int32_t y, int32_t) {
    uint8_t* p = s->pixels + vok::pixelOffset(s->width, s->height, x, y);
    p[0] = 0;
    p[1] = 0;
    p[2] = 255;
    return 0;
}

// The wrong convention under a decorated name: leaves its arguments on the stack.
extern "C" int32_t __cdecl probe_cdecl(int32_t, int32_t, int32_t, int32_t) {
    return 0;
}

VOK_COMMAND probe_crash(int32_t, int32_t, int32_t, int32_t) {
    volatile int32_t* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
