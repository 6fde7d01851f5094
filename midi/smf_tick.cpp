// What runs on the timer thread: the step with its clock, dispatch, loop and fade-out, and
// the recording and sending of what the interpreter plays.
#include "midi/smf_interpret.h"
#include "platform/midi_protocol.h"

namespace vok {

namespace {

using namespace cc;

uint8_t clampVolume(int32_t v) {
    return uint8_t(v < 0 ? 0 : v > 127 ? 127 : v);
}

} // namespace

// With `plain` the note also goes into the shaper's record as sent unchanged.
template <bool plain>
[[gnu::always_inline]] inline uint8_t SmfPlayer::recordChannel(uint32_t status, uint8_t data1,
                                                               uint8_t data2) {
    const int ch = int(status & 0x0F);
    ChannelState& c = channels[ch];
    const uint8_t bit = uint8_t(1u << (data1 & 7));
    switch (status & 0xF0) {
    case 0x80:
        if (data1 < 128) {
            c.notesOn[data1 >> 3] &= uint8_t(~bit);
            if (plain) shaper.sentOff(ch, data1);
        }
        break;
    case 0x90:
        if (data1 < 128) {
            if (data2) {
                c.notesOn[data1 >> 3] |= bit;
                if (plain) shaper.sentOn(ch, data1);
            } else {
                c.notesOn[data1 >> 3] &= uint8_t(~bit);
                if (plain) shaper.sentOff(ch, data1);
            }
        }
        break;
    case 0xB0:
        switch (data1) {
        case kBankMsb:
            c.bank = data2;
            break;
        case kVolume:
            c.volume = data2;
            c.sentVolume = outVolume(data2, ch, stepPercent);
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
    // A device without memory for the buffer drops the message, and the song plays on.
    if (n != 0 || leadF0) output.sendLong(leadF0, bytes, n);
}

// Records a channel message and sends it, with controller 7 as the fade and the volumes
// leave it. At the defaults, one test and straight to the output.
[[gnu::always_inline]] inline void SmfPlayer::playChannel(uint32_t status, uint8_t data1,
                                                          uint8_t data2) {
    if (shaper.plain()) [[likely]] {
        data2 = recordChannel<true>(status, data1, data2);
        output.sendShort(status, data1, data2);
    } else {
        playShaped(status, data1, data2);
    }
}

// Out of line: the step at the defaults keeps its registers to itself.
[[gnu::noinline]] void SmfPlayer::playShaped(uint32_t status, uint8_t data1, uint8_t data2) {
    data2 = recordChannel<false>(status, data1, data2);
    shaper.sendShaped(output, status, data1, data2);
}

[[gnu::cold]] void SmfPlayer::sendChannel(uint32_t status, uint8_t data1, uint8_t data2) {
    if (shaper.plain())
        output.sendShort(status, data1, data2);
    else
        shaper.sendShaped(output, status, data1, data2);
}

[[gnu::cold]] void SmfPlayer::playMeta(uint8_t type, const uint8_t* bytes, uint32_t n,
                                       uint64_t at) {
    if (!info.take(type, bytes, n, at, division)) return;
    shownInfo.store(info);
    if (PassInfo::isText(type))
        textSerial.store(textSerial.load(std::memory_order_relaxed) + 1,
                         std::memory_order_release);
    // The loop end of mode 2 ends the pass with this step while loops are left to play.
    if (bytes == loopEndAt && loopFlag == 1 &&
        sharedLoad(wanted.loopMode) == kLoopMarkers && !loopsDone())
        cutPass = true;
}

// The step's sink: records each message and sends it.
struct LiveSink {
    SmfPlayer& player;
    [[gnu::always_inline]] void channel(uint32_t status, uint8_t data1, uint8_t data2) {
        player.playChannel(status, data1, data2);
    }
    void bytes(bool leadF0, const uint8_t* bytes, uint32_t n) {
        player.sendBytes(leadF0, bytes, n);
    }
    void meta(uint8_t type, const uint8_t* bytes, uint32_t n, uint64_t at) {
        player.playMeta(type, bytes, n, at);
    }
};

void SmfPlayer::interpretEvent(TrackCursor& t) {
    LiveSink sink{*this};
    if (!playFast(sink, t.data, smf::fastEnd(t.length), t.readPos, t.nextTick,
                  t.runningStatus))
        interpretChecked(sink, t);
}

[[gnu::cold]] bool SmfPlayer::takeMusicVolume(int32_t percent) {
    if (percent == stepPercent) return false;
    stepPercent = percent;
    return true;
}

[[gnu::cold]] void SmfPlayer::takeFade() {
    fadeOffset = 0.0f;
    fadeCount = 0;
    fadeLength = fadeRequestLength.load(std::memory_order_relaxed);
    fadeActive = 1;
}

void SmfPlayer::takePostedFade() {
    if (requests.fetch_and(~kFadeRequest, std::memory_order_acquire) & kFadeRequest) takeFade();
}

// Rare next to the steps that only play, so built small (cold). In order: the fade's new
// request, the music volume or slide, the mutes' note offs, then one controller 7 resend
// for whatever volume changed.
[[gnu::cold]] void SmfPlayer::takeRequests() {
    const int32_t taken = requests.exchange(0, std::memory_order_acquire);
    if (taken & kFadeRequest) takeFade();
    bool musicChanged = false;
    if (taken & kVolumeRequest) {
        // A new volume or slide ends the slide under way.
        const int32_t percent = sharedLoad(wanted.volume);
        const int32_t ms = slideRequestMs.load(std::memory_order_relaxed);
        slideLength = ms;
        if (ms > 0) {
            const int32_t from = slideStartRequest.load(std::memory_order_relaxed);
            if (from != kFromStep) musicChanged = takeMusicVolume(from);
            slideFrom = stepPercent;
            slideTo = percent;
            slideDone = 0;
        } else {
            musicChanged = takeMusicVolume(percent);
        }
    }
    if (slideLength > 0) {
        ++slideDone;
        // Toward zero, as the magnitude's quotient with the sign put back.
        const int32_t delta = slideTo - slideFrom;
        const uint64_t magnitude = uint64_t(delta < 0 ? -delta : delta) * uint32_t(slideDone) /
                                   uint32_t(slideLength);
        const int32_t span = delta < 0 ? -int32_t(magnitude) : int32_t(magnitude);
        musicChanged |= takeMusicVolume(slideFrom + span);
        // The slide's next step is asked for like any request: idle steps test one word.
        if (slideDone >= slideLength)
            slideLength = 0;
        else
            requests.fetch_or(kSlideStep, std::memory_order_relaxed);
    }
    uint32_t changed = 0;
    if (taken & kShapeRequest) changed = shaper.takeSettings(wanted, output);
    if (taken & kStartRequest) changed |= loweredChannels(stepPercent);
    if (musicChanged)
        resendVolumes();
    else if (changed)
        resendVolumes(changed);
}

uint32_t SmfPlayer::loweredChannels(int32_t percent) const {
    if (percent < kFullVolume) return 0xFFFF;
    uint32_t mask = 0;
    for (int ch = 0; ch < kChannels; ++ch)
        if (shaper.channelVolume[ch] < kFullChannelVolume) mask |= 1u << ch;
    return mask;
}

uint8_t SmfPlayer::outVolume(uint8_t fileValue, int ch, int32_t percent) const {
    return shaper.volume(clampVolume(int32_t(fileValue) + int32_t(fadeOffset)), ch, percent);
}

[[gnu::cold]] void SmfPlayer::resendVolumes(uint32_t mask) {
    for (int ch = 0; ch < kChannels; ++ch)
        if (mask >> ch & 1)
            sendChannel(0xB0u + uint32_t(ch), kVolume,
                        outVolume(channels[ch].volume, ch, stepPercent));
}

void SmfPlayer::onTick() {
    output.reapLong();
    if (requests.load(std::memory_order_relaxed) != 0) [[unlikely]] takeRequests();
    const uint64_t now = tickBase + elapsedTicks();
    shownPosition.store(now, std::memory_order_relaxed);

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
    // Song time: the clock's one unit, from which every position derives.
    const uint32_t step = usPerStep();
    elapsedUs += step;
    passUs.store(passUs.load(std::memory_order_relaxed) + step, std::memory_order_relaxed);
    if (played != kSomeActive) {
        if (played == kNoneActive && loopFlag == 1 && !loopsDone())
            loopAround();
        else
            songOver.store(1, std::memory_order_relaxed);
    }
}

} // namespace vok
