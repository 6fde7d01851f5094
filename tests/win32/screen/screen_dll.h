/*
 * Tests drive a screen DLL through a ScreenDll object, which loads the module when constructed and
 * releases it when destroyed. The named wrappers turn screen pointers into integers, fill unused
 * arguments with zero and go through call, which looks the export up afresh each time. The DLL
 * keeps state between calls: a copy needs set24bbm and set24bxy before it, while defer and wsize
 * only count between sdefer and edefer.
 */
#pragma once
// The screen commands as the host reaches them: a loaded DLL, each command looked up by its
// decorated name and called with four 32-bit arguments.
#include <windows.h>

#include <cstdint>
#include <string>

#include "host/host_screen.h"

namespace vok::test {

using Command = int32_t(__stdcall*)(int32_t, int32_t, int32_t, int32_t);

// Keeps the whole address only where pointers are 32 bits wide; a wider one would lose its upper
// half.
inline int32_t arg(const void* p) {
    return int32_t(reinterpret_cast<intptr_t>(p));
}

class ScreenDll {
  public:
    // Windows counts loads per module, so two objects on the same file share one set of DLL state.
    explicit ScreenDll(const char* fileName) : module_(LoadLibraryA(fileName)) {}
    ~ScreenDll() {
        if (module_) FreeLibrary(module_);
    }
    // A copy would release the same module handle a second time.
    ScreenDll(const ScreenDll&) = delete;
    ScreenDll& operator=(const ScreenDll&) = delete;

    bool loaded() const { return module_ != nullptr; }
    Command command(const char* name) const {
        return module_ ? reinterpret_cast<Command>(
                             reinterpret_cast<void*>(GetProcAddress(module_, name)))
                       : nullptr;
    }
    int32_t call(const char* name, int32_t a = 0, int32_t b = 0, int32_t c = 0,
                 int32_t d = 0) const {
        Command f = command(name);
        // INT32_MIN marks a missing library or export, distinct from the 0 and -1 the tests expect
        // of commands.
        return f ? f(a, b, c, d) : INT32_MIN;
    }

    int32_t set24bxy(int32_t x, int32_t y, int32_t w, int32_t h) const {
        return call("_vok_set24bxy@16", x, y, w, h);
    }
    int32_t set24bbm(const HostScreen* s) const { return call("_vok_set24bbm@16", arg(s)); }
    int32_t copy24b(const HostScreen* s, int32_t x, int32_t y) const {
        return call("_vok_copy24b@16", arg(s), x, y, 0);
    }
    int32_t setkey(int32_t rgb) const { return call("_vok_setkey@16", rgb); }
    int32_t copy24x(const HostScreen* s, int32_t x, int32_t y, int32_t mode) const {
        return call("_vok_copy24x@16", arg(s), x, y, mode);
    }
    int32_t getwpos(const HostScreen* s) const { return call("_vok_getwpos@16", arg(s)); }
    int32_t wsize(const HostScreen* s, int32_t w, int32_t h) const {
        return call("_vok_wsize@16", arg(s), w, h);
    }
    int32_t msize(const HostScreen* s, int32_t w, int32_t h) const {
        return call("_vok_msize@16", arg(s), w, h);
    }
    int32_t sdefer() const { return call("_vok_sdefer@16"); }
    int32_t defer(const HostScreen* s, int32_t x, int32_t y) const {
        return call("_vok_defer@16", arg(s), x, y);
    }
    int32_t edefer() const { return call("_vok_edefer@16"); }
    int32_t cap(const HostScreen* s, int32_t w, int32_t h) const {
        return call("_vok_cap@16", arg(s), w, h);
    }

  private:
    HMODULE module_;
};

} // namespace vok::test
