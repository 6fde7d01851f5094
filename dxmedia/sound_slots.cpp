#include "dxmedia/sound_slots.h"
#include "host/last_error.h"

#include <cstring>
#include <new>

#include "dxmedia/wav_reader.h"
#include "host/result.h"

namespace vok {

SoundSlots soundSlots;

namespace {

void release(IDirectSoundBuffer*& buffer) {
    if (buffer != nullptr) {
        buffer->Release();
        buffer = nullptr;
    }
}

constexpr const char* kNoDevice = ": the sound device is not set up; call vok_dsinit first";

bool isReady() {
    for (const SoundSlot& slot : soundSlots.slots) {
        if (slot.primary == nullptr) {
            return false;
        }
    }
    return true;
}

// Null for a slot number beyond 3; negative numbers count as beyond.
SoundSlot* slotAt(int32_t slot) {
    return uint32_t(slot) < kSlotCount ? &soundSlots.slots[uint32_t(slot)] : nullptr;
}

// Keeps a pushed-out buffer until it has played to its end.
void retire(IDirectSoundBuffer* buffer) {
    if (buffer == nullptr) {
        return;
    }
    if (!soundSlots.retired.push_back(buffer)) {
        // No room to keep it playing: give it back now rather than lose it.
        buffer->Stop();
        buffer->Release();
    }
}

// Gives back every pushed-out buffer that no longer plays.
void sweepRetired() {
    FlatArray<IDirectSoundBuffer*>& retired = soundSlots.retired;
    size_t kept = 0;
    for (IDirectSoundBuffer* buffer : retired) {
        DWORD status = 0;
        if (SUCCEEDED(buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) != 0) {
            retired[kept++] = buffer;
        } else {
            buffer->Release();
        }
    }
    retired.resize(kept);
}

void closeSlots() {
    SoundSlots& s = soundSlots;
    for (SoundSlot& slot : s.slots) {
        release(slot.buffer);
        release(slot.primary);
    }
    for (IDirectSoundBuffer* buffer : s.retired) {
        buffer->Release();
    }
    s.retired.clear();
    if (s.device != nullptr) {
        s.device->Release();
        s.device = nullptr;
    }
}

// The format as the platform gets it: the 18-byte header and, behind it, the extra bytes
// that the file carried, with cbSize counting exactly those.
bool buildFormat(const WAVEFORMATEX& header, const FlatArray<uint8_t>& extra,
                 FlatArray<uint8_t>& format) {
    if (extra.size() > 0xFFFF) {
        return false;
    }
    if (!format.resize(sizeof(WAVEFORMATEX) + extra.size())) {
        return false;
    }
    WAVEFORMATEX head = header;
    head.cbSize = WORD(extra.size());
    std::memcpy(format.data(), &head, sizeof head);
    if (!extra.empty()) {
        std::memcpy(format.data() + sizeof head, extra.data(), extra.size());
    }
    return true;
}

IDirectSoundBuffer* createWithFlags(DSBUFFERDESC& description, DWORD flags) {
    description.dwFlags = flags;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(soundSlots.device->CreateSoundBuffer(&description, &buffer, nullptr))) {
        return nullptr;
    }
    return buffer;
}

// A secondary buffer with pan and rate control, or, where the device refuses those for
// this format, one with the plain sound flags. Null when both are refused.
IDirectSoundBuffer* createSoundBuffer(DWORD bytes, WAVEFORMATEX* format) {
    DSBUFFERDESC description;
    std::memset(&description, 0, sizeof description);
    description.dwSize = sizeof description;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = format;
    IDirectSoundBuffer* buffer = createWithFlags(description, kSoundControlFlags);
    return buffer != nullptr ? buffer : createWithFlags(description, kSoundBufferFlags);
}

// The newest sound of a slot, or null for an empty slot or a number beyond 3.
IDirectSoundBuffer* newestSound(int32_t slot) {
    SoundSlot* target = slotAt(slot);
    return target != nullptr ? target->buffer : nullptr;
}

} // namespace

