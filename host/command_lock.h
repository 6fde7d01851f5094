#pragma once
// Host commands may come from any number of host threads at once: each library's commands
// run one at a time under one lock of that library. `vok::CommandLock lock;` opens every
// command body. The timer, the step and audio threads never take it, so a long load or a
// fade (only a request) never holds up playback. Recursive: a command whose platform call
// runs the host's code on the same thread may be entered again there.
#if defined(_WIN32)
#include "platform/win_types.h"
#else
#include <mutex>
#endif

namespace vok {

class CommandLock {
  public:
    CommandLock() { lockCommands(); }
    ~CommandLock() { unlockCommands(); }
    CommandLock(const CommandLock&) = delete;
    CommandLock& operator=(const CommandLock&) = delete;

  private:
#if defined(_WIN32)
    // Made at load, deleted at unload. The player's teardown at unload runs under the
    // loader lock and takes no command lock, so the two may go in either order.
    struct Section {
        Section() { InitializeCriticalSection(&cs); }
        ~Section() { DeleteCriticalSection(&cs); }
        CRITICAL_SECTION cs;
    };
    // Out of line: one call per command keeps the DLLs within their size.
    [[gnu::noinline]] static void lockCommands() {
        EnterCriticalSection(&section.cs);
    }
    [[gnu::noinline]] static void unlockCommands() {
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
