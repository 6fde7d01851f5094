#pragma once
// The modulator model every instrument-set loader maps onto: a modulator takes a source,
// shapes it by a curve, scales it by an amount and by a second (amount) source, and adds
// the result to one generator of the voice. A SoundFont's modulator records map onto it
// one for one; a DLS connection block maps onto it too (its source, control,
// destination, transform and scale), its LFO and envelope sources onto the generators
// that carry them.
//
//   out = transform(amount * shape(source) * shape(amountSource))
//
// shape() normalises the source's value (0 to its maximum) to 0..1, or to -1..1 about
// its center when bipolar; a negative direction runs it from 1 to 0 (or 1 to -1); then
// the curve: linear; concave and convex, the format's dB-like curves (full scale 1, the
// concave one for an attenuation of 960 cB is amplitude (v / 127)^2); switch, 0 below the
// middle and 1 from it (-1 and 1 when bipolar). A bipolar curve is the unipolar one
// mirrored about the center.
//
// Destinations are generator numbers (sound_font.h). kFineTune as a destination is the
// voice's pitch in cents, not held to the generator's +-99 (the pitch wheel reaches it).
#include <cstdint>

#include "synth/sound_font.h"

namespace vok::synth {

enum class ModSource : uint8_t {
    None,            // a constant 1: a modulator of no source is an offset
    Key,             // the note's key, 0-127
    Velocity,        // the note's velocity, 0-127
    KeyPressure,     // the note's key pressure (polyphonic aftertouch), 0-127
    ChannelPressure, // 0-127
    PitchWheel,      // 0-16383, center 8192
    PitchWheelRange, // the channel's bend range in semitones (RPN 0), 0-127
    Controller,      // a continuous controller's 7-bit value; `controller` says which
};

enum class ModCurve : uint8_t { Linear, Concave, Convex, Switch };

enum class ModTransform : uint8_t { Linear, Absolute };

struct ModInput {
    ModSource source = ModSource::None;
    uint8_t controller = 0;
    ModCurve curve = ModCurve::Linear;
    bool bipolar = false;
    bool negative = false; // runs from the source's maximum to its minimum

    bool operator==(const ModInput&) const = default;
};

struct Modulator {
    ModInput source, amountSource;
    uint8_t dest = 0; // a generator (Gen)
    ModTransform transform = ModTransform::Linear;
    float amount = 0; // in the destination's units

    // Two modulators of one identity are the same modulator: a later one replaces an
    // earlier one of the instrument, or adds its amount to one of the preset.
    bool sameAs(const Modulator& m) const {
        return source == m.source && amountSource == m.amountSource && dest == m.dest &&
               transform == m.transform;
    }
    bool operator==(const Modulator&) const = default;
};

// The ten modulators every voice has unless its instrument replaces one: velocity to
// attenuation and to cutoff, channel pressure and the modulation wheel to vibrato depth,
// volume, expression and pan, controllers 91 and 93 to the reverb and chorus sends, and
// the pitch wheel scaled by its range to pitch.
constexpr int kDefaultModCount = 10;
extern const Modulator kDefaultMods[kDefaultModCount];

// Whether a modulator may change generator `g`: everything but the zone's indices,
// ranges, fixed key and velocity, sample mode, exclusive class and root key, and
// unused numbers.
bool modulatable(int g);

// What a channel holds that modulators read; the synthesizer keeps one per channel.
struct ModInputs {
    uint8_t cc[128];
    uint8_t keyPressure[128];
    uint8_t channelPressure;
    uint16_t pitchWheel;
    float wheelRange; // semitones
    float tuningCents; // the channel's fine and coarse tuning (RPN 1 and 2), no modulator's
    // Per generator, what the SoundFont NRPNs add to the file's value.
    float nrpn[kGenCount];
};

// Which inputs a run of modulators reads: a message that changes none of them leaves
// a voice alone.
struct ModUses {
    uint32_t cc[4];
    bool keyPressure, channelPressure, wheel;
    bool usesCc(int c) const { return cc[c >> 5] >> (c & 31) & 1; }
};
ModUses modUses(const Modulator* mods, uint32_t count);

// The shaped value of one input for a note of `key` and `velocity`.
float modInputValue(const ModInput& in, const ModInputs& ch, int key, int velocity,
                    int pressureKey);

// Adds each modulator's output to sum[dest]. `pressureKey` is the key the player holds
// (key pressure is per key held), `key` and `velocity` those the zone plays.
void addModulators(const Modulator* mods, uint32_t count, const ModInputs& ch, int key,
                   int velocity, int pressureKey, float (&sum)[kGenCount]);

} // namespace vok::synth
