#pragma once
// Four independent sound slots over DirectSound 8. Every play reads the whole WAV file
// anew into a new secondary buffer and starts it.
#include <cstdint>

#include "dxmedia/flat_array.h"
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

// Volume control, audible without the focus, precise play cursor, mixing chosen at play.
constexpr DWORD kSoundBufferFlags =
    DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCDEFER;
// Asked for first, so that vok_dspan and vok_dsfreq reach the sound. A device that refuses
// them for a format gets kSoundBufferFlags alone: the sound plays without pan and rate.
constexpr DWORD kSoundControlFlags = kSoundBufferFlags | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;

// Pan in the platform's units: left only, centre, right only.
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;
// Playback rates in samples per second; 0 goes back to the file's own rate.
constexpr int32_t kRateOfFile = 0;
constexpr int32_t kRateMin = 100;
constexpr int32_t kRateMax = 100000;

// Why a sound did not load.
enum class SoundLoadError {
    none,
    noFile,     // no name, or no file of that name can be opened
    notWave,    // not a WAV file of a format the slots read, or its samples are cut short
    noMemory,   // the samples do not fit in memory
    refused,    // the device makes no buffer of its format, or gives none to fill
};

// A new secondary buffer holding the whole sound of the file, or null with the reason in
// *why (when given).
IDirectSoundBuffer* loadSound(const char* fileName, SoundLoadError* why = nullptr);

// The end of a command's sentence for a reason: ": \"name\" cannot be opened" and the like.
// Under the command lock; gives kFail.
int32_t failSoundLoad(const char* command, const char* fileName, SoundLoadError why);

} // namespace vok

VOK_COMMAND vok_dsinit(const vok::HostScreen* screen, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dsplay(int32_t slot, const char* fileName, int32_t loop, int32_t);
VOK_COMMAND vok_dsstop(int32_t slot, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dsvol(int32_t slot, int32_t volume, int32_t, int32_t);
VOK_COMMAND vok_dsclose(int32_t, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dsstat(int32_t slot, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dspan(int32_t slot, int32_t pan, int32_t, int32_t);
VOK_COMMAND vok_dsfreq(int32_t slot, int32_t rate, int32_t, int32_t);
