// Plays a MIDI file for a number of seconds through the system's MCI sequencer.
// usage: mci_play FILE SECONDS
#include "bench_common.h"
// The multimedia header needs the types of windows.h, which the one above includes.
#include <mmsystem.h>

#include <cstdlib>

namespace {

bool send(const char* command) {
    char reply[256] = {};
    const MCIERROR e = mciSendStringA(command, reply, sizeof reply, nullptr);
    if (e != 0) {
        char text[256] = {};
        mciGetErrorStringA(e, text, sizeof text);
        std::printf("mci: \"%s\" failed: %s\n", command, text);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: mci_play FILE SECONDS\n");
        return 2;
    }
    char open[MAX_PATH + 64];
    std::snprintf(open, sizeof open, "open \"%s\" type sequencer alias s", argv[1]);
    if (!send(open)) return 1;
    printCpu("start");
    printTime("start");
    if (!send("play s")) return 1;
    Sleep(DWORD(std::atoi(argv[2]) * 1000));
    printCpu("end");
    send("stop s");
    send("close s");
    return 0;
}
