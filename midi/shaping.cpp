// Channel volume, mute, transposition and the record of sent notes.
#include "midi/shaping.h"

#include <cstring>

namespace vok {

MessageShaper::MessageShaper() {
    clearRecord();
    for (int ch = 0; ch < kChannels; ++ch) {
        channelVolume[ch] = kFullChannelVolume;
        wantedVolume[ch].store(kFullChannelVolume, std::memory_order_relaxed);
    }
}

void MessageShaper::wantChannelVolume(int ch, int32_t percent) {
    wantedVolume[ch].store(percent, std::memory_order_relaxed);
}

void MessageShaper::wantMute(int ch, bool on) {
    const uint32_t bit = 1u << ch;
    if (on)
        wantedMuted.fetch_or(bit, std::memory_order_relaxed);
    else
        wantedMuted.fetch_and(~bit, std::memory_order_relaxed);
}

void MessageShaper::wantKey(int32_t semitones) {
    wantedKey.store(semitones, std::memory_order_relaxed);
}

uint32_t MessageShaper::takeSettings(Output& port) {
    const uint32_t mute = wantedMuted.load(std::memory_order_relaxed);
    const uint32_t newlyMuted = mute & ~muted;
    for (int ch = 0; ch < kChannels; ++ch)
        if (newlyMuted >> ch & 1) endChannel(port, ch);
    muted = mute;
    keyShift = wantedKey.load(std::memory_order_relaxed);
    uint32_t changed = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        const int32_t v = wantedVolume[ch].load(std::memory_order_relaxed);
        if (v != channelVolume[ch]) changed |= 1u << ch;
        channelVolume[ch] = v;
    }
    update();
    return changed;
}

void MessageShaper::adoptSettings(const MessageShaper& from) {
    const uint32_t mute = from.wantedMuted.load(std::memory_order_relaxed);
    const int32_t key = from.wantedKey.load(std::memory_order_relaxed);
    wantedMuted.store(mute, std::memory_order_relaxed);
    wantedKey.store(key, std::memory_order_relaxed);
    muted = mute;
    keyShift = key;
    for (int ch = 0; ch < kChannels; ++ch) {
        const int32_t v = from.wantedVolume[ch].load(std::memory_order_relaxed);
        wantedVolume[ch].store(v, std::memory_order_relaxed);
        channelVolume[ch] = v;
    }
    update();
}

inline void MessageShaper::forget(Key& recorded, uint8_t source) {
    if (recorded != kNone && recorded != Key(source) && --shiftedNotes == 0) update();
    recorded = kNone;
}

void MessageShaper::sendShaped(Output& port, uint32_t status, uint8_t data1,
                               uint8_t data2) {
    const uint32_t kind = status & 0xF0;
    if (kind > 0xA0) {
        port.sendShort(status, data1, data2);
        return;
    }
    const int ch = int(status & 0x0F);
    // A data byte out of range is no key the record can hold: not sent while shaping.
    if (data1 >= 128) return;
    Key& recorded = sentKey[ch][data1];
    const bool isMuted = muted >> ch & 1;
    // Drum keys name instruments: never shifted.
    const int32_t shifted = int32_t(data1) + (ch == kDrumChannel ? 0 : keyShift);
    const bool inRange = shifted >= 0 && shifted < 128;
    if (kind == 0x90 && data2 != 0) {
        if (isMuted || !inRange) return;
        forget(recorded, data1);
        recorded = Key(shifted);
        if (shifted != data1) ++shiftedNotes;
        port.sendShort(status, uint8_t(shifted), data2);
        return;
    }
    // A note off, a note on at velocity 0, or key pressure: the key the note went out with.
    if (recorded != kNone) {
        const uint8_t key = uint8_t(recorded);
        if (kind != 0xA0) forget(recorded, data1);
        port.sendShort(status, key, data2);
        return;
    }
    if (isMuted || !inRange) return;
    port.sendShort(status, uint8_t(shifted), data2);
}

void MessageShaper::endChannel(Output& port, int ch) {
    // Keys ascending; two source keys sent on one key each get their note off.
    uint8_t count[128] = {};
    bool any = false;
    for (int source = 0; source < 128; ++source) {
        Key& k = sentKey[ch][source];
        if (k == kNone) continue;
        ++count[uint8_t(k)];
        forget(k, uint8_t(source));
        any = true;
    }
    if (!any) return;
    for (int key = 0; key < 128; ++key)
        for (int i = 0; i < count[key]; ++i)
            port.sendShort(0x80u + uint32_t(ch), uint32_t(key), 0);
}

void MessageShaper::endNotes(Output& port) {
    for (int ch = 0; ch < kChannels; ++ch)
        endChannel(port, ch);
}

void MessageShaper::update() {
    // A note that went out transposed needs its off from the record even at the defaults.
    shaping = muted != 0 || keyShift != 0 || shiftedNotes != 0;
}


void MessageShaper::clearRecord() {
    std::memset(sentKey, uint8_t(kNone), sizeof sentKey);
    shiftedNotes = 0;
    update();
}

} // namespace vok
