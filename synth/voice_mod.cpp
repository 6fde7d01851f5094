// A voice's generator values: the region's, plus what the channel's SoundFont NRPNs and
// the voice's modulators add. Worked out at note on, and again when a message changes an
// input one of the voice's modulators reads.
#include <cmath>

#include "synth/units.h"
#include "synth/voice.h"

namespace vok::synth {

namespace {

// Files are voiced for players that apply initialAttenuation at 0.4 of its value, as the
// hardware the format came from did; FluidSynth does the same (checked by rendering).
// Modulators add in full: velocity 0 and volume 0 give 96 dB.
constexpr float kAttenuationScale = 0.4f;
// No value a voice can have: the next control update designs the filter afresh.
constexpr float kNoValue = -1e30f;

float clampF(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace

void voiceGenerators(Voice& v, const NoteOn& n, int16_t (&g)[kGenCount]) {
    const Region& r = *n.region;
    const int16_t* rg = r.gen;
    v.chan = n.chan;
    v.region = n.region;
    v.key = n.key;
    v.modKey = uint8_t(rg[kKeynum] >= 0 && rg[kKeynum] <= 127 ? rg[kKeynum] : n.key);
    v.modVel = uint8_t(rg[kVelocity] > 0 && rg[kVelocity] <= 127 ? rg[kVelocity] : n.velocity);
    v.mods = n.font->mods + r.modFirst;
    v.modCount = r.modCount;
    v.uses = modUses(v.mods, v.modCount);
    float sum[kGenCount] = {};
    addModulators(v.mods, v.modCount, *n.chan, v.modKey, v.modVel, v.key, sum);
    for (int i = 0; i < kGenCount; ++i) {
        const long add = std::lrint(sum[i] + n.chan->nrpn[i]);
        const long val = rg[i] + add;
        g[i] = add == 0 ? rg[i] : int16_t(val < -32768 ? -32768 : val > 32767 ? 32767 : val);
    }
}

void voiceSampleWindow(Voice& v, const Region& r, const int16_t (&g)[kGenCount]) {
    v.pos = uint64_t(r.start) << 32;
    v.end = r.end;
    v.loopStart = r.loopStart;
    v.loopEnd = r.loopEnd;
    bool moved = false;
    for (int i = 0; i < kGenCount; ++i)
        moved |= isSampleOffset(i) && g[i] != r.gen[i];
    if (!moved) return;
    auto delta = [&](int fine, int coarse) {
        return int64_t(g[fine] - r.gen[fine]) + 32768 * int64_t(g[coarse] - r.gen[coarse]);
    };
    const int64_t lo = kSamplePad, hi = int64_t(kSamplePad) + v.font->sampleCount;
    auto inPool = [&](int64_t p) { return p < lo ? lo : p > hi ? hi : p; };
    const int64_t start = inPool(int64_t(r.start) + delta(kStartOffset, kStartCoarseOffset));
    const int64_t end = inPool(int64_t(r.end) + delta(kEndOffset, kEndCoarseOffset));
    int64_t loopStart = r.loopStart, loopEnd = r.loopEnd;
    if (v.looping) {
        loopStart = inPool(loopStart + delta(kLoopStartOffset, kLoopStartCoarseOffset));
        loopEnd = inPool(loopEnd + delta(kLoopEndOffset, kLoopEndCoarseOffset));
    }
    // Out of order, the window is the region's as the file gives it.
    if (start >= end) return;
    if (v.looping && (loopStart < start || loopStart >= loopEnd || loopEnd > end)) return;
    v.pos = uint64_t(start) << 32;
    v.end = uint32_t(end);
    v.loopStart = v.looping ? uint32_t(loopStart) : uint32_t(start);
    v.loopEnd = v.looping ? uint32_t(loopEnd) : uint32_t(end);
}

bool voiceModulate(Voice& v) {
    const ModInputs& c = *v.chan;
    float sum[kGenCount] = {};
    addModulators(v.mods, v.modCount, c, v.modKey, v.modVel, v.key, sum);
    const int16_t* rg = v.region->gen;
    // The file's value with the NRPN's, within the generator's range, then the modulators'.
    auto gen = [&](int g, float lo, float hi) {
        return clampF(float(rg[g]) + c.nrpn[g], lo, hi) + sum[g];
    };
    auto depth = [&](int g, float range) { return clampF(gen(g, -range, range), -range, range); };

    const float pitch = v.keyCents + 100 * gen(kCoarseTune, -120, 120) +
                        gen(kFineTune, -99, 99) + c.tuningCents;
    const float fc = gen(kInitialFilterFc, 1500, 13500);
    const float q = clampF(gen(kInitialFilterQ, 0, 960), 0, 960);
    const float atten = kAttenuationScale * clampF(float(rg[kInitialAttenuation]) +
                                                       c.nrpn[kInitialAttenuation],
                                                   0, kMaxAttenCb) +
                        sum[kInitialAttenuation];
    const float pan = gen(kPan, -500, 500);
    const float d[6] = {depth(kModLfoToPitch, 12000), depth(kVibLfoToPitch, 12000),
                        depth(kModEnvToPitch, 12000), depth(kModLfoToFilterFc, 12000),
                        depth(kModEnvToFilterFc, 12000), depth(kModLfoToVolume, 960)};
    const float modLfo = clampF(gen(kFreqModLfo, -16000, 4500), -16000, 4500);
    const float vibLfo = clampF(gen(kFreqVibLfo, -16000, 4500), -16000, 4500);
    v.reverbSend = clampF(gen(kReverbSend, 0, 1000), 0, 1000) / 1000;
    v.chorusSend = clampF(gen(kChorusSend, 0, 1000), 0, 1000) / 1000;

    const float filterQ = 1 / cbToAmp(q);
    const bool changed = pitch != v.pitchCents || fc != v.baseFc || filterQ != v.filterQ ||
                         atten != v.attenCb || pan != v.pan || d[0] != v.modLfoToPitch ||
                         d[1] != v.vibLfoToPitch || d[2] != v.modEnvToPitch ||
                         d[3] != v.modLfoToFc || d[4] != v.modEnvToFc || d[5] != v.modLfoToVol;
    if (filterQ != v.filterQ) v.lastFc = kNoValue;
    v.pitchCents = pitch;
    v.baseFc = fc;
    v.filterQ = filterQ;
    v.attenCb = atten;
    v.pan = pan;
    v.modLfoToPitch = d[0];
    v.vibLfoToPitch = d[1];
    v.modEnvToPitch = d[2];
    v.modLfoToFc = d[3];
    v.modEnvToFc = d[4];
    v.modLfoToVol = d[5];
    if (modLfo != v.modLfoCents) v.modLfo.step = lfoStep(v.modLfoCents = modLfo);
    if (vibLfo != v.vibLfoCents) v.vibLfo.step = lfoStep(v.vibLfoCents = vibLfo);
    return changed;
}

} // namespace vok::synth
