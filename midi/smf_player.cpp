// Building and destroying the player; starting and stopping playback.
#include "midi/smf_player.h"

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

} // namespace vok
