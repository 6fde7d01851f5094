// The hot loop: one voice added into the mix, frame by frame, with its control updates.
#include <emmintrin.h>

#include <cmath>

#include "synth/units.h"
#include "synth/voice.h"

namespace vok::synth {

namespace {

// The format's convex curve (SoundFont 2.01 §8.2.1, as the modulation envelope's attack
// takes it, §9.1.7): 1 + (40/96) log10(x), from 0 where that is negative, up to 1.
inline float convexCurve(float x) {
    constexpr float kScale = 40.0f / 96.0f / kLog2Of10; // log10 taken as log2
    const float c = 1 + kScale * std::log2(x > 1e-30f ? x : 1e-30f);
    return c > 0 ? c : 0;
}

} // namespace

// Here, beside their only caller, so that they inline into the control update.
void Lfo::advance(uint32_t frames) {
    if (delayLeft >= frames) {
        delayLeft -= frames;
        return;
    }
    frames -= delayLeft;
    delayLeft = 0;
    phase += step * float(frames);
    phase -= std::floor(phase);
}

void ModEnv::advance(uint32_t frames) {
    while (frames) {
        switch (stage) {
        case ModStage::Delay:
        case ModStage::Hold: {
            const uint32_t take = left < frames ? left : frames;
            left -= take;
            frames -= take;
            if (left == 0) {
                stage = stage == ModStage::Delay ? ModStage::Attack : ModStage::Decay;
                if (stage == ModStage::Attack) value = attackPos = 0;
            }
            break;
        }
        case ModStage::Attack:
            attackPos += attackStep * float(frames);
            frames = 0;
            if (attackPos >= 1) {
                frames = uint32_t((attackPos - 1) / attackStep);
                attackPos = value = 1;
                stage = ModStage::Hold;
                left = holdFrames;
            } else {
                value = convexCurve(attackPos);
            }
            break;
        case ModStage::Decay:
            value -= decayStep * float(frames);
            frames = 0;
            if (value <= sustain) {
                value = sustain;
                stage = ModStage::Sustain;
            }
            break;
        case ModStage::Sustain:
            frames = 0;
            break;
        case ModStage::Release:
            value -= releaseStep * float(frames);
            if (value < 0) value = 0;
            frames = 0;
            break;
        }
    }
}

namespace {

constexpr float kOpenFc = 13500;       // cents: at or above it, with no resonance, no filter
constexpr float kMaxFcHz = 0.45f * kSampleRate;
constexpr float kMinFcHz = 20;
constexpr float kFcStep = 2; // cents
constexpr float kPi = 3.14159265f;
constexpr float kSampleScale = 1.0f / (32768.0f * 16384.0f); // samples times kWeightOne
constexpr float kMaxInc = 64; // sample frames per output frame; far above any real pitch
constexpr double kFixedOne = 4294967296.0; // 1.0 in the 32.32 sample position
constexpr int kFractionBits = 8;           // of the position, to pick the cubic's weights
constexpr int kFractionSteps = 1 << kFractionBits;

// The four-point cubic's (Catmull-Rom) weights for each step of the fraction, in integers
// of kWeightOne: a frame's interpolation is then one exact integer dot product, the same
// in any order and any lane. Their rounding is far finer than the fraction's own steps.
// Filled by prepareVoices(), so that the DLL carries the loop rather than the table.
constexpr int kWeightOne = 1 << 14; // a sum of four products stays within 31 bits
struct CubicTable {
    alignas(16) int16_t w[kFractionSteps][4];
};
static_assert(kSampleScale == 1.0f / (32768.0f * kWeightOne));
CubicTable cubic;

void fillCubic() {
    for (int i = 0; i < kFractionSteps; ++i) {
        const float t = float(i) / kFractionSteps, t2 = t * t, t3 = t2 * t;
        const float f[4] = {-0.5f * t3 + t2 - 0.5f * t, 1.5f * t3 - 2.5f * t2 + 1,
                            -1.5f * t3 + 2 * t2 + 0.5f * t, 0.5f * t3 - 0.5f * t2};
        for (int k = 0; k < 4; ++k)
            cubic.w[i][k] = int16_t(std::lrint(f[k] * kWeightOne));
        // The weights add up to exactly one, so a steady level stays steady.
        cubic.w[i][1] = int16_t(kWeightOne - cubic.w[i][0] - cubic.w[i][2] - cubic.w[i][3]);
    }
}

// The sample at pool index i for a voice near its loop end or its end: past a loop end it
// wraps, past the end it is silence.
inline int fetchNear(const Voice& v, uint32_t i) {
    if (v.looping) {
        if (i >= v.loopEnd) i -= v.loopEnd - v.loopStart;
        return v.samples[i];
    }
    return i >= v.end ? 0 : v.samples[i];
}

// The interpolated input `back` frames before the voice's position (clamped to the pool).
float inputBefore(const Voice& v, uint32_t back) {
    const uint64_t d = v.inc * back;
    const uint64_t p = v.pos > d ? v.pos - d : 0;
    const uint32_t idx = uint32_t(p >> 32) > 0 ? uint32_t(p >> 32) : 1;
    const int16_t* wt = cubic.w[uint32_t(p) >> (32 - kFractionBits)];
    return float(wt[0] * fetchNear(v, idx - 1) + wt[1] * fetchNear(v, idx) +
                 wt[2] * fetchNear(v, idx + 1) + wt[3] * fetchNear(v, idx + 2));
}

// The low-pass's coefficients at a cutoff in cents (SoundFont 2.01 §9.1.3): with no
// resonance its passband is flat up to the cutoff (a Q of 1/sqrt 2, the flattest of the
// two-pole filters); with resonance its peak stands the resonance's height P (filterQ, as
// a gain) above its DC gain, which lies half that height below the unfiltered level.
// A two-pole's peak over DC is Q^2 / sqrt(Q^2 - 1/4); solved for Q, that is the Q below.
void designFilter(Voice& v, float fc, float& b0, float& a1, float& a2) {
    if (v.filterQ != v.designedQ) {
        v.designedQ = v.filterQ;
        const float p = v.filterQ > 1 ? v.filterQ : 1;
        v.biquadQ = p * std::sqrt(0.5f * (1 + std::sqrt(1 - 1 / (p * p))));
        v.dcGain = 1 / std::sqrt(p);
    }
    const float q = v.biquadQ;
    float hz = centsToHz(fc);
    hz = hz > kMaxFcHz ? kMaxFcHz : hz < kMinFcHz ? kMinFcHz : hz;
    // From half the angle: 1 - cos w = 2 sin^2 (w/2) keeps its precision at low cutoffs.
    float s, c;
    fastSinCos(kPi * hz / float(kSampleRate), s, c);
    const float oneMinusCos = 2 * s * s;
    const float alpha = s * c / q; // sin w / 2Q
    const float a0 = 1 / (1 + alpha);
    b0 = oneMinusCos * 0.5f * a0 * v.dcGain;
    a1 = -2 * (1 - oneMinusCos) * a0;
    a2 = (1 - alpha) * a0;
}

void setFilter(Voice& v, float fc) {
    if (!v.filterOn) {
        if (fc >= kOpenFc && v.filterQ <= 1.0f) return;
        v.filterOn = true;
        if (!v.gainsSet || v.amp <= 0) {
            // Nothing sounded yet: the filter starts at rest, at its cutoff.
            v.x1 = v.x2 = v.y1 = v.y2 = 0;
            designFilter(v, fc, v.b0, v.a1, v.a2);
        } else {
            // It closes for the first time while the voice sounds. Until now the signal
            // passed unchanged: the state is that of a filter that passed it, and the
            // coefficients move from those of the open cutoff.
            v.x1 = v.y1 = inputBefore(v, 1);
            v.x2 = v.y2 = inputBefore(v, 2);
            designFilter(v, kOpenFc, v.b0, v.a1, v.a2);
        }
    }
    designFilter(v, fc, v.tb0, v.ta1, v.ta2);
}

// Pitch, cutoff and gains from the LFOs, the modulation envelope and the modulated
// generators.
void control(Voice& v) {
    if (v.sinceCtl) {
        v.modLfo.advance(v.sinceCtl);
        v.vibLfo.advance(v.sinceCtl);
        v.modEnv.advance(v.sinceCtl);
        v.sinceCtl = 0;
    }
    const float ml = v.modLfo.value(), vl = v.vibLfo.value(), me = v.modEnv.value;
    const float cents =
        v.pitchCents + ml * v.modLfoToPitch + vl * v.vibLfoToPitch + me * v.modEnvToPitch;
    if (cents != v.lastCents) {
        v.lastCents = cents;
        const float inc = v.ratio * fastExp2(cents / 1200.0f);
        v.inc = uint64_t(double(inc < kMaxInc ? inc : kMaxInc) * kFixedOne);
        // Far below any audible pitch the step rounds to nothing; the sample still moves.
        if (v.inc == 0) v.inc = 1;
    }
    const float fc = v.baseFc + ml * v.modLfoToFc + me * v.modEnvToFc;
    // A cutoff that moves by less than kFcStep since the last design keeps it: no ear
    // tells so small a change, and a slow envelope or LFO then costs no design a period.
    if (std::fabs(fc - v.lastFc) >= kFcStep) {
        v.lastFc = fc;
        setFilter(v, fc);
    }
    if (v.filterOn) {
        // The coefficients ramp to the new ones over the coming period: no step.
        constexpr float kPerFrame = 1.0f / float(kControlFrames);
        v.db0 = (v.tb0 - v.b0) * kPerFrame;
        v.da1 = (v.ta1 - v.a1) * kPerFrame;
        v.da2 = (v.ta2 - v.a2) * kPerFrame;
    }

    float atten = v.attenCb - ml * v.modLfoToVol;
    atten = atten < 0 ? 0 : atten > kMaxAttenCb ? kMaxAttenCb : atten;
    float pan = v.pan;
    pan = pan < -500 ? -500 : pan > 500 ? 500 : pan;
    if (atten != v.lastAtten || pan != v.lastPan) {
        v.lastAtten = atten;
        v.lastPan = pan;
        // The pan law's sin and cos, from the middle: the series' angle stays within pi/4.
        float s, c;
        fastSinCos(pan * (kPi / 2000), s, c);
        const float amp = cbToAmp(atten) * kSampleScale * 0.70710678f;
        v.targetL = amp * (c - s);
        v.targetR = amp * (c + s);
        const float loudest = (v.targetL > v.targetR ? v.targetL : v.targetR) / kSampleScale;
        v.releaseFloor =
            loudest * kSilentAmp > kNoiseFloor ? kSilentAmp : kNoiseFloor / loudest;
    }
    const float l = v.targetL, r = v.targetR;
    if (!v.gainsSet) {
        v.gainL = l;
        v.gainR = r;
        v.dGainL = v.dGainR = 0;
        v.gainsSet = true;
    } else {
        v.dGainL = (l - v.gainL) / float(kControlFrames);
        v.dGainR = (r - v.gainR) / float(kControlFrames);
    }
    v.ctlLeft = kControlFrames;
}

// Frames until a level multiplied by `mul` each frame falls to `target`; at least 1.
uint32_t framesToFall(float amp, float target, float mul) {
    if (amp <= target || mul >= 1) return 1;
    const float k = std::ceil(std::log(target / amp) / std::log(mul));
    return k < 1 ? 1 : k > 1e9f ? 1000000000u : uint32_t(k);
}

enum Env { kLinear, kFalling }; // amp += add (0 where the level holds); amp *= mul

// The envelope's step. A fall stops at `add`, its floor: a decay then ends on its
// sustain level exactly, and the sustain goes on from there without a step.
template <int E>
inline float envStep(float amp, float mul, float add) {
    if constexpr (E == kLinear) return amp + add;
    const float a = amp * mul;
    return a > add ? a : add;
}

// The loop's state, held in locals: the mix is float memory too, and the compiler would
// read a voice's fields again after every store.
struct State {
    uint32_t idx, frac; // the sample position: pool frame and its 32-bit fraction
    float amp, gl, gr;
    float b0, a1, a2, x1, x2, y1, y2;
    uint32_t phase; // frames since the control update: a ramp steps every fourth
};

// What the filter does over a span: nothing (open), hold its coefficients, or ramp them
// in steps of kRampFrames frames (a power of two).
enum Filter { kOpen, kStatic, kRamp };
constexpr uint32_t kRampFrames = 4;
#if defined(__i386__)
constexpr bool kSplitFilter = true; // see filterGroups()
#else
constexpr bool kSplitFilter = false;
#endif

// The inner loop over `run` frames in which the envelope follows one rule and, when `Safe`,
// every frame the interpolation reads lies before the loop end or the end.
template <int F, bool Safe>
struct Run {
    const int16_t* s;
    const int16_t (*w)[4];
    const Voice& v;
    uint32_t incI, incF; // the step, whole frames and fraction
    float dl, dr;
    float db0, da1, da2; // a ramping filter's steps, one every kRampFrames frames

