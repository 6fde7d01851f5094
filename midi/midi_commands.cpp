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

constexpr int32_t kAllChannels = -1;

bool channelArgument(int32_t ch) {
    return ch == kAllChannels || (ch >= 0 && ch < vok::kChannels);
}

// One channel, or all sixteen for -1.
template <class Set> void forChannels(int32_t ch, Set set) {
    for (int c = 0; c < vok::kChannels; ++c)
        if (ch == kAllChannels || ch == c) set(c);
}

vok::ReadySynth readySynthHook = nullptr;
bool outputChosen = false;

// With no MIDI output device at all (Wine and Proton have none) and no output chosen by
// the script, a play goes to the synthesizer, when it has an instrument set or the
// default sound loads; else to the mapper, as ever.
void fallBackOnSynth() {
    if (outputChosen || player.output.isChosen(vok::Output::kSynth, 0)) return;
    if (midiOutGetNumDevs() != 0 || !vok::readySynth()) return;
    player.changeOutput(vok::Output::kSynth, 0);
}

} // namespace

namespace vok {
SmfPlayer& midiPlayer() {
    return player;
}
void setReadySynth(ReadySynth ready) {
    readySynthHook = ready;
}
bool readySynth() {
    return readySynthHook && readySynthHook();
}
void markOutputChosen() {
    outputChosen = true;
}
} // namespace vok

VOK_COMMAND vok_mplay(int32_t loop, const char* fileName, int32_t, int32_t) {
    vok::CommandLock lock;
    fallBackOnSynth();
    // The step is kept off the track table while it is rebuilt; the device stays open and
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
    fallBackOnSynth();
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
    if (mode < 0 || mode > vok::kLoopMarkers) return vok::kFail;
    player.setLoopMode(mode);
    return vok::kOk;
}

VOK_COMMAND vok_mtempo(int32_t percent, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (percent < vok::kSlowestTempo || percent > vok::kFastestTempo) return vok::kFail;
    player.setTempo(percent);
    return vok::kOk;
}

VOK_COMMAND vok_mchvol(int32_t ch, int32_t percent, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!channelArgument(ch) || percent < 0 || percent > vok::kFullChannelVolume)
        return vok::kFail;
    forChannels(ch, [&](int c) { player.setChannelVolume(c, percent); });
    return vok::kOk;
}

VOK_COMMAND vok_mmute(int32_t ch, int32_t on, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!channelArgument(ch) || (on != 0 && on != 1)) return vok::kFail;
    forChannels(ch, [&](int c) { player.setMute(c, on == 1); });
    return vok::kOk;
}

VOK_COMMAND vok_mkey(int32_t semitones, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (semitones < -vok::kMaxKeyShift || semitones > vok::kMaxKeyShift) return vok::kFail;
    player.setKey(semitones);
    return vok::kOk;
}

VOK_COMMAND vok_mslide(int32_t percent, int32_t ms, int32_t, int32_t) {
    vok::CommandLock lock;
    if (percent < 0 || percent > vok::kFullVolume) return vok::kFail;
    player.slideVolume(percent, ms);
    return vok::kOk;
}

VOK_COMMAND vok_mloops(int32_t count, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (count < 0 || count > vok::kMaxLoopCount) return vok::kFail;
    player.setLoopCount(count);
    return vok::kOk;
}

VOK_COMMAND vok_mtext(char* buffer, int32_t size, int32_t, int32_t) {
    vok::CommandLock lock;
    return player.text(buffer, size);
}
