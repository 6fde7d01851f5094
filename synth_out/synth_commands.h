#pragma once
// The synthesizer's commands: the SoundFont it plays, a song rendered to a WAV file, and the
// levels of its effects.
#include "host/export.h"

VOK_COMMAND vok_msf(const char* fileName, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mrender(const char* midiFile, const char* wavFile, int32_t, int32_t);
VOK_COMMAND vok_mfx(int32_t reverb, int32_t chorus, int32_t, int32_t);
