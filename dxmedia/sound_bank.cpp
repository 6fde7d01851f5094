#include "dxmedia/sound_bank.h"
#include "host/last_error.h"

#include "dxmedia/com_release.h"
#include "dxmedia/sound_loader.h"
#include "dxmedia/sound_slots.h"
#include "host/result.h"

namespace vok {

SoundBank soundBank;

namespace {

constexpr int32_t kLastVoiceNumber = 0x7FFFFFFF;

bool inRange(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

// Null for an id beyond 255; negative ids count as beyond.
IDirectSoundBuffer** entryAt(int32_t id) {
    return uint32_t(id) < kBankEntries ? &soundBank.entries[uint32_t(id)] : nullptr;
}

void stopVoiceAt(uint32_t index) {
    SoundBank& b = soundBank;
    b.voices[index].buffer->Stop();
    b.voices[index].buffer->Release();
    for (uint32_t i = index + 1; i < b.voiceCount; ++i)
        b.voices[i - 1] = b.voices[i];
    --b.voiceCount;
}

// Keeps the voices for which `keep` holds, in their order, and gives the others back,
// stopped first when `stop` is set.
template <typename Keep> void keepVoices(Keep keep, bool stop = true) {
    SoundBank& b = soundBank;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < b.voiceCount; ++i) {
        BankVoice& voice = b.voices[i];
        if (keep(voice)) {
            b.voices[kept++] = voice;
        } else {
            if (stop) voice.buffer->Stop();
            voice.buffer->Release();
        }
    }
    b.voiceCount = kept;
}

// Gives back the voices that have ended. A status the device cannot give counts as ended.
void sweep() {
    keepVoices(
        [](const BankVoice& voice) {
            DWORD status = 0;
            return SUCCEEDED(voice.buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) != 0;
        },
        false);
}

void stopEntryVoices(uint32_t entry) {
    keepVoices([entry](const BankVoice& voice) { return voice.entry != entry; });
}

// The oldest voices stop until no more than `limit` sound.
void trimTo(uint32_t limit) {
    while (soundBank.voiceCount > limit)
        stopVoiceAt(0);
}

// The sounding voice with that number, or null: ended, stopped and unknown voices alike.
IDirectSoundBuffer* voiceBuffer(int32_t number) {
    for (uint32_t i = 0; i < soundBank.voiceCount; ++i) {
        if (soundBank.voices[i].number == number) return soundBank.voices[i].buffer;
    }
    return nullptr;
}

int32_t nextNumber() {
    SoundBank& b = soundBank;
    b.lastNumber = b.lastNumber == kLastVoiceNumber ? 1 : b.lastNumber + 1;
    return b.lastNumber;
}

constexpr const char* kNoEntry = ": the entry is not 0 to 255";
constexpr const char* kBadVolume = ": the volume is outside -10000..0";
constexpr const char* kBadPan = ": the pan is outside -10000..10000";

} // namespace

void closeBank() {
    keepVoices([](const BankVoice&) { return false; });
    for (IDirectSoundBuffer*& entry : soundBank.entries)
        release(entry);
}

} // namespace vok

using vok::soundBank;

VOK_COMMAND vok_dsload(int32_t id, const char* fileName, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::soundReady()) return vok::fail("vok_dsload", vok::kNoDevice);
    IDirectSoundBuffer** entry = vok::entryAt(id);
    if (entry == nullptr) return vok::fail("vok_dsload", vok::kNoEntry);
    vok::sweep();
    uint32_t milliseconds = 0;
    vok::SoundLoadError why;
    IDirectSoundBuffer* sound =
        vok::loadSound(vok::soundSlots.device, fileName, &why, &milliseconds);
    // The entry keeps what it held.
    if (sound == nullptr) return vok::failSoundLoad("vok_dsload", fileName, why);
    vok::stopEntryVoices(uint32_t(id));
    vok::release(*entry);
    *entry = sound;
    return int32_t(milliseconds);
}

