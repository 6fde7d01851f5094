#pragma once
// A loaded instrument set (a SoundFont or a DLS file) as the voices read it: one pool of
// 16-bit samples and, per preset, a run of flat regions. Preset and instrument zones are
// merged into regions at load, so a note on only walks one preset's regions and reads
// their final generator values and modulator lists.
#include <cstddef>
#include <cstdint>

#include "synth/synth.h"

namespace vok::synth {

struct Modulator; // modulators.h

// Generator numbers of the file format, where the region's gen[] keeps them.
enum Gen : uint8_t {
    kStartOffset = 0,
    kEndOffset = 1,
    kLoopStartOffset = 2,
    kLoopEndOffset = 3,
    kStartCoarseOffset = 4,
    kModLfoToPitch = 5,
    kVibLfoToPitch = 6,
    kModEnvToPitch = 7,
    kInitialFilterFc = 8,
    kInitialFilterQ = 9,
    kModLfoToFilterFc = 10,
    kModEnvToFilterFc = 11,
    kEndCoarseOffset = 12,
    kModLfoToVolume = 13,
    kChorusSend = 15,
    kReverbSend = 16,
    kPan = 17,
    kDelayModLfo = 21,
    kFreqModLfo = 22,
    kDelayVibLfo = 23,
    kFreqVibLfo = 24,
    kDelayModEnv = 25, // then attack, hold, decay, sustain, release, keynumToHold, keynumToDecay
    kDelayVolEnv = 33, // the same eight for the volume envelope
    kInstrument = 41,
    kKeyRange = 43,
    kVelRange = 44,
    kLoopStartCoarseOffset = 45,
    kKeynum = 46,
    kVelocity = 47,
    kInitialAttenuation = 48,
    kLoopEndCoarseOffset = 50,
    kCoarseTune = 51,
    kFineTune = 52,
    kSampleId = 53,
    kSampleModes = 54,
    kScaleTuning = 56,
    kExclusiveClass = 57,
    kOverridingRootKey = 58,
    kGenCount = 61,
};

// The sample's start, end and loop offsets, fine and coarse.
constexpr bool isSampleOffset(int g) {
    return g == kStartOffset || g == kEndOffset || g == kLoopStartOffset ||
           g == kLoopEndOffset || g == kStartCoarseOffset || g == kEndCoarseOffset ||
           g == kLoopStartCoarseOffset || g == kLoopEndCoarseOffset;
}

// Offsets of an envelope's generators from its kDelay*.
constexpr int kEnvDelay = 0, kEnvAttack = 1, kEnvHold = 2, kEnvDecay = 3, kEnvSustain = 4,
              kEnvRelease = 5, kEnvKeyToHold = 6, kEnvKeyToDecay = 7;

// The bank of a preset that is a drum kit, as channel 10 asks for it.
constexpr uint16_t kDrumBank = 128;
// The sample rates a loader accepts; outside them a sample is taken for damaged.
constexpr uint32_t kMinSampleRate = 100;
constexpr uint32_t kMaxSampleRate = 200000;

// Zero samples before and after the pool: the interpolation reads one point before and
// two after the current one, and so stays inside the pool at any region's ends.
constexpr uint32_t kSamplePad = 4;

struct Region {
    // Pool indices, checked at load: start < end, and for a loop
    // start <= loopStart < loopEnd <= end.
    uint32_t start, end, loopStart, loopEnd;
    uint32_t sampleRate;
    uint8_t loKey, hiKey, loVel, hiVel;
    uint8_t originalKey;
    int8_t pitchCorrection;
    int16_t gen[kGenCount];
    // The zone's modulators, the defaults included: a run of the font's mods[].
    uint32_t modFirst;
    uint32_t modCount;
};

struct Preset {
    uint16_t bank, program;
    uint32_t firstRegion, regionCount;
};

class SoundFont {
  public:
    int16_t* samples = nullptr; // kSamplePad zeros, the file's samples, kSamplePad zeros
    uint32_t sampleCount = 0;   // the file's samples
    Preset* presets = nullptr;
    uint32_t presetCount = 0;
    Region* regions = nullptr;
    uint32_t regionCount = 0;
    Modulator* mods = nullptr; // runs shared by the regions that have the same list
    uint32_t modCount = 0;

    // The preset of this bank and program; null when there is none.
    const Preset* find(uint16_t bank, uint16_t program) const;
};

// A loader's parse over a bounded span into an empty set; false when the bytes are refused.
using ParseSet = bool (*)(const uint8_t* data, size_t size, SoundFont& set);
// The set `parseSet` makes of the bytes, null when it refuses them or memory is short.
SoundFont* loadWith(ParseSet parseSet, const uint8_t* data, size_t size);

} // namespace vok::synth
