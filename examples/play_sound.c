/* A C host of vok_dx.dll: plays a WAV file on sound slot 0 and waits until it has ended.
 *
 * Built from the release archive's top folder:
 *   MinGW: i686-w64-mingw32-gcc -Iinclude examples/play_sound.c lib/vok_dx.lib -luser32 -o play_sound.exe
 *   MSVC:  cl /Iinclude examples\play_sound.c lib\vok_dx.lib user32.lib
 *
 *   play_sound FILE.wav              (vok_dx.dll beside the program or in the current folder)
 *
 * The sound device belongs to a window: a host passes its own screen record; this program
 * makes a small window of its own.
 */
#include <stdio.h>
#include <string.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "vok.h"

enum { kMaxWaitMs = 30000, kStepMs = 20 };

static int failed(const char* what) {
    char why[256];
    vok_error(why, (int32_t)sizeof why, 0, 0);
    fprintf(stderr, "play_sound: %s failed: %s\n", what, why);
    return 1;
}

int main(int argc, char** argv) {
    HostScreen screen;
    int waited = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: play_sound FILE.wav\n");
        return 2;
    }
    memset(&screen, 0, sizeof screen);
    screen.window = CreateWindowA("STATIC", "play_sound", WS_POPUP, 0, 0, 16, 16, NULL, NULL,
                                  GetModuleHandleA(NULL), NULL);
    if (vok_dsinit(&screen, 0, 0, 0) != VOK_OK) return failed("vok_dsinit");
    if (vok_dsplay(0, argv[1], 0, 0) != VOK_OK) {
        failed("vok_dsplay");
        vok_dsclose(0, 0, 0, 0);
        return 1;
    }
    printf("playing %s on slot 0\n", argv[1]);
    /* 1 while the slot's newest sound plays. */
    while (vok_dsstat(0, 0, 0, 0) == 1 && waited < kMaxWaitMs) {
        Sleep(kStepMs);
        waited += kStepMs;
    }
    printf("ended after about %d ms\n", waited);
    vok_dsclose(0, 0, 0, 0);
    if (screen.window != NULL) DestroyWindow(screen.window);
    return 0;
}
