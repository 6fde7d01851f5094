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
constexpr double kMaxInc = 64; // sample frames per output frame; far above any real pitch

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
    if (!v.filterOn) v.z1 = v.z2 = 0;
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
    const double inc = double(v.ratio) * std::exp2(double(cents) / 1200.0);
    v.inc = inc < kMaxInc ? inc : kMaxInc;
    setFilter(v, v.baseFc + ml * v.modLfoToFc + me * v.modEnvToFc);

    float atten = v.attenCb + c.attenCb - ml * v.modLfoToVol;
    atten = atten < 0 ? 0 : atten > kMaxAttenCb ? kMaxAttenCb : atten;
    float pan = v.pan + c.pan;
    pan = pan < -500 ? -500 : pan > 500 ? 500 : pan;
    const float angle = (pan + 500) * (kPi / 2000);
    const float amp = cbToAmp(atten) * kSampleScale;
    const float l = amp * std::cos(angle), r = amp * std::sin(angle);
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

// The volume envelope of one frame; true when the voice has ended with it. Everything
// the loop reads is copied into locals first: the mix is float memory too, and the
// compiler would read the voice's fields again after every store.
struct EnvState {
    VolStage stage;
    uint32_t left;
    float amp;
    const float attackStep, decayMul, sustainAmp, releaseMul, quickStep;
    const uint32_t attackFrames, holdFrames;

    // False while the sample must wait (delay); sets `ended` at the voice's end.
    inline bool step(bool& ended) {
        switch (stage) {
        case VolStage::Delay:
            if (--left == 0) {
                stage = VolStage::Attack;
                left = attackFrames;
            }
            return false;
        case VolStage::Attack:
            amp += attackStep;
            if (--left == 0) {
                amp = 1;
                stage = holdFrames ? VolStage::Hold : VolStage::Decay;
                left = holdFrames;
            }
            break;
        case VolStage::Hold:
            if (--left == 0) stage = VolStage::Decay;
            break;
        case VolStage::Decay:
            amp *= decayMul;
            if (amp <= sustainAmp || amp < kSilentAmp) {
                amp = sustainAmp;
                stage = VolStage::Sustain;
                ended = amp < kSilentAmp;
            }
            break;
        case VolStage::Sustain:
            break;
        case VolStage::Release:
            amp *= releaseMul;
            ended = amp < kSilentAmp;
            break;
        case VolStage::Quick:
            amp -= quickStep;
            ended = --left == 0;
            break;
        }
        return true;
    }
};

// Renders up to n frames (no control update falls within them); the frames done.
template <bool Filtered>
uint32_t renderSpan(Voice& v, float* mix, uint32_t n) {
    const int16_t* s = v.samples;
    double pos = v.pos;
    const double inc = v.inc;
    const bool looping = v.looping;
    const uint32_t limit = looping ? v.loopEnd : v.end;
    const double limitPos = double(limit);
    const double loopLen = double(v.loopEnd - v.loopStart);
    float gl = v.gainL, gr = v.gainR;
    const float dl = v.dGainL, dr = v.dGainR;
    const float b0 = v.b0, b1 = v.b1, b2 = v.b2, a1 = v.a1, a2 = v.a2;
    float z1 = v.z1, z2 = v.z2;
    EnvState env{v.stage,      v.left,       v.amp,          v.attackStep, v.decayMul,
                 v.sustainAmp, v.releaseMul, v.quickStep,    v.attackFrames, v.holdFrames};
    bool ended = false;
    uint32_t i = 0;
    while (i < n) {
        if (!env.step(ended)) {
            // Silent, and the sample waits.
            gl += dl;
            gr += dr;
            ++i;
            continue;
        }
        const auto idx = uint32_t(pos);
        const float f = float(pos - double(idx));
        float s0, s1, s2, s3;
        s0 = s[idx - 1];
        if (idx + 2 < limit) {
            s1 = s[idx];
            s2 = s[idx + 1];
            s3 = s[idx + 2];
        } else {
            s1 = fetchNear(v, idx);
            s2 = fetchNear(v, idx + 1);
            s3 = fetchNear(v, idx + 2);
        }
        // Four-point cubic (Catmull-Rom).
        float x = s1 + 0.5f * f *
                           (s2 - s0 +
                            f * (2 * s0 - 5 * s1 + 4 * s2 - s3 + f * (3 * (s1 - s2) + s3 - s0)));
        if constexpr (Filtered) {
            const float y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            x = y;
        }
        x *= env.amp;
        mix[2 * i] += x * gl;
        mix[2 * i + 1] += x * gr;
        gl += dl;
        gr += dr;
        ++i;

        pos += inc;
        if (pos >= limitPos) {
            if (looping) {
                pos -= loopLen;
                if (pos >= limitPos)
                    pos = double(v.loopStart) + std::fmod(pos - double(v.loopStart), loopLen);
            } else {
                ended = true;
            }
        }
        if (ended) break;
    }
    v.pos = pos;
    v.amp = env.amp;
    v.gainL = gl;
    v.gainR = gr;
    v.stage = env.stage;
    v.left = env.left;
    v.z1 = z1;
    v.z2 = z2;
    if (ended) v.font = nullptr;
    return i;
}

} // namespace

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
