#pragma once
// A current directory longer than MAX_PATH, for the commands that hand the current
// directory on. Wine enters such directories; Windows without long-path support does not,
// and the tests that need one skip there.
#include <string>

#include <windows.h>

namespace vok::test {

// Makes nested folders below the current directory and enters them until the directory
// is at least `length` characters long. True when it got there; the caller goes back.
inline bool enterDirectoryOfLength(size_t length, std::wstring* deep) {
    wchar_t wide[MAX_PATH];
    if (GetCurrentDirectoryW(MAX_PATH, wide) == 0) {
        return false;
    }
    *deep = wide;
    while (deep->size() < length) {
        const size_t step = length - deep->size() > 31 ? 30 : length - deep->size() - 1;
        *deep += L"\\" + std::wstring(step == 0 ? 1 : step, L'd');
        if (!(CreateDirectoryW(deep->c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) ||
            !SetCurrentDirectoryW(deep->c_str())) {
            return false;
        }
    }
    return true;
}

// Enters nested folders until the directory no longer fits MAX_PATH ANSI characters.
inline bool enterDeepDirectory(std::wstring* deep) {
    if (!enterDirectoryOfLength(MAX_PATH + 20, deep)) {
        return false;
    }
    // The query fails, or asks for more room, once the directory does not fit.
    char probe[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, probe);
    return length == 0 || length >= MAX_PATH;
}

// Goes back to the directory it was made in when it leaves scope.
class DirectoryGuard {
  public:
    DirectoryGuard() { GetCurrentDirectoryW(MAX_PATH, start_); }
    ~DirectoryGuard() { SetCurrentDirectoryW(start_); }
    DirectoryGuard(const DirectoryGuard&) = delete;
    DirectoryGuard& operator=(const DirectoryGuard&) = delete;
    const wchar_t* start() const { return start_; }

  private:
    wchar_t start_[MAX_PATH]{};
};

} // namespace vok::test
