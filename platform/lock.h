#pragma once
// A lock held for short stretches: the synthesizer's render loop holds it while it renders a
// block, the host thread while it sends from outside. Not recursive: no caller takes it
// twice (the steps that run inside a render send without it). Natively a plain mutex, so
// the sanitizer tiers would catch a second take; on Win32 a critical section, which every
// Windows version has.
#if defined(_WIN32)
#include "platform/win_types.h"
#else
#include <functional>
#include <mutex>
#include <thread>
#endif
#include <cstdint>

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
    Lock() = default;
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
    std::mutex mutex;
#endif
};

// The calling thread, as a number that is never 0.
#if defined(_WIN32)
inline uint32_t currentThread() {
    return uint32_t(GetCurrentThreadId()) | 0x80000000u;
}
#else
inline uint32_t currentThread() {
    return uint32_t(std::hash<std::thread::id>{}(std::this_thread::get_id())) | 1u;
}
#endif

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
