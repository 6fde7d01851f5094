#include "host/error_command.h"

#include "host/last_error.h"

VOK_COMMAND vok_error(char* buffer, int32_t size, int32_t, int32_t) {
    // Asking for the reason is not a command that succeeds or fails: the sentence stays
    // for the next call, also after a call without a buffer.
    vok::CommandLock lock{vok::CommandLock::KeepOutcome{}};
    if (buffer == nullptr || size <= 0) return vok::kFail;
    const vok::ErrorSentence* e = vok::lastError();
    const char* text = e != nullptr ? e->text() : "";
    const int32_t length = e != nullptr ? e->length() : 0;
    const int32_t kept = length < size - 1 ? length : size - 1;
    for (int32_t i = 0; i < kept; ++i)
        buffer[i] = text[i];
    buffer[kept] = '\0';
    return length;
}