IDirectSoundBuffer* loadSound(const char* fileName, SoundLoadError* why) {
    SoundLoadError ignored;
    SoundLoadError& reason = why != nullptr ? *why : ignored;
    reason = SoundLoadError::none;
    if (fileName == nullptr || !wavOpen(fileName)) {
        // The reader tells no missing file from a foreign one; the file system does.
        const bool exists =
            fileName != nullptr && GetFileAttributesA(fileName) != INVALID_FILE_ATTRIBUTES;
        reason = exists ? SoundLoadError::notWave : SoundLoadError::noFile;
        return nullptr;
    }
    uint32_t size = wavReader.dataChunk.cksize;
    // The data cannot be larger than the file: a forged size allocates no more than that,
    // and the read still fails when the file runs out. One that cannot be allocated fails
    // the load, not the host. The size is the opened file's own: the name alone may lead
    // to another file, since the platform's open also searches other folders.
    uint32_t fileSize = 0;
    if (!wavFileSize(&fileSize)) {
        wavClose();
        reason = SoundLoadError::noFile;
        return nullptr;
    }
    if (fileSize < size) {
        size = fileSize;
    }
    uint8_t* samples = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
    if (samples == nullptr) {
        wavClose();
        reason = SoundLoadError::noMemory;
        return nullptr;
    }
    WAVEFORMATEX header;
    std::memset(&header, 0, sizeof header);
    uint32_t bytesRead = 0;
    FlatArray<uint8_t> extra;
    FlatArray<uint8_t> format;
    if (!wavRead(size, samples, &bytesRead, &header, &extra) || bytesRead > size ||
        !buildFormat(header, extra, format)) {
        delete[] samples;
        wavClose();
        reason = SoundLoadError::notWave;
        return nullptr;
    }

    IDirectSoundBuffer* buffer =
        createSoundBuffer(bytesRead, reinterpret_cast<WAVEFORMATEX*>(format.data()));
    if (buffer == nullptr) {
        delete[] samples;
        wavClose();
        reason = SoundLoadError::refused;
        return nullptr;
    }

    void* first = nullptr;
    DWORD firstSize = 0;
    void* second = nullptr;
    DWORD secondSize = 0;
    if (FAILED(buffer->Lock(0, bytesRead, &first, &firstSize, &second, &secondSize, 0))) {
        buffer->Release();
        delete[] samples;
        wavClose();
        reason = SoundLoadError::refused;
        return nullptr;
    }
    // The regions never take more than the bytes there are.
    const DWORD firstCopy = firstSize < bytesRead ? firstSize : bytesRead;
    if (first != nullptr) {
        std::memcpy(first, samples, firstCopy);
    }
    if (secondSize != 0 && second != nullptr) {
        const DWORD left = bytesRead - firstCopy;
        std::memcpy(second, samples + firstCopy, secondSize < left ? secondSize : left);
    }
    buffer->Unlock(first, firstSize, second, secondSize);
    delete[] samples;
    wavClose();
    return buffer;
}

int32_t failSoundLoad(const char* command, const char* fileName, SoundLoadError why) {
    if (fileName == nullptr) return fail(command, ": no file name");
    const char* end = "\" cannot be opened";
    switch (why) {
    case SoundLoadError::notWave:
        end = "\" is not a WAV file the sound slots play (PCM or a format of its own "
              "header, samples complete)";
        break;
    case SoundLoadError::noMemory:
        end = "\" does not fit in memory";
        break;
    case SoundLoadError::refused:
        end = "\": the sound device gives no buffer for its format";
        break;
    default:
        break;
    }
    return fail(command, ": \"", fileName, end);
}

} // namespace vok

using vok::soundSlots;

