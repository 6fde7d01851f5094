// The chorus's line, taps and sweep, frame by frame. Its level was matched against
// FluidSynth's default chorus by tests/synth/effects_peer_test.cpp.
#include "synth/chorus.h"

#include <cmath>
#include <cstring>

#include "synth/synth.h"

namespace vok::synth {

namespace {

constexpr float kPi = 3.14159265f;
// The sweep: 12 ms, 4 ms either way, at 0.3 Hz; a partial's pitch wavers by about
// 13 cents.
constexpr float kCenterFrames = 0.012f * kSampleRate;
constexpr float kDepthFrames = 0.004f * kSampleRate;
constexpr float kRateHz = 0.3f;
static_assert(kCenterFrames + kDepthFrames + 2 < Chorus::kLineFrames);
// Each tap's phase offset on the sweep, as its sine and cosine: 0, 120 and 240 degrees.
constexpr float kTapSin[Chorus::kTaps] = {0, 0.8660254f, -0.8660254f};
constexpr float kTapCos[Chorus::kTaps] = {1, -0.5f, -0.5f};
// Where each tap goes: the first left, the last right, the middle one to both.
constexpr float kTapLeft[Chorus::kTaps] = {1, 0.5f, 0};
constexpr float kTapRight[Chorus::kTaps] = {0, 0.5f, 1};

} // namespace

Chorus::Chorus() {
    clear();
}

void Chorus::clear() {
    std::memset(line, 0, sizeof line);
    pos = 0;
    quietFrames = kLineFrames;
    lfoCos = 1;
    lfoSin = 0;
}

void Chorus::process(const float* in, float* out, uint32_t frames, float gain, float gainEnd) {
    const float step = frames ? (gainEnd - gain) / float(frames) : 0;
    const float w = 2 * kPi * kRateHz / float(kSampleRate);
    const float rotCos = std::cos(w), rotSin = std::sin(w);
    constexpr uint32_t mask = kLineFrames - 1;
    for (uint32_t i = 0; i < frames; ++i) {
        const float x = in[i];
        line[pos] = x;
        quietFrames = x != 0 ? 0 : quietFrames < kLineFrames ? quietFrames + 1 : quietFrames;
        const float c = lfoCos * rotCos - lfoSin * rotSin;
        lfoSin = lfoSin * rotCos + lfoCos * rotSin;
        lfoCos = c;
        float l = 0, r = 0;
        for (int k = 0; k < kTaps; ++k) {
            const float sweep = lfoSin * kTapCos[k] + lfoCos * kTapSin[k];
            const float at = float(pos + kLineFrames) - (kCenterFrames + kDepthFrames * sweep);
            const auto whole = uint32_t(at);
            const float frac = at - float(whole);
            const float a = line[whole & mask], b = line[(whole + 1) & mask];
            const float v = a + frac * (b - a);
            l += kTapLeft[k] * v;
            r += kTapRight[k] * v;
        }
        out[2 * i] += gain * l;
        out[2 * i + 1] += gain * r;
        gain += step;
        pos = (pos + 1) & mask;
        if (quietFrames == kLineFrames) {
            // Silent again: the sweep starts over, so that what follows does not depend on
            // what came before.
            pos = 0;
            lfoCos = 1;
            lfoSin = 0;
        }
        // The rotation's rounding would slowly change the sweep's size: back onto the
        // circle, at the same frames however the render is split into calls.
        if (pos == 0) {
            const float norm = 1.5f - 0.5f * (lfoCos * lfoCos + lfoSin * lfoSin);
            lfoCos *= norm;
            lfoSin *= norm;
        }
    }
}

} // namespace vok::synth
