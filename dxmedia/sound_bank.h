#pragma once
// The sound bank: sounds loaded once into numbered entries and played as many overlapping
// voices as asked. A voice is a duplicate of its entry's buffer, sharing its memory, so a
// start reads no file. Voices that have ended are given back by the next bank command;
// the bank keeps no thread.
#include <cstdint>

#include "host/export.h"
#include "platform/win_types.h"

// The wave format types come first.
#include <mmsystem.h>

#include <dsound.h>

namespace vok {

constexpr uint32_t kBankEntries = 256;
constexpr uint32_t kMaxVoices = 256;
constexpr uint32_t kDefaultVoiceLimit = 32;
// vok_dsvstop's voice number for every voice of the bank.
constexpr int32_t kAllVoices = -1;
// Volumes in hundredths of a decibel: silence and full.
constexpr int32_t kVolumeSilent = -10000;
constexpr int32_t kVolumeFull = 0;

struct BankVoice {
    IDirectSoundBuffer* buffer;
    int32_t number;
    uint32_t entry;
};

struct SoundBank {
    IDirectSoundBuffer* entries[kBankEntries] = {};
    BankVoice voices[kMaxVoices] = {}; // oldest first
    uint32_t voiceCount = 0;
    // Kept while the library is loaded, across vok_dsclose.
    uint32_t voiceLimit = kDefaultVoiceLimit;
    int32_t lastNumber = 0;
};

extern SoundBank soundBank;

// Stops every voice and gives back voices and sounds; the slots' close calls it before it
// releases the device.
void closeBank();

} // namespace vok

VOK_COMMAND vok_dsload(int32_t id, const char* fileName, int32_t, int32_t);
VOK_COMMAND vok_dsvoice(int32_t id, int32_t loop, int32_t volume, int32_t pan);
VOK_COMMAND vok_dsvvol(int32_t voice, int32_t volume, int32_t, int32_t);
VOK_COMMAND vok_dsvpan(int32_t voice, int32_t pan, int32_t, int32_t);
VOK_COMMAND vok_dsvfreq(int32_t voice, int32_t rate, int32_t, int32_t);
VOK_COMMAND vok_dsvstop(int32_t voice, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dsvstat(int32_t voice, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dsvmax(int32_t count, int32_t, int32_t, int32_t);
VOK_COMMAND vok_dsfree(int32_t id, int32_t, int32_t, int32_t);
