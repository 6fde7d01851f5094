// A voice's parameters from its region and note, worked out once at note on, and the
// control-rate stepping of its LFOs and modulation envelope.
#include <cmath>

#include "synth/units.h"
#include "synth/voice.h"

namespace vok::synth {

namespace {

constexpr int kCenterKey = 60; // keynumTo* scale from here
// No control value is this: the first update computes everything.
constexpr float kNoValue = -1e30f;

// The base-2 logarithm of the per-frame factor of a fall of kEnvelopeRangeDb over `frames`.
float fallPerFrameLog2(uint32_t frames) {
    return -kEnvelopeRangeDb / 20.0f * kLog2Of10 / float(frames);
}

void setupModEnv(ModEnv& e, const int16_t* g, int key) {
    const int hold = g[kEnvHold] + g[kEnvKeyToHold] * (kCenterKey - key);
    const int decay = g[kEnvDecay] + g[kEnvKeyToDecay] * (kCenterKey - key);
    const uint32_t delayFrames = timecentsToFrames(g[kEnvDelay], true);
    e.holdFrames = timecentsToFrames(hold, true);
    e.attackStep = 1.0f / float(timecentsToFrames(g[kEnvAttack], false));
    e.decayStep = 1.0f / float(timecentsToFrames(decay, false));
    e.releaseStep = 1.0f / float(timecentsToFrames(g[kEnvRelease], false));
    e.sustain = 1.0f - float(clampInt(g[kEnvSustain], 0, 1000)) / 1000.0f;
    e.value = 0;
    e.attackPos = 0;
    e.stage = delayFrames ? ModStage::Delay : ModStage::Attack;
    e.left = delayFrames;
}

void setupLfo(Lfo& l, int delayTc) {
    l.delayLeft = timecentsToFrames(delayTc, true);
    l.phase = 0;
}

} // namespace

float lfoStep(float cents) {
    return centsToHz(cents) / float(kSampleRate);
}

void voiceStart(Voice& v, const NoteOn& n) {
    const Region& r = *n.region;
    v.font = n.font;
    int16_t g[kGenCount];
    voiceGenerators(v, n, g);
    const int key = v.modKey;

    v.samples = n.font->samples;
    v.age = n.age;
    v.channel = n.channel;
    v.exclusiveClass = uint8_t(clampInt(g[kExclusiveClass], 0, 127));
    v.held = true;
    v.sustained = false;
    v.releasePending = false;
    v.minLeft = kMinNoteFrames;
    v.sostenuto = false;
    v.loopMode = uint8_t(g[kSampleModes] & 3);
    v.looping = v.loopMode == 1 || v.loopMode == 3;
    voiceSampleWindow(v, r, g);

    const int root = g[kOverridingRootKey] >= 0 && g[kOverridingRootKey] <= 127
                         ? g[kOverridingRootKey]
                         : r.originalKey;
    v.ratio = float(r.sampleRate) / float(kSampleRate);
    v.keyCents = float((key - root) * clampInt(g[kScaleTuning], 0, 1200) + r.pitchCorrection);
    setupLfo(v.modLfo, g[kDelayModLfo]);
    setupLfo(v.vibLfo, g[kDelayVibLfo]);
    setupModEnv(v.modEnv, g + kDelayModEnv, key);

    const int16_t* e = g + kDelayVolEnv;
    const int hold = e[kEnvHold] + e[kEnvKeyToHold] * (kCenterKey - key);
    const int decay = e[kEnvDecay] + e[kEnvKeyToDecay] * (kCenterKey - key);
    const uint32_t delayFrames = timecentsToFrames(e[kEnvDelay], true);
    v.attackFrames = timecentsToFrames(e[kEnvAttack], false);
    v.attackStep = 1.0f / float(v.attackFrames);
    v.holdFrames = timecentsToFrames(hold, true);
    const float decayLog2 = fallPerFrameLog2(timecentsToFrames(decay, false));
    const float releaseLog2 = fallPerFrameLog2(timecentsToFrames(e[kEnvRelease], false));
    v.decayMul = std::exp2(decayLog2);
    v.releaseMul = std::exp2(releaseLog2);
    v.decaySpan = std::exp2(decayLog2 * float(kControlFrames));
    v.releaseSpan = std::exp2(releaseLog2 * float(kControlFrames));
    const int sustainCb = clampInt(e[kEnvSustain], 0, 1440);
    v.sustainAmp = float(sustainCb) >= kSilentDb * 10 ? 0 : cbToAmp(float(sustainCb));
    v.amp = 0;
    v.releaseFloor = kSilentAmp;
    v.stage = delayFrames ? VolStage::Delay : VolStage::Attack;
    v.left = delayFrames ? delayFrames : v.attackFrames;

    v.filterOn = false;
    v.designedQ = 0; // no filterQ is this: the first design works out its Q
    v.x1 = v.x2 = v.y1 = v.y2 = 0;
    v.gainsSet = false;
    v.gainL = v.gainR = v.dGainL = v.dGainR = 0;
    v.lastCents = v.lastFc = v.lastAtten = v.lastPan = kNoValue;
    v.ctlLeft = 0;
    v.sinceCtl = 0;
    v.pitchCents = v.baseFc = v.filterQ = kNoValue;
    v.modLfoCents = v.vibLfoCents = kNoValue;
    voiceModulate(v);
}

void voiceRelease(Voice& v) {
    v.held = false;
    v.sustained = false;
    v.sostenuto = false;
    if (!v.active() || v.releasing()) return;
    if (v.minLeft) {
        v.releasePending = true; // the render releases it at kMinNoteFrames
        return;
    }
    v.releasePending = false;
    v.stage = VolStage::Release;
    v.modEnv.stage = ModStage::Release;
    if (v.loopMode == 3) v.looping = false;
}

void voiceQuickRelease(Voice& v) {
    v.held = false;
    v.sustained = false;
    v.sostenuto = false;
    if (!v.active() || v.stage == VolStage::Quick) return;
    if (v.amp <= 0) {
        v.font = nullptr;
        return;
    }
    v.stage = VolStage::Quick;
    v.left = kQuickReleaseFrames - 1;
    v.quickStep = v.amp / float(v.left);
}

} // namespace vok::synth
