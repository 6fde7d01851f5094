#include "dxmedia/sound_bank.h"
#include "host/command_lock.h"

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
    for (uint32_t i = index + 1; i < b.voiceCount; ++i) b.voices[i - 1] = b.voices[i];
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
            return SUCCEEDED(voice.buffer->GetStatus(&status)) &&
                   (status & DSBSTATUS_PLAYING) != 0;
        },
        false);
}

void stopEntryVoices(uint32_t entry) {
    keepVoices([entry](const BankVoice& voice) { return voice.entry != entry; });
}

// The oldest voices stop until no more than `limit` sound.
void trimTo(uint32_t limit) {
    while (soundBank.voiceCount > limit) stopVoiceAt(0);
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

// The start of every bank command: -1 unless the slots' init is complete and the
// arguments are valid, which costs no platform call; then ended voices go.
bool begin(bool valid) {
    if (!soundReady() || !valid) return false;
    sweep();
    return true;
}

} // namespace

void closeBank() {
    keepVoices([](const BankVoice&) { return false; });
    for (IDirectSoundBuffer*& entry : soundBank.entries) release(entry);
}

} // namespace vok

using vok::soundBank;

VOK_COMMAND vok_dsload(int32_t id, const char* fileName, int32_t, int32_t) {
    vok::CommandLock lock;
    IDirectSoundBuffer** entry = vok::entryAt(id);
    if (!vok::begin(entry != nullptr)) return vok::kFail;
    uint32_t milliseconds = 0;
    IDirectSoundBuffer* sound = vok::loadSound(vok::soundSlots.device, fileName, &milliseconds);
    if (sound == nullptr) return vok::kFail; // the entry keeps what it held
    vok::stopEntryVoices(uint32_t(id));
    vok::release(*entry);
    *entry = sound;
    return int32_t(milliseconds);
}

VOK_COMMAND vok_dsvoice(int32_t id, int32_t loop, int32_t volume, int32_t pan) {
    vok::CommandLock lock;
    IDirectSoundBuffer** entry = vok::entryAt(id);
    if (!vok::begin(entry != nullptr && *entry != nullptr &&
                    vok::inRange(volume, vok::kVolumeSilent, vok::kVolumeFull) &&
                    vok::inRange(pan, vok::kPanLeft, vok::kPanRight)))
        return vok::kFail;
    IDirectSoundBuffer* voice = nullptr;
    if (FAILED(vok::soundSlots.device->DuplicateSoundBuffer(*entry, &voice)) || voice == nullptr)
        return vok::kFail;
    // A duplicate starts where its original stands, which never plays: at the start.
    voice->SetVolume(volume);
    voice->SetPan(pan); // refused by a buffer made without pan: it plays centred
    if (FAILED(voice->Play(0, 0, loop == 1 ? DSBPLAY_LOOPING : 0))) {
        voice->Release();
        return vok::kFail;
    }
    // The voice that has played longest gives its place.
    vok::trimTo(soundBank.voiceLimit - 1);
    const int32_t number = vok::nextNumber();
    soundBank.voices[soundBank.voiceCount++] = vok::BankVoice{voice, number, uint32_t(id)};
    return number;
}

VOK_COMMAND vok_dsvvol(int32_t voice, int32_t volume, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::begin(vok::inRange(volume, vok::kVolumeSilent, vok::kVolumeFull))) return vok::kFail;
    if (IDirectSoundBuffer* buffer = vok::voiceBuffer(voice)) buffer->SetVolume(volume);
    return vok::kOk;
}

VOK_COMMAND vok_dsvpan(int32_t voice, int32_t pan, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::begin(vok::inRange(pan, vok::kPanLeft, vok::kPanRight))) return vok::kFail;
    if (IDirectSoundBuffer* buffer = vok::voiceBuffer(voice)) buffer->SetPan(pan);
    return vok::kOk;
}

VOK_COMMAND vok_dsvfreq(int32_t voice, int32_t rate, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::begin(rate == vok::kRateOfFile || vok::inRange(rate, vok::kRateMin, vok::kRateMax)))
        return vok::kFail;
    if (IDirectSoundBuffer* buffer = vok::voiceBuffer(voice)) buffer->SetFrequency(DWORD(rate));
    return vok::kOk;
}

VOK_COMMAND vok_dsvstop(int32_t voice, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::begin(true)) return vok::kFail;
    vok::keepVoices([voice](const vok::BankVoice& v) {
        return voice != vok::kAllVoices && v.number != voice;
    });
    return vok::kOk;
}

VOK_COMMAND vok_dsvstat(int32_t voice, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::begin(true)) return vok::kFail;
    // The sweep has just given back every voice that ended.
    return vok::voiceBuffer(voice) != nullptr ? 1 : 0;
}

VOK_COMMAND vok_dsvmax(int32_t count, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::begin(vok::inRange(count, 1, int32_t(vok::kMaxVoices)))) return vok::kFail;
    soundBank.voiceLimit = uint32_t(count);
    vok::trimTo(soundBank.voiceLimit);
    return vok::kOk;
}

VOK_COMMAND vok_dsfree(int32_t id, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    IDirectSoundBuffer** entry = vok::entryAt(id);
    if (!vok::begin(entry != nullptr)) return vok::kFail;
    vok::stopEntryVoices(uint32_t(id));
    vok::release(*entry);
    return vok::kOk;
}
