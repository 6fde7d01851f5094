#include "dxmedia/sound_slots.h"
#include "host/last_error.h"

#include <cstring>

#include "dxmedia/com_release.h"
#include "dxmedia/sound_bank.h"
#include "host/result.h"

namespace vok {

SoundSlots soundSlots;

namespace {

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
    closeBank(); // the bank's voices and sounds before the device that made them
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

// The newest sound of a slot, or null for an empty slot or a number beyond 3.
IDirectSoundBuffer* newestSound(int32_t slot) {
    SoundSlot* target = slotAt(slot);
    return target != nullptr ? target->buffer : nullptr;
}

} // namespace

bool soundReady() {
    for (const SoundSlot& slot : soundSlots.slots) {
        if (slot.primary == nullptr) {
            return false;
        }
    }
    return true;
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
    if (!vok::soundReady()) return vok::fail("vok_dsplay", vok::kNoDevice);
    vok::SoundSlot* target = vok::slotAt(slot);
    if (target == nullptr) {
        return vok::kOk;
    }
    // The pushed-out buffer plays on; one that has already stopped goes back at once.
    vok::retire(target->buffer);
    target->buffer = nullptr;
    vok::sweepRetired();
    vok::SoundLoadError why;
    target->buffer = vok::loadSound(soundSlots.device, fileName, &why);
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
    if (!vok::soundReady()) return vok::fail("vok_dsstat", vok::kNoDevice);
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
