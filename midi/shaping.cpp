// Channel volume, mute, transposition and the record of sent notes.
#include "midi/shaping.h"

#include <cstring>

namespace vok {

MessageShaper::MessageShaper() {
    clearRecord();
    for (int ch = 0; ch < kChannels; ++ch)
        channelVolume[ch] = kFullChannelVolume;
}

uint32_t MessageShaper::takeSettings(const PlaySettings& wanted, OutputChoice& out) {
    const uint32_t mute = sharedLoad(wanted.muted);
    const uint32_t newlyMuted = mute & ~muted;
    for (int ch = 0; ch < kChannels; ++ch)
        if (newlyMuted >> ch & 1) endChannel(out, ch);
    muted = mute;
    keyShift = sharedLoad(wanted.key);
    uint32_t changed = 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        const int32_t v = sharedLoad(wanted.channelVolume[ch]);
        if (v != channelVolume[ch]) changed |= 1u << ch;
        channelVolume[ch] = v;
    }
    update();
    return changed;
}

void MessageShaper::adoptSettings(const PlaySettings& from) {
    muted = from.muted;
    keyShift = from.key;
    for (int ch = 0; ch < kChannels; ++ch)
        channelVolume[ch] = from.channelVolume[ch];
    update();
}

inline void MessageShaper::forget(Key& recorded, int ch, uint8_t source) {
    if (recorded != kNone && recorded != Key(source) && --shiftedNotes == 0) update();
    recorded = kNone;
    if (restruckCount == 0) [[likely]]
        return;
    for (int i = 0; i < restruckCount; ++i) {
        if (restruck[i].ch != ch || restruck[i].source != source) continue;
        recorded = restruck[i].key;
        if (recorded != Key(source)) ++shiftedNotes;
        std::memmove(restruck + i, restruck + i + 1, sizeof(Restruck) * size_t(restruckCount - i - 1));
        --restruckCount;
        break;
    }
    update();
}

void MessageShaper::restrike(int ch, uint8_t source, Key key) {
    // Past the room kept, the newest is not recorded: its note off falls back on the key
    // as shifted then, as without a record.
    if (restruckCount == kMaxRestruck) return;
    restruck[restruckCount++] = Restruck{uint8_t(ch), source, key};
    update();
}

void MessageShaper::sendShaped(OutputChoice& out, uint32_t status, uint8_t data1,
                               uint8_t data2) {
    const uint32_t kind = status & 0xF0;
    if (kind > 0xA0) {
        out.sendShort(status, data1, data2);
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
        if (recorded != kNone) {
            restrike(ch, data1, Key(shifted));
        } else {
            recorded = Key(shifted);
            if (shifted != data1) ++shiftedNotes;
        }
        out.sendShort(status, uint8_t(shifted), data2);
        return;
    }
    // A note off, a note on at velocity 0, or key pressure: the key the note went out with.
    if (recorded != kNone) {
        const uint8_t key = uint8_t(recorded);
        if (kind != 0xA0) forget(recorded, ch, data1);
        out.sendShort(status, key, data2);
        return;
    }
    if (isMuted || !inRange) return;
    out.sendShort(status, uint8_t(shifted), data2);
}

void MessageShaper::endChannel(OutputChoice& out, int ch) {
    // Keys ascending; two source keys sent on one key each get their note off.
    uint8_t count[128] = {};
    bool any = false;
    for (int source = 0; source < 128; ++source) {
        // The key's oldest note, then each later one as it takes its place.
        for (Key& k = sentKey[ch][source]; k != kNone; any = true) {
            ++count[uint8_t(k)];
            forget(k, ch, uint8_t(source));
        }
    }
    if (!any) return;
    for (int key = 0; key < 128; ++key)
        for (int i = 0; i < count[key]; ++i)
            out.sendShort(0x80u + uint32_t(ch), uint32_t(key), 0);
}

void MessageShaper::endNotes(OutputChoice& out) {
    for (int ch = 0; ch < kChannels; ++ch)
        endChannel(out, ch);
}

void MessageShaper::update() {
    // A note that went out transposed needs its off from the record even at the defaults.
    shaping = muted != 0 || keyShift != 0 || shiftedNotes != 0 || restruckCount != 0;
}


void MessageShaper::clearRecord() {
    std::memset(sentKey, uint8_t(kNone), sizeof sentKey);
    shiftedNotes = 0;
    restruckCount = 0;
    update();
}

} // namespace vok
