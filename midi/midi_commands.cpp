#include "midi/midi_commands.h"

#include "host/command_lock.h"
#include "host/result.h"

namespace {

// Built when the library is loaded; its destructor runs as the library's exit handler at
// unload and stops the timer and closes the device before the song is freed.
vok::SmfPlayer player;

int32_t loopValue(int32_t loop) {
    return loop != 0 ? 1 : 0;
}

} // namespace

namespace vok {
SmfPlayer& midiPlayer() {
    return player;
}
} // namespace vok

VOK_COMMAND vok_mplay(int32_t loop, const char* fileName, int32_t, int32_t) {
    vok::CommandLock lock;
    // The tick is kept off the track table while it is rebuilt; the device stays open and
    // is not reset, so the new song begins over whatever still sounds.
    player.stopTimer();
    if (!player.loadFile(fileName)) {
        // Nothing is left to play: stop for good, so that no note is left hanging.
        player.stop();
        return vok::kFail;
    }
    player.loopFlag = loopValue(loop);
    player.start();
    return vok::kOk;
}

VOK_COMMAND vok_mchg(int32_t loop, const char* fileName, int32_t, int32_t) {
    vok::CommandLock lock;
    player.stop();
    if (!player.loadFile(fileName)) return vok::kFail;
    player.loopFlag = loopValue(loop);
    player.start();
    return vok::kOk;
}

VOK_COMMAND vok_mstop(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    player.stop();
    return vok::kOk;
}

VOK_COMMAND vok_mfout(int32_t length, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    player.beginFade(length);
    return vok::kOk;
}

VOK_COMMAND vok_mstat(int32_t what, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    return player.status(what);
}

VOK_COMMAND vok_mpause(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    player.pause();
    return vok::kOk;
}

VOK_COMMAND vok_mresume(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    player.resume();
    return vok::kOk;
}

VOK_COMMAND vok_mvol(int32_t percent, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (percent < 0 || percent > vok::kFullVolume) return vok::kFail;
    player.setVolume(percent);
    return vok::kOk;
}

VOK_COMMAND vok_mseek(int32_t ms, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    return player.seek(ms) ? vok::kOk : vok::kFail;
}

VOK_COMMAND vok_mloop(int32_t mode, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (mode != 0 && mode != 1) return vok::kFail;
    player.loopMode.store(mode);
    return vok::kOk;
}
