// The reverb's delay lines and filters, frame by frame. The figures that set its sound
// (feedback, damping, gains) were matched against FluidSynth's default reverb by
// tests/synth/effects_peer_test.cpp: decay time and level.
#include "synth/reverb.h"

#include <emmintrin.h>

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
    const __m128 keep = _mm_set1_ps(kDamp), take = _mm_set1_ps(1 - kDamp);
    const __m128 feedback = _mm_set1_ps(kFeedback);
    float dcX = dcIn, dcY = dcOut;
    uint32_t i = 0;
    while (i < frames) {
        // A span in which no line wraps: each line's frames are then one run of memory.
        uint32_t span = frames - i;
        for (const Side& d : sides) {
            for (const Line& l : d.comb)
                span = l.size - l.pos < span ? l.size - l.pos : span;
            for (const Line& l : d.allPass)
                span = l.size - l.pos < span ? l.size - l.pos : span;
        }
        float* comb[2][kCombs];
        float* allPass[2][kAllPasses];
        __m128 damped[2][2];
        for (int s = 0; s < 2; ++s) {
            for (int k = 0; k < kCombs; ++k)
                comb[s][k] = sides[s].comb[k].buf + sides[s].comb[k].pos;
            for (int k = 0; k < kAllPasses; ++k)
                allPass[s][k] = sides[s].allPass[k].buf + sides[s].allPass[k].pos;
            damped[s][0] = _mm_loadu_ps(sides[s].damped);
            damped[s][1] = _mm_loadu_ps(sides[s].damped + 4);
        }
        for (uint32_t j = 0; j < span; ++j) {
            const float x = in[i + j];
            dcY = x - dcX + kDcPole * dcY;
            dcX = x;
            const __m128 input = _mm_set1_ps(dcY * kInputGain);
            float side[2];
            for (int s = 0; s < 2; ++s) {
                float* const* c = comb[s];
                // Four combs at once: each reads its oldest frame, low-passes it, and
                // writes the input plus that back.
                __m128 sum = _mm_setzero_ps();
                for (int h = 0; h < 2; ++h) {
                    float* const* q = c + 4 * h;
                    const __m128 o = _mm_setr_ps(q[0][j], q[1][j], q[2][j], q[3][j]);
                    damped[s][h] =
                        _mm_add_ps(_mm_mul_ps(o, take), _mm_mul_ps(damped[s][h], keep));
                    alignas(16) float w[4];
                    _mm_store_ps(w, _mm_add_ps(input, _mm_mul_ps(damped[s][h], feedback)));
                    q[0][j] = w[0];
                    q[1][j] = w[1];
                    q[2][j] = w[2];
                    q[3][j] = w[3];
                    sum = _mm_add_ps(sum, o);
                }
                sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
                sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
                float acc = _mm_cvtss_f32(sum);
                for (float* a : allPass[s]) {
                    const float o = a[j];
                    a[j] = acc + o * kAllPassFeedback;
                    acc = o - acc;
                }
                side[s] = acc;
            }
            out[2 * (i + j)] += gain * (kWet * side[0] + kCross * side[1]);
            out[2 * (i + j) + 1] += gain * (kWet * side[1] + kCross * side[0]);
            gain += step;
        }
        for (Side& d : sides) {
            for (Line& l : d.comb)
                if ((l.pos += span) == l.size) l.pos = 0;
            for (Line& l : d.allPass)
                if ((l.pos += span) == l.size) l.pos = 0;
        }
        for (int s = 0; s < 2; ++s) {
            _mm_storeu_ps(sides[s].damped, damped[s][0]);
            _mm_storeu_ps(sides[s].damped + 4, damped[s][1]);
        }
        i += span;
    }
    dcIn = dcX;
    dcOut = dcY;
}

bool Reverb::holdsLessThan(float level) const {
    // While the tail sounds, a value above the level turns up within the first few.
    if (!(std::fabs(dcOut) < level)) return false;
    for (const Side& s : sides)
        for (float d : s.damped)
            if (!(std::fabs(d) < level)) return false;
    for (float v : storage)
        if (!(std::fabs(v) < level)) return false;
    return true;
}

} // namespace vok::synth
