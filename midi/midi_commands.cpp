#include "midi/midi_commands.h"

#include "host/last_error.h"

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

// The sentence of a song that did not load, as `kind`.
int32_t loadFailed(const char* command, const char* fileName, vok::MidiFileKind kind) {
    if (!fileName) return vok::fail(command, ": no file name");
    if (kind == vok::MidiFileKind::unreadable)
        return vok::fail(command, ": \"", fileName, "\" cannot be opened");
    return vok::fail(command, ": \"", fileName,
                     "\" is a RIFF file with no MIDI song in it (no RMID data chunk)");
}

constexpr const char* kBadChannel = ": the channel is not 0 to 15, or -1 for all";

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
    vok::MidiFileKind kind;
    if (!player.loadFile(fileName, &kind)) {
        // Nothing is left to play: stop for good, so that no note is left hanging.
        player.stop();
        return loadFailed("vok_mplay", fileName, kind);
    }
    player.loopFlag = loopValue(loop);
    player.start();
    return vok::kOk;
}

VOK_COMMAND vok_mchg(int32_t loop, const char* fileName, int32_t, int32_t) {
    vok::CommandLock lock;
    fallBackOnSynth();
    player.stop();
    vok::MidiFileKind kind;
    if (!player.loadFile(fileName, &kind)) return loadFailed("vok_mchg", fileName, kind);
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
    const int32_t figure = player.status(what);
    if (figure != vok::kFail) return figure;
    if (what == vok::kStatusLength)
        return vok::fail("vok_mstat: the song never ends, so its length is -1");
    return vok::fail("vok_mstat: what is not 0 to 7");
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
    if (percent < 0 || percent > vok::kFullVolume)
        return vok::fail("vok_mvol: the volume is outside 0..100");
    player.setVolume(percent);
    return vok::kOk;
}

VOK_COMMAND vok_mseek(int32_t ms, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!player.seek(ms)) return vok::fail("vok_mseek: no song is playing or paused");
    return vok::kOk;
}

VOK_COMMAND vok_mloop(int32_t mode, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (mode < 0 || mode > vok::kLoopMarkers) return vok::fail("vok_mloop: the mode is not 0, 1 or 2");
    player.setLoopMode(mode);
    return vok::kOk;
}

VOK_COMMAND vok_mtempo(int32_t percent, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (percent < vok::kSlowestTempo || percent > vok::kFastestTempo)
        return vok::fail("vok_mtempo: the speed is outside 10..1000 percent");
    player.setTempo(percent);
    return vok::kOk;
}

VOK_COMMAND vok_mchvol(int32_t ch, int32_t percent, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!channelArgument(ch)) return vok::fail("vok_mchvol", kBadChannel);
    if (percent < 0 || percent > vok::kFullChannelVolume)
        return vok::fail("vok_mchvol: the volume is outside 0..100");
    forChannels(ch, [&](int c) { player.setChannelVolume(c, percent); });
    return vok::kOk;
}

VOK_COMMAND vok_mmute(int32_t ch, int32_t on, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!channelArgument(ch)) return vok::fail("vok_mmute", kBadChannel);
    if (on != 0 && on != 1) return vok::fail("vok_mmute: on is neither 1 (mute) nor 0");
    forChannels(ch, [&](int c) { player.setMute(c, on == 1); });
    return vok::kOk;
}

VOK_COMMAND vok_mkey(int32_t semitones, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (semitones < -vok::kMaxKeyShift || semitones > vok::kMaxKeyShift)
        return vok::fail("vok_mkey: the transposition is outside -24..24 semitones");
    player.setKey(semitones);
    return vok::kOk;
}

VOK_COMMAND vok_mslide(int32_t percent, int32_t ms, int32_t, int32_t) {
    vok::CommandLock lock;
    if (percent < 0 || percent > vok::kFullVolume)
        return vok::fail("vok_mslide: the volume is outside 0..100");
    player.slideVolume(percent, ms);
    return vok::kOk;
}

VOK_COMMAND vok_mloops(int32_t count, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (count < 0 || count > vok::kMaxLoopCount)
        return vok::fail("vok_mloops: the count is outside 0..65535");
    player.setLoopCount(count);
    return vok::kOk;
}

VOK_COMMAND vok_mtext(char* buffer, int32_t size, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!buffer || size <= 0) return vok::fail("vok_mtext: no buffer, or a size of 0 or less");
    return player.text(buffer, size);
}
