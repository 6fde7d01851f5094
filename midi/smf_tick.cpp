// What runs on the timer thread: the tick with its clock, dispatch, loop and fade-out, and
// the recording and sending of what the interpreter plays.
#include <cstring>

#include "midi/controllers.h"
#include "midi/smf_interpret.h"

namespace vok {

namespace {

using namespace cc;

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
        case kBankMsb:
            c.bank = data2;
            break;
        case kVolume:
            c.volume = data2;
            c.sentVolume = outVolume(data2, tickPercent);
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
    if (leadF0) *out++ = smf::kSysEx;
    if (n) std::memcpy(out, bytes, n);
    port.sendQueued(m);
}

// Records a channel message and sends it, with controller 7 as the fade leaves it.
[[gnu::always_inline]] inline void SmfPlayer::playChannel(uint32_t status, uint8_t data1,
                                                          uint8_t data2) {
    data2 = recordChannel(status, data1, data2);
    port.sendShort(status, data1, data2);
}

// The tick's sink: records each message and sends it.
struct LiveSink {
    SmfPlayer& player;
    [[gnu::always_inline]] void channel(uint32_t status, uint8_t data1, uint8_t data2) {
        player.playChannel(status, data1, data2);
    }
    void bytes(bool leadF0, const uint8_t* bytes, uint32_t n) {
        player.sendBytes(leadF0, bytes, n);
    }
};

void SmfPlayer::interpretEvent(TrackCursor& t) {
    LiveSink sink{*this};
    if (!playFast(sink, t.data, smf::fastEnd(t.length), t.readPos, t.nextTick,
                  t.runningStatus))
        interpretChecked(sink, t);
}

void SmfPlayer::beginFade(int32_t length) {
    fadeRequestLength.store(length, std::memory_order_relaxed);
    requests.fetch_or(kFadeRequest, std::memory_order_release);
}

void SmfPlayer::setVolume(int32_t percent) {
    volumePercent.store(percent, std::memory_order_relaxed);
    requests.fetch_or(kVolumeRequest, std::memory_order_release);
}

void SmfPlayer::takeFade() {
    fadeOffset = 0.0f;
    fadeCount = 0;
    fadeLength = fadeRequestLength.load(std::memory_order_relaxed);
    fadeActive = 1;
}

void SmfPlayer::takePostedFade() {
    if (requests.fetch_and(~kFadeRequest, std::memory_order_acquire) & kFadeRequest) takeFade();
}

void SmfPlayer::takeRequests() {
    if (!requests.load(std::memory_order_relaxed)) return;
    const int32_t taken = requests.exchange(0, std::memory_order_acquire);
    if (taken & kFadeRequest) takeFade();
    // A new music volume is heard at once, on every channel, before anything else.
    const int32_t percent = volumePercent.load(std::memory_order_relaxed);
    if (taken & kVolumeRequest && percent != tickPercent) {
        tickPercent = percent;
        resendVolumes();
    }
}

uint8_t SmfPlayer::outVolume(uint8_t fileValue, int32_t percent) const {
    const uint8_t v = clampVolume(int32_t(fileValue) + int32_t(fadeOffset));
    return percent == kFullVolume ? v : uint8_t(int32_t(v) * percent / kFullVolume);
}

void SmfPlayer::resendVolumes() {
    for (int ch = 0; ch < kChannels; ++ch)
        port.sendShort(0xB0u + uint32_t(ch), kVolume, outVolume(channels[ch].volume, tickPercent));
}

void SmfPlayer::onTick() {
    port.reapLong();
    takeRequests();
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

    LiveSink sink{*this};
    const Dispatched played = dispatch(sink, now);
    ++elapsedMs;
    passMs.store(passMs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (played != kSomeActive) {
        if (played == kNoneActive && loopFlag == 1)
            loopAround();
        else
            songOver.store(1, std::memory_order_relaxed);
    }
}

} // namespace vok