    inline void advance(State& t) const {
        const uint32_t f = t.frac + incF;
        t.idx += incI + (f < incF);
        t.frac = f;
    }

    // A ramp's step, after each fourth frame from the control update: the vector path
    // then holds one set of coefficients over its four frames.
    inline void rampStep(State& t) const {
        t.b0 += db0;
        t.a1 += da1;
        t.a2 += da2;
    }

    // The filter's output for an input x whose feed-forward sum, times b0, is bff.
    inline float filter(State& t, float bff) const {
        const float y = (bff - t.a2 * t.y2) - t.a1 * t.y1;
        t.y2 = t.y1;
        t.y1 = y;
        return y;
    }

    // One frame: the reference every path below matches bit for bit, so the split of a
    // render into calls, runs and groups never shows in the output.
    template <int E>
    inline void frame(float* mix, State& t, float mul, float add) const {
        const uint32_t idx = t.idx;
        const int16_t* wt = w[t.frac >> (32 - kFractionBits)];
        float x;
        if constexpr (Safe) {
            x = float(wt[0] * s[idx - 1] + wt[1] * s[idx] + wt[2] * s[idx + 1] +
                      wt[3] * s[idx + 2]);
        } else {
            x = float(wt[0] * s[idx - 1] + wt[1] * fetchNear(v, idx) +
                      wt[2] * fetchNear(v, idx + 1) + wt[3] * fetchNear(v, idx + 2));
        }
        if constexpr (F != kOpen) {
            const float ff = ((x + t.x1) + t.x1) + t.x2;
            t.x2 = t.x1;
            t.x1 = x;
            x = filter(t, t.b0 * ff);
            if constexpr (F == kRamp)
                if ((++t.phase & (kRampFrames - 1)) == 0) rampStep(t);
        }
        t.amp = envStep<E>(t.amp, mul, add);
        x *= t.amp;
        mix[0] += x * t.gl;
        mix[1] += x * t.gr;
        t.gl += dl;
        t.gr += dr;
        advance(t);
    }

