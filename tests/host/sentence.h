#pragma once
// What vok_error would give of the library's last command, read in-process.
#include <string>

#include "host/last_error.h"

namespace vok::test {

inline std::string lastSentence() {
    CommandLock lock{CommandLock::KeepOutcome{}};
    const ErrorSentence* e = lastError();
    return e != nullptr ? e->text() : "";
}

} // namespace vok::test
