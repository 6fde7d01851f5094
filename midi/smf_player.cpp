// Building and destroying the player; starting, stopping, pausing playback and what the
// host sees of it.
#include "midi/smf_player.h"

#include <algorithm>
#include <cstring>

#include "midi/pass_states.h"
#include "midi/timer_resolution.h"

namespace vok {

SmfPlayer::SmfPlayer() {
    shownInfo.store(info);
    powerOnChannels();
}

void SmfPlayer::powerOnChannels() {
    for (ChannelState& c : channels) {
        std::memset(&c, 0, sizeof c);
        c.volume = gm::kVolume;
        c.sentVolume = gm::kVolume;
        c.pan = gm::kPan;
        c.reverb = gm::kReverb;
        c.chorus = gm::kChorus;
    }
}

SmfPlayer::~SmfPlayer() {
    if (processExiting())
        abandonTimer();
    else
        stopTimer();
    output.close();
    freeTracks();
}

int SmfPlayer::start() {
    keepTimerResolution();
    // A synthesizer opened for this song starts it clean, and the channel records with it
    // (before the pass keeps them as its start); a device keeps what it was sent, as
    // hardware does.
    const bool fresh = !output.isOpen();
    output.open();
    if (fresh && output.onSynth()) powerOnChannels();
    passes.store(0, std::memory_order_relaxed);
    beginPass();
    showPass(PassInfo{}, false);
    // A song whose every track is past its end at its start has ended before any step.
    if (!anyTrackActive()) songOver.store(1, std::memory_order_relaxed);
    // A volume set while playing is resent by the next step; the new song plays over it.
    // A slide that playback stopped ends at its target.
    if (playState.load() == kStopped) {
        stepPercent = wanted.volume;
        slideLength = 0;
    }
    // The first step sends controller 7 where the settings lower it, before the song's own.
    requests.fetch_or(kStartRequest, std::memory_order_release);
    playState.store(kPlaying);
    startSteps();
    return 1;
}

void SmfPlayer::startSteps() {
    // The output decides what drives the step: a device the multimedia timer, the
    // synthesizer its render loop.
    setClock(output.clock());
    startTimer(1);
}

void SmfPlayer::resetOutput() {
    output.reset();
    shaper.clearRecord();
}

void SmfPlayer::closeOutput() {
    output.close();
    shaper.clearRecord();
}

int32_t SmfPlayer::chasePercent() const {
    // The volumes as they stand when the chase is made: a volume asked for and not yet
    // taken, a slide asked for from where it starts, a slide under way where the step has
    // it.
    if (requests.load(std::memory_order_acquire) & kVolumeRequest) {
        if (slideRequestMs.load(std::memory_order_relaxed) <= 0) return wanted.volume;
        const int32_t from = slideStartRequest.load(std::memory_order_relaxed);
        return from == kFromStep ? stepPercent : from;
    }
    return slideLength > 0 ? stepPercent : wanted.volume;
}

void SmfPlayer::beginFade(int32_t length) {
    fadeRequestLength.store(length, std::memory_order_relaxed);
    requests.fetch_or(kFadeRequest, std::memory_order_release);
}

void SmfPlayer::setVolume(int32_t percent) {
    slideRequestMs.store(0, std::memory_order_relaxed);
    sharedStore(wanted.volume, percent);
    requests.fetch_or(kVolumeRequest, std::memory_order_release);
}

void SmfPlayer::slideVolume(int32_t percent, int32_t ms) {
    if (ms <= 0 || playState.load() == kStopped) {
        setVolume(percent);
        return;
    }
    // Requests keep their order: a volume set just before, which no step has taken yet,
    // is where the slide starts.
    const bool setWaits = (requests.load(std::memory_order_acquire) & kVolumeRequest) &&
                          slideRequestMs.load(std::memory_order_relaxed) == 0;
    slideStartRequest.store(setWaits ? wanted.volume : kFromStep, std::memory_order_relaxed);
    slideRequestMs.store(ms, std::memory_order_relaxed);
    sharedStore(wanted.volume, percent);
    requests.fetch_or(kVolumeRequest, std::memory_order_release);
}

void SmfPlayer::setTempo(int32_t percent) {
    sharedStore(wanted.tempo, percent);
    stepUs.store(uint32_t(percent) * (kUsPerMs / kNormalTempo), std::memory_order_relaxed);
}

void SmfPlayer::setChannelVolume(int ch, int32_t percent) {
    sharedStore(wanted.channelVolume[ch], percent);
    requests.fetch_or(kShapeRequest, std::memory_order_release);
}

void SmfPlayer::setMute(int ch, bool on) {
    const uint32_t bit = 1u << ch;
    sharedStore(wanted.muted, on ? wanted.muted | bit : wanted.muted & ~bit);
    requests.fetch_or(kShapeRequest, std::memory_order_release);
}

void SmfPlayer::setKey(int32_t semitones) {
    sharedStore(wanted.key, semitones);
    requests.fetch_or(kShapeRequest, std::memory_order_release);
}

void SmfPlayer::useSettings(const PlaySettings& s) {
    wanted = s;
    setTempo(s.tempo);
    shaper.adoptSettings(wanted);
}

int SmfPlayer::stop() {
    stopTimer();
    closeOutput();
    output.closeSynthTail();
    playState.store(kStopped);
    return 1;
}

int SmfPlayer::pause() {
    if (playState.load() != kPlaying) return 1;
    stopTimer();
    // The fade may have ended playback while the timer was being stopped.
    if (playState.load() != kPlaying) return 1;
    resetOutput();
    playState.store(kPaused);
    return 1;
}

int SmfPlayer::resume() {
    if (playState.load() != kPaused) return 1;
    playState.store(kPlaying);
    startSteps();
    return 1;
}

void SmfPlayer::stopFromTick() {
    // While this step runs, a command that stops playback waits in its own stopTimer for
    // the step to return, so it cannot touch the output now.
    closeOutput();
    playState.store(kStopped);
    endFromTick();
}

int32_t SmfPlayer::status(int32_t what) const {
    const int32_t state = playState.load();
    switch (what) {
    case 0:
        if (state == kPlaying && (loopFlag != 1 || loopsDone()) &&
            songOver.load(std::memory_order_relaxed))
            return kEnded;
        return state;
    case 1: {
        if (state == kStopped) return 0;
        uint64_t ms = passUs.load(std::memory_order_relaxed) / kUsPerMs;
        if (songLength >= 0 && ms > uint64_t(songLength)) ms = uint64_t(songLength);
        return ms > kMaxSongMs ? int32_t(kMaxSongMs) : int32_t(ms);
    }
    case 2:
        return songLength;
    case 3:
        return passes.load(std::memory_order_relaxed);
    case 4: {
        if (state == kStopped) return 0;
        // A tempo event longer than three bytes may set more than 31 bits: capped.
        const int32_t t = shownTempo.load(std::memory_order_relaxed);
        return t < 0 ? int32_t(kMaxSongMs) : t;
    }
    case 5:
    case 6:
    case 7: {
        if (state == kStopped) return 0;
        const uint64_t position = shownPosition.load(std::memory_order_relaxed);
        if (what == 5) return position > kMaxSongMs ? int32_t(kMaxSongMs) : int32_t(position);
        int64_t bar = 0, beat = 0;
        shownInfo.load().signature.locate(position, division, bar, beat);
        const int64_t figure = what == 6 ? bar : beat;
        return figure > int64_t(kMaxSongMs) ? int32_t(kMaxSongMs) : int32_t(figure);
    }
    default:
        return -1;
    }
}

int32_t SmfPlayer::text(char* buffer, int32_t size) const {
    if (!buffer || size <= 0) return -1;
    int32_t serial;
    PassInfo shown;
    // The serial is read again after the text, so that the two belong together.
    do {
        serial = textSerial.load(std::memory_order_acquire);
        shown = shownInfo.load();
    } while (serial != textSerial.load(std::memory_order_acquire));
    const uint32_t n = shown.text ? std::min(shown.textLength, uint32_t(size - 1)) : 0;
    if (n) std::memcpy(buffer, shown.text, n);
    buffer[n] = '\0';
    return serial;
}

} // namespace vok
