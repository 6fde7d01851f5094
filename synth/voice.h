#pragma once
// One sounding region: its parameters are worked out once at note on (voice_start.cpp);
// the render loop (voice_render.cpp) advances the sample, the envelopes, the LFOs and the
// filter. Pitch, filter and gains follow the channel at a control rate of kControlFrames,
// counted from the voice's own start, or at once after a controller message.
#include <cstdint>

#include "synth/sound_font.h"

namespace vok::synth {

constexpr uint32_t kControlFrames = 64;
// The range an envelope's decay and release times span; below it a voice is silent
// and ends.
constexpr float kFullDecayDb = 96;
constexpr float kSilentAmp = 1.5849e-5f; // -96 dB
// A released voice whose output has fallen below this (-100 dB of full scale, before the
// master gain) is inaudible and ends, however much of its envelope is left.
constexpr float kNoiseFloor = 1e-5f;

// What a channel's controllers give every voice of it, kept up to date by the channel.
struct ChannelMod {
    float pitchCents = 0;    // pitch wheel times its range, plus fine and coarse tuning
    float vibDepthCents = 0; // modulation wheel to vibrato depth
    float attenCb = 0;       // channel volume and expression
    float pan = 0;           // in the format's units: -500 left to 500 right
};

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

struct ModEnv {
    ModStage stage;
    uint32_t left; // frames left in delay or hold
    float value;
    float attackStep, decayStep, sustain, releaseStep; // per frame, linear
    uint32_t holdFrames;
    void advance(uint32_t frames);
};

struct Voice {
    const SoundFont* font; // null: the voice is free
    const int16_t* samples;
    const ChannelMod* chan;
    uint32_t age; // start order, for stealing the oldest
    uint8_t channel, key, exclusiveClass;
    bool held;      // the key is down
    bool sustained; // the key went up while the sustain pedal was down
    bool looping;
    uint8_t loopMode;

    // The sample: position in pool frames and its step per output frame, both in 32.32
    // fixed point, so the loop needs no conversion to find a frame and its fraction.
    uint64_t pos, inc;
    uint32_t end, loopStart, loopEnd;

    // Fixed at note on.
    float ratio;     // sample rate over output rate
    float keyCents;  // pitch of the key against the sample's root, tuning included
    float baseFc;    // cutoff in cents, velocity included
    float filterQ;   // resonance as a linear peak
    float attenCb;   // initial attenuation and velocity
    float pan;       // the region's
    float modLfoToPitch, vibLfoToPitch, modEnvToPitch, modLfoToFc, modEnvToFc, modLfoToVol;
    float wheelToVib; // of the channel's vibDepthCents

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

    // Two-pole low-pass in direct form I, whose feedback path is the shortest chain from
    // one output to the next; off while fully open. x1, x2 and y1, y2: the last inputs
    // and outputs.
    bool filterOn;
    float b0, b1, b2, a1, a2, x1, x2, y1, y2;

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
    const ChannelMod* chan;
    uint8_t channel, key, velocity;
    uint32_t age;
};

void voiceStart(Voice& v, const NoteOn& n);
// The key went up: release stages of both envelopes; a loop until release plays on.
void voiceRelease(Voice& v);
// Silent within kQuickReleaseFrames, on a straight fade from where it stands.
void voiceQuickRelease(Voice& v);
// Builds the render loop's tables ahead of the first render.
void prepareVoices();
// Adds up to `frames` frames into the interleaved stereo `mix`; frees the voice at its end.
void voiceRender(Voice& v, float* mix, uint32_t frames);

} // namespace vok::synth
