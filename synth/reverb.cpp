// The reverb's delay lines and filters, frame by frame. The figures that set its sound
// (feedback, damping, gains) were matched against FluidSynth's default reverb by
// tests/synth/effects_peer_test.cpp: decay time and level.
#include "synth/reverb.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace vok::synth {

namespace {

// Delay lengths in frames at 44,100 Hz, the published tuning, whose lengths share no factor
// so that the combs' echoes do not pile up; the right side's lines are kSpread longer.
constexpr uint32_t kCombFrames[Reverb::kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr uint32_t kAllPassFrames[Reverb::kAllPasses] = {556, 441, 341, 225};
constexpr uint32_t kSpread = 23;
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

constexpr uint32_t delayOf(const uint32_t* frames, int lane, int perSide) {
    return frames[lane % perSide] + (lane < perSide ? 0 : kSpread);
}

} // namespace

Reverb::Reverb() {
    static_assert(kCombFrames[7] + kSpread < kCombRows &&
                  kAllPassFrames[0] + kSpread < kAllPassRows);
    clear();
}

void Reverb::clear() {
    std::memset(combRing, 0, sizeof combRing);
    std::memset(allPassRing, 0, sizeof allPassRing);
    std::memset(damped, 0, sizeof damped);
    dcIn = dcOut = 0;
}

void Reverb::process(const float* in, float* out, uint32_t frames, float gain, float gainEnd) {
    const float step = frames ? (gainEnd - gain) / float(frames) : 0;
    const __m128 keep = _mm_set1_ps(kDamp), take = _mm_set1_ps(1 - kDamp);
    const __m128 feedback = _mm_set1_ps(kFeedback);
    __m128 lowPass[kCombLanes / 4];
    for (int g = 0; g < kCombLanes / 4; ++g)
        lowPass[g] = _mm_loadu_ps(damped + 4 * g);
    float dcX = dcIn, dcY = dcOut;
    uint32_t r = row;
    for (uint32_t i = 0; i < frames; ++i) {
        const float x = in[i];
        dcY = x - dcX + kDcPole * dcY;
        dcX = x;
        const __m128 input = _mm_set1_ps(dcY * kInputGain);
        // Four combs at once: each reads the frame it wrote its delay ago, low-passes it,
        // and writes the input plus that into this frame's row.
        float* now = combRing[r];
        __m128 sum[2];
        for (int g = 0; g < kCombLanes / 4; ++g) {
            float o[4];
            for (int k = 0; k < 4; ++k) {
                const int lane = 4 * g + k;
                o[k] = combRing[(r - delayOf(kCombFrames, lane, kCombs)) & (kCombRows - 1)][lane];
            }
            const __m128 old = _mm_setr_ps(o[0], o[1], o[2], o[3]);
            lowPass[g] = _mm_add_ps(_mm_mul_ps(old, take), _mm_mul_ps(lowPass[g], keep));
            _mm_storeu_ps(now + 4 * g, _mm_add_ps(input, _mm_mul_ps(lowPass[g], feedback)));
            sum[g / 2] = g % 2 ? _mm_add_ps(sum[g / 2], old) : old;
        }
        float side[2];
        const uint32_t a = r & (kAllPassRows - 1);
        for (int s = 0; s < 2; ++s) {
            __m128 t = _mm_add_ps(sum[s], _mm_movehl_ps(sum[s], sum[s]));
            t = _mm_add_ss(t, _mm_shuffle_ps(t, t, 1));
            float acc = _mm_cvtss_f32(t);
            for (int k = 0; k < kAllPasses; ++k) {
                const int lane = s * kAllPasses + k;
                const float o = allPassRing[(a - delayOf(kAllPassFrames, lane, kAllPasses)) &
                                            (kAllPassRows - 1)][lane];
                allPassRing[a][lane] = acc + o * kAllPassFeedback;
                acc = o - acc;
            }
            side[s] = acc;
        }
        out[2 * i] += gain * (kWet * side[0] + kCross * side[1]);
        out[2 * i + 1] += gain * (kWet * side[1] + kCross * side[0]);
        gain += step;
        r = (r + 1) & (kCombRows - 1);
    }
    for (int g = 0; g < kCombLanes / 4; ++g)
        _mm_storeu_ps(damped + 4 * g, lowPass[g]);
    row = r;
    dcIn = dcX;
    dcOut = dcY;
}

bool Reverb::holdsLessThan(float level) const {
    // While the tail sounds, a value above the level turns up within the first few.
    if (!(std::fabs(dcOut) < level)) return false;
    for (float d : damped)
        if (!(std::fabs(d) < level)) return false;
    for (const auto& rowValues : combRing)
        for (float v : rowValues)
            if (!(std::fabs(v) < level)) return false;
    for (const auto& rowValues : allPassRing)
        for (float v : rowValues)
            if (!(std::fabs(v) < level)) return false;
    return true;
}

} // namespace vok::synth
