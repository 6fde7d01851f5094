#include "midi/periodic_timer.h"

#if !defined(_WIN32)
#include <thread>
#endif

namespace vok {

namespace {

void yieldThread() {
#if defined(_WIN32)
    SwitchToThread();
#else
    std::this_thread::yield();
#endif
}

} // namespace

PeriodicTimer::PeriodicTimer() {
    timeGetDevCaps(&timeCaps, sizeof(TIMECAPS));
}

PeriodicTimer::~PeriodicTimer() {
    stopTimer();
}

void PeriodicTimer::startTimer(UINT delayMs, LPTIMECALLBACK callback, DWORD_PTR user) {
    stopTimer();
    if (tickClock) {
        // The high bit keeps these apart from the platform's identifiers, so a late callback
        // of a killed event can never pass for one of the clock's ticks.
        const UINT id = 0x80000000u | (++clockTicks & 0x7FFFFFFFu);
        timerId.store(id);
        tickClock->startTicks(*this, id);
        return;
    }
    timeBeginPeriod(timeCaps.wPeriodMin);
    periodRaised.store(true);
    if (!callback) {
        callback = timerProc;
        user = reinterpret_cast<DWORD_PTR>(this);
    }
    // Synchronous kill: once the host's timeKillEvent returns, the callback has returned
    // too, so the library's code may be unmapped. Only the host thread ever kills.
    UINT id = timeSetEvent(delayMs, timeCaps.wPeriodMin, callback, user,
                           TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    if (id == 0) {
        // No event will ever end the raise: end it now.
        endPeriod();
        return;
    }
    eventId = id;
    timerId.store(id);
}

int PeriodicTimer::stopTimer() {
    timerId.exchange(0);
    // A tick that found its event still current may be running (a fade's end among
    // them, which cleared timerId itself): it finishes before anything it reads changes.
    while (inTick.load())
        yieldThread();
    if (eventId != 0) {
        timeKillEvent(eventId);
        eventId = 0;
    }
    endPeriod();
    return 1;
}

void PeriodicTimer::endFromTick() {
    timerId.store(0);
    endPeriod();
}

void PeriodicTimer::endPeriod() {
    // Whoever clears the flag owns the one timeEndPeriod that matches startTimer's raise.
    if (periodRaised.exchange(false)) timeEndPeriod(timeCaps.wPeriodMin);
}

void CALLBACK PeriodicTimer::timerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<PeriodicTimer*>(user);
    // Sequentially consistent with stopTimer's exchange and wait: either the stop sees
    // this tick running and waits, or this tick sees the event stopped. A first period
    // that fires before startTimer has stored the identifier is skipped as well.
    self->inTick.fetch_add(1);
    if (self->timerId.load() == id) self->onTick();
    self->inTick.fetch_sub(1, std::memory_order_release);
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
