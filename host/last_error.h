#pragma once
// Why the library's last command failed: one English sentence, "vok_xxx: ...", that the
// command writes as it returns its failure and vok_error hands to the host. Kept per
// library under the command lock; a command that succeeds leaves none (host/command_lock.h).
#include <cstdint>
#include <initializer_list>

#include "host/command_lock.h"
#include "host/result.h"

namespace vok {

// Room for a file name of the system's longest path with its words; a longer sentence is
// kept cut. A fixed store, so that a failure to allocate can still be reported.
constexpr int32_t kErrorCapacity = 512;

class ErrorSentence {
  public:
    void clear() {
        length_ = 0;
        text_[0] = '\0';
    }
    void append(const char* piece) {
        while (*piece != '\0' && length_ < kErrorCapacity - 1)
            text_[length_++] = *piece++;
        text_[length_] = '\0';
    }
    const char* text() const { return text_; }
    int32_t length() const { return length_; }

  private:
    char text_[kErrorCapacity] = {};
    int32_t length_ = 0;
};

// One per library, as the command lock.
inline ErrorSentence lastErrorSentence;

// Under a command's lock: records the pieces, joined, as the reason of the command's
// failure and gives kFail for the command to return ("vok_msf: \"", name, "\" is ...").
// Null pieces are skipped. Outside a command (a test calling the code directly) nothing is
// recorded.
[[gnu::noinline]] inline int32_t fail(const char* a, const char* b = nullptr,
                                      const char* c = nullptr, const char* d = nullptr) {
    if (!CommandLock::markFailed()) return kFail;
    ErrorSentence& s = lastErrorSentence;
    s.clear();
    for (const char* piece : {a, b, c, d})
        if (piece != nullptr) s.append(piece);
    return kFail;
}

// The sentence of the last command, empty when it succeeded. Under the command lock.
inline const ErrorSentence* lastError() {
    return CommandLock::lastFailed() ? &lastErrorSentence : nullptr;
}

} // namespace vok
