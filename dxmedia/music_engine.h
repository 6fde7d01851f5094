#pragma once
// Plays one music file at a time through the DirectMusic performance engine: loaded as
// a segment, prepared as a Standard MIDI File, downloaded, played as the primary segment
// on the default audio path with a master volume.
#include <cstdint>

#include "host/export.h"
#include "platform/win_types.h"

#include <dmusici.h>

namespace vok {

struct MusicEngine {
    IDirectMusicLoader8* loader = nullptr;
    IDirectMusicPerformance8* performance = nullptr; // audio initialised
    IDirectMusicSegment8* segment = nullptr;         // the one the last play or change loaded
    bool comInitialized = false; // this engine holds one COM initialisation of the thread
};

extern MusicEngine musicEngine;

// Master volume range in hundredths of a decibel, both ends included.
constexpr int32_t kMasterVolumeMin = -100000;
constexpr int32_t kMasterVolumeMax = 1000;
// Performance channels of the default audio path.
constexpr DWORD kPerformanceChannels = 64;

} // namespace vok

VOK_COMMAND vok_dminit(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dmplay(int32_t repeat, const char* fileName, int32_t masterVolume, int32_t);
VOK_COMMAND vok_dmchg(int32_t repeat, const char* fileName, int32_t masterVolume, int32_t);
VOK_COMMAND vok_dmstop(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dmclose(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dmstat(int32_t, int32_t, int32_t, int32_t);
