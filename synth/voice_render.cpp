// The hot loop: one voice added into the mix, frame by frame, with its control updates.
#include <emmintrin.h>

#include <cmath>

#include "synth/units.h"
#include "synth/voice.h"

namespace vok::synth {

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
                if (stage == ModStage::Attack) value = 0;
            }
            break;
        }
        case ModStage::Attack:
            value += attackStep * float(frames);
            frames = 0;
            if (value >= 1) {
                frames = uint32_t((value - 1) / attackStep);
                value = 1;
                stage = ModStage::Hold;
                left = holdFrames;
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
constexpr float kPi = 3.14159265f;
constexpr float kSampleScale = 1.0f / (32768.0f * 16384.0f); // samples times kWeightOne
constexpr float kMaxInc = 64; // sample frames per output frame; far above any real pitch
constexpr double kFixedOne = 4294967296.0; // 1.0 in the 32.32 sample position
constexpr int kFractionBits = 8;           // of the position, to pick the cubic's weights
constexpr int kFractionSteps = 1 << kFractionBits;

// The four-point cubic's (Catmull-Rom) weights for each step of the fraction, in integers
// of kWeightOne: a frame's interpolation is then one exact integer dot product, the same
// in any order and any lane. Their rounding is far finer than the fraction's own steps.
constexpr int kWeightOne = 1 << 14; // a sum of four products stays within 31 bits
struct CubicTable {
    alignas(16) int16_t w[kFractionSteps][4];
    CubicTable() {
        for (int i = 0; i < kFractionSteps; ++i) {
            const float t = float(i) / kFractionSteps, t2 = t * t, t3 = t2 * t;
            const float f[4] = {-0.5f * t3 + t2 - 0.5f * t, 1.5f * t3 - 2.5f * t2 + 1,
                                -1.5f * t3 + 2 * t2 + 0.5f * t, 0.5f * t3 - 0.5f * t2};
            for (int k = 0; k < 4; ++k)
                w[i][k] = int16_t(std::lrint(f[k] * kWeightOne));
            // The weights add up to exactly one, so a steady level stays steady.
            w[i][1] = int16_t(kWeightOne - w[i][0] - w[i][2] - w[i][3]);
        }
    }
};
static_assert(kSampleScale == 1.0f / (32768.0f * kWeightOne));
const CubicTable kCubic;

void setFilter(Voice& v, float fc) {
    if (fc >= kOpenFc && v.filterQ <= 1.0f) {
        v.filterOn = false;
        return;
    }
    float hz = centsToHz(fc);
    hz = hz > kMaxFcHz ? kMaxFcHz : hz < kMinFcHz ? kMinFcHz : hz;
    const float w = 2 * kPi * hz / float(kSampleRate);
    const float cosw = std::cos(w);
    const float alpha = std::sin(w) / (2 * v.filterQ);
    const float a0 = 1 / (1 + alpha);
    v.b1 = (1 - cosw) * a0;
    v.b0 = v.b2 = v.b1 * 0.5f;
    v.a1 = -2 * cosw * a0;
    v.a2 = (1 - alpha) * a0;
    if (!v.filterOn) v.x1 = v.x2 = v.y1 = v.y2 = 0;
    v.filterOn = true;
}

// Pitch, cutoff and gains from the LFOs, the modulation envelope and the channel.
void control(Voice& v) {
    if (v.sinceCtl) {
        v.modLfo.advance(v.sinceCtl);
        v.vibLfo.advance(v.sinceCtl);
        v.modEnv.advance(v.sinceCtl);
        v.sinceCtl = 0;
    }
    const ChannelMod& c = *v.chan;
    const float ml = v.modLfo.value(), vl = v.vibLfo.value(), me = v.modEnv.value;
    const float cents = v.keyCents + c.pitchCents + ml * v.modLfoToPitch +
                        vl * (v.vibLfoToPitch + c.vibDepthCents * v.wheelToVib) + me * v.modEnvToPitch;
    if (cents != v.lastCents) {
        v.lastCents = cents;
        const float inc = v.ratio * std::exp2(cents / 1200.0f);
        v.inc = uint64_t(double(inc < kMaxInc ? inc : kMaxInc) * kFixedOne);
        // Far below any audible pitch the step rounds to nothing; the sample still moves.
        if (v.inc == 0) v.inc = 1;
    }
    const float fc = v.baseFc + ml * v.modLfoToFc + me * v.modEnvToFc;
    if (fc != v.lastFc) {
        v.lastFc = fc;
        setFilter(v, fc);
    }

    float atten = v.attenCb + c.attenCb - ml * v.modLfoToVol;
    atten = atten < 0 ? 0 : atten > kMaxAttenCb ? kMaxAttenCb : atten;
    float pan = v.pan + c.pan;
    pan = pan < -500 ? -500 : pan > 500 ? 500 : pan;
    if (atten != v.lastAtten || pan != v.lastPan) {
        v.lastAtten = atten;
        v.lastPan = pan;
        const float angle = (pan + 500) * (kPi / 2000);
        const float amp = cbToAmp(atten) * kSampleScale;
        v.targetL = amp * std::cos(angle);
        v.targetR = amp * std::sin(angle);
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

// The sample at pool index i for a voice near its loop end or its end: past a loop end it
// wraps, past the end it is silence.
inline int fetchNear(const Voice& v, uint32_t i) {
    if (v.looping) {
        if (i >= v.loopEnd) i -= v.loopEnd - v.loopStart;
        return v.samples[i];
    }
    return i >= v.end ? 0 : v.samples[i];
}

// Frames until a level multiplied by `mul` each frame falls to `target`; at least 1.
uint32_t framesToFall(float amp, float target, float mul) {
    if (amp <= target || mul >= 1) return 1;
    const float k = std::ceil(std::log(target / amp) / std::log(mul));
    return k < 1 ? 1 : k > 1e9f ? 1000000000u : uint32_t(k);
}

enum Env { kLinear, kFalling }; // amp += add (0 where the level holds), amp *= mul

// The envelope's step. Each kind gives the same bits as amp * mul + add with its neutral
// mul or add, so which kind a run takes changes no sample.
template <int E>
inline float envStep(float amp, float mul, float add) {
    if constexpr (E == kLinear) return amp + add;
    return amp * mul;
}

// The inner loop over `run` frames in which the envelope follows one rule and, when `Safe`,
// every frame the interpolation reads lies before the loop end or the end. Everything it
// reads is a local: the mix is float memory too, and the compiler would read the voice's
// fields again after every store.
template <bool Filtered, bool Safe>
struct Run {
    const int16_t* s;
    const int16_t (*w)[4];
    const Voice& v;
    float b0, b1, b2, a1, a2;

    // One frame: the reference every path below matches bit for bit, so the split of a
    // render into calls, runs and groups never shows in the output.
    template <int E>
    inline void frame(float* mix, uint64_t& pos, uint64_t inc, float& amp, float mul,
                      float add, float& gl, float& gr, float dl, float dr, float& x1,
                      float& x2, float& y1, float& y2) const {
        const auto idx = uint32_t(pos >> 32);
        const int16_t* wt = w[uint32_t(pos >> (32 - kFractionBits)) & (kFractionSteps - 1)];
        float x;
        if constexpr (Safe) {
            x = float(wt[0] * s[idx - 1] + wt[1] * s[idx] + wt[2] * s[idx + 1] +
                      wt[3] * s[idx + 2]);
        } else {
            x = float(wt[0] * s[idx - 1] + wt[1] * fetchNear(v, idx) +
                      wt[2] * fetchNear(v, idx + 1) + wt[3] * fetchNear(v, idx + 2));
        }
        if constexpr (Filtered) {
            // Only the last step waits for the previous output.
            const float t = b0 * x + b1 * x1 + b2 * x2 - a2 * y2;
            const float y = t - a1 * y1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            x = y;
        }
        amp = envStep<E>(amp, mul, add);
        x *= amp;
        mix[0] += x * gl;
        mix[1] += x * gr;
        gl += dl;
        gr += dr;
        pos += inc;
    }

    // At least one frame, then on while the position lies before `limitPos`; the frames
    // done.
    template <int E>
    inline uint32_t edge(float* mix, uint32_t run, uint64_t limitPos, uint64_t& pos,
                         uint64_t inc, float& amp, float mul, float add, float& gl, float& gr,
                         float dl, float dr, float& x1, float& x2, float& y1, float& y2) const {
        uint32_t i = 0;
        do {
            frame<E>(mix + 2 * i, pos, inc, amp, mul, add, gl, gr, dl, dr, x1, x2, y1, y2);
        } while (++i < run && pos < limitPos);
        return i;
    }

    // Four frames at once where the arithmetic allows, in the same operations and order
    // as frame(): the interpolation's integer dot products, the filter's feed-forward part, the gains and the mix; only the filter's feedback and the
    // envelope stay a chain of scalars.
    template <int E>
    inline void operator()(float* mix, uint32_t run, uint64_t& pos, uint64_t inc, float& amp,
                           float mul, float add, float& gl, float& gr, float dl, float dr,
                           float& x1, float& x2, float& y1, float& y2) const {
        uint32_t i = 0;
        if constexpr (Safe) {
            if (run >= 4) {
                const __m128 vb0 = _mm_set1_ps(b0), vb1 = _mm_set1_ps(b1), vb2 = _mm_set1_ps(b2);
                // Gains for frames 0 and 1 as L R L R; each lane adds as the scalar does.
                const __m128 dd = _mm_setr_ps(dl, dr, dl, dr);
                const __m128 dHigh = _mm_setr_ps(0, 0, dl, dr);
                __m128 g01 = _mm_setr_ps(gl, gr, gl + dl, gr + dr);
                __m128 xPrev = _mm_setr_ps(0, 0, x2, x1);
                for (; i + 4 <= run; i += 4) {
                    __m128i p[4]; // frame k's two pair sums in lanes 0 and 1
                    for (int k = 0; k < 4; ++k) {
                        const auto idx = uint32_t(pos >> 32);
                        const int16_t* wt =
                            w[uint32_t(pos >> (32 - kFractionBits)) & (kFractionSteps - 1)];
                        p[k] = _mm_madd_epi16(
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + idx - 1)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wt)));
                        pos += inc;
                    }
                    const __m128 p01 = _mm_castsi128_ps(_mm_unpacklo_epi64(p[0], p[1]));
                    const __m128 p23 = _mm_castsi128_ps(_mm_unpacklo_epi64(p[2], p[3]));
                    __m128 x = _mm_cvtepi32_ps(_mm_add_epi32(
                        _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0))),
                        _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)))));
                    if constexpr (Filtered) {
                        const __m128 t = _mm_shuffle_ps(xPrev, x, _MM_SHUFFLE(0, 0, 3, 3));
                        const __m128 xm1 = _mm_shuffle_ps(t, x, _MM_SHUFFLE(2, 1, 2, 0));
                        const __m128 xm2 = _mm_shuffle_ps(xPrev, x, _MM_SHUFFLE(1, 0, 3, 2));
                        xPrev = x;
                        const __m128 ffv = _mm_add_ps(
                            _mm_add_ps(_mm_mul_ps(vb0, x), _mm_mul_ps(vb1, xm1)),
                            _mm_mul_ps(vb2, xm2));
                        float ff[4];
                        _mm_storeu_ps(ff, ffv);
                        float y[4];
                        for (int k = 0; k < 4; ++k) {
                            const float yk = (ff[k] - a2 * y2) - a1 * y1;
                            y2 = y1;
                            y1 = yk;
                            y[k] = yk;
                        }
                        x = _mm_setr_ps(y[0], y[1], y[2], y[3]);
                    }
                    float a[4];
                    for (int k = 0; k < 4; ++k) a[k] = amp = envStep<E>(amp, mul, add);
                    x = _mm_mul_ps(x, _mm_setr_ps(a[0], a[1], a[2], a[3]));
                    const __m128 g23 = _mm_add_ps(
                        _mm_add_ps(_mm_shuffle_ps(g01, g01, _MM_SHUFFLE(3, 2, 3, 2)), dd), dHigh);
                    float* m = mix + 2 * i;
                    _mm_storeu_ps(m, _mm_add_ps(_mm_loadu_ps(m),
                                                _mm_mul_ps(_mm_unpacklo_ps(x, x), g01)));
                    _mm_storeu_ps(m + 4, _mm_add_ps(_mm_loadu_ps(m + 4),
                                                    _mm_mul_ps(_mm_unpackhi_ps(x, x), g23)));
                    g01 = _mm_add_ps(
                        _mm_add_ps(_mm_shuffle_ps(g23, g23, _MM_SHUFFLE(3, 2, 3, 2)), dd), dHigh);
                }
                float g[4], xs[4];
                _mm_storeu_ps(g, g01);
                gl = g[0];
                gr = g[1];
                _mm_storeu_ps(xs, xPrev);
                x1 = xs[3];
                x2 = xs[2];
            }
        }
        for (; i < run; ++i)
            frame<E>(mix + 2 * i, pos, inc, amp, mul, add, gl, gr, dl, dr, x1, x2, y1, y2);
    }
};

