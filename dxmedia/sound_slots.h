#pragma once
// Four independent sound slots over DirectSound 8. Every play reads the whole sound file
// (WAV or Ogg Vorbis) anew into a new secondary buffer and starts it.
#include <cstdint>

#include "dxmedia/flat_array.h"
#include "dxmedia/sound_loader.h"
#include "host/export.h"
#include "host/host_screen.h"
#include "platform/win_types.h"

// The wave format types come first.
#include <mmsystem.h>

#include <dsound.h>

namespace vok {

constexpr uint32_t kSlotCount = 4;

struct SoundSlot {
    IDirectSoundBuffer* primary = nullptr; // only ever released: a sign of a complete init
    IDirectSoundBuffer* buffer = nullptr;  // the newest sound of the slot
};

struct SoundSlots {
    IDirectSound8* device = nullptr;
    SoundSlot slots[kSlotCount];
    // Buffers that a newer play pushed out of their slot. They play on to their end and
    // are given back once they have stopped, or at vok_dsclose.
    FlatArray<IDirectSoundBuffer*> retired;
};

extern SoundSlots soundSlots;

// Pan in the platform's units: left only, centre, right only.
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;
// Playback rates in samples per second; 0 goes back to the file's own rate.
constexpr int32_t kRateOfFile = 0;
constexpr int32_t kRateMin = 100;
constexpr int32_t kRateMax = 100000;

// A complete vok_dsinit has made the device and every slot's primary buffer.
bool soundReady();
// The end of the sentence of a slot or bank command without it.
constexpr const char* kNoDevice = ": the sound device is not set up; call vok_dsinit first";

} // namespace vok

VOK_COMMAND vok_dsinit(const vok::HostScreen* screen, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dsplay(int32_t slot, const char* fileName, int32_t loop, int32_t);
VOK_COMMAND vok_dsstop(int32_t slot, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dsvol(int32_t slot, int32_t volume, int32_t, int32_t);
VOK_COMMAND vok_dsclose(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dsstat(int32_t slot, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dspan(int32_t slot, int32_t pan, int32_t, int32_t);
VOK_COMMAND vok_dsfreq(int32_t slot, int32_t rate, int32_t, int32_t);
