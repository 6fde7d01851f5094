#pragma once
// The synthesizer's commands: the SoundFont it plays, and a song rendered to a WAV file.
#include "host/export.h"

VOK_COMMAND vok_msf(const char* fileName, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mrender(const char* midiFile, const char* wavFile, int32_t, int32_t);
