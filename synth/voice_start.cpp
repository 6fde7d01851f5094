// A voice's parameters from its region and note, worked out once at note on, and the
// control-rate stepping of its LFOs and modulation envelope.
#include <cmath>

#include "synth/units.h"
#include "synth/voice.h"

namespace vok::synth {

namespace {

constexpr int kCenterKey = 60; // keynumTo* scale from here
// A decay or release time is that of a fall over the whole 96 dB of 16-bit sound, as
// FluidSynth renders it (checked by rendering; the format's text reads 100 dB).
// No control value is this: the first update computes everything.
constexpr float kNoValue = -1e30f;

// The per-frame factor of a fall of kFullDecayDb over `frames`.
float fallPerFrame(uint32_t frames) {
    return std::pow(10.0f, -kFullDecayDb / 20.0f / float(frames));
}

void setupModEnv(ModEnv& e, const int16_t* g, int key, int attackShift) {
    const int hold = g[kEnvHold] + g[kEnvKeyToHold] * (kCenterKey - key);
    const int decay = g[kEnvDecay] + g[kEnvKeyToDecay] * (kCenterKey - key);
    const uint32_t delayFrames = timecentsToFrames(g[kEnvDelay], true);
    e.holdFrames = timecentsToFrames(hold, true);
    e.attackStep = 1.0f / float(timecentsToFrames(g[kEnvAttack] + attackShift, false));
    e.decayStep = 1.0f / float(timecentsToFrames(decay, false));
    e.releaseStep = 1.0f / float(timecentsToFrames(g[kEnvRelease], false));
    e.sustain = 1.0f - float(clampInt(g[kEnvSustain], 0, 1000)) / 1000.0f;
    e.value = 0;
    e.stage = delayFrames ? ModStage::Delay : ModStage::Attack;
    e.left = delayFrames;
}

void setupLfo(Lfo& l, int delayTc, int freqCents) {
    l.delayLeft = timecentsToFrames(delayTc, true);
    l.phase = 0;
    l.step = centsToHz(float(clampInt(freqCents, -16000, 4500))) / float(kSampleRate);
}

} // namespace

void voiceStart(Voice& v, const NoteOn& n) {
    const Region& r = *n.region;
    const int16_t* g = r.gen;
    const int key = g[kKeynum] >= 0 && g[kKeynum] <= 127 ? g[kKeynum] : n.key;
    const int vel = g[kVelocity] > 0 && g[kVelocity] <= 127 ? g[kVelocity] : n.velocity;

    v.font = n.font;
    v.samples = n.font->samples;
    v.chan = n.chan;
    v.age = n.age;
    v.channel = n.channel;
    v.key = n.key;
    v.exclusiveClass = uint8_t(clampInt(g[kExclusiveClass], 0, 127));
    v.held = true;
    v.sustained = false;
    v.loopMode = uint8_t(g[kSampleModes] & 3);
    v.looping = v.loopMode == 1 || v.loopMode == 3;
    v.pos = uint64_t(r.start) << 32;
    v.end = r.end;
    v.loopStart = r.loopStart;
    v.loopEnd = r.loopEnd;

    const int root = g[kOverridingRootKey] >= 0 && g[kOverridingRootKey] <= 127
                         ? g[kOverridingRootKey]
                         : r.originalKey;
    v.ratio = float(r.sampleRate) / float(kSampleRate);
    v.keyCents = float((key - root) * clampInt(g[kScaleTuning], 0, 1200) +
                       clampInt(g[kCoarseTune], -120, 120) * 100 +
                       clampInt(g[kFineTune], -99, 99) + r.pitchCorrection);
    v.baseFc = float(clampInt(g[kInitialFilterFc], 1500, 13500)) +
               float(r.velToFc) * (1.0f - float(vel) / 127.0f) +
               float(r.keyToFc) * float(key) / 128.0f;
    v.filterQ = std::pow(10.0f, float(clampInt(g[kInitialFilterQ], 0, 960)) / 200.0f);
    v.attenCb = r.attenScale * float(clampInt(g[kInitialAttenuation], 0, 1440)) +
                r.velToAtten * concaveAttenCb(vel);
    v.pan = float(clampInt(g[kPan], -500, 500));
    v.modLfoToPitch = float(clampInt(g[kModLfoToPitch], -12000, 12000));
    v.vibLfoToPitch = float(clampInt(g[kVibLfoToPitch], -12000, 12000));
    v.wheelToVib = r.wheelToVib;
    v.modEnvToPitch = float(clampInt(g[kModEnvToPitch], -12000, 12000));
    v.modLfoToFc = float(clampInt(g[kModLfoToFilterFc], -12000, 12000));
    v.modEnvToFc = float(clampInt(g[kModEnvToFilterFc], -12000, 12000));
    v.modLfoToVol = float(clampInt(g[kModLfoToVolume], -960, 960));

    setupLfo(v.modLfo, g[kDelayModLfo], g[kFreqModLfo]);
    setupLfo(v.vibLfo, g[kDelayVibLfo], g[kFreqVibLfo]);
    setupModEnv(v.modEnv, g + kDelayModEnv, key, r.velToModAttack * vel / 128);

    const int16_t* e = g + kDelayVolEnv;
    const int hold = e[kEnvHold] + e[kEnvKeyToHold] * (kCenterKey - key);
    const int decay = e[kEnvDecay] + e[kEnvKeyToDecay] * (kCenterKey - key);
    const uint32_t delayFrames = timecentsToFrames(e[kEnvDelay], true);
    v.attackFrames = timecentsToFrames(e[kEnvAttack] + r.velToVolAttack * vel / 128, false);
    v.attackStep = 1.0f / float(v.attackFrames);
    v.holdFrames = timecentsToFrames(hold, true);
    v.decayMul = fallPerFrame(timecentsToFrames(decay, false));
    const int sustainCb = clampInt(e[kEnvSustain], 0, 1440);
    v.sustainAmp = float(sustainCb) >= kFullDecayDb * 10 ? 0 : cbToAmp(float(sustainCb));
    v.releaseMul = fallPerFrame(timecentsToFrames(e[kEnvRelease], false));
    v.decaySpan = std::pow(v.decayMul, float(kControlFrames));
    v.releaseSpan = std::pow(v.releaseMul, float(kControlFrames));
    v.amp = 0;
    v.releaseFloor = kSilentAmp;
    v.stage = delayFrames ? VolStage::Delay : VolStage::Attack;
    v.left = delayFrames ? delayFrames : v.attackFrames;

    v.filterOn = false;
    v.x1 = v.x2 = v.y1 = v.y2 = 0;
    v.gainsSet = false;
    v.gainL = v.gainR = v.dGainL = v.dGainR = 0;
    v.lastCents = v.lastFc = v.lastAtten = v.lastPan = kNoValue;
    v.ctlLeft = 0;
    v.sinceCtl = 0;
}

void voiceRelease(Voice& v) {
    v.held = false;
    v.sustained = false;
    if (!v.active() || v.releasing()) return;
    v.stage = VolStage::Release;
    v.modEnv.stage = ModStage::Release;
    if (v.loopMode == 3) v.looping = false;
}

void voiceQuickRelease(Voice& v) {
    v.held = false;
    v.sustained = false;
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
