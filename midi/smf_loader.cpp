// Loading a Standard MIDI File whole, one buffer per track, and rewinding its cursors.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "midi/pass_states.h"
#include "midi/smf_player.h"
#include "midi/varlen.h"
#include "platform/riff.h"

namespace vok {

namespace {

constexpr size_t kChunkHeader = 8;      // identifier and big-endian length
constexpr size_t kHeaderFieldsEnd = 6;  // format, track count, division
constexpr size_t kReadStep = 64 * 1024; // file front end

// The body of an RMID file's "data" chunk; false when there is none. A length past the
// file is clamped to it.
bool findRmidData(const uint8_t* data, size_t size, size_t& at, size_t& length) {
    if (size < riff::kFormHead || !isFourCc(data + 8, "RMID")) return false;
    const uint8_t* body = data + riff::kFormHead;
    bool found = false;
    riff::walk(body, size - riff::kFormHead, riff::Overrun::clamp, [&](const riff::Chunk& c) {
        if (!isFourCc(c.id, "data")) return true;
        at = size_t(c.body - data);
        length = c.size;
        found = true;
        return false;
    });
    return found;
}

} // namespace

MidiFileKind midiKind(const uint8_t* data, size_t size) {
    if (size >= 4 && isFourCc(data, "MThd")) return MidiFileKind::midi;
    if (size >= riff::kFormHead && isFourCc(data, "RIFF") && isFourCc(data + 8, "RMID"))
        return MidiFileKind::midi;
    return MidiFileKind::other;
}

uint16_t swap16(uint16_t v) {
    return uint16_t(v << 8 | v >> 8);
}

int SmfPlayer::loadMemory(const uint8_t* data, size_t size) {
    freeTracks();
    if (size >= 4 && isFourCc(data, "RIFF")) {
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

int SmfPlayer::loadFile(const char* fileName, MidiFileKind* kind) {
    freeTracks();
    if (kind) *kind = MidiFileKind::unreadable;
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
    if (kind) *kind = midiKind(buf, size);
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
