#pragma once
// The MIDI playback commands of the library.
#include "host/export.h"
#include "midi/smf_player.h"

VOK_COMMAND vok_mplay(int32_t loop, const char* fileName, int32_t, int32_t);
VOK_COMMAND vok_mchg(int32_t loop, const char* fileName, int32_t, int32_t);
VOK_COMMAND vok_mstop(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mfout(int32_t length, int32_t, int32_t, int32_t);

namespace vok {
// The library's one player, for tests that look behind the commands.
SmfPlayer& midiPlayer();
} // namespace vok
