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
    if (stepClock) {
        // The high bit keeps these apart from the platform's identifiers, so a late callback
        // of a killed event can never pass for one of the clock's runs.
        const UINT id = 0x80000000u | (++clockRuns & 0x7FFFFFFFu);
        timerId.store(id);
        runningClock = stepClock;
        stepClock->startSteps(*this, id);
        return;
    }
    timeBeginPeriod(timeCaps.wPeriodMin);
    periodRaised.store(true);
    if (!callback) {
        callback = timerProc;
        user = reinterpret_cast<DWORD_PTR>(this);
    }
    // Not a synchronous kill: the step kills its own event at a fade's end, where a kill
    // that waits for the running callback would wait for itself. The host's stop waits for
    // a running step through inStep instead.
    UINT id = timeSetEvent(delayMs, timeCaps.wPeriodMin, callback, user,
                           TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
    if (id == 0) {
        // No event will ever end the raise: end it now.
        endPeriod();
        return;
    }
    eventId.store(id);
    timerId.store(id);
}

int PeriodicTimer::stopTimer() {
    timerId.exchange(0);
    // The kill does not wait, so it comes first: a callback already under way when it
    // returns is waited for below, and any later one finds its event stopped.
    killEvent();
    if (StepClock* clock = runningClock) {
        runningClock = nullptr;
        clock->stopSteps();
    }
    // A step that found its event still current may be running (a fade's end among
    // them, which cleared timerId itself): it finishes before anything it reads changes.
    while (inStep.load())
        yieldThread();
    endPeriod();
    return 1;
}

void PeriodicTimer::endFromTick() {
    timerId.store(0);
    // The kill does not wait, and this step holds inStep until it returns, so a host stop
    // meanwhile waits for it before anything the callback reads can go.
    killEvent();
    endPeriod();
}

void PeriodicTimer::killEvent() {
    // Whoever takes the identifier owns its one kill.
    if (const UINT id = eventId.exchange(0)) timeKillEvent(id);
}

void PeriodicTimer::endPeriod() {
    // Whoever clears the flag owns the one timeEndPeriod that matches startTimer's raise.
    if (periodRaised.exchange(false)) timeEndPeriod(timeCaps.wPeriodMin);
}

void CALLBACK PeriodicTimer::timerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<PeriodicTimer*>(user);
    // Sequentially consistent with stopTimer's exchange and wait: either the stop sees
    // this step running and waits, or this step sees the event stopped. A first period
    // that fires before startTimer has stored the identifier is skipped as well.
    self->inStep.fetch_add(1);
    if (self->timerId.load() == id) self->onTick();
    self->inStep.fetch_sub(1, std::memory_order_release);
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
