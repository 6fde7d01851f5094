#pragma once
// The screen and window commands of vok_pix and vok_duo. Each loaded library keeps its
// own copy source and its own deferred-positioning batch.
#include <cstdint>

#include "host/export.h"
#include "host/host_screen.h"

// Transparent block copy.
VOK_COMMAND vok_set24bxy(int32_t sourceX, int32_t sourceY, int32_t copyWidth, int32_t copyHeight);
VOK_COMMAND vok_set24bbm(vok::HostScreen* source, int32_t, int32_t, int32_t);
VOK_COMMAND vok_copy24b(vok::HostScreen* dest, int32_t x, int32_t y, int32_t);
// Blending copy of the same block, clipped, with a key colour of its own.
VOK_COMMAND vok_setkey(int32_t rgb, int32_t, int32_t, int32_t);
VOK_COMMAND vok_copy24x(vok::HostScreen* dest, int32_t x, int32_t y, int32_t mode);

// Images with alpha: loaded from PNG files, kept by the library, drawn scaled and turned.
VOK_COMMAND vok_pload(int32_t id, const char* file, int32_t, int32_t);
VOK_COMMAND vok_pinfo(int32_t id, int32_t what, int32_t, int32_t);
VOK_COMMAND vok_pset(int32_t what, int32_t value, int32_t, int32_t);
VOK_COMMAND vok_pdraw(vok::HostScreen* screen, int32_t x, int32_t y, int32_t id);
VOK_COMMAND vok_pfree(int32_t id, int32_t, int32_t, int32_t);

#if defined(_WIN32)
// Window placement and desktop capture.
VOK_COMMAND vok_getwpos(vok::HostScreen* screen, int32_t, int32_t, int32_t);
VOK_COMMAND vok_wsize(vok::HostScreen* screen, int32_t width, int32_t height, int32_t);
VOK_COMMAND vok_msize(vok::HostScreen* screen, int32_t width, int32_t height, int32_t);
VOK_COMMAND vok_sdefer(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_defer(vok::HostScreen* screen, int32_t x, int32_t y, int32_t);
VOK_COMMAND vok_edefer(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_cap(vok::HostScreen* screen, int32_t width, int32_t height, int32_t);
#endif
