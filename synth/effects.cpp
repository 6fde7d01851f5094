// The send routing and the effects' levels, skipping, and tails.
#include "synth/effects.h"

#include <cstring>

#include "synth/voice.h"

namespace vok::synth {

namespace {

// The returns at 100 %, matched to FluidSynth's default effects at the same sends
// (tests/synth/effects_peer_test.cpp).
constexpr float kReverbReturn = 1.15f;
constexpr float kChorusReturn = 3.2f;
// The reverb's output over the largest value it holds, at most: eight combs summed, then
// all-passes, which keep the level. Once that is below the noise floor at which a released
// voice ends, the tail is over.
constexpr float kHeldToOutput = 8;

float returnGain(int percent, float full) {
    percent = percent < 0 ? 0 : percent > kMaxEffectPercent ? kMaxEffectPercent : percent;
    return full * float(percent) / 100.0f;
}

bool anySound(const float* x, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (x[i] != 0) return true;
    return false;
}

} // namespace

Effects::Effects() = default;

void Effects::setLevels(int reverbPercent, int chorusPercent) {
    reverbTarget = returnGain(reverbPercent, kReverbReturn);
    chorusTarget = returnGain(chorusPercent, kChorusReturn);
}

void Effects::begin(uint32_t n) {
    frames = n;
    groupCount = 0;
    reverbFed = chorusFed = false;
    std::memset(reverbIn, 0, n * sizeof(float));
    std::memset(chorusIn, 0, n * sizeof(float));
}

float* Effects::route(float* mix, float reverbSend, float chorusSend) {
    if (!reverbOn()) reverbSend = 0;
    if (!chorusOn()) chorusSend = 0;
    if (reverbSend <= 0 && chorusSend <= 0) return mix;
    for (int i = 0; i < groupCount; ++i)
        if (groups[i].reverbSend == reverbSend && groups[i].chorusSend == chorusSend)
            return groups[i].buf;
    Group* g;
    if (groupCount < kGroups) {
        g = &groups[groupCount++];
    } else {
        // More sends than groups (rare): one group goes to the mix now and is reused.
        g = &groups[kGroups - 1];
        flush(*g, mix);
    }
    g->reverbSend = reverbSend;
    g->chorusSend = chorusSend;
    reverbFed |= reverbSend > 0;
    chorusFed |= chorusSend > 0;
    std::memset(g->buf, 0, frames * 2 * sizeof(float));
    return g->buf;
}

void Effects::flush(Group& g, float* mix) {
    const float rs = g.reverbSend, cs = g.chorusSend;
    for (uint32_t i = 0; i < frames; ++i) {
        const float l = g.buf[2 * i], r = g.buf[2 * i + 1];
        mix[2 * i] += l;
        mix[2 * i + 1] += r;
        reverbIn[i] += (l + r) * rs;
        chorusIn[i] += (l + r) * cs;
    }
}

void Effects::end(float* mix) {
    for (int i = 0; i < groupCount; ++i)
        flush(groups[i], mix);
    if (fading) {
        // Out over this block from where they stand, then back at their levels, empty.
        fading = false;
        if (reverbLive) reverb.process(reverbIn, mix, frames, reverbGain, 0);
        if (!chorus.silent()) chorus.process(chorusIn, mix, frames, chorusGain, 0);
        reverb.clear();
        chorus.clear();
        reverbLive = false;
        reverbGain = reverbTarget;
        chorusGain = chorusTarget;
        return;
    }
    // An effect that holds nothing takes its level at once: there is nothing to ramp, and
    // the render then does not depend on how it is split into blocks.
    if (!reverbLive) reverbGain = reverbTarget;
    if (chorus.silent()) chorusGain = chorusTarget;
    if (reverbOn()) {
        const bool input = reverbFed && anySound(reverbIn, frames);
        if (input || reverbLive) {
            reverb.process(reverbIn, mix, frames, reverbGain, reverbTarget);
            reverbLive = true;
        }
        reverbGain = reverbTarget;
        if (reverbLive &&
            (reverbGain == 0 ||
             (!input && reverb.holdsLessThan(kNoiseFloor / (kHeldToOutput * reverbGain))))) {
            reverb.clear();
            reverbLive = false;
        }
    }
    if (chorusOn()) {
        if (!chorus.silent() || (chorusFed && anySound(chorusIn, frames)))
            chorus.process(chorusIn, mix, frames, chorusGain, chorusTarget);
        chorusGain = chorusTarget;
        if (chorusGain == 0) chorus.clear();
    }
}

} // namespace vok::synth
