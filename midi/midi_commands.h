#pragma once
// The MIDI playback commands of the library.
#include "host/export.h"
#include "midi/smf_player.h"

VOK_COMMAND vok_mplay(int32_t loop, const char* fileName, int32_t, int32_t);
VOK_COMMAND vok_mchg(int32_t loop, const char* fileName, int32_t, int32_t);
VOK_COMMAND vok_mstop(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mfout(int32_t length, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mstat(int32_t what, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mpause(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mresume(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mvol(int32_t percent, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mseek(int32_t ms, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mloop(int32_t mode, int32_t, int32_t, int32_t);

namespace vok {
// The library's one player, for tests that look behind the commands.
SmfPlayer& midiPlayer();
} // namespace vok
