#pragma once
// One periodic multimedia timer event that calls onTick on the timer's own thread.
#include <atomic>

#include "platform/winmm.h"

namespace vok {

class PeriodicTimer {
  public:
    PeriodicTimer();
    // Not virtual: the one timer of the system is destroyed as the player that it is.
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    virtual void onTick() {}

    // Without a callback, timerProc calls this object's onTick and `user` is ignored.
    void startTimer(UINT delayMs, LPTIMECALLBACK callback = nullptr, DWORD_PTR user = 0);
    // Once it returns no onTick of this object runs until the next startTimer. Safe from
    // inside onTick too, where it ends the event without waiting for its caller.
    int stopTimer();

    static void CALLBACK timerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

    // The running event, 0 when none. Whoever swaps it to 0 owns the kill and the matching
    // timeEndPeriod, so a stop from the tick and one from a command never both do them.
    std::atomic<UINT> timerId{0};
    TIMECAPS timeCaps{};

  protected:
    // At process exit the timer thread is already gone and the platform's locks may be
    // held by it: forget the event without calling the platform.
    void abandonTimer() { timerId.store(0); }
};

// True while the process is exiting (DLL detach at process end): other threads are dead.
bool processExiting();

} // namespace vok
