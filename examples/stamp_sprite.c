/* A C host of vok_pix.dll: stamps a sprite with black as its transparent colour, then
 * lays a half-transparent ghost of it beside, and prints the pixels that show it.
 *
 * Built from the release archive's top folder:
 *   MinGW: i686-w64-mingw32-gcc -Iinclude examples/stamp_sprite.c lib/vok_pix.lib -o stamp_sprite.exe
 *   MSVC:  cl /Iinclude examples\stamp_sprite.c lib\vok_pix.lib
 *
 *   stamp_sprite                     (vok_pix.dll beside the program or in the current folder)
 *
 * The screens here are buffers only: the copies need no window.
 */
#include <stdio.h>
#include <string.h>

#include "vok.h"

enum { kSpriteSize = 8, kCanvasWidth = 32, kCanvasHeight = 16 };

/* Pixel x, y (rows from the top) of a buffer: rows of width * 3 bytes, bottom row first,
 * each pixel blue, green, red. */
static unsigned char* pixelAt(const HostScreen* s, int x, int y) {
    return s->pixels + ((size_t)(s->height - 1 - y) * (size_t)s->width + (size_t)x) * 3;
}

static void fill(HostScreen* s, int x0, int y0, int w, int h, int r, int g, int b) {
    int x, y;
    for (y = y0; y < y0 + h; ++y)
        for (x = x0; x < x0 + w; ++x) {
            unsigned char* p = pixelAt(s, x, y);
            p[0] = (unsigned char)b, p[1] = (unsigned char)g, p[2] = (unsigned char)r;
        }
}

static int report(const char* what, int result) {
    char why[256];
    if (result == VOK_FAIL) {
        vok_error(why, (int32_t)sizeof why, 0, 0);
        fprintf(stderr, "stamp_sprite: %s failed: %s\n", what, why);
    }
    return result;
}

int main(void) {
    static unsigned char spriteBytes[kSpriteSize * kSpriteSize * 3];
    static unsigned char canvasBytes[kCanvasWidth * kCanvasHeight * 3];
    HostScreen sprite, canvas;
    const unsigned char* p;
    memset(&sprite, 0, sizeof sprite);
    memset(&canvas, 0, sizeof canvas);
    sprite.width = sprite.height = kSpriteSize;
    sprite.pixels = spriteBytes;
    canvas.width = kCanvasWidth;
    canvas.height = kCanvasHeight;
    canvas.pixels = canvasBytes;

    fill(&sprite, 0, 0, kSpriteSize, kSpriteSize, 0, 0, 0); /* black: transparent */
    fill(&sprite, 2, 2, 4, 4, 255, 200, 0);                  /* an orange square */
    fill(&canvas, 0, 0, kCanvasWidth, kCanvasHeight, 0, 0, 128);

    /* The source and its block stay set for every copy after. */
    vok_set24bbm(&sprite, 0, 0, 0);
    vok_set24bxy(0, 0, kSpriteSize, kSpriteSize);
    if (report("vok_copy24b", vok_copy24b(&canvas, 4, 4, 0)) != VOK_OK) return 1;
    /* The ghost: blended at alpha 128, clipped at the canvas's right edge. */
    if (report("vok_copy24x", vok_copy24x(&canvas, 28, 4, VOK_BLEND | 128)) != VOK_OK) return 1;

    p = pixelAt(&canvas, 4, 4);
    printf("corner of the stamp: %d %d %d (the canvas shows through)\n", p[2], p[1], p[0]);
    p = pixelAt(&canvas, 7, 7);
    printf("inside the square:   %d %d %d\n", p[2], p[1], p[0]);
    p = pixelAt(&canvas, 31, 7);
    printf("inside the ghost:    %d %d %d\n", p[2], p[1], p[0]);
    /* A copy without a screen fails, and vok_error says why. */
    report("vok_copy24b without a destination", vok_copy24b(NULL, 0, 0, 0));
    return pixelAt(&canvas, 7, 7)[2] == 255 && pixelAt(&canvas, 31, 7)[2] == 128 ? 0 : 1;
}
