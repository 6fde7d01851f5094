#pragma once
// The one walk over RIFF chunks (RMID, SoundFont, DLS): an 8-byte head, the body, and a
// pad byte after an odd size.
#include <cstddef>
#include <cstdint>

#include "platform/byte_order.h"

namespace vok::riff {

constexpr size_t kChunkHead = 8; // identifier and little-endian size
constexpr size_t kFormHead = 12; // "RIFF" or "LIST", size, form type

struct Chunk {
    const uint8_t* id;   // four bytes
    const uint8_t* body; // `size` bytes, inside the walked range
    uint32_t size;
    // A LIST's (or RIFF's) form type is the first four bytes of its body.
    bool isList(const char* form) const {
        return isFourCc(id, "LIST") && size >= 4 && isFourCc(body, form);
    }
};

// What a chunk whose size runs past its container means.
enum class Overrun {
    refuse, // the walk fails: the file is broken
    clamp,  // the chunk ends where the container does (lenient players read RMID so)
};

// Calls `visit(const Chunk&)` for each chunk of [p, p + size), in order, until it returns
// false. Returns false only when a chunk overruns under Overrun::refuse.
template <class Visit>
bool walk(const uint8_t* p, size_t size, Overrun overrun, Visit&& visit) {
    size_t pos = 0;
    while (size - pos >= kChunkHead) {
        const uint8_t* head = p + pos;
        size_t n = le32(head + 4);
        pos += kChunkHead;
        if (n > size - pos) {
            if (overrun == Overrun::refuse) return false;
            n = size - pos;
        }
        if (!visit(Chunk{head, p + pos, uint32_t(n)})) return true;
        pos += n;
        if (n & 1 && pos < size) ++pos;
    }
    return true;
}

} // namespace vok::riff
