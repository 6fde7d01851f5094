#pragma once
// How the host wants the song played: one value. The player's methods change it on the host
// thread, its step reads it field by field, and a render copies it whole.
#include <atomic>
#include <cstdint>

#include "platform/midi_protocol.h"

namespace vok {

constexpr int32_t kFullVolume = 100;        // music volume in percent
constexpr int32_t kFullChannelVolume = 100; // percent
constexpr int32_t kMaxKeyShift = 24;        // semitones either way
// Song time: a step of 1 ms advances it by percent x 10 microseconds.
constexpr int32_t kNormalTempo = 100; // percent
constexpr int32_t kSlowestTempo = 10;
constexpr int32_t kFastestTempo = 1000;
constexpr int32_t kMaxLoopCount = 65535;
constexpr int32_t kLoopMarkers = 2; // loop mode: between the loopStart and loopEnd markers
// The synthesizer's reverb and chorus levels, in percent of their defaults.
constexpr int32_t kFullEffectLevel = 100;
constexpr int32_t kMaxEffectLevel = 200;

struct PlaySettings {
    // A loop, not an initializer list: the DLLs keep no 64-byte image of the defaults.
    PlaySettings() {
        for (int32_t& v : channelVolume)
            v = kFullChannelVolume;
    }

    int32_t volume = kFullVolume; // music volume
    int32_t tempo = kNormalTempo;
    int32_t channelVolume[kChannels];
    uint32_t muted = 0; // bit n: channel n
    int32_t key = 0;    // semitones; drum keys stay
    int32_t loopMode = 0; // 1: loop from the song's loop point; kLoopMarkers
    int32_t loopCount = 0; // loops to play before the song may end; 0: for ever
    // For the synthesizer, which takes them at its next block; a MIDI device has its own.
    int32_t reverbLevel = kFullEffectLevel, chorusLevel = kFullEffectLevel;

    bool operator==(const PlaySettings&) const = default;
};

// One field as the step reads it, or as the host thread writes it while a step may run.
template <class T> T sharedLoad(const T& field) {
    return std::atomic_ref<const T>(field).load(std::memory_order_relaxed);
}
template <class T> void sharedStore(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

} // namespace vok