    // At least one frame, then on while the position lies before `limit`; the frames done.
    template <int E>
    inline uint32_t edge(float* mix, uint32_t run, uint32_t limit, State& t, float mul,
                         float add) const {
        uint32_t i = 0;
        do {
            frame<E>(mix + 2 * i, t, mul, add);
        } while (++i < run && t.idx < limit);
        return i;
    }

    // The interpolation's integer dot products for four frames, from the position on. The
    // caller holds the position over its groups, and hides it from the optimizer at each
    // (asm): seen as an induction variable it becomes four, which 32-bit x86 keeps in
    // memory, with a store and a load in the chain of every step.
    inline __m128 interpolate4(uint64_t& pos) const {
        __m128i p[4]; // frame k's two pair sums in lanes 0 and 1
        const uint64_t inc = uint64_t(incI) << 32 | incF;
        for (int k = 0; k < 4; ++k) {
            const int16_t* wt = w[uint32_t(pos) >> (32 - kFractionBits)];
            p[k] = _mm_madd_epi16(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + uint32_t(pos >> 32) - 1)),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wt)));
            pos += inc;
        }
        const __m128 p01 = _mm_castsi128_ps(_mm_unpacklo_epi64(p[0], p[1]));
        const __m128 p23 = _mm_castsi128_ps(_mm_unpacklo_epi64(p[2], p[3]));
        return _mm_cvtepi32_ps(_mm_add_epi32(
            _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0))),
            _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)))));
    }

    // Frames 0 to 3 of `x` (the levelled input) into the mix at o, with the gains for
    // frames 0 and 1 as L R L R in g01; each lane adds as the scalar does: dd holds the
    // gains' steps as L R L R, dHigh the same in lanes 2 and 3 only. Returns the gains
    // for the next four frames' first two.
    static inline __m128 mix4(float* o, __m128 x, __m128 g01, __m128 dd, __m128 dHigh) {
        const __m128 g23 =
            _mm_add_ps(_mm_add_ps(_mm_shuffle_ps(g01, g01, _MM_SHUFFLE(3, 2, 3, 2)), dd), dHigh);
        _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(_mm_unpacklo_ps(x, x), g01)));
        _mm_storeu_ps(o + 4,
                      _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(_mm_unpackhi_ps(x, x), g23)));
        return _mm_add_ps(
            _mm_add_ps(_mm_shuffle_ps(g23, g23, _MM_SHUFFLE(3, 2, 3, 2)), dd), dHigh);
    }

    // The filtered groups for 32-bit x86, whose eight vector registers cannot hold the
    // loop below: it spills the filter's feedback and the gains, and their loads wait on
    // the stores. In two passes over a buffer on the stack instead, in the same operations
    // and order: first the interpolation and the feed-forward sum times b0, four frames at
    // once; then the filter's feedback, beside the envelope's and the gains' chains (short
    // ones, hidden under its own), and the mix.
    template <int E>
    inline void filterGroups(float* mix, uint32_t groups, State& t, float mul,
                             float add) const {
        float ff[kControlFrames]; // a run lies within one period
        __m128 xPrev = _mm_setr_ps(0, 0, t.x2, t.x1);
        float b0 = t.b0;
        uint64_t pos = uint64_t(t.idx) << 32 | t.frac;
        for (uint32_t g = 0; g < groups; ++g) {
            asm("" : "+r"(pos));
            const __m128 x = interpolate4(pos);
            const __m128 m = _mm_shuffle_ps(xPrev, x, _MM_SHUFFLE(0, 0, 3, 3));
            const __m128 xm1 = _mm_shuffle_ps(m, x, _MM_SHUFFLE(2, 1, 2, 0));
            const __m128 xm2 = _mm_shuffle_ps(xPrev, x, _MM_SHUFFLE(1, 0, 3, 2));
            xPrev = x;
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(x, xm1), xm1), xm2);
            // One b0 for all four: a ramp steps after each group.
            _mm_storeu_ps(ff + 4 * g, _mm_mul_ps(sum, _mm_set1_ps(b0)));
            if constexpr (F == kRamp) b0 += db0;
        }
        t.b0 = b0;
        t.idx = uint32_t(pos >> 32);
        t.frac = uint32_t(pos);
        t.x1 = _mm_cvtss_f32(_mm_shuffle_ps(xPrev, xPrev, 3));
        t.x2 = _mm_cvtss_f32(_mm_shuffle_ps(xPrev, xPrev, 2));
        const __m128 dd = _mm_setr_ps(dl, dr, dl, dr);
        const __m128 dHigh = _mm_setr_ps(0, 0, dl, dr);
        __m128 g01 = _mm_setr_ps(t.gl, t.gr, t.gl + dl, t.gr + dr);
        for (uint32_t g = 0; g < groups; ++g) {
            const float* f = ff + 4 * g;
            const float y0 = filter(t, f[0]);
            const float y1 = filter(t, f[1]);
            const float y2 = filter(t, f[2]);
            const float y3 = filter(t, f[3]);
            if constexpr (F == kRamp) {
                t.a1 += da1;
                t.a2 += da2;
            }
            const float e0 = t.amp = envStep<E>(t.amp, mul, add);
            const float e1 = t.amp = envStep<E>(t.amp, mul, add);
            const float e2 = t.amp = envStep<E>(t.amp, mul, add);
            const float e3 = t.amp = envStep<E>(t.amp, mul, add);
            const __m128 x = _mm_mul_ps(_mm_setr_ps(y0, y1, y2, y3), _mm_setr_ps(e0, e1, e2, e3));
            g01 = mix4(mix + 8 * g, x, g01, dd, dHigh);
        }
        if constexpr (F == kRamp) t.phase += kRampFrames * groups;
        t.gl = _mm_cvtss_f32(g01);
        t.gr = _mm_cvtss_f32(_mm_shuffle_ps(g01, g01, 1));
    }

    // Four frames at once where the arithmetic allows, in the same operations and order
    // as frame(): the interpolation's integer dot products, the filter's feed-forward sum,
    // the gains and the mix; the filter's feedback and the envelope stay scalar chains.
    template <int E>
    inline void operator()(float* mix, uint32_t run, State& t, float mul, float add) const {
        uint32_t i = 0;
        if constexpr (Safe && F == kRamp) {
            // Up to the ramp's next step, where the groups of four begin.
            for (; i < run && (t.phase & (kRampFrames - 1)); ++i)
                frame<E>(mix + 2 * i, t, mul, add);
        }
        if constexpr (Safe && kSplitFilter && F != kOpen) {
            if (const uint32_t n = (run - i) / 4) {
                filterGroups<E>(mix + 2 * i, n, t, mul, add);
                i += 4 * n;
            }
        } else if constexpr (Safe) {
            if (run - i >= 4) {
                // Gains for frames 0 and 1 as L R L R; each lane adds as the scalar does.
                const __m128 dd = _mm_setr_ps(dl, dr, dl, dr);
                const __m128 dHigh = _mm_setr_ps(0, 0, dl, dr);
                __m128 g01 = _mm_setr_ps(t.gl, t.gr, t.gl + dl, t.gr + dr);
                __m128 xPrev = _mm_setr_ps(0, 0, t.x2, t.x1);
                uint64_t pos = uint64_t(t.idx) << 32 | t.frac;
                for (; i + 4 <= run; i += 4) {
                    asm("" : "+r"(pos));
                    __m128 x = interpolate4(pos);
                    if constexpr (F != kOpen) {
                        const __m128 m = _mm_shuffle_ps(xPrev, x, _MM_SHUFFLE(0, 0, 3, 3));
                        const __m128 xm1 = _mm_shuffle_ps(m, x, _MM_SHUFFLE(2, 1, 2, 0));
                        const __m128 xm2 = _mm_shuffle_ps(xPrev, x, _MM_SHUFFLE(1, 0, 3, 2));
                        xPrev = x;
                        __m128 ffv = _mm_add_ps(_mm_add_ps(_mm_add_ps(x, xm1), xm1), xm2);
                        // One b0 for all four: its products in one vector.
                        ffv = _mm_mul_ps(ffv, _mm_set1_ps(t.b0));
                        const float y0 = filter(t, _mm_cvtss_f32(ffv));
                        const float y1 = filter(t, _mm_cvtss_f32(_mm_shuffle_ps(ffv, ffv, 1)));
                        const float y2 = filter(t, _mm_cvtss_f32(_mm_shuffle_ps(ffv, ffv, 2)));
                        const float y3 = filter(t, _mm_cvtss_f32(_mm_shuffle_ps(ffv, ffv, 3)));
                        if constexpr (F == kRamp) {
                            rampStep(t);
                            t.phase += kRampFrames;
                        }
                        // Built in registers: a load of four scalar stores would wait.
                        x = _mm_setr_ps(y0, y1, y2, y3);
                    }
                    const float e0 = t.amp = envStep<E>(t.amp, mul, add);
                    const float e1 = t.amp = envStep<E>(t.amp, mul, add);
                    const float e2 = t.amp = envStep<E>(t.amp, mul, add);
                    const float e3 = t.amp = envStep<E>(t.amp, mul, add);
                    x = _mm_mul_ps(x, _mm_setr_ps(e0, e1, e2, e3));
                    g01 = mix4(mix + 2 * i, x, g01, dd, dHigh);
                }
                t.idx = uint32_t(pos >> 32);
                t.frac = uint32_t(pos);
                t.gl = _mm_cvtss_f32(g01);
                t.gr = _mm_cvtss_f32(_mm_shuffle_ps(g01, g01, 1));
                t.x1 = _mm_cvtss_f32(_mm_shuffle_ps(xPrev, xPrev, 3));
                t.x2 = _mm_cvtss_f32(_mm_shuffle_ps(xPrev, xPrev, 2));
            }
        }
        for (; i < run; ++i)
            frame<E>(mix + 2 * i, t, mul, add);
    }
};

