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
VOK_COMMAND vok_mtempo(int32_t percent, int32_t, int32_t, int32_t);
// Channel -1 means all sixteen, here and in vok_mmute.
VOK_COMMAND vok_mchvol(int32_t channel, int32_t percent, int32_t, int32_t);
VOK_COMMAND vok_mmute(int32_t channel, int32_t on, int32_t, int32_t);
VOK_COMMAND vok_mkey(int32_t semitones, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mslide(int32_t percent, int32_t ms, int32_t, int32_t);
VOK_COMMAND vok_mloops(int32_t count, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mtext(char* buffer, int32_t size, int32_t, int32_t);

namespace vok {
// The library's one player, for tests that look behind the commands.
SmfPlayer& midiPlayer();

// Readies the library's synthesizer with an instrument set (the default sound when the
// script loaded none) and hands it to the player; false when there is none. Registered
// by the synthesizer's commands in a library that has them.
using ReadySynth = bool (*)();
void setReadySynth(ReadySynth ready);
bool readySynth();
// vok_mout chose an output: from now on a play never picks one itself.
void markOutputChosen();
} // namespace vok