VOK_COMMAND vok_dsinit(const vok::HostScreen* screen, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    // A second init gives back what the first made before it builds anew.
    vok::closeSlots();
    if (screen == nullptr) return vok::fail("vok_dsinit: no screen record of the owner window");
    if (FAILED(DirectSoundCreate8(nullptr, &soundSlots.device, nullptr)) ||
        soundSlots.device == nullptr) {
        soundSlots.device = nullptr;
        return vok::fail("vok_dsinit: there is no sound device (under Wine: no sound server runs)");
    }
    if (FAILED(soundSlots.device->SetCooperativeLevel(screen->window, DSSCL_PRIORITY)))
        return vok::fail("vok_dsinit: the sound device refuses the owner window");
    DSBUFFERDESC description;
    std::memset(&description, 0, sizeof description);
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    for (vok::SoundSlot& slot : soundSlots.slots) {
        IDirectSoundBuffer* primary = nullptr;
        if (FAILED(soundSlots.device->CreateSoundBuffer(&description, &primary, nullptr)) ||
            primary == nullptr) {
            return vok::fail("vok_dsinit: the sound device gives no primary buffer");
        }
        slot.primary = primary;
    }
    return vok::kOk;
}

VOK_COMMAND vok_dsplay(int32_t slot, const char* fileName, int32_t loop, int32_t) {
    vok::CommandLock lock;
    if (!vok::isReady()) return vok::fail("vok_dsplay", vok::kNoDevice);
    vok::SoundSlot* target = vok::slotAt(slot);
    if (target == nullptr) {
        return vok::kOk;
    }
    // The pushed-out buffer plays on; one that has already stopped goes back at once.
    vok::retire(target->buffer);
    target->buffer = nullptr;
    vok::sweepRetired();
    vok::SoundLoadError why;
    target->buffer = vok::loadSound(fileName, &why);
    if (target->buffer == nullptr) return vok::failSoundLoad("vok_dsplay", fileName, why);
    target->buffer->Stop();
    target->buffer->SetCurrentPosition(0);
    target->buffer->Play(0, 0, loop == 1 ? DSBPLAY_LOOPING : 0);
    return vok::kOk;
}

VOK_COMMAND vok_dsstop(int32_t slot, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (IDirectSoundBuffer* sound = vok::newestSound(slot)) {
        sound->Stop();
    }
    return vok::kOk;
}

VOK_COMMAND vok_dsvol(int32_t slot, int32_t volume, int32_t, int32_t) {
    vok::CommandLock lock;
    if (IDirectSoundBuffer* sound = vok::newestSound(slot)) {
        sound->SetVolume(volume);
    }
    return vok::kOk;
}

VOK_COMMAND vok_dsstat(int32_t slot, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::isReady()) return vok::fail("vok_dsstat", vok::kNoDevice);
    if (vok::slotAt(slot) == nullptr) return vok::fail("vok_dsstat: the slot is not 0 to 3");
    IDirectSoundBuffer* sound = vok::newestSound(slot);
    DWORD status = 0;
    // A status the device cannot give counts as not playing.
    if (sound == nullptr || FAILED(sound->GetStatus(&status))) {
        return 0;
    }
    return (status & DSBSTATUS_PLAYING) != 0 ? 1 : 0;
}

// A buffer made without pan control refuses the pan: the sound plays on, centred.
VOK_COMMAND vok_dspan(int32_t slot, int32_t pan, int32_t, int32_t) {
    vok::CommandLock lock;
    if (pan < vok::kPanLeft || pan > vok::kPanRight)
        return vok::fail("vok_dspan: the pan is outside -10000..10000");
    if (IDirectSoundBuffer* sound = vok::newestSound(slot)) {
        sound->SetPan(pan);
    }
    return vok::kOk;
}

// As the pan: a buffer made without rate control keeps the file's rate.
VOK_COMMAND vok_dsfreq(int32_t slot, int32_t rate, int32_t, int32_t) {
    vok::CommandLock lock;
    if (rate != vok::kRateOfFile && (rate < vok::kRateMin || rate > vok::kRateMax))
        return vok::fail("vok_dsfreq: the rate is neither 0 (the file's own) nor 100..100000");
    if (IDirectSoundBuffer* sound = vok::newestSound(slot)) {
        sound->SetFrequency(DWORD(rate));
    }
    return vok::kOk;
}

VOK_COMMAND vok_dsclose(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    vok::closeSlots();
    return vok::kOk;
}
