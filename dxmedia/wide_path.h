#pragma once
// ANSI file names and the current directory as the wide names that COM interfaces take.
// A name that does not fit is refused, so no cut-off or unterminated name reaches them.
#include "platform/win_types.h"

namespace vok {

// Wide characters of a converted name, its terminator included.
constexpr int kPathChars = MAX_PATH;

// Converts name (CP_ACP, with its terminator) into out. 0 for a null name or one that
// does not fit; out then holds an empty string.
int widePath(const char* name, wchar_t (&out)[kPathChars]);

// The process's current directory, converted the same way. 0 when the query fails or the
// directory does not fit in kPathChars - 1 characters.
int currentDirectoryWide(wchar_t (&out)[kPathChars]);

} // namespace vok
