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

// A new buffer on device holding the file's whole sound, or null. milliseconds, when
// given, receives the sound's length, rounded down.
IDirectSoundBuffer* loadSound(IDirectSound8* device, const char* fileName,
                              uint32_t* milliseconds = nullptr);

} // namespace vok