// Renders up to n frames (no control update falls within them) as runs of one envelope
// rule; the frames done.
template <int F>
uint32_t renderSpan(Voice& v, float* mix, uint32_t n) {
    const uint64_t inc = v.inc;
    const uint32_t incI = uint32_t(inc >> 32), incF = uint32_t(inc);
    // The ramp's per-frame deltas times four: exact, so every path steps alike.
    const float db = v.db0 * kRampFrames, da1 = v.da1 * kRampFrames, da2 = v.da2 * kRampFrames;
    const Run<F, true> safeRun{v.samples, cubic.w, v, incI, incF, v.dGainL, v.dGainR, db, da1, da2};
    const Run<F, false> edgeRun{v.samples, cubic.w, v, incI, incF, v.dGainL, v.dGainR, db, da1, da2};
    const bool looping = v.looping;
    const uint32_t limit = looping ? v.loopEnd : v.end;
    const uint64_t limitPos = uint64_t(limit) << 32;
    // Below it, idx + 2 < limit: the interpolation needs no wrap.
    const uint64_t safeEnd = uint64_t(limit - 2) << 32;
    const uint64_t loopStartPos = uint64_t(v.loopStart) << 32;
    const uint64_t loopLen = uint64_t(v.loopEnd - v.loopStart) << 32;
    State t{uint32_t(v.pos >> 32), uint32_t(v.pos), v.amp, v.gainL, v.gainR,
            v.b0, v.a1, v.a2, v.x1, v.x2, v.y1, v.y2, v.sinceCtl};
    VolStage stage = v.stage;
    uint32_t left = v.left;
    bool ended = false;
    uint32_t i = 0;
    while (i < n && !ended) {
        uint32_t run = n - i;
        float mul = 1, add = 0, target = 0, span = 1;
        switch (stage) {
        case VolStage::Delay: {
            // Silent, and the sample waits.
            run = run < left ? run : left;
            t.gl += v.dGainL * float(run);
            t.gr += v.dGainR * float(run);
            i += run;
            left -= run;
            if (left == 0) {
                stage = VolStage::Attack;
                left = v.attackFrames;
            }
            continue;
        }
        case VolStage::Attack:
        case VolStage::Hold:
        case VolStage::Quick:
            run = run < left ? run : left;
            add = stage == VolStage::Attack ? v.attackStep
                  : stage == VolStage::Quick ? -v.quickStep
                                              : 0;
            break;
        case VolStage::Decay:
            mul = v.decayMul;
            span = v.decaySpan;
            target = v.sustainAmp > kSilentAmp ? v.sustainAmp : kSilentAmp;
            add = target;
            break;
        case VolStage::Sustain:
            break;
        case VolStage::Release:
            mul = v.releaseMul;
            span = v.releaseSpan;
            target = v.releaseFloor;
            break;
        }
        // A run never outlasts a control period (n <= kControlFrames); with a margin far
        // above the rounding of the count, a level that stays above the target over a
        // whole period needs no count.
        if (mul < 1 && !(t.amp * span > target * 1.01f)) {
            const uint32_t k = framesToFall(t.amp, target, mul);
            run = run < k ? run : k;
        }
        // The frames before the interpolation reaches the loop end or the end.
        const uint64_t pos = uint64_t(t.idx) << 32 | t.frac;
        uint32_t safe = 0;
        if (limit >= 2 && pos < safeEnd) {
            // Most runs lie wholly before it, and need no division (a call on 32-bit x86).
            if (safeEnd - pos > uint64_t(run - 1) * inc) {
                safe = run;
            } else {
                const uint64_t k = (safeEnd - 1 - pos) / inc + 1;
                safe = k < run ? uint32_t(k) : run;
            }
        }
        float* out = mix + 2 * i;
        // Attack and the quick fade only add, decay and release only multiply.
        const bool falling = mul != 1;
        if (safe) {
            run = safe;
            if (falling)
                safeRun.template operator()<kFalling>(out, run, t, mul, add);
            else
                safeRun.template operator()<kLinear>(out, run, t, mul, add);
        } else {
            // Frame by frame up to the frame that passes the loop end or the end, where
            // the position wraps or the voice ends.
            if (falling)
                run = edgeRun.template edge<kFalling>(out, run, limit, t, mul, add);
            else
                run = edgeRun.template edge<kLinear>(out, run, limit, t, mul, add);
        }
        i += run;

        switch (stage) {
        case VolStage::Attack:
            if ((left -= run) == 0) {
                t.amp = 1;
                stage = v.holdFrames ? VolStage::Hold : VolStage::Decay;
                left = v.holdFrames;
            }
            break;
        case VolStage::Hold:
            if ((left -= run) == 0) stage = VolStage::Decay;
            break;
        case VolStage::Quick:
            ended = (left -= run) == 0;
            break;
        case VolStage::Decay:
            if (t.amp <= target) {
                t.amp = v.sustainAmp;
                stage = VolStage::Sustain;
                ended = t.amp < kSilentAmp;
            }
            break;
        case VolStage::Release:
            ended = t.amp < target;
            break;
        default:
            break;
        }

        if (t.idx >= limit) {
            uint64_t p = uint64_t(t.idx) << 32 | t.frac;
            if (looping) {
                p -= loopLen;
                if (p >= limitPos) p = loopStartPos + (p - loopStartPos) % loopLen;
                t.idx = uint32_t(p >> 32);
                t.frac = uint32_t(p);
            } else {
                ended = true;
            }
        }
    }
    v.pos = uint64_t(t.idx) << 32 | t.frac;
    v.amp = t.amp;
    v.gainL = t.gl;
    v.gainR = t.gr;
    v.stage = stage;
    v.left = left;
    v.b0 = t.b0;
    v.a1 = t.a1;
    v.a2 = t.a2;
    v.x1 = t.x1;
    v.x2 = t.x2;
    v.y1 = t.y1;
    v.y2 = t.y2;
    if (ended) v.font = nullptr;
    return i;
}

} // namespace

