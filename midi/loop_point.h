#pragma once
// Where a looping song goes back to instead of its start: the state right before the tick
// that plays its first controller 111, as a pass from the song's end state reaches it.
#include <cstdint>
#include <vector>

#include "midi/chase.h"
#include "midi/smf_player.h"

namespace vok {

struct LoopPoint {
    uint32_t ms = 0; // the position: ticks into the pass
    std::vector<TrackCursor> cursors;
    uint64_t tickBase = 0;
    uint64_t elapsedMs = 0;
    int32_t tempo = 0;
    ChaseRecorder chase; // what the song set up from its start to here
};

} // namespace vok
