#pragma once
// A song rendered to a WAV file by the same render loop that plays it live.
#include <cstdint>

#include "synth/synth.h"

namespace vok {

class SmfPlayer;

// After the song's end the tail renders until every voice and the effects' tails are
// silent, at most this long.
constexpr uint32_t kRenderTailMs = 10000;

// Renders the song of `midiFile` once, on the calling thread, through a player and a
// synthesizer of its own playing `font` with the music volume, tempo and shaping settings of
// `live` as they stand: from its start to the step in which its last track ends, then the
// tail. Step n plays at sample floor(n * 44100 / 1000) of the file. The milliseconds
// rendered; -1 when the song cannot be played (no file, or one that never ends) or the file
// cannot be written, and then no file is left.
int32_t renderSong(const char* midiFile, const char* wavFile, const synth::SoundFont* font,
                   const SmfPlayer& live);

} // namespace vok
