// Loading a Standard MIDI File whole, one buffer per track, and rewinding its cursors.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "midi/pass_states.h"
#include "midi/smf_player.h"
#include "midi/varlen.h"

namespace vok {

namespace {

constexpr size_t kChunkHeader = 8;      // identifier and big-endian length
constexpr size_t kHeaderFieldsEnd = 6;  // format, track count, division
constexpr size_t kReadStep = 64 * 1024; // file front end

constexpr size_t kRiffHeader = 12; // "RIFF", little-endian length, form

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The body of an RMID file's "data" chunk; false when there is none. The chunks are
// walked as the file holds them, each with its pad byte, a length clamped to the file.
bool findRmidData(const uint8_t* data, size_t size, size_t& at, size_t& length) {
    if (size < kRiffHeader || std::memcmp(data + 8, "RMID", 4) != 0) return false;
    for (size_t pos = kRiffHeader; size - pos >= kChunkHeader;) {
        size_t n = le32(data + pos + 4);
        const bool isData = std::memcmp(data + pos, "data", 4) == 0;
        pos += kChunkHeader;
        if (n > size - pos) n = size - pos;
        if (isData) {
            at = pos;
            length = n;
            return true;
        }
        pos += n;
        if (n & 1 && pos < size) ++pos;
    }
    return false;
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// 16-bit fields are loaded in host order and swapped, as the header is big-endian.
uint32_t be16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return swap16(v);
}

} // namespace

uint16_t swap16(uint16_t v) {
    return uint16_t(v << 8 | v >> 8);
}

int SmfPlayer::loadMemory(const uint8_t* data, size_t size) {
    freeTracks();
    if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) {
        size_t at = 0, length = 0;
        if (!findRmidData(data, size, at, length)) return 0;
        data += at;
        size = length;
    }
    loadSong(data, size);
    analyseSong();
    return 1;
}

// A file shorter than its lengths say loads what is there: a header field that is not in
// the file counts as 0, a track chunk whose 8-byte head is not complete is not a track,
// and a track's length is clamped to the bytes present, before anything is allocated.
void SmfPlayer::loadSong(const uint8_t* data, size_t size) {
    size_t pos = 0;
    uint32_t count = 0;
    uint32_t div = 0;
    if (size >= kChunkHeader) {
        size_t body = be32(data + 4);
        pos = kChunkHeader;
        if (body > size - pos) body = size - pos;
        if (body >= 4) count = be16(data + pos + 2);
        if (body >= kHeaderFieldsEnd) div = be16(data + pos + 4);
        pos += body;
    } else {
        pos = size;
    }
    division = div;

    // First pass: how many chunks are present, so the table fits what the file holds.
    uint32_t present = 0;
    for (size_t p = pos; present < count && size - p >= kChunkHeader; ++present) {
        size_t n = be32(data + p + 4);
        p += kChunkHeader;
        p += n < size - p ? n : size - p;
    }
    if (present > 0) {
        tracks = new (std::nothrow) TrackCursor[present]();
        if (!tracks) present = 0;
    }
    for (uint32_t i = 0; i < present; ++i) {
        TrackCursor& t = tracks[i];
        size_t n = be32(data + pos + 4);
        pos += kChunkHeader;
        if (n > size - pos) n = size - pos;
        t.active = 1;
        if (n > 0) t.data = static_cast<uint8_t*>(std::malloc(n));
        // Memory that cannot be had leaves an empty track, which ends at once.
        if (t.data) {
            std::memcpy(t.data, data + pos, n);
            t.length = uint32_t(n);
        }
        pos += n;
    }
    trackCount = int32_t(present);
    tempo = kInitialTempo;
}

int SmfPlayer::loadFile(const char* fileName) {
    freeTracks();
    if (!fileName) return 0;
    FILE* f = std::fopen(fileName, "rb");
    if (!f) return 0;
    // The whole file, so that playback never touches the disk. A read error or a file
    // too large for memory loads what was read.
    uint8_t* buf = nullptr;
    size_t size = 0, capacity = 0;
    for (;;) {
        if (capacity - size < kReadStep) {
            size_t grown = capacity ? capacity * 2 : kReadStep;
            if (grown < capacity) break;
            auto* b = static_cast<uint8_t*>(std::realloc(buf, grown));
            if (!b) break;
            buf = b;
            capacity = grown;
        }
        size_t got = std::fread(buf + size, 1, capacity - size, f);
        size += got;
        if (got == 0) break;
    }
    std::fclose(f);
    int ok = loadMemory(buf, size);
    std::free(buf);
    return ok;
}

void SmfPlayer::freeTracks() {
    for (int32_t i = 0; i < trackCount; ++i)
        std::free(tracks[i].data);
    delete[] tracks;
    tracks = nullptr;
    nextDue = 0;
    trackCount = 0;
    songLength = 0;
    // Loops are counted since the last play or change, whether its load succeeds or not.
    passes.store(0, std::memory_order_relaxed);
    loopPoint.reset();
    markLoopPoint.reset();
    loopStart = nullptr;
    loopEndAt = nullptr;
    seekMarks.reset();
    // The text shown pointed into the song.
    info = PassInfo{};
    shownInfo.store(info);
}

void SmfPlayer::rewind() {
    nextDue = 0;
    elapsedUs = 0;
    tickBase = 0;
    for (int32_t i = 0; i < trackCount; ++i) {
        TrackCursor& t = tracks[i];
        t.readPos = 0;
        uint32_t delta = 0;
        t.active = readVarLen(t.data, t.length, t.readPos, delta);
        t.nextTick = t.active ? int32_t(delta) : 0;
    }
}

} // namespace vok
