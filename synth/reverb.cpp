// The reverb's delay lines and filters, frame by frame. The figures that set its sound
// (feedback, damping, gains) were matched against FluidSynth's default reverb by
// tests/synth/effects_peer_test.cpp: decay time and level.
#include "synth/reverb.h"

#include <cmath>
#include <cstring>

namespace vok::synth {

namespace {

using reverb_tuning::kAllPassFrames;
using reverb_tuning::kCombFrames;
using reverb_tuning::kSpread;

// A comb's feedback sets the decay: about 1 s from -5 to -35 dB, as the peer's default room.
constexpr float kFeedback = 0.8f;
// The share of each comb's low-pass that is its last output: highs die sooner than lows.
constexpr float kDamp = 0.2f;
constexpr float kAllPassFeedback = 0.5f;
// The sum of eight combs feeding back near unity is loud; the input is scaled down first.
constexpr float kInputGain = 0.015f;
// Each side's output, and the share of the other side's mixed in.
constexpr float kWet = 1.0f, kCross = 0.0f;
// A one-pole DC blocker at about 7 Hz before the combs, whose gain at DC is high.
constexpr float kDcPole = 0.999f;

} // namespace

Reverb::Reverb() {
    float* p = storage;
    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < kCombs; ++k) {
            sides[s].comb[k] = {p, kCombFrames[k] + s * kSpread, 0};
            p += sides[s].comb[k].size;
        }
        for (int k = 0; k < kAllPasses; ++k) {
            sides[s].allPass[k] = {p, kAllPassFrames[k] + s * kSpread, 0};
            p += sides[s].allPass[k].size;
        }
    }
    clear();
}

void Reverb::clear() {
    std::memset(storage, 0, sizeof storage);
    for (Side& s : sides)
        for (float& d : s.damped)
            d = 0;
    dcIn = dcOut = 0;
}

void Reverb::process(const float* in, float* out, uint32_t frames, float gain, float gainEnd) {
    const float step = frames ? (gainEnd - gain) / float(frames) : 0;
    for (uint32_t i = 0; i < frames; ++i) {
        const float x = in[i];
        dcOut = x - dcIn + kDcPole * dcOut;
        dcIn = x;
        const float input = dcOut * kInputGain;
        float side[2];
        for (int s = 0; s < 2; ++s) {
            Side& d = sides[s];
            float acc = 0;
            for (int k = 0; k < kCombs; ++k) {
                Line& l = d.comb[k];
                const float o = l.buf[l.pos];
                d.damped[k] = o * (1 - kDamp) + d.damped[k] * kDamp;
                l.buf[l.pos] = input + d.damped[k] * kFeedback;
                if (++l.pos == l.size) l.pos = 0;
                acc += o;
            }
            for (Line& l : d.allPass) {
                const float o = l.buf[l.pos];
                l.buf[l.pos] = acc + o * kAllPassFeedback;
                if (++l.pos == l.size) l.pos = 0;
                acc = o - acc;
            }
            side[s] = acc;
        }
        out[2 * i] += gain * (kWet * side[0] + kCross * side[1]);
        out[2 * i + 1] += gain * (kWet * side[1] + kCross * side[0]);
        gain += step;
    }
}

float Reverb::heldPeak() const {
    float p = std::fabs(dcOut);
    for (float v : storage)
        p = std::fmax(p, std::fabs(v));
    for (const Side& s : sides)
        for (float d : s.damped)
            p = std::fmax(p, std::fabs(d));
    return p;
}

} // namespace vok::synth
