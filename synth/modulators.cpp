// The modulators' arithmetic: inputs shaped by their curves, outputs summed per generator.
#include "synth/modulators.h"

#include <cmath>
#include <initializer_list>

namespace vok::synth {

namespace {

constexpr ModInput kNone{};
constexpr ModInput cc(uint8_t c, ModCurve curve, bool bipolar, bool negative) {
    return {ModSource::Controller, c, curve, bipolar, negative};
}
constexpr ModInput general(ModSource s, ModCurve curve, bool bipolar, bool negative) {
    return {s, 0, curve, bipolar, negative};
}

// The concave curve, -20/96 log10((1 - x)^2): 96 dB over the input's range.
constexpr float kCurveScale = 40.0f / 96.0f;

float concave(float x) {
    if (x >= 1) return 1;
    const float y = -kCurveScale * std::log10(1 - x);
    return y > 1 ? 1 : y;
}

float shape(ModCurve curve, float x) {
    switch (curve) {
    case ModCurve::Linear:
        return x;
    case ModCurve::Concave:
        return concave(x);
    case ModCurve::Convex:
        return 1 - concave(1 - x);
    case ModCurve::Switch:
        return x >= 0.5f ? 1.0f : 0.0f;
    }
    return x;
}

} // namespace

const Modulator kDefaultMods[kDefaultModCount] = {
    {general(ModSource::Velocity, ModCurve::Concave, false, true), kNone, kInitialAttenuation,
     ModTransform::Linear, 960},
    {general(ModSource::Velocity, ModCurve::Linear, false, true), kNone, kInitialFilterFc,
     ModTransform::Linear, -2400},
    {general(ModSource::ChannelPressure, ModCurve::Linear, false, false), kNone, kVibLfoToPitch,
     ModTransform::Linear, 50},
    {cc(1, ModCurve::Linear, false, false), kNone, kVibLfoToPitch, ModTransform::Linear, 50},
    {cc(7, ModCurve::Concave, false, true), kNone, kInitialAttenuation, ModTransform::Linear, 960},
    {cc(10, ModCurve::Linear, true, false), kNone, kPan, ModTransform::Linear, 500},
    {cc(11, ModCurve::Concave, false, true), kNone, kInitialAttenuation, ModTransform::Linear, 960},
    {cc(91, ModCurve::Linear, false, false), kNone, kReverbSend, ModTransform::Linear, 200},
    {cc(93, ModCurve::Linear, false, false), kNone, kChorusSend, ModTransform::Linear, 200},
    {general(ModSource::PitchWheel, ModCurve::Linear, true, false),
     general(ModSource::PitchWheelRange, ModCurve::Linear, false, false), kFineTune,
     ModTransform::Linear, 12700},
};

bool modulatable(int g) {
    switch (g) {
    case 14:
    case 18:
    case 19:
    case 20:
    case kInstrument:
    case 42:
    case kKeyRange:
    case kVelRange:
    case kKeynum:
    case kVelocity:
    case 49:
    case kSampleId:
    case kSampleModes:
    case 55:
    case kExclusiveClass:
    case kOverridingRootKey:
        return false;
    default:
        return g >= 0 && g < kGenCount - 2; // 59 and 60 are unused too
    }
}

ModUses modUses(const Modulator* mods, uint32_t count) {
    ModUses u{};
    for (uint32_t i = 0; i < count; ++i) {
        for (const ModInput* in : {&mods[i].source, &mods[i].amountSource}) {
            switch (in->source) {
            case ModSource::Controller:
                u.cc[in->controller >> 5 & 3] |= 1u << (in->controller & 31);
                break;
            case ModSource::KeyPressure:
                u.keyPressure = true;
                break;
            case ModSource::ChannelPressure:
                u.channelPressure = true;
                break;
            case ModSource::PitchWheel:
            case ModSource::PitchWheelRange:
                u.wheel = true;
                break;
            default:
                break;
            }
        }
    }
    return u;
}

float modInputValue(const ModInput& in, const ModInputs& ch, int key, int velocity,
                    int pressureKey) {
    float v, max = 127, center = 64;
    switch (in.source) {
    case ModSource::None:
        return 1;
    case ModSource::Key:
        v = float(key);
        break;
    case ModSource::Velocity:
        v = float(velocity);
        break;
    case ModSource::KeyPressure:
        v = ch.keyPressure[pressureKey & 127];
        break;
    case ModSource::ChannelPressure:
        v = ch.channelPressure;
        break;
    case ModSource::PitchWheel:
        v = ch.pitchWheel;
        max = 16383;
        center = 8192;
        break;
    case ModSource::PitchWheelRange:
        v = ch.wheelRange;
        break;
    case ModSource::Controller:
        v = ch.cc[in.controller & 127];
        break;
    default:
        return 0;
    }
    if (!in.bipolar) {
        float x = v / max;
        x = x < 0 ? 0 : x > 1 ? 1 : x;
        return shape(in.curve, in.negative ? 1 - x : x);
    }
    float b = (v - center) / center;
    b = b < -1 ? -1 : b > 1 ? 1 : b;
    if (in.negative) b = -b;
    if (in.curve == ModCurve::Switch) return b >= 0 ? 1.0f : -1.0f;
    return b < 0 ? -shape(in.curve, -b) : shape(in.curve, b);
}

void addModulators(const Modulator* mods, uint32_t count, const ModInputs& ch, int key,
                   int velocity, int pressureKey, float (&sum)[kGenCount]) {
    for (uint32_t i = 0; i < count; ++i) {
        const Modulator& m = mods[i];
        float out = m.amount * modInputValue(m.source, ch, key, velocity, pressureKey);
        if (out != 0 && m.amountSource.source != ModSource::None)
            out *= modInputValue(m.amountSource, ch, key, velocity, pressureKey);
        if (m.transform == ModTransform::Absolute && out < 0) out = -out;
        if (m.dest < kGenCount) sum[m.dest] += out;
    }
}

} // namespace vok::synth
