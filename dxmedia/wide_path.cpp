#include "dxmedia/wide_path.h"

namespace vok {

int widePath(const char* name, wchar_t (&out)[kPathChars]) {
    out[0] = L'\0';
    if (name == nullptr) {
        return 0;
    }
    // A name longer than the buffer makes the conversion fail instead of cutting it off.
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, out, kPathChars) == 0) {
        out[0] = L'\0';
        return 0;
    }
    out[kPathChars - 1] = L'\0';
    return 1;
}

int currentDirectoryWide(wchar_t (&out)[kPathChars]) {
    char directory[kPathChars];
    out[0] = L'\0';
    // The query gives the length without the terminator when the directory fits, and the
    // size it would need (terminator included) when it does not.
    DWORD length = GetCurrentDirectoryA(kPathChars, directory);
    if (length == 0 || length >= DWORD(kPathChars)) {
        return 0;
    }
    directory[length] = '\0';
    return widePath(directory, out);
}

} // namespace vok
