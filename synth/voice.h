#pragma once
// One sounding region: its parameters are worked out once at note on (voice_start.cpp);
// the render loop (voice_render.cpp) advances the sample, the envelopes, the LFOs and the
// filter. Pitch, filter and gains follow the channel at a control rate of kControlFrames,
// counted from the voice's own start, or at once after a controller message.
#include <cstdint>

#include "synth/modulators.h"
#include "synth/sound_font.h"

namespace vok::synth {

constexpr uint32_t kControlFrames = 64;
// A decay or release time is that of a fall of this much (the format's definition of
// decayVolEnv and releaseVolEnv).
constexpr float kEnvelopeRangeDb = 100;
// Below this level (the range of 16-bit sound) a voice is silent and ends.
constexpr float kSilentDb = 96;
constexpr float kSilentAmp = 1.5849e-5f; // -96 dB
// A note-off sooner than this after its note-on takes effect this long after it, so
// that a hit whose note-off shares its tick still sounds: 10 ms.
constexpr uint32_t kMinNoteFrames = 441;
// A released voice whose output has fallen below this (-100 dB of full scale, before the
// master gain) is inaudible and ends, however much of its envelope is left.
constexpr float kNoiseFloor = 1e-5f;

enum class VolStage : uint8_t { Delay, Attack, Hold, Decay, Sustain, Release, Quick };
enum class ModStage : uint8_t { Delay, Attack, Hold, Decay, Sustain, Release };

struct Lfo {
    uint32_t delayLeft; // frames before it starts
    float phase;        // 0..1, triangle rising from 0
    float step;         // phase per frame
    float value() const {
        return phase < 0.25f ? 4 * phase : phase < 0.75f ? 2 - 4 * phase : 4 * phase - 4;
    }
    void advance(uint32_t frames);
};
// An LFO's phase step per frame at a frequency in absolute cents.
float lfoStep(float cents);

struct ModEnv {
    ModStage stage;
    uint32_t left; // frames left in delay or hold
    float value;   // what modulates: in the attack, the convex curve of attackPos
    float attackPos; // 0..1, linear in time through the attack
    float attackStep, decayStep, sustain, releaseStep; // per frame, linear
    uint32_t holdFrames;
    void advance(uint32_t frames);
};

struct Voice {
    const SoundFont* font; // null: the voice is free
    const int16_t* samples;
    const ModInputs* chan;
    const Region* region;
    const Modulator* mods; // the region's, defaults included
    uint32_t modCount;
    ModUses uses;
    uint32_t age; // start order, for stealing the oldest
    uint8_t channel, key, exclusiveClass;
    uint8_t modKey, modVel; // the key and velocity the zone plays (keynum, velocity)
    bool held;      // the key is down
    bool sustained; // the key went up while the sustain pedal was down
    bool releasePending; // released before kMinNoteFrames: the release waits for it
    bool sostenuto; // the key was down when the sostenuto pedal went down, which holds it
    bool looping;
    uint8_t loopMode;

    // The sample: position in pool frames and its step per output frame, both in 32.32
    // fixed point, so the loop needs no conversion to find a frame and its fraction.
    uint64_t pos, inc;
    uint32_t end, loopStart, loopEnd;

    // Fixed at note on.
    float ratio;    // sample rate over output rate
    float keyCents; // pitch of the key against the sample's root, scale tuning included
    // The generators as the modulators and the channel leave them (voice_mod.cpp); they
    // change only with a message, which then forces a control update.
    float pitchCents; // against the sample's root: key, tuning, pitch wheel
    float baseFc;     // cutoff in cents, velocity included
    float filterQ;    // resonance: the peak's height over the DC gain, as a gain
    float attenCb;    // initial attenuation, velocity, volume and expression
    float pan;        // in the format's units: -500 left to 500 right
    float modLfoToPitch, vibLfoToPitch, modEnvToPitch, modLfoToFc, modEnvToFc, modLfoToVol;
    float modLfoCents, vibLfoCents; // the LFOs' frequencies
    // The effect sends, 0 to 1: what the reverb and chorus take of this voice.
    float reverbSend, chorusSend;

    Lfo modLfo, vibLfo;
    ModEnv modEnv;

    // Volume envelope, per frame.
    VolStage stage;
    uint32_t left; // frames left in delay, attack, hold or the quick fade
    float amp;
    float attackStep, decayMul, sustainAmp, releaseMul, quickStep;
    // decayMul and releaseMul over a whole control period: most spans end no stage, and
    // this shows it without a logarithm.
    float decaySpan, releaseSpan;
    float releaseFloor; // the envelope level where the release is inaudible
    uint32_t attackFrames, holdFrames;
    uint32_t minLeft; // frames until the note may end (kMinNoteFrames from its start)

    // Two-pole low-pass in direct form I, whose feedback path is the shortest chain from
    // one output to the next: y = b0 (x + 2 x1 + x2) - a1 y1 - a2 y2. Off while fully open
    // until it first closes; from then on it runs to the voice's end. Its coefficients
    // move by d* a frame (in steps of four frames) to the targets t* of the last control
    // update. x1, x2 and y1, y2: the last inputs and outputs.
    bool filterOn;
    float b0, a1, a2, db0, da1, da2, tb0, ta1, ta2, x1, x2, y1, y2;
    float designedQ, biquadQ, dcGain; // what filterQ gives, worked out when it changes

    // Channel gains, ramped over one control period to their targets.
    float gainL, gainR, dGainL, dGainR;
    // What the last control update worked from: most voices hold still, and the update
    // then skips the exponentials and the filter's design.
    float lastCents, lastFc, lastAtten, lastPan, targetL, targetR;
    uint32_t ctlLeft;  // frames to the next control update; 0 forces one
    uint32_t sinceCtl; // frames since the last
    bool gainsSet;

    bool active() const { return font != nullptr; }
    bool releasing() const { return stage == VolStage::Release || stage == VolStage::Quick; }
};

struct NoteOn {
    const SoundFont* font;
    const Region* region;
    const ModInputs* chan;
    uint8_t channel, key, velocity;
    uint32_t age;
};

void voiceStart(Voice& v, const NoteOn& n);
// Of voiceStart (voice_mod.cpp): the voice's modulators, and its generators at note on;
// the region's with what the channel's NRPNs and the modulators add.
void voiceGenerators(Voice& v, const NoteOn& n, int16_t (&g)[kGenCount]);
// The sample window moved by modulated or NRPN offsets, kept inside the pool and in order.
void voiceSampleWindow(Voice& v, const Region& r, const int16_t (&g)[kGenCount]);
// The voice's real-time generators from its modulators and the channel, as at a control
// update; true when one the render reads changed (the caller then forces an update).
bool voiceModulate(Voice& v);
// The key went up: release stages of both envelopes; a loop until release plays on.
void voiceRelease(Voice& v);
// Silent within kQuickReleaseFrames, on a straight fade from where it stands.
void voiceQuickRelease(Voice& v);
// Builds the render loop's tables ahead of the first render.
void prepareVoices();
// Adds up to `frames` frames into the interleaved stereo `mix`; frees the voice at its end.
void voiceRender(Voice& v, float* mix, uint32_t frames);

} // namespace vok::synth
