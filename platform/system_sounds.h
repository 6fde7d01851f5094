#pragma once
// Where a system keeps the instrument sets a player may fall back on: under Wine, the Unix
// files it maps into the Windows namespace (wine_get_dos_file_name, found at run time, as
// Windows has no such call); and the system folder. Natively a recording stand-in
// (native_system_sounds.cpp) takes their place.
#include <cstddef>

#include "platform/win_types.h"

namespace vok {

// Under Wine: its ntdll exports wine_get_version.
bool runsUnderWine();
// The Windows name of a Unix path, in the ANSI code page; false when not under Wine or
// the name does not fit `size` bytes.
bool wineDosFileName(const char* unixPath, char* out, size_t size);
// GetSystemDirectoryA's folder; false when it gives none or it does not fit.
bool systemDirectory(char* out, size_t size);

#if defined(_WIN32)
inline bool runsUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline bool wineDosFileName(const char* unixPath, char* out, size_t size) {
    using DosFileName = WCHAR*(CDECL*)(const char*);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC p = kernel ? GetProcAddress(kernel, "wine_get_dos_file_name") : nullptr;
    if (!p || size == 0) return false;
    auto dosFileName = reinterpret_cast<DosFileName>(reinterpret_cast<void (*)()>(p));
    WCHAR* name = dosFileName(unixPath);
    if (!name) return false;
    const int n = WideCharToMultiByte(CP_ACP, 0, name, -1, out, int(size), nullptr, nullptr);
    HeapFree(GetProcessHeap(), 0, name); // the call's result is on the process heap
    return n > 0;
}

inline bool systemDirectory(char* out, size_t size) {
    const UINT n = GetSystemDirectoryA(out, UINT(size));
    return n > 0 && n < size;
}
#endif

} // namespace vok
