#pragma once
// SetProcessInformation with the power-throttling class, found at run time: older systems
// do not have it. Natively a recording stand-in (native_process.cpp) takes its place.
#include <cstdint>

#include "platform/win_types.h"

#if !defined(_WIN32)
#define WINAPI
using HANDLE = void*;
HANDLE GetCurrentProcess();
#endif

namespace vok {

struct PowerThrottlingState {
    uint32_t version;
    uint32_t controlMask;
    uint32_t stateMask;
};
constexpr int kProcessPowerThrottling = 4; // PROCESS_INFORMATION_CLASS
constexpr uint32_t kPowerThrottlingCurrentVersion = 1;
constexpr uint32_t kPowerThrottlingIgnoreTimerResolution = 4;

using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE process, int informationClass,
                                              void* information, DWORD size);

// The system's SetProcessInformation, null when it has none.
SetProcessInformationFn findSetProcessInformation();

#if defined(_WIN32)
inline SetProcessInformationFn findSetProcessInformation() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC p = kernel ? GetProcAddress(kernel, "SetProcessInformation") : nullptr;
    return reinterpret_cast<SetProcessInformationFn>(reinterpret_cast<void (*)()>(p));
}
#endif

} // namespace vok
