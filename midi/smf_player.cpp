// Building and destroying the player; starting, stopping, pausing playback and what the
// host sees of it.
#include "midi/smf_player.h"

#include "midi/pass_states.h"
#include "midi/timer_resolution.h"

namespace vok {

SmfPlayer::SmfPlayer() = default;

SmfPlayer::~SmfPlayer() {
    if (processExiting())
        abandonTimer();
    else
        stopTimer();
    port.close();
    freeTracks();
}

int SmfPlayer::start() {
    passes.store(0, std::memory_order_relaxed);
    beginPass();
    // A song whose every track is past its end at its start has ended before any tick.
    if (!anyTrackActive()) songOver.store(1, std::memory_order_relaxed);
    // A volume set while playing is resent by the next tick; the new song plays over it.
    if (playState.load() == kStopped) tickPercent = volumePercent.load();
    keepTimerResolution();
    port.open();
    playState.store(kPlaying);
    startTicks();
    return 1;
}

void SmfPlayer::startTicks() {
    // The output decides what drives the tick: a device the multimedia timer, the
    // synthesizer its render loop.
    setClock(port.clock());
    startTimer(1);
}

int SmfPlayer::stop() {
    stopTimer();
    port.close();
    playState.store(kStopped);
    return 1;
}

int SmfPlayer::pause() {
    if (playState.load() != kPlaying) return 1;
    stopTimer();
    // The fade may have ended playback while the timer was being stopped.
    if (playState.load() != kPlaying) return 1;
    port.reset();
    playState.store(kPaused);
    return 1;
}

int SmfPlayer::resume() {
    if (playState.load() != kPaused) return 1;
    playState.store(kPlaying);
    startTicks();
    return 1;
}

void SmfPlayer::stopFromTick() {
    // While this tick runs, a command that stops playback waits in its own stopTimer for
    // the tick to return, so it cannot touch the port now.
    port.close();
    playState.store(kStopped);
    endFromTick();
}

int32_t SmfPlayer::status(int32_t what) const {
    const int32_t state = playState.load();
    switch (what) {
    case 0:
        if (state == kPlaying && loopFlag != 1 && songOver.load(std::memory_order_relaxed))
            return kEnded;
        return state;
    case 1: {
        if (state == kStopped) return 0;
        uint32_t ms = passMs.load(std::memory_order_relaxed);
        if (songLength >= 0 && ms > uint32_t(songLength)) ms = uint32_t(songLength);
        return ms > kMaxSongMs ? int32_t(kMaxSongMs) : int32_t(ms);
    }
    case 2:
        return songLength;
    case 3:
        return passes.load(std::memory_order_relaxed);
    default:
        return -1;
    }
}

} // namespace vok
