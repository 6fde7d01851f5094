#pragma once
// The interpreter of a song's events, shared by the step, which sends what it plays, and
// by silent play, which only gathers it: decode with running status, hand each message to
// the sink, follow tempo and the next delta.
#include "midi/smf_player.h"
#include "midi/varlen.h"

namespace vok {

namespace smf {
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kEscape = 0xF7;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kEndOfTrack = 0x2F;
constexpr uint8_t kSetTempo = 0x51;
// A status byte, two data bytes and a four-byte delta.
constexpr uint32_t kFastSpan = 7;

// The first position of a track of this length too near its end for the fast path.
inline uint32_t fastEnd(uint32_t length) {
    return length >= kFastSpan ? length - kFastSpan + 1 : 0;
}
} // namespace smf

// A read that would pass the track's length ends the track as its end-of-track event
// would; an event cut short is neither recorded nor sent.
template <class Sink> void SmfPlayer::interpretChecked(Sink& sink, TrackCursor& t) {
    using namespace smf;
    const uint8_t* d = t.data;
    const uint32_t end = t.length;
    uint32_t pos = t.readPos;
    if (pos >= end) {
        t.active = 0;
        return;
    }
    uint32_t status = d[pos];
    if (status >= 0x80)
        ++pos;
    else
        status = t.runningStatus;

    if (status < 0x80) {
        // A data byte with no status yet: nothing is read for the event or sent.
        ++statuslessEvents;
    } else if (status < 0xF0) {
        const uint32_t need = (status & 0xE0) == 0xC0 ? 1 : 2; // program, channel pressure
        if (end - pos < need) {
            t.active = 0;
            return;
        }
        const uint8_t data1 = d[pos];
        uint8_t data2 = need == 2 ? d[pos + 1] : 0;
        pos += need;
        sink.channel(status, data1, data2);
        t.runningStatus = uint8_t(status);
    } else if (status == kSysEx || status == kEscape) {
        uint32_t n = 0;
        if (!readVarLen(d, end, pos, n) || n > end - pos) {
            t.active = 0;
            return;
        }
        // 0xF7 carries bytes to be sent as they stand (a continuation or an escape).
        sink.bytes(status == kSysEx, d + pos, n);
        pos += n;
    } else if (status == kMeta) {
        uint32_t n = 0;
        if (pos >= end) {
            t.active = 0;
            return;
        }
        const uint8_t type = d[pos++];
        if (!readVarLen(d, end, pos, n) || n > end - pos) {
            t.active = 0;
            return;
        }
        if (type == kEndOfTrack) {
            t.readPos = pos;
            t.active = 0;
            return;
        }
        if (type == kSetTempo) {
            uint32_t value = 0;
            for (uint32_t i = 0; i < n; ++i)
                value = value << 8 | d[pos + i];
            // A tempo of 0 would stop the clock for good: such an event is skipped.
            if (value != 0) {
                ++tempoEvents;
                tickBase += elapsedTicks();
                elapsedUs = 0;
                tempo = int32_t(value);
                shownTempo.store(tempo, std::memory_order_relaxed);
            }
        } else {
            // Texts, markers and signatures: the sink keeps what the host may ask about.
            sink.meta(type, d + pos, n, uint64_t(int64_t(t.nextTick)));
        }
        pos += n;
    }
    // Other system statuses carry nothing here.

    uint32_t delta = 0;
    if (!readVarLen(d, end, pos, delta)) {
        t.readPos = pos;
        t.active = 0;
        return;
    }
    t.readPos = pos;
    t.nextTick = int32_t(uint32_t(t.nextTick) + delta);
}

// Nearly every event of a dense song is a channel message with a short delta, well before
// its track's end. Before fastLimit at least kFastSpan bytes are left, so its status, both
// data bytes and a delta of up to four bytes are all in bounds: it is decoded without a
// check at each step, then played. Any other event is left untouched (false) for the
// checked path, which plays it the same way.
template <class Sink>
[[gnu::always_inline]] inline bool SmfPlayer::playFast(Sink& sink, const uint8_t* d,
                                                       uint32_t fastLimit, uint32_t& pos,
                                                       int32_t& nextTick,
                                                       uint8_t& runningStatus) {
    if (pos >= fastLimit) return false;
    uint32_t p = pos;
    uint32_t status = d[p];
    if (status >= 0x80)
        ++p;
    else
        status = runningStatus;
    if (status < 0x80 || status >= 0xF0) return false;
    const uint32_t need = (status & 0xE0) == 0xC0 ? 1 : 2;
    const uint8_t data1 = d[p];
    const uint8_t data2 = need == 2 ? d[p + 1] : 0;
    p += need;
    uint32_t delta = 0;
    if (!readShortVarLen(d, p, delta)) return false;
    sink.channel(status, data1, data2);
    // Only a channel status runs on: files in the wild resume running status after meta
    // and system-exclusive events.
    runningStatus = uint8_t(status);
    pos = p;
    nextTick = int32_t(uint32_t(nextTick) + delta);
    return true;
}

// Plays an active track's events due by now. Its cursor stays in locals in between: the
// channel state's byte stores could alias it, and would have it reloaded at every event.
template <class Sink>
[[gnu::always_inline]] inline void SmfPlayer::playDue(Sink& sink, TrackCursor& t,
                                                      uint64_t now) {
    const uint8_t* const d = t.data;
    const uint32_t fastLimit = smf::fastEnd(t.length);
    uint32_t pos = t.readPos;
    int32_t nextTick = t.nextTick;
    uint8_t runningStatus = t.runningStatus;
    while (uint64_t(int64_t(nextTick)) <= now) {
        if (playFast(sink, d, fastLimit, pos, nextTick, runningStatus)) continue;
        t.readPos = pos;
        t.nextTick = nextTick;
        t.runningStatus = runningStatus;
        interpretChecked(sink, t);
        if (!t.active) return;
        pos = t.readPos;
        nextTick = t.nextTick;
        runningStatus = t.runningStatus;
    }
    t.readPos = pos;
    t.nextTick = nextTick;
    t.runningStatus = runningStatus;
}

template <class Sink>
[[gnu::always_inline]] inline SmfPlayer::Dispatched SmfPlayer::dispatch(Sink& sink,
                                                                        uint64_t now) {
    // nextDue is only set while a track is active.
    if (nextDue != 0 && now < nextDue) return kSomeActive;
    int anyActive = 0;
    uint64_t earliest = UINT64_MAX;
    // Read once: the channel state's byte stores would have them reloaded per track.
    TrackCursor* const all = tracks;
    const int32_t count = trackCount;
    for (int32_t i = 0; i < count; ++i) {
        TrackCursor& t = all[i];
        if (!t.active) continue;
        anyActive = 1;
        playDue(sink, t, now);
        if (t.active && uint64_t(int64_t(t.nextTick)) < earliest)
            earliest = uint64_t(int64_t(t.nextTick));
    }
    nextDue = earliest == UINT64_MAX ? 0 : earliest;
    if (!anyActive) return kNoneActive;
    if (cutPass) [[unlikely]] {
        // The loop end played: the pass ends with this step as if every track had.
        cutPass = false;
        for (int32_t i = 0; i < count; ++i)
            all[i].active = 0;
        nextDue = 0;
        return kLastEnded;
    }
    return nextDue == 0 ? kLastEnded : kSomeActive;
}

} // namespace vok
