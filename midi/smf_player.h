#pragma once
// The MIDI file sequencer: a whole Standard MIDI File in memory, played by itself on a
// 1-millisecond timer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "midi/chase.h"
#include "midi/output.h"
#include "midi/pass_info.h"
#include "midi/periodic_timer.h"
#include "midi/play_settings.h"
#include "midi/shaping.h"

namespace vok {

struct TrackCursor {
    int32_t active = 0;
    int32_t nextTick = 0; // absolute MIDI tick of the next event, wraps at 32 bits
    uint32_t length = 0;
    uint8_t runningStatus = 0;
    uint8_t* data = nullptr;
    uint32_t readPos = 0;   // offset into data; never passes length
    uint8_t passStatus = 0; // runningStatus when the current pass began
};

struct ChannelState {
    uint8_t notesOn[16]; // note n is bit n % 8 of byte n / 8
    uint8_t program;
    uint8_t bank;
    uint8_t pan;
    uint8_t reverb;
    uint8_t chorus;
    uint8_t volume;     // controller 7 as the file gives it
    uint8_t sentVolume; // controller 7 as last sent, after the fade offset and music volume
};

constexpr int32_t kInitialTempo = 1000000; // microseconds per quarter note
constexpr float kFadeDepth = 90.0f;        // controller 7 units over a whole fade
// A song longer than a 32-bit count of milliseconds is taken as one that never ends.
constexpr uint32_t kMaxSongMs = 0x7FFFFFFF;
constexpr uint32_t kUsPerMs = 1000;

// What the host sees of playback; "ended" is playing with every track past its end.
enum PlayState : int32_t { kStopped = 0, kPlaying = 1, kPaused = 2, kEnded = 3 };

struct LoopPoint;
struct PassState;
struct SeekMarks;

uint16_t swap16(uint16_t v);

class SmfPlayer final : public PeriodicTimer {
  public:
    SmfPlayer();
    ~SmfPlayer();

    // Song and clock.
    int loadFile(const char* fileName);
    // The loader proper: never reads outside [data, data + size). A RIFF file plays the
    // song of its RMID data chunk; 0 for a RIFF file that holds none.
    int loadMemory(const uint8_t* data, size_t size);
    void freeTracks();
    void rewind();
    uint64_t elapsedTicks() const;

    void interpretEvent(TrackCursor& track);

    void onTick() override;
    // Host thread, while steps may run: the step takes the request up at its next run.
    void beginFade(int32_t length);

    // The settings: host thread, while steps may run; each is taken up by the next step.
    const PlaySettings& settings() const { return wanted; }
    // 0 to 100: the next step resends every channel's volume at it.
    void setVolume(int32_t percent);
    // The music volume moves to `percent` over the next `ms` steps; at once while stopped.
    void slideVolume(int32_t percent, int32_t ms);
    // 10 to 1000: song time per step, from the next step on.
    void setTempo(int32_t percent);
    // Channel volume, mute and transposition.
    void setChannelVolume(int ch, int32_t percent);
    void setMute(int ch, bool on);
    void setKey(int32_t semitones);
    void setLoopMode(int32_t mode) { sharedStore(wanted.loopMode, mode); }
    void setLoopCount(int32_t count) { sharedStore(wanted.loopCount, count); }
    // 0 to kMaxEffectLevel each; the synthesizer's output is told by the command.
    void setEffectLevels(int32_t reverb, int32_t chorus) {
        sharedStore(wanted.reverbLevel, reverb);
        sharedStore(wanted.chorusLevel, chorus);
    }
    // Host thread, while stopped: every setting of `s` at once, as if each had been set and
    // taken up (a render's player takes the live one's so).
    void useSettings(const PlaySettings& s);
    // Song time a step plays.
    uint32_t usPerStep() const { return stepUs.load(std::memory_order_relaxed); }
    // controller 7 on the channels of the mask, at the file's value with the fade offset.
    void resendVolumes(uint32_t mask = 0xFFFF);

