/* A C host of vok_tune.dll: plays a MIDI file for a few seconds, then fades it out.
 *
 * Built from the release archive's top folder:
 *   MinGW: i686-w64-mingw32-gcc -Iinclude examples/play_song.c lib/vok_tune.lib -o play_song.exe
 *   MSVC:  cl /Iinclude examples\play_song.c lib\vok_tune.lib
 *
 *   play_song FILE.mid [SECONDS]     (vok_tune.dll beside the program or in the current folder)
 */
#include <stdio.h>
#include <stdlib.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "vok.h"

enum { kFadeMs = 2000, kMaxSeconds = 3600 };

int main(int argc, char** argv) {
    int seconds = 5;
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: play_song FILE.mid [SECONDS]\n");
        return 2;
    }
    if (argc == 3) {
        char* end = NULL;
        long value = strtol(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || value < 0 || value > kMaxSeconds) {
            fprintf(stderr, "play_song: SECONDS must be 0 to %d\n", kMaxSeconds);
            return 2;
        }
        seconds = (int)value;
    }

    /* The library plays on its own timer: the program only waits. */
    if (vok_mplay(1, argv[1], 0, 0) != VOK_OK) {
        fprintf(stderr, "play_song: cannot open %s\n", argv[1]);
        return 1;
    }
    printf("playing %s, looped, for %d s\n", argv[1], seconds);
    Sleep((DWORD)seconds * 1000);

    /* Every channel's volume goes down over the fade; then playback stops by itself. */
    vok_mfout(kFadeMs, 0, 0, 0);
    printf("fading out over %d ms\n", kFadeMs);
    Sleep(kFadeMs + 500);
    printf("done\n");
    return 0;
}