// Renders up to n frames (no control update falls within them) as runs of one envelope
// rule; the frames done.
template <bool Filtered>
uint32_t renderSpan(Voice& v, float* mix, uint32_t n) {
    const Run<Filtered, true> safeRun{v.samples, kCubic.w, v, v.b0, v.b1, v.b2, v.a1, v.a2};
    const Run<Filtered, false> edgeRun{v.samples, kCubic.w, v, v.b0, v.b1, v.b2, v.a1, v.a2};
    uint64_t pos = v.pos;
    const uint64_t inc = v.inc;
    const bool looping = v.looping;
    const uint32_t limit = looping ? v.loopEnd : v.end;
    const uint64_t limitPos = uint64_t(limit) << 32;
    // Below it, idx + 2 < limit: the interpolation needs no wrap.
    const uint64_t safeEnd = uint64_t(limit - 2) << 32;
    const uint64_t loopStartPos = uint64_t(v.loopStart) << 32;
    const uint64_t loopLen = uint64_t(v.loopEnd - v.loopStart) << 32;
    float gl = v.gainL, gr = v.gainR;
    const float dl = v.dGainL, dr = v.dGainR;
    float x1 = v.x1, x2 = v.x2, y1 = v.y1, y2 = v.y2;
    float amp = v.amp;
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
            gl += dl * float(run);
            gr += dr * float(run);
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
        if (mul < 1 && !(amp * span > target * 1.01f)) {
            const uint32_t k = framesToFall(amp, target, mul);
            run = run < k ? run : k;
        }
        // The frames before the interpolation reaches the loop end or the end.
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
                safeRun.template operator()<kFalling>(out, run, pos, inc, amp, mul, add, gl, gr,
                                                      dl, dr, x1, x2, y1, y2);
            else
                safeRun.template operator()<kLinear>(out, run, pos, inc, amp, mul, add, gl, gr,
                                                     dl, dr, x1, x2, y1, y2);
        } else {
            // Frame by frame up to the frame that passes the loop end or the end, where
            // the position wraps or the voice ends.
            if (falling)
                run = edgeRun.template edge<kFalling>(out, run, limitPos, pos, inc, amp, mul,
                                                      add, gl, gr, dl, dr, x1, x2, y1, y2);
            else
                run = edgeRun.template edge<kLinear>(out, run, limitPos, pos, inc, amp, mul, add,
                                                     gl, gr, dl, dr, x1, x2, y1, y2);
        }
        i += run;

        switch (stage) {
        case VolStage::Attack:
            if ((left -= run) == 0) {
                amp = 1;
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
            if (amp <= target) {
                amp = v.sustainAmp;
                stage = VolStage::Sustain;
                ended = amp < kSilentAmp;
            }
            break;
        case VolStage::Release:
            ended = amp < target;
            break;
        default:
            break;
        }

        if (pos >= limitPos) {
            if (looping) {
                pos -= loopLen;
                if (pos >= limitPos) pos = loopStartPos + (pos - loopStartPos) % loopLen;
            } else {
                ended = true;
            }
        }
    }
    v.pos = pos;
    v.amp = amp;
    v.gainL = gl;
    v.gainR = gr;
    v.stage = stage;
    v.left = left;
    v.x1 = x1;
    v.x2 = x2;
    v.y1 = y1;
    v.y2 = y2;
    if (ended) v.font = nullptr;
    return i;
}

} // namespace

void prepareVoices() {}

void voiceRender(Voice& v, float* mix, uint32_t frames) {
    while (frames && v.active()) {
        if (v.ctlLeft == 0) control(v);
        const uint32_t n = v.ctlLeft < frames ? v.ctlLeft : frames;
        const uint32_t done =
            v.filterOn ? renderSpan<true>(v, mix, n) : renderSpan<false>(v, mix, n);
        v.ctlLeft -= done;
        v.sinceCtl += done;
        mix += 2 * done;
        frames -= done;
    }
}

} // namespace vok::synth