void prepareVoices() {
    static const bool filled = (fillCubic(), true);
    (void)filled;
}

void voiceRender(Voice& v, float* mix, uint32_t frames) {
    while (frames && v.active()) {
        // A note-off that came too soon takes effect on its frame.
        if (v.releasePending && v.minLeft == 0) voiceRelease(v);
        if (v.ctlLeft == 0) control(v);
        uint32_t n = v.ctlLeft < frames ? v.ctlLeft : frames;
        if (v.minLeft && v.minLeft < n) n = v.minLeft;
        const uint32_t done = !v.filterOn ? renderSpan<kOpen>(v, mix, n)
                              : v.db0 == 0 && v.da1 == 0 && v.da2 == 0
                                  ? renderSpan<kStatic>(v, mix, n)
                                  : renderSpan<kRamp>(v, mix, n);
        v.ctlLeft -= done;
        if (v.ctlLeft == 0 && v.filterOn) {
            // A whole period's ramp ends on its targets exactly: a cutoff that holds then
            // holds its coefficients with no ramp at all.
            v.b0 = v.tb0;
            v.a1 = v.ta1;
            v.a2 = v.ta2;
        }
        v.sinceCtl += done;
        v.minLeft -= done < v.minLeft ? done : v.minLeft;
        mix += 2 * done;
        frames -= done;
    }
}

} // namespace vok::synth
