// The floor: a 1 ms periodic multimedia timer whose callback does nothing, for a number of
// seconds. usage: bare_timer SECONDS
#include "bench_common.h"
// The multimedia header needs the types of windows.h, which the one above includes.
#include <mmsystem.h>

#include <cstdlib>

namespace {
void CALLBACK nothing(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: bare_timer SECONDS\n");
        return 2;
    }
    TIMECAPS caps{};
    timeGetDevCaps(&caps, sizeof caps);
    timeBeginPeriod(caps.wPeriodMin);
    printCpu("start");
    const MMRESULT id = timeSetEvent(1, caps.wPeriodMin, nothing, 0, TIME_PERIODIC);
    if (id == 0) {
        std::printf("timeSetEvent failed\n");
        return 1;
    }
    Sleep(DWORD(std::atoi(argv[1]) * 1000));
    printCpu("end");
    timeKillEvent(id);
    timeEndPeriod(caps.wPeriodMin);
    return 0;
}
