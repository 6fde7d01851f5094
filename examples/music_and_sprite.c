/* A C host of vok_duo.dll, which has the commands of vok_tune.dll and vok_pix.dll in one
 * DLL: plays a MIDI file while it moves a sprite across a buffer, then stops the song.
 *
 * Built from the release archive's top folder:
 *   MinGW: i686-w64-mingw32-gcc -Iinclude examples/music_and_sprite.c lib/vok_duo.lib -o music_and_sprite.exe
 *   MSVC:  cl /Iinclude examples\music_and_sprite.c lib\vok_duo.lib
 *
 *   music_and_sprite FILE.mid        (vok_duo.dll beside the program or in the current folder)
 */
#include <stdio.h>
#include <string.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "vok.h"

enum { kFrames = 20, kFrameMs = 50 };

int main(int argc, char** argv) {
    static unsigned char spriteBytes[4 * 4 * 3], canvasBytes[64 * 4 * 3];
    HostScreen sprite, canvas;
    char why[256];
    int frame;
    if (argc != 2) {
        fprintf(stderr, "usage: music_and_sprite FILE.mid\n");
        return 2;
    }
    memset(&sprite, 0, sizeof sprite);
    memset(&canvas, 0, sizeof canvas);
    sprite.width = sprite.height = 4;
    sprite.pixels = spriteBytes;
    canvas.width = 64;
    canvas.height = 4;
    canvas.pixels = canvasBytes;
    memset(spriteBytes, 0xFF, sizeof spriteBytes); /* a white block */

    if (vok_mplay(0, argv[1], 0, 0) != VOK_OK) {
        vok_error(why, (int32_t)sizeof why, 0, 0);
        fprintf(stderr, "music_and_sprite: %s\n", why);
        return 1;
    }
    vok_set24bbm(&sprite, 0, 0, 0);
    vok_set24bxy(0, 0, 4, 4);
    /* The song plays on the library's own timer while the program draws. */
    for (frame = 0; frame < kFrames; ++frame) {
        memset(canvasBytes, 0, sizeof canvasBytes);
        if (vok_copy24b(&canvas, frame * 3, 0, 0) != VOK_OK) return 1;
        Sleep(kFrameMs);
    }
    printf("the song is at %d ms, the sprite at x %d\n", (int)vok_mstat(1, 0, 0, 0),
           (kFrames - 1) * 3);
    vok_mstop(0, 0, 0, 0);
    return 0;
}
