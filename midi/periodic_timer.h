#pragma once
// One periodic multimedia timer event that calls onTick on the timer's own thread.
#include <atomic>

#include "platform/winmm.h"

namespace vok {

class PeriodicTimer;

// What drives the steps instead of the multimedia timer: the synthesizer's sample clock.
class StepClock {
  public:
    // From startTimer on the host thread: from now on, call timer.onTick() once per
    // millisecond on the clock's own thread, while timer.timerId is `id`.
    virtual void startSteps(PeriodicTimer& timer, UINT id) = 0;
    // From stopTimer on the host thread: once it returns, no step of the run is running or
    // runs again.
    virtual void stopSteps() = 0;

  protected:
    ~StepClock() = default;
};

class PeriodicTimer {
  public:
    PeriodicTimer();
    // Not virtual: the one timer of the system is destroyed as the player that it is.
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    virtual void onTick() {}

    // Host thread. Without a callback, timerProc calls this object's onTick and `user` is
    // ignored.
    void startTimer(UINT delayMs, LPTIMECALLBACK callback = nullptr, DWORD_PTR user = 0);
    // Host thread only: once it returns no onTick of this object runs until the next
    // startTimer, and the platform's event is gone. Returns 1.
    int stopTimer();
    // Timer thread, from inside onTick: no further onTick runs, and the platform's event
    // is killed without waiting for the callback that is running.
    void endFromTick();

    // Host thread, while stopped: what the next startTimer uses; null is the multimedia
    // timer.
    void setClock(StepClock* clock) { stepClock = clock; }

    static void CALLBACK timerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

    // The event whose periods call onTick, 0 when none. Cleared by a stop on either thread.
    std::atomic<UINT> timerId{0};
    TIMECAPS timeCaps{};

  protected:
    // At process exit the timer thread is already gone and the platform's locks may be
    // held by it: forget the event without calling the platform.
    void abandonTimer() {
        runningClock = nullptr;
        timerId.store(0);
        eventId.store(0);
        periodRaised.store(false);
    }

  private:
    void endPeriod();
    void killEvent();

    StepClock* stepClock = nullptr;
    StepClock* runningClock = nullptr; // host thread: the clock of the run since startTimer
    UINT clockRuns = 0; // identifiers given to the clock's runs, apart from the platform's
    std::atomic<UINT> eventId{0}; // the platform's event, alive until a stop on either thread
    std::atomic<bool> periodRaised{false};
    // Set by timerProc around its check and onTick: the host's stop waits on it, so that
    // it never depends on whether the platform's own kill waits for a running callback.
    std::atomic<int> inStep{0};
};

// True while the process is exiting (DLL detach at process end): other threads are dead.
bool processExiting();

} // namespace vok
