#pragma once
// A sound file loaded whole into a new secondary buffer of the slots' device: a WAV file
// read straight into the buffer, or an Ogg Vorbis file (told by its first page) decoded
// into 16-bit PCM. The slots and the sound bank both load through here.
#include <cstdint>

#include "platform/win_types.h"

// The wave format types come first.
#include <mmsystem.h>

#include <dsound.h>

namespace vok {

// Volume control, audible without the focus, precise play cursor, mixing chosen at play.
constexpr DWORD kSoundBufferFlags =
    DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCDEFER;
// Asked for first, so that pan and rate reach the sound. A device that refuses them for a
// format gets kSoundBufferFlags alone: the sound plays without pan and rate.
constexpr DWORD kSoundControlFlags = kSoundBufferFlags | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;

// The largest Ogg Vorbis file read: more than any sound that decodes within its limit.
constexpr uint32_t kMaxOggFileBytes = uint32_t(256) << 20;

// Why a sound did not load.
enum class SoundLoadError {
    none,
    noFile,   // no name, or no file of that name can be opened
    notWave,  // not a WAV file of a format the slots read, or its samples are cut short
    notOgg,   // an Ogg file that is cut, forged, not Vorbis of 1 or 2 channels, or too long
    noMemory, // the samples do not fit in memory
    refused,  // the device makes no buffer of its format, or gives none to fill
};

// A new buffer on device holding the file's whole sound, or null with the reason in *why
// (when given). milliseconds, when given, receives the sound's length, rounded down.
IDirectSoundBuffer* loadSound(IDirectSound8* device, const char* fileName,
                              SoundLoadError* why = nullptr, uint32_t* milliseconds = nullptr);

// The end of a command's sentence for a reason: ": \"name\" cannot be opened" and the like.
// Under the command lock; gives kFail.
int32_t failSoundLoad(const char* command, const char* fileName, SoundLoadError why);

} // namespace vok
