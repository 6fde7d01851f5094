#pragma once
// Host commands may come from any number of host threads at once: each library's commands
// run one at a time under one lock of that library. `vok::CommandLock lock;` opens every
// command body. The timer, the step and audio threads never take it, so a long load or a
// fade (only a request) never holds up playback. Recursive: a command whose platform call
// runs the host's code on the same thread may be entered again there.
//
// The lock also keeps whether the library's last command failed (see host/last_error.h):
// a command that ends without reporting a failure leaves no reason behind.
#if defined(_WIN32)
#include "platform/win_types.h"
#else
#include <mutex>
#endif

namespace vok {

class CommandLock {
  public:
    CommandLock() { enter(this); }
    // vok_error reads the last command's outcome and leaves it as it is.
    struct KeepOutcome {};
    explicit CommandLock(KeepOutcome) : outcome_(Outcome::kept) { enter(this); }
    ~CommandLock() { leave(this); }
    CommandLock(const CommandLock&) = delete;
    CommandLock& operator=(const CommandLock&) = delete;

    // Under the lock: the command that holds it has failed. False when no command does.
    static bool markFailed() {
        if (current_ == nullptr) return false;
        current_->outcome_ = Outcome::failed;
        return true;
    }
    // Under the lock: whether the last command that ended failed.
    static bool lastFailed() { return lastFailed_; }

  private:
    enum class Outcome { succeeded, failed, kept };

    // Out of line: one call each per command keeps the DLLs within their size.
    [[gnu::noinline]] static void enter(CommandLock* lock) {
        lockCommands();
        lock->outer_ = current_;
        current_ = lock;
    }
    [[gnu::noinline]] static void leave(CommandLock* lock) {
        // A command entered again inside another one ends first; the outer one's own
        // outcome then decides.
        if (lock->outcome_ != Outcome::kept) lastFailed_ = lock->outcome_ == Outcome::failed;
        current_ = lock->outer_;
        unlockCommands();
    }

    Outcome outcome_ = Outcome::succeeded;
    CommandLock* outer_ = nullptr;
    // Both only touched under the lock; one of each per library, as the lock itself.
    static inline CommandLock* current_ = nullptr;
    static inline bool lastFailed_ = false;

#if defined(_WIN32)
    // Made at load, deleted at unload. The player's teardown at unload runs under the
    // loader lock and takes no command lock, so the two may go in either order.
    struct Section {
        Section() { InitializeCriticalSection(&cs); }
        ~Section() { DeleteCriticalSection(&cs); }
        CRITICAL_SECTION cs;
    };
    static void lockCommands() {
        EnterCriticalSection(&section.cs);
    }
    static void unlockCommands() {
        LeaveCriticalSection(&section.cs);
    }
    // One per library: each DLL holds its own copy of this inline variable.
    static inline Section section;
#else
    static void lockCommands() {
        mutex.lock();
    }
    static void unlockCommands() {
        mutex.unlock();
    }
    static inline std::recursive_mutex mutex;
#endif
};

} // namespace vok
