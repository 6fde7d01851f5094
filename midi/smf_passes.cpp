// Passes over a song: where each begins, silent play to a position, the song's length and
// loop point found at load, seek with its chase, and the loop-point jump.
#include <cstring>
#include <new>

#include "midi/pass_states.h"
#include "midi/smf_interpret.h"
#include "platform/midi_protocol.h"

namespace vok {

namespace {

using namespace cc;
constexpr uint64_t kNever = UINT64_MAX;

} // namespace

void SmfPlayer::keepPassStart() {
    passTempo = tempo;
    std::memcpy(passChannels, channels, sizeof channels);
    for (int32_t i = 0; i < trackCount; ++i)
        tracks[i].passStatus = tracks[i].runningStatus;
}

void SmfPlayer::restorePassStart() {
    tempo = passTempo;
    std::memcpy(channels, passChannels, sizeof channels);
    for (int32_t i = 0; i < trackCount; ++i)
        tracks[i].runningStatus = tracks[i].passStatus;
    rewind();
}

bool SmfPlayer::anyTrackActive() const {
    for (int32_t i = 0; i < trackCount; ++i)
        if (tracks[i].active) return true;
    return false;
}

void SmfPlayer::beginPass() {
    keepPassStart();
    rewind();
    passUs.store(0, std::memory_order_relaxed);
    songOver.store(0, std::memory_order_relaxed);
}

void SmfPlayer::showPass(const PassInfo& at, bool counted) {
    info = at;
    shownInfo.store(info);
    shownTempo.store(tempo, std::memory_order_relaxed);
    shownPosition.store(tickBase + elapsedTicks(), std::memory_order_relaxed);
    textSerial.store(counted ? textSerial.load(std::memory_order_relaxed) + 1 : 0,
                     std::memory_order_release);
}

bool SmfPlayer::loopsDone() const {
    const int32_t count = sharedLoad(wanted.loopCount);
    return count > 0 && passes.load(std::memory_order_relaxed) >= count;
}

void SmfPlayer::loopAround() {
    passes.store(passes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    const int32_t mode = sharedLoad(wanted.loopMode);
    if (mode == kLoopMarkers) {
        // Nothing the loop's end left sounding hangs over its start.
        shaper.endNotes(output);
        if (loopStart) {
            jumpToLoopPoint(*loopStart);
            return;
        }
    } else if (mode == 1 && loopPoint) {
        jumpToLoopPoint(*loopPoint);
        return;
    }
    beginPass();
    showPass(PassInfo{}, true);
}

void SmfPlayer::keepState(PassState& s) const {
    s.cursors.assign(tracks, tracks + trackCount);
    s.tickBase = tickBase;
    s.elapsedUs = elapsedUs;
    s.nextDue = nextDue;
    s.tempo = tempo;
}

void SmfPlayer::restoreState(const PassState& s) {
    for (int32_t i = 0; i < trackCount; ++i) {
        TrackCursor& t = tracks[i];
        const TrackCursor& k = s.cursors[size_t(i)];
        t.active = k.active;
        t.nextTick = k.nextTick;
        t.readPos = k.readPos;
        t.runningStatus = k.runningStatus;
    }
    tickBase = s.tickBase;
    elapsedUs = s.elapsedUs;
    nextDue = s.nextDue;
    tempo = s.tempo;
}

void SmfPlayer::jumpToLoopPoint(const LoopPoint& point) {
    // A seek in this pass plays from the song's start with the state the pass began with.
    keepPassStart();
    restoreState(point.state);
    applyChase(point.chase, stepPercent);
    passUs.store(uint64_t(point.state.ms) * kUsPerMs, std::memory_order_relaxed);
    songOver.store(0, std::memory_order_relaxed);
    showPass(point.chase.info, true);
}

// The first pass played silently to its end into `log`, keeping its state every few
// seconds in `marks` when there are any. True when every track ended.
bool SmfPlayer::markFirstPass(SeekMarks* marks, ChaseRecorder& log) {
    const uint32_t tempos = tempoEvents, statusless = statuslessEvents;
    SilentRun run = playSilently(1, log);
    const bool tempoSetAtStart = tempoEvents != tempos;
    // A mark after a stretch in which nothing played would repeat the one before it: a
    // seek from that one reaches the same state by one skip. So each silent stretch is
    // walked at once, the rest of the pass in one run once the marks are full, and the
    // walk stops where nothing plays again.
    uint64_t markedDue = ~nextDue;
    while (!run.ended && !run.stalled && log.msPlayed < kMaxSongMs) {
        const bool marking = marks && marks->marks.size() < SeekMarks::kMost;
        if (marking && nextDue != markedDue) {
            marks->marks.emplace_back();
            SeekMarks::Mark& m = marks->marks.back();
            m.state.ms = log.msPlayed;
            keepState(m.state);
            log.markInto(m.chase);
            markedDue = nextDue;
        }
        const uint32_t left = kMaxSongMs - log.msPlayed;
        uint64_t step = left;
        if (marking) {
            // To the first mark's place at or after the step that plays the next event.
            const uint64_t until = stepsUntil(nextDue);
            const uint64_t due = uint64_t(log.msPlayed) + (until < left ? until : left);
            const uint64_t every = SeekMarks::kEveryMs;
            step = (due + every - 1) / every * every - log.msPlayed;
        }
        run = playSilently(step < left ? uint32_t(step) : left, log);
    }
    if (marks) {
        marks->tempoSetAtStart = tempoSetAtStart;
        marks->statusFree = statuslessEvents == statusless;
    }
    return run.ended;
}

uint32_t SmfPlayer::goToMark(uint32_t ms, ChaseRecorder& chase) {
    const SeekMarks* sm = seekMarks.get();
    if (!sm || sm->marks.empty()) return 0;
    if (passTempo != sm->startTempo && !sm->tempoSetAtStart) return 0;
    if (!sm->statusFree)
        for (int32_t i = 0; i < trackCount; ++i)
            if (tracks[i].passStatus != 0) return 0;
    // The latest mark not after ms.
    size_t lo = 0, hi = sm->marks.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (sm->marks[mid].state.ms <= ms)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return 0;
    const SeekMarks::Mark& m = sm->marks[lo - 1];
    restoreState(m.state);
    chase.resumeFrom(sm->log, m.chase);
    return m.state.ms;
}

uint64_t SmfPlayer::stepsUntil(uint64_t due) const {
    // The clock stands still without a division or with a tempo the clock cannot run on,
    // and a wrapped event position is never reached.
    if (division == 0 || tempo <= 0 || due > UINT32_MAX) return kNever;
    const uint64_t now = tickBase + elapsedTicks();
    if (now >= due) return 1;
    // The first song time at which division * us / tempo reaches due - tickBase, in the
    // silent pass's whole milliseconds.
    const uint64_t wanted = (due - tickBase) * uint64_t(tempo);
    const uint64_t at = (wanted + division - 1) / division;
    return at > elapsedUs ? (at - elapsedUs + kUsPerMs - 1) / kUsPerMs : 1;
}

SmfPlayer::SilentRun SmfPlayer::playSilently(uint32_t untilMs, ChaseRecorder& chase) {
    uint32_t ms = 0;
    bool stalled = false;
    if (!anyTrackActive()) return {0, true, false};
    chase.division = division;
    while (ms < untilMs) {
        const uint64_t now = tickBase + elapsedTicks();
        if (nextDue != 0 && now < nextDue) {
            // Steps with nothing due only advance the clock: take them at once.
            uint64_t skip = stepsUntil(nextDue);
            // Nothing plays again within the longest song: the clock stands still, or the
            // next event lies past that song's end.
            const uint64_t at = uint64_t(chase.msPlayed) + ms;
            if (skip > (at < kMaxSongMs ? kMaxSongMs - at : 0)) stalled = true;
            if (skip > uint64_t(untilMs - ms)) skip = untilMs - ms;
            elapsedUs += skip * kUsPerMs;
            ms += uint32_t(skip);
            continue;
        }
        chase.step = chase.msPlayed + ms + 1;
        dispatch(chase, now);
        elapsedUs += kUsPerMs;
        ++ms;
        if (nextDue == 0) {
            chase.msPlayed += ms;
            return {ms, true, false};
        }
    }
    chase.msPlayed += ms;
    return {ms, false, stalled};
}

LoopPoint* SmfPlayer::pointBefore(uint32_t k) {
    auto* lp = new (std::nothrow) LoopPoint;
    if (!lp) return nullptr;
    restorePassStart();
    playSilently(k - 1, lp->chase);
    lp->state.ms = k - 1;
    keepState(lp->state);
    return lp;
}

void SmfPlayer::analyseSong() {
    songLength = 0;
    loopPoint.reset();
    markLoopPoint.reset();
    loopStart = nullptr;
    loopEndAt = nullptr;
    const int32_t loadTempo = tempo;
    const uint64_t loadElapsed = elapsedUs, loadBase = tickBase;

    rewind();
    // Without memory for the marks the length and loop point are still found.
    seekMarks.reset(new (std::nothrow) SeekMarks);
    ChaseRecorder scratch;
    ChaseRecorder& first = seekMarks ? seekMarks->log : scratch;
    const bool ended = markFirstPass(seekMarks.get(), first);
    songLength = ended ? int32_t(first.msPlayed) : -1;
    if (ended && (first.loopStep != 0 || first.startMarkStep != 0)) {
        // Every later pass starts from the state a pass ends with (tempo, running status),
        // so a loop point is where such a pass reaches it. One in the pass's last step
        // counts as none.
        keepPassStart();
        rewind();
        ChaseRecorder later;
        const SilentRun pass = playSilently(kMaxSongMs, later);
        auto valid = [&](uint32_t k) { return pass.ended && k != 0 && k < pass.ms; };
        if (valid(later.loopStep)) loopPoint.reset(pointBefore(later.loopStep));
        if (valid(later.startMarkStep)) markLoopPoint.reset(pointBefore(later.startMarkStep));
    }
    // Loop mode 2: from the loopStart marker, else the first controller 111, else the start;
    // to the first loopEnd marker after it, else the song's end.
    if (ended) {
        if (markLoopPoint) {
            loopStart = markLoopPoint.get();
            loopEndAt = first.endAfterMark;
        } else if (loopPoint) {
            loopStart = loopPoint.get();
            loopEndAt = first.endAfterController;
        } else {
            loopEndAt = first.endAfterStart;
        }
    }

    // As loaded: cursors at their tracks' starts, the clock as it was.
    for (int32_t i = 0; i < trackCount; ++i) {
        TrackCursor& t = tracks[i];
        t.active = 1;
        t.nextTick = 0;
        t.readPos = 0;
        t.runningStatus = 0;
        t.passStatus = 0;
    }
    tempo = loadTempo;
    elapsedUs = loadElapsed;
    tickBase = loadBase;
    nextDue = 0;
}

// The chase's messages as the step sends them: controller 7 at the fade, music and channel
// volume, all through the one way out.
struct ChaseSender final : ChaseOut {
    ChaseSender(SmfPlayer& p, int32_t percent) : player(p), percent(percent) {}
    void channel(uint8_t status, uint8_t data1, uint8_t data2) override {
        if ((status & 0xF0) == 0xB0 && data1 == kVolume) {
            data2 = player.outVolume(data2, status & 0x0F, percent);
            player.channels[status & 0x0F].sentVolume = data2;
        }
        player.sendChannel(status, data1, data2);
    }
    void bytes(bool leadF0, const uint8_t* p, uint32_t n) override {
        player.sendBytes(leadF0, p, n);
    }
    SmfPlayer& player;
    const int32_t percent;
};

void SmfPlayer::applyChase(const ChaseRecorder& chase, int32_t percent) {
    for (int ch = 0; ch < kChannels; ++ch) {
        const ChannelChase& c = chase.channelState(ch);
        if (!c.touched) continue;
        ChannelState& s = channels[ch];
        for (int i = 0; i < 16; ++i)
            s.notesOn[i] = uint8_t((s.notesOn[i] & ~c.notesTouched[i]) | c.notesOn[i]);
        struct Field {
            uint8_t controller;
            uint8_t* record;
        };
        for (const Field f :
             {Field{kBankMsb, &s.bank}, Field{kVolume, &s.volume}, Field{kPan, &s.pan},
              Field{kReverb, &s.reverb}, Field{kChorus, &s.chorus}})
            if (c.isSet(f.controller)) *f.record = c.controller[f.controller];
        if (c.programSet) s.program = c.program;
    }
    ChaseSender out(*this, percent);
    chase.replay(out);
    // The volumes the settings lower, on channels whose controller 7 the song has not set.
    const uint32_t lowered = loweredChannels(percent);
    for (int ch = 0; ch < kChannels; ++ch)
        if ((lowered >> ch & 1) && !chase.channelState(ch).isSet(kVolume))
            out.channel(uint8_t(0xB0 + ch), kVolume, channels[ch].volume);
}

int SmfPlayer::seek(int32_t ms) {
    if (playState.load() == kStopped) return 0;
    stopTimer();
    // The fade may have ended playback while the timer was being stopped.
    const int32_t state = playState.load();
    if (state == kStopped) return 0;
    uint32_t target = ms < 0 ? 0 : uint32_t(ms);
    if (songLength >= 0 && target > uint32_t(songLength)) target = uint32_t(songLength);

    takePostedFade();
    resetOutput();
    showPass(goTo(target), true);
    if (state == kPlaying) startSteps();
    return 1;
}

PassInfo SmfPlayer::goTo(uint32_t target) {
    restorePassStart();
    ChaseRecorder chase;
    const uint32_t from = goToMark(target, chase);
    playSilently(target - from, chase);
    // No step runs: the volume chased is the one the steps go on with.
    const int32_t percent = chasePercent();
    applyChase(chase, percent);
    stepPercent = percent;
    passUs.store(uint64_t(target) * kUsPerMs, std::memory_order_relaxed);
    songOver.store((nextDue == 0 && target > 0) || !anyTrackActive() ? 1 : 0,
                   std::memory_order_relaxed);
    return chase.info;
}

void SmfPlayer::chaseHere() {
    // The chase is that of the position's whole millisecond; the clock, the cursors and the
    // count (which an ended song's steps carry past its length) stay exactly as they were.
    PassState live;
    keepState(live);
    const uint64_t at = passUs.load(std::memory_order_relaxed);
    const uint64_t ms = at / kUsPerMs;
    const uint32_t target = songLength >= 0 && ms > uint64_t(songLength) ? uint32_t(songLength)
                            : ms > kMaxSongMs                            ? kMaxSongMs
                                                                         : uint32_t(ms);
    const int32_t over = songOver.load(std::memory_order_relaxed);
    goTo(target);
    restoreState(live);
    passUs.store(at, std::memory_order_relaxed);
    songOver.store(over, std::memory_order_relaxed);
}

void SmfPlayer::changeOutput(Output::Kind kind, UINT device) {
    if (output.isChosen(kind, device)) return;
    rechaseAround([&](int32_t state) {
        output.choose(kind, device);
        if (state == kStopped) {
            output.closeSynthTail();
            return false;
        }
        closeOutput();
        output.open();
        return true;
    });
}

} // namespace vok
