// What runs on the timer thread: the tick with its clock, dispatch, loop and fade-out, and
// the interpreter of one event (decode with running status, record, send, next delta).
#include <cstring>

#include "midi/smf_player.h"
#include "midi/varlen.h"

namespace vok {

namespace {

constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kEscape = 0xF7;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kEndOfTrack = 0x2F;
constexpr uint8_t kSetTempo = 0x51;
constexpr uint8_t kBankSelect = 0;
constexpr uint8_t kVolume = 7;
constexpr uint8_t kPan = 10;
constexpr uint8_t kReverb = 91;
constexpr uint8_t kChorus = 93;
// A status byte, two data bytes and a four-byte delta.
constexpr uint32_t kFastSpan = 7;

// The first position of a track of this length too near its end for the fast path.
uint32_t fastEnd(uint32_t length) {
    return length >= kFastSpan ? length - kFastSpan + 1 : 0;
}

uint8_t clampVolume(int32_t v) {
    return uint8_t(v < 0 ? 0 : v > 127 ? 127 : v);
}

} // namespace

[[gnu::always_inline]] inline uint8_t SmfPlayer::recordChannel(uint32_t status, uint8_t data1,
                                                               uint8_t data2) {
    ChannelState& c = channels[status & 0x0F];
    const uint8_t bit = uint8_t(1u << (data1 & 7));
    switch (status & 0xF0) {
    case 0x80:
        if (data1 < 128) c.notesOn[data1 >> 3] &= uint8_t(~bit);
        break;
    case 0x90:
        if (data1 < 128) {
            if (data2)
                c.notesOn[data1 >> 3] |= bit;
            else
                c.notesOn[data1 >> 3] &= uint8_t(~bit);
        }
        break;
    case 0xB0:
        switch (data1) {
        case kBankSelect:
            c.bank = data2;
            break;
        case kVolume:
            c.volume = data2;
            c.sentVolume = clampVolume(int32_t(data2) + int32_t(fadeOffset));
            return c.sentVolume;
        case kPan:
            c.pan = data2;
            break;
        case kReverb:
            c.reverb = data2;
            break;
        case kChorus:
            c.chorus = data2;
            break;
        default:
            break;
        }
        break;
    case 0xC0:
        c.program = data1;
        break;
    default:
        break;
    }
    return data2;
}

void SmfPlayer::sendBytes(bool leadF0, const uint8_t* bytes, uint32_t n) {
    const uint32_t size = n + (leadF0 ? 1 : 0);
    if (size == 0) return;
    // No memory for the buffer: the message is dropped and the song plays on.
    LongMessage* m = port.allocLong(size);
    if (!m) return;
    uint8_t* out = m->bytes();
    if (leadF0) *out++ = kSysEx;
    if (n) std::memcpy(out, bytes, n);
    port.sendQueued(m);
}

// Records a channel message and sends it, with controller 7 as the fade leaves it.
[[gnu::always_inline]] inline void SmfPlayer::playChannel(uint32_t status, uint8_t data1,
                                                          uint8_t data2) {
    data2 = recordChannel(status, data1, data2);
    port.sendShort(status, data1, data2);
}

// A read that would pass the track's length ends the track as its end-of-track event
// would; an event cut short is neither recorded nor sent.
void SmfPlayer::interpretChecked(TrackCursor& t) {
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
    } else if (status < 0xF0) {
        const uint32_t need = (status & 0xE0) == 0xC0 ? 1 : 2; // program, channel pressure
        if (end - pos < need) {
            t.active = 0;
            return;
        }
        const uint8_t data1 = d[pos];
        uint8_t data2 = need == 2 ? d[pos + 1] : 0;
        pos += need;
        playChannel(status, data1, data2);
        t.runningStatus = uint8_t(status);
    } else if (status == kSysEx || status == kEscape) {
        uint32_t n = 0;
        if (!readVarLen(d, end, pos, n) || n > end - pos) {
            t.active = 0;
            return;
        }
        // 0xF7 carries bytes to be sent as they stand (a continuation or an escape).
        sendBytes(status == kSysEx, d + pos, n);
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
                tickBase += elapsedTicks();
                elapsedMs = 0;
                tempo = int32_t(value);
            }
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
[[gnu::always_inline]] inline bool SmfPlayer::playFast(const uint8_t* d, uint32_t fastLimit,
                                                       uint32_t& pos, int32_t& nextTick,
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
    playChannel(status, data1, data2);
    // Only a channel status runs on: files in the wild resume running status after meta
    // and system-exclusive events.
    runningStatus = uint8_t(status);
    pos = p;
    nextTick = int32_t(uint32_t(nextTick) + delta);
    return true;
}

void SmfPlayer::interpretEvent(TrackCursor& t) {
    if (!playFast(t.data, fastEnd(t.length), t.readPos, t.nextTick, t.runningStatus))
        interpretChecked(t);
}

// Plays an active track's events due by now. Its cursor stays in locals in between: the
// channel state's byte stores could alias it, and would have it reloaded at every event.
[[gnu::always_inline]] inline void SmfPlayer::playDue(TrackCursor& t, uint64_t now) {
    const uint8_t* const d = t.data;
    const uint32_t fastLimit = fastEnd(t.length);
    uint32_t pos = t.readPos;
    int32_t nextTick = t.nextTick;
    uint8_t runningStatus = t.runningStatus;
    while (uint64_t(int64_t(nextTick)) <= now) {
        if (playFast(d, fastLimit, pos, nextTick, runningStatus)) continue;
        t.readPos = pos;
        t.nextTick = nextTick;
        t.runningStatus = runningStatus;
        interpretChecked(t);
        if (!t.active) return;
        pos = t.readPos;
        nextTick = t.nextTick;
        runningStatus = t.runningStatus;
    }
    t.readPos = pos;
    t.nextTick = nextTick;
    t.runningStatus = runningStatus;
}

void SmfPlayer::beginFade(int32_t length) {
    fadeRequestLength.store(length, std::memory_order_relaxed);
    fadeRequested.store(1, std::memory_order_release);
}

void SmfPlayer::takeFadeRequest() {
    if (!fadeRequested.load(std::memory_order_relaxed)) return;
    if (!fadeRequested.exchange(0, std::memory_order_acquire)) return;
    fadeOffset = 0.0f;
    fadeCount = 0;
    fadeLength = fadeRequestLength.load(std::memory_order_relaxed);
    fadeActive = 1;
}

void SmfPlayer::resendVolumes() {
    const int32_t offset = int32_t(fadeOffset);
    for (int ch = 0; ch < kChannels; ++ch) {
        port.sendShort(0xB0u + uint32_t(ch), kVolume,
                       clampVolume(int32_t(channels[ch].volume) + offset));
    }
}

void SmfPlayer::onTick() {
    port.reapLong();
    takeFadeRequest();
    const uint64_t now = tickBase + elapsedTicks();

    if (fadeActive) {
        if (fadeCount >= fadeLength) {
            fadeOffset = 0.0f;
            fadeActive = 0;
            stopFromTick();
            return;
        }
        fadeOffset -= kFadeDepth / float(fadeLength);
        const int32_t whole = int32_t(fadeOffset);
        if (whole != fadeWhole) resendVolumes();
        fadeWhole = whole;
        ++fadeCount;
    }

    int anyActive = 0;
    if (nextDue != 0 && now < nextDue) {
        anyActive = 1; // nextDue is only set while a track is active
    } else {
        uint64_t earliest = UINT64_MAX;
        // Read once: the channel state's byte stores would have them reloaded per track.
        TrackCursor* const all = tracks;
        const int32_t count = trackCount;
        for (int32_t i = 0; i < count; ++i) {
            TrackCursor& t = all[i];
            if (!t.active) continue;
            anyActive = 1;
            playDue(t, now);
            if (t.active && uint64_t(int64_t(t.nextTick)) < earliest)
                earliest = uint64_t(int64_t(t.nextTick));
        }
        nextDue = earliest == UINT64_MAX ? 0 : earliest;
    }
    ++elapsedMs;
    if (!anyActive && loopFlag == 1) rewind();
}

} // namespace vok
