#include "midi/periodic_timer.h"

namespace vok {

PeriodicTimer::PeriodicTimer() {
    timeGetDevCaps(&timeCaps, sizeof(TIMECAPS));
}

PeriodicTimer::~PeriodicTimer() {
    stopTimer();
}

void PeriodicTimer::startTimer(UINT delayMs, LPTIMECALLBACK callback, DWORD_PTR user) {
    stopTimer();
    timeBeginPeriod(timeCaps.wPeriodMin);
    if (!callback) {
        callback = timerProc;
        user = reinterpret_cast<DWORD_PTR>(this);
    }
    // Synchronous kill: stopTimer on the host thread must wait for a running tick.
    UINT id = timeSetEvent(delayMs, timeCaps.wPeriodMin, callback, user,
                           TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    if (id == 0) {
        // No event will ever end the raise: end it now.
        timeEndPeriod(timeCaps.wPeriodMin);
        return;
    }
    timerId.store(id);
}

int PeriodicTimer::stopTimer() {
    UINT id = timerId.exchange(0);
    if (id != 0) {
        timeKillEvent(id);
        timeEndPeriod(timeCaps.wPeriodMin);
    }
    return 1;
}

void CALLBACK PeriodicTimer::timerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<PeriodicTimer*>(user);
    // A first period that fires before startTimer has stored the identifier, or one that
    // a stop has already claimed, is skipped: only the current event ticks.
    if (self->timerId.load(std::memory_order_acquire) != id) return;
    self->onTick();
}

#if defined(_WIN32)
bool processExiting() {
    using Query = BOOLEAN(WINAPI*)();
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    FARPROC p = ntdll ? GetProcAddress(ntdll, "RtlDllShutdownInProgress") : nullptr;
    auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(p));
    return query && query();
}
#else
bool processExiting() {
    return false;
}
#endif

} // namespace vok