    // Host thread: the loaded song from its start, its loops counted afresh.
    int start();
    // Host thread: no step runs once the timer is stopped, then the device is closed.
    int stop();
    // Host thread. Pause keeps the song, clock, fade and open device as they stand and
    // silences the device; resume goes on with the very next step.
    int pause();
    int resume();
    // Host thread, playing or paused: stands where `ms` uninterrupted steps of the current
    // pass stand, after a reset and the chase of the state at that point. 0 when stopped.
    int seek(int32_t ms);
    // Host thread: the output from now on. While a song plays, has ended or is paused, the
    // old output is reset and closed and the new one opened and given the chase of the
    // current position, without a reset before it; the next step is the one that was due.
    void changeOutput(Output::Kind kind, UINT device);
    // Host thread, while the output is closed or a device: the synthesizer that kind 1 opens.
    void useSynth(Output* synth) { output.useSynth(synth); }
    bool hasSynth() const { return output.hasSynth(); }
    bool onSynth() const { return output.onSynth(); }
    // At process exit, where the synthesizer is gone without a close: forgotten, not called.
    void dropSynth() { output.dropSynth(); }
    // Host thread: `change` runs with the steps held, given the play state; when it returns
    // true and a song is loaded and not stopped, the output gets the chase of the current
    // position before the steps go on.
    template <class Change> void rechaseAround(Change change);
    // What vok_mstat reports; -1 for an unknown query.
    int32_t status(int32_t what) const;
    // The last text event of the pass into `buffer`, cut to fit; its serial number.
    int32_t text(char* buffer, int32_t size) const;

    // Silent play from the current state, as the step plays, until `untilMs` steps have
    // been played or every track has ended; nothing is sent and the channel records stay.
    struct SilentRun {
        uint32_t ms;    // steps played
        bool ended;     // every track ended, in step `ms`
        // A track is active, but no event plays again within kMaxSongMs of the pass's
        // start (which the chase's msPlayed counts): the clock stands still, or the
        // next event lies beyond.
        bool stalled;
    };
    SilentRun playSilently(uint32_t untilMs, ChaseRecorder& chase);

    int32_t trackCount = 0;
    uint32_t division = 0;
    int32_t tempo = 0;
    uint64_t elapsedUs = 0; // song time since the last tempo change
    uint64_t tickBase = 0;
    TrackCursor* tracks = nullptr;
    OutputChoice output;
    ChannelState channels[kChannels] = {};
    float fadeOffset = 0.0f;
    int32_t fadeWhole = 0;
    int32_t fadeActive = 0;
    int32_t fadeLength = 0;
    int32_t fadeCount = 0;
    int32_t loopFlag = 0; // 1 to loop; written only while the timer is stopped

    // Steps from the song's start to the one in which its last track ends, from a silent
    // pass at load; -1 when some track never ends.
    int32_t songLength = 0;
    std::atomic<int32_t> playState{kStopped};        // kStopped, kPlaying or kPaused
    std::atomic<int32_t> passes{0};   // loops completed
    std::atomic<uint64_t> passUs{0};  // song time played in the current pass

  private:
    friend struct LiveSink;
    friend struct ChaseSender;

    template <bool plain> uint8_t recordChannel(uint32_t status, uint8_t data1, uint8_t data2);
    void playChannel(uint32_t status, uint8_t data1, uint8_t data2);
    void playShaped(uint32_t status, uint8_t data1, uint8_t data2);
    void sendBytes(bool leadF0, const uint8_t* bytes, uint32_t n);
    // The one way out for channel messages that the song's state does not record.
    void sendChannel(uint32_t status, uint8_t data1, uint8_t data2);
    // A meta event as the step plays it.
    void playMeta(uint8_t type, const uint8_t* bytes, uint32_t n, uint64_t at);

    // The interpreter, shared by the step and silent play: a Sink takes each channel
    // message (channel) and each system-exclusive one (bytes) as played.
    template <class Sink>
    bool playFast(Sink& sink, const uint8_t* data, uint32_t fastLimit, uint32_t& pos,
                  int32_t& nextTick, uint8_t& runningStatus);
    template <class Sink> void interpretChecked(Sink& sink, TrackCursor& track);
    template <class Sink> void playDue(Sink& sink, TrackCursor& track, uint64_t now);
    // Plays every track's events due by `now`, keeping nextDue. kNoneActive when no track
    // was active, kLastEnded when the last active ones ended, else kSomeActive.
    enum Dispatched { kNoneActive, kSomeActive, kLastEnded };
    template <class Sink> Dispatched dispatch(Sink& sink, uint64_t now);

    // A fade, a volume, a slide or shaping asked for by the host, and the slide's steps.
    void takeRequests();
    bool takeMusicVolume(int32_t percent);
    // The music volume a chase sends, with no step running.
    int32_t chasePercent() const;
    bool loopsDone() const;
    void takeFade();
    // Timer stopped: a fade posted since the last step stands as taken, as the next step
    // would take it, for what reads the fade's state outside the step.
    void takePostedFade();
    bool anyTrackActive() const;
    // The end of a fade, on the timer thread.
    void stopFromTick();
    // controller 7 as sent: the file's value with the fade offset, then the music and the
    // channel volume.
    uint8_t outVolume(uint8_t fileValue, int ch, int32_t percent) const;

