#pragma once
// A recursive lock held for short stretches: the synthesizer's render loop holds it while it
// renders a block (its ticks send from inside), the host thread while it sends from outside.
#if defined(_WIN32)
#include "platform/win_types.h"
#else
#include <mutex>
#endif

namespace vok {

class Lock {
  public:
#if defined(_WIN32)
    Lock() {
        InitializeCriticalSection(&section);
    }
    ~Lock() {
        DeleteCriticalSection(&section);
    }
    void lock() {
        EnterCriticalSection(&section);
    }
    void unlock() {
        LeaveCriticalSection(&section);
    }
#else
    void lock() {
        mutex.lock();
    }
    void unlock() {
        mutex.unlock();
    }
#endif
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
#if defined(_WIN32)
    CRITICAL_SECTION section;
#else
    std::recursive_mutex mutex;
#endif
};

class Locked {
  public:
    explicit Locked(Lock& l) : held(l) { held.lock(); }
    ~Locked() { held.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    Lock& held;
};

} // namespace vok
