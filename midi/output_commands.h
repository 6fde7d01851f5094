#pragma once
// The output commands: which MIDI devices there are, and what the player plays through.
#include "host/export.h"

VOK_COMMAND vok_mdevs(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_mdevname(int32_t index, char* buffer, int32_t size, int32_t);
VOK_COMMAND vok_mout(int32_t kind, int32_t arg, int32_t, int32_t);
