#pragma once
// A song rendered to a WAV file by the same render loop that plays it live.
#include <cstdint>

#include "midi/play_settings.h"
#include "synth/synth.h"

namespace vok {

// After the song's end the tail renders until every voice and the effects' tails are
// silent, at most this long.
constexpr uint32_t kRenderTailMs = 10000;

// Why a render failed.
enum class RenderError {
    none,
    noSong,  // the MIDI file cannot be opened
    notMidi, // it starts with neither "MThd" nor a RIFF RMID form, or holds no song
    endless, // the song never ends
    tooLong, // its WAV file would pass the 4 GB that a RIFF file can describe
    noMemory,
    cannotCreate, // no file can be made beside the WAV file's name
    cannotWrite,  // writing the file failed (a full disk)
};

struct RenderResult {
    int32_t ms = -1; // rendered, or -1
    RenderError error = RenderError::none;
};

// Renders the song of `midiFile` once, on the calling thread, through a player and a
// synthesizer of its own playing `font` with `settings` (music volume, tempo, shaping): from
// its start to the step in which its last track ends, then the tail. Step n plays at sample
// floor(n * 44100 / 1000) of the file. Touches nothing of the library's own player, so
// it runs outside the command lock, and two renders may run at once. On failure a file of
// the WAV file's name stays as it was.
RenderResult renderSong(const char* midiFile, const char* wavFile, const synth::SoundFont* font,
                        const PlaySettings& settings);

} // namespace vok
