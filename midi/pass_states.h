#pragma once
// States of a song's passes kept from its load: where a looping song goes back to, and the
// marks a seek starts its silent play from.
#include <cstdint>
#include <vector>

#include "midi/chase.h"
#include "midi/smf_player.h"

namespace vok {

// Where every track and the clock stand at some position of a pass.
struct PassState {
    uint32_t ms = 0; // the position: steps into the pass
    std::vector<TrackCursor> cursors;
    uint64_t tickBase = 0;
    uint64_t elapsedUs = 0;
    uint64_t nextDue = 0;
    int32_t tempo = 0;
};

// Where a looping song goes back to instead of its start: the state right before the step
// that plays its first controller 111, as a pass from the song's end state reaches it.
struct LoopPoint {
    PassState state;
    ChaseRecorder chase; // what the song set up from its start to here
};

// The state of the first pass at every few seconds, with the whole pass's chase log.
// They serve any pass that plays as the first does: one that starts at the first's tempo
// (or sets its own in its first step) and whose tracks never lean on a running status
// from before their own first status byte.
struct SeekMarks {
    static constexpr uint32_t kEveryMs = 4096;
    static constexpr size_t kMost = 1024; // beyond some 70 minutes, seeks play from the last

    struct Mark {
        PassState state;
        ChaseRecorder::Mark chase{};
    };
    std::vector<Mark> marks; // ascending
    ChaseRecorder log;       // the whole first pass
    int32_t startTempo = kInitialTempo;
    bool tempoSetAtStart = false; // a tempo event in the first step: the start's is never used
    bool statusFree = false;      // no event lacked a status byte of its own pass
};

} // namespace vok