    // Passes and the states that seek and the loop point go back to.
    void beginPass();
    void keepPassStart();
    void restorePassStart();
    void loopAround();
    void jumpToLoopPoint(const LoopPoint& point);
    // The player stands somewhere new in its pass: what the host reads follows.
    void showPass(const PassInfo& info, bool counted);
    // The device was reset or closed: nothing it was sent sounds.
    void resetOutput();
    void closeOutput();
    void keepState(PassState& state) const;
    void restoreState(const PassState& state);
    void loadSong(const uint8_t* data, size_t size);
    void analyseSong();
    bool markFirstPass(SeekMarks* marks, ChaseRecorder& log);
    // The state right before step `k` of a pass from the pass-start state, or null.
    LoopPoint* pointBefore(uint32_t k);
    // Puts the player at the latest seek mark not after `ms` of the pass, or leaves it at
    // the pass's start; the chase resumes with it. The position reached.
    uint32_t goToMark(uint32_t ms, ChaseRecorder& chase);
    // Steps from now on before the clock reaches `due`, at least 1; UINT64_MAX for never.
    uint64_t stepsUntil(uint64_t due) const;
    // Plays silently from the pass's start to `target` steps into it and sends the chase of
    // the state there; what the host is to read of the pass there.
    PassInfo goTo(uint32_t target);
    // The current position's chase to the output, for an output that just changed.
    void chaseHere();
    // The steps on the clock the output asks for.
    void startSteps();
    // Takes the chased state into the channel records and sends it.
    void applyChase(const ChaseRecorder& chase, int32_t percent);

    // The earliest position at which an active track has an event, as of the last full
    // pass over the tracks; 0 forces a pass. Lets the many steps with nothing due skip
    // the pass. Events only ever move later, so a stale value only costs a pass.
    uint64_t nextDue = 0;

    int32_t stepPercent = kFullVolume; // the music volume the step's messages carry
    std::atomic<int32_t> songOver{0};  // no track active after the last step
    PlaySettings wanted; // as the host set them; fields change one by one while steps run
    // The tempo as the step uses it, kept with it: the step pays no multiply.
    std::atomic<uint32_t> stepUs{uint32_t(kNormalTempo) * (kUsPerMs / kNormalTempo)};
    MessageShaper shaper;
    int32_t passTempo = kInitialTempo;
    ChannelState passChannels[kChannels] = {};
    std::unique_ptr<LoopPoint> loopPoint;
    std::unique_ptr<LoopPoint> markLoopPoint; // at the loopStart marker
    // Where loop mode 2 goes back to (null: the song's start), and the event that ends its
    // loop (null: the song's end).
    const LoopPoint* loopStart = nullptr;
    const uint8_t* loopEndAt = nullptr;
    bool cutPass = false; // the loop end played in this step: the pass ends with it

    int32_t slideFrom = 0, slideTo = 0, slideLength = 0, slideDone = 0; // slideLength 0: none
    std::atomic<int32_t> slideRequestMs{0};

    // What the host reads of the pass: the step's own, and as published.
    PassInfo info;
    SharedPassInfo shownInfo;
    std::atomic<int32_t> textSerial{0};
    std::atomic<int32_t> shownTempo{0};
    std::atomic<uint64_t> shownPosition{0}; // MIDI ticks, as the last step computed them
    std::unique_ptr<SeekMarks> seekMarks;
    // Rare events the load's analysis asks about: tempo changes, and events that found no
    // status byte to run on.
    uint32_t tempoEvents = 0;
    uint32_t statuslessEvents = 0;

    static constexpr int32_t kFadeRequest = 1;
    static constexpr int32_t kVolumeRequest = 2;
    static constexpr int32_t kShapeRequest = 4;
    static constexpr int32_t kSlideStep = 8; // set by the step itself while a slide runs
    std::atomic<int32_t> requests{0};
    std::atomic<int32_t> fadeRequestLength{0};
};

template <class Change> void SmfPlayer::rechaseAround(Change change) {
    // Claimed as stop claims it: no step runs while the output changes (a fade's end among
    // them, which closes the output from its step).
    stopTimer();
    const int32_t state = playState.load();
    const bool chase = change(state);
    if (state == kStopped) return;
    if (chase) chaseHere();
    if (state == kPlaying) startSteps();
}

// The one place where song time becomes MIDI ticks; inline, as the step asks it every time.
inline uint64_t SmfPlayer::elapsedTicks() const {
    // A tempo event never sets 0 (it is skipped), and without a song there is no tempo.
    if (tempo == 0) return 0;
    return uint64_t(division) * elapsedUs / uint64_t(int64_t(tempo));
}

} // namespace vok
