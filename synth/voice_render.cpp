// The hot loop: one voice added into the mix, frame by frame, with its control updates.
#include <cmath>

#include "synth/units.h"
#include "synth/voice.h"

namespace vok::synth {

namespace {

constexpr float kOpenFc = 13500;       // cents: at or above it, with no resonance, no filter
constexpr float kMaxFcHz = 0.45f * kSampleRate;
constexpr float kMinFcHz = 20;
constexpr float kPi = 3.14159265f;
constexpr float kSampleScale = 1.0f / 32768.0f;
constexpr float kMaxInc = 64; // sample frames per output frame; far above any real pitch
constexpr double kFixedOne = 4294967296.0; // 1.0 in the 32.32 sample position
constexpr int kFractionBits = 8;           // of the position, to pick the cubic's weights
constexpr int kFractionSteps = 1 << kFractionBits;

// The four-point cubic's (Catmull-Rom) weights for each step of the fraction: four
// multiplies per frame instead of the polynomial.
struct CubicTable {
    float w[kFractionSteps][4];
    CubicTable() {
        for (int i = 0; i < kFractionSteps; ++i) {
            const float t = float(i) / kFractionSteps, t2 = t * t, t3 = t2 * t;
            w[i][0] = -0.5f * t3 + t2 - 0.5f * t;
            w[i][1] = 1.5f * t3 - 2.5f * t2 + 1;
            w[i][2] = -1.5f * t3 + 2 * t2 + 0.5f * t;
            w[i][3] = 0.5f * t3 - 0.5f * t2;
        }
    }
};
const CubicTable& cubicTable() {
    static const CubicTable table;
    return table;
}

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
                        vl * (v.vibLfoToPitch + c.vibDepthCents) + me * v.modEnvToPitch;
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
        const float loudest = (v.targetL > v.targetR ? v.targetL : v.targetR) * 32768.0f;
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
inline float fetchNear(const Voice& v, uint32_t i) {
    if (v.looping) {
        if (i >= v.loopEnd) i -= v.loopEnd - v.loopStart;
        return float(v.samples[i]);
    }
    return i >= v.end ? 0.0f : float(v.samples[i]);
}

// Frames until a level multiplied by `mul` each frame falls to `target`; at least 1.
uint32_t framesToFall(float amp, float target, float mul) {
    if (amp <= target || mul >= 1) return 1;
    const float k = std::ceil(std::log(target / amp) / std::log(mul));
    return k < 1 ? 1 : k > 1e9f ? 1000000000u : uint32_t(k);
}

// The inner loop over `run` frames in which the envelope follows one rule (amp = amp *
// mul + add) and, when `Safe`, every frame the interpolation reads lies before the loop end
// or the end. Everything it reads is a local: the mix is float memory too, and the compiler
// would read the voice's fields again after every store.
template <bool Filtered, bool Safe>
struct Run {
    const int16_t* s;
    const float (*w)[4];
    const Voice& v;
    float b0, b1, b2, a1, a2;

    inline void operator()(float* mix, uint32_t run, uint64_t& pos, uint64_t inc, float& amp,
                           float mul, float add, float& gl, float& gr, float dl, float dr,
                           float& x1, float& x2, float& y1, float& y2) const {
        for (uint32_t i = 0; i < run; ++i) {
            const auto idx = uint32_t(pos >> 32);
            const float* wt = w[uint32_t(pos >> (32 - kFractionBits)) & (kFractionSteps - 1)];
            float x;
            if constexpr (Safe) {
                x = wt[0] * float(s[idx - 1]) + wt[1] * float(s[idx]) +
                    wt[2] * float(s[idx + 1]) + wt[3] * float(s[idx + 2]);
            } else {
                x = wt[0] * float(s[idx - 1]) + wt[1] * fetchNear(v, idx) +
                    wt[2] * fetchNear(v, idx + 1) + wt[3] * fetchNear(v, idx + 2);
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
            amp = amp * mul + add;
            x *= amp;
            mix[2 * i] += x * gl;
            mix[2 * i + 1] += x * gr;
            gl += dl;
            gr += dr;
            pos += inc;
        }
    }
};

// Renders up to n frames (no control update falls within them) as runs of one envelope
// rule; the frames done.
template <bool Filtered>
uint32_t renderSpan(Voice& v, float* mix, uint32_t n) {
    const Run<Filtered, true> safeRun{v.samples, cubicTable().w, v, v.b0, v.b1, v.b2, v.a1, v.a2};
    const Run<Filtered, false> edgeRun{v.samples, cubicTable().w, v, v.b0, v.b1, v.b2, v.a1, v.a2};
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
        float mul = 1, add = 0, target = 0;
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
            target = v.sustainAmp > kSilentAmp ? v.sustainAmp : kSilentAmp;
            break;
        case VolStage::Sustain:
            break;
        case VolStage::Release:
            mul = v.releaseMul;
            target = v.releaseFloor;
            break;
        }
        if (mul < 1) {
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
        if (safe) {
            run = safe;
            safeRun(out, run, pos, inc, amp, mul, add, gl, gr, dl, dr, x1, x2, y1, y2);
        } else {
            run = 1;
            edgeRun(out, run, pos, inc, amp, mul, add, gl, gr, dl, dr, x1, x2, y1, y2);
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

void prepareVoices() {
    cubicTable();
}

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