VOK_COMMAND vok_dsvoice(int32_t id, int32_t loop, int32_t volume, int32_t pan) {
    vok::CommandLock lock;
    const char* command = "vok_dsvoice";
    if (!vok::soundReady()) return vok::fail(command, vok::kNoDevice);
    IDirectSoundBuffer** entry = vok::entryAt(id);
    if (entry == nullptr) return vok::fail(command, vok::kNoEntry);
    if (*entry == nullptr)
        return vok::fail(command, ": the entry holds no sound; load one with vok_dsload");
    if (!vok::inRange(volume, vok::kVolumeSilent, vok::kVolumeFull))
        return vok::fail(command, vok::kBadVolume);
    if (!vok::inRange(pan, vok::kPanLeft, vok::kPanRight)) return vok::fail(command, vok::kBadPan);
    vok::sweep();
    IDirectSoundBuffer* voice = nullptr;
    if (FAILED(vok::soundSlots.device->DuplicateSoundBuffer(*entry, &voice)) || voice == nullptr)
        return vok::fail(command, ": the sound device makes no voice of the sound");
    // A duplicate starts where its original stands, which never plays: at the start.
    voice->SetVolume(volume);
    voice->SetPan(pan); // refused by a buffer made without pan: it plays centred
    if (FAILED(voice->Play(0, 0, loop == 1 ? DSBPLAY_LOOPING : 0))) {
        voice->Release();
        return vok::fail(command, ": the sound device does not start the voice");
    }
    // The voice that has played longest gives its place.
    vok::trimTo(soundBank.voiceLimit - 1);
    const int32_t number = vok::nextNumber();
    soundBank.voices[soundBank.voiceCount++] = vok::BankVoice{voice, number, uint32_t(id)};
    return number;
}

VOK_COMMAND vok_dsvvol(int32_t voice, int32_t volume, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::soundReady()) return vok::fail("vok_dsvvol", vok::kNoDevice);
    if (!vok::inRange(volume, vok::kVolumeSilent, vok::kVolumeFull))
        return vok::fail("vok_dsvvol", vok::kBadVolume);
    vok::sweep();
    if (IDirectSoundBuffer* buffer = vok::voiceBuffer(voice)) buffer->SetVolume(volume);
    return vok::kOk;
}

VOK_COMMAND vok_dsvpan(int32_t voice, int32_t pan, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::soundReady()) return vok::fail("vok_dsvpan", vok::kNoDevice);
    if (!vok::inRange(pan, vok::kPanLeft, vok::kPanRight))
        return vok::fail("vok_dsvpan", vok::kBadPan);
    vok::sweep();
    if (IDirectSoundBuffer* buffer = vok::voiceBuffer(voice)) buffer->SetPan(pan);
    return vok::kOk;
}

VOK_COMMAND vok_dsvfreq(int32_t voice, int32_t rate, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::soundReady()) return vok::fail("vok_dsvfreq", vok::kNoDevice);
    if (rate != vok::kRateOfFile && !vok::inRange(rate, vok::kRateMin, vok::kRateMax))
        return vok::fail("vok_dsvfreq: the rate is neither 0 (the file's own) nor 100..100000");
    vok::sweep();
    if (IDirectSoundBuffer* buffer = vok::voiceBuffer(voice)) buffer->SetFrequency(DWORD(rate));
    return vok::kOk;
}

VOK_COMMAND vok_dsvstop(int32_t voice, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::soundReady()) return vok::fail("vok_dsvstop", vok::kNoDevice);
    vok::sweep();
    vok::keepVoices(
        [voice](const vok::BankVoice& v) { return voice != vok::kAllVoices && v.number != voice; });
    return vok::kOk;
}

VOK_COMMAND vok_dsvstat(int32_t voice, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::soundReady()) return vok::fail("vok_dsvstat", vok::kNoDevice);
    // The sweep gives back every voice that has ended.
    vok::sweep();
    return vok::voiceBuffer(voice) != nullptr ? 1 : 0;
}

VOK_COMMAND vok_dsvmax(int32_t count, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::soundReady()) return vok::fail("vok_dsvmax", vok::kNoDevice);
    if (!vok::inRange(count, 1, int32_t(vok::kMaxVoices)))
        return vok::fail("vok_dsvmax: the count is not 1 to 256");
    vok::sweep();
    soundBank.voiceLimit = uint32_t(count);
    vok::trimTo(soundBank.voiceLimit);
    return vok::kOk;
}

VOK_COMMAND vok_dsfree(int32_t id, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::soundReady()) return vok::fail("vok_dsfree", vok::kNoDevice);
    IDirectSoundBuffer** entry = vok::entryAt(id);
    if (entry == nullptr) return vok::fail("vok_dsfree", vok::kNoEntry);
    vok::sweep();
    vok::stopEntryVoices(uint32_t(id));
    vok::release(*entry);
    return vok::kOk;
}
