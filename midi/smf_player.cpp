// The tick, the fade-out, and starting and stopping playback.
#include "midi/smf_player.h"

namespace vok {

SmfPlayer::SmfPlayer() = default;

SmfPlayer::~SmfPlayer() {
    if (processExiting()) abandonTimer();
    else stopTimer();
    port.close();
    freeTracks();
}

int SmfPlayer::start() {
    rewind();
    port.open(MIDI_MAPPER);
    startTimer(1);
    return 1;
}

int SmfPlayer::stop() {
    stopTimer();
    port.close();
    return 1;
}

void SmfPlayer::stopFromTick() {
    // While this tick runs, a command that stops playback is still waiting in its own
    // stopTimer for the tick to return, so it cannot touch the port now. Claiming the
    // event last lets such a command see the port closed when its wait ends.
    port.close();
    stopTimer();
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
        int32_t v = int32_t(channels[ch].volume) + offset;
        v = v < 0 ? 0 : v > 127 ? 127 : v;
        port.sendShort(0xB0u + uint32_t(ch), 7, uint32_t(v));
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
    for (int32_t i = 0; i < trackCount; ++i) {
        TrackCursor& t = tracks[i];
        if (!t.active) continue;
        anyActive = 1;
        while (t.active && uint64_t(int64_t(t.nextTick)) <= now) interpretEvent(t);
    }
    ++elapsedMs;
    if (!anyActive && loopFlag == 1) rewind();
}

} // namespace vok
