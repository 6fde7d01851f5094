// The DLS loader (Level 1 and Level 2): a pure function over a bounded span, into the
// same presets and flat regions as a SoundFont. Every chunk size, table index, wave offset
// and loop is checked against the bytes present; a structure that breaks refuses the file,
// a region whose wave is missing or unusable is skipped.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/riff.h"
#include "synth/modulators.h"
#include "synth/sound_font.h"
#include "synth/voice.h"

namespace vok::synth {

namespace {

using riff::Chunk;

constexpr uint32_t kInshSize = 12;
constexpr uint32_t kRgnhSize = 12;
constexpr uint32_t kWlnkSize = 12;
constexpr uint32_t kWsmpSize = 20;
constexpr uint32_t kLoopSize = 16;
constexpr uint32_t kListHead = 8; // an art or ptbl chunk's own header: its size, then a count
constexpr uint32_t kConnectionSize = 12;
constexpr uint32_t kFmtSize = 16;
constexpr uint32_t kDrumFlag = 0x80000000u;
constexpr uint16_t kPcm = 1;
constexpr uint32_t kMaxRegions = 1u << 18;
constexpr uint32_t kReleaseLoop = 1; // a loop type: plays until the key is released
constexpr uint16_t kUnityDefault = 60;
// A 32-bit value of the file is a 16.16 fixed-point figure of its unit.
constexpr double kUnit = 65536.0;
constexpr int32_t kZeroTime = int32_t(0x80000000u); // a time of 0 s, minus infinity in timecents
constexpr int32_t kFilterOff = 0x7FFFFFFF;
// The format's decay and release times are those of a fall over 96 dB.
constexpr double kDlsFallDb = 96;
constexpr double kDefaultVelCb = 960; // velocity, volume and expression to gain: -96 dB
// The format's 7-bit sources run 0 to 127/128, the modulators' 0 to 1.
constexpr double kSevenBit = 127.0 / 128;
constexpr int kCenterKey = 60;            // the SoundFont's keynumTo* pivot

// Connection sources, controls and destinations the voice can follow.
enum : uint16_t {
    kSrcNone = 0x000,
    kSrcLfo = 0x001,
    kSrcVelocity = 0x002,
    kSrcKey = 0x003,
    kSrcEg2 = 0x005,
    kSrcPitchWheel = 0x006,
    kSrcChannelPressure = 0x008,
    kSrcVibrato = 0x009,
    kSrcCc1 = 0x081,
    kSrcCc7 = 0x087,
    kSrcCc10 = 0x08A,
    kSrcCc11 = 0x08B,
    kSrcCc91 = 0x0DB,
    kSrcCc93 = 0x0DD,
    kSrcRpn0 = 0x100,
    kDstGain = 0x001,
    kDstPitch = 0x003,
    kDstPan = 0x004,
    kDstChorus = 0x080,
    kDstReverb = 0x081,
    kDstLfoFreq = 0x104,
    kDstLfoDelay = 0x105,
    kDstVibFreq = 0x114,
    kDstVibDelay = 0x115,
    kDstEg1Attack = 0x206,
    kDstEg1Decay = 0x207,
    kDstEg1Release = 0x209,
    kDstEg1Sustain = 0x20A,
    kDstEg1Delay = 0x20B,
    kDstEg1Hold = 0x20C,
    kDstEg2Attack = 0x30A,
    kDstEg2Decay = 0x30B,
    kDstEg2Release = 0x30D,
    kDstEg2Sustain = 0x30E,
    kDstEg2Delay = 0x30F,
    kDstEg2Hold = 0x310,
    kDstFilterFc = 0x500,
    kDstFilterQ = 0x501,
};

// What an articulation sets, in the format's 16.16 units.
enum Slot {
    kLfoFreq,
    kLfoDelay,
    kVibFreq,
    kVibDelay,
    kEg1, // delay, attack, hold, decay, sustain, release
    kEg2 = kEg1 + 6,
    kFilterFc = kEg2 + 6,
    kFilterQ,
    kGain,
    kPitch,
    kPanning,
    kChorus,
    kReverb,
    kLfoToPitch,
    kLfoToGain,
    kLfoToFc,
    kVibToPitch,
    kEg2ToPitch,
    kEg2ToFc,
    kKeyToPitch,
    kKeyToEg1Decay,
    kKeyToEg1Hold,
    kKeyToEg2Decay,
    kKeyToEg2Hold,
    kVelToGain,
    kVelToFc,
    kVelToEg1Attack,
    kVelToEg2Attack,
    kKeyToFc,
    kWheelLfoToPitch,
    kWheelVibToPitch,
    kWheelLfoToGain,
    kWheelLfoToFc,
    kPressLfoToPitch,
    kPressVibToPitch,
    kPressLfoToGain,
    kPressLfoToFc,
    kCc7ToGain,
    kCc11ToGain,
    kCc10ToPan,
    kCc91ToReverb,
    kCc93ToChorus,
    kWheelToPitch,
    kSlotCount
};
// Offsets within an envelope's six slots.
constexpr int kEgDelay = 0, kEgAttack = 1, kEgHold = 2, kEgDecay = 3, kEgSustain = 4,
              kEgRelease = 5;

struct Route {
    uint16_t source, control, destination;
    int slot;
};
// Connections whose source, control and destination the voice has a place for. The ones
// that restate what every channel already does (volume, expression, pan controller, pitch
// wheel and tuning) need none; the rest are not played (the README lists them).
constexpr Route kRoutes[] = {
    {kSrcNone, kSrcNone, kDstLfoFreq, kLfoFreq},
    {kSrcNone, kSrcNone, kDstLfoDelay, kLfoDelay},
    {kSrcNone, kSrcNone, kDstVibFreq, kVibFreq},
    {kSrcNone, kSrcNone, kDstVibDelay, kVibDelay},
    {kSrcNone, kSrcNone, kDstEg1Delay, kEg1 + kEgDelay},
    {kSrcNone, kSrcNone, kDstEg1Attack, kEg1 + kEgAttack},
    {kSrcNone, kSrcNone, kDstEg1Hold, kEg1 + kEgHold},
    {kSrcNone, kSrcNone, kDstEg1Decay, kEg1 + kEgDecay},
    {kSrcNone, kSrcNone, kDstEg1Sustain, kEg1 + kEgSustain},
    {kSrcNone, kSrcNone, kDstEg1Release, kEg1 + kEgRelease},
    {kSrcNone, kSrcNone, kDstEg2Delay, kEg2 + kEgDelay},
    {kSrcNone, kSrcNone, kDstEg2Attack, kEg2 + kEgAttack},
    {kSrcNone, kSrcNone, kDstEg2Hold, kEg2 + kEgHold},
    {kSrcNone, kSrcNone, kDstEg2Decay, kEg2 + kEgDecay},
    {kSrcNone, kSrcNone, kDstEg2Sustain, kEg2 + kEgSustain},
    {kSrcNone, kSrcNone, kDstEg2Release, kEg2 + kEgRelease},
    {kSrcNone, kSrcNone, kDstFilterFc, kFilterFc},
    {kSrcNone, kSrcNone, kDstFilterQ, kFilterQ},
    {kSrcNone, kSrcNone, kDstGain, kGain},
    {kSrcNone, kSrcNone, kDstPitch, kPitch},
    {kSrcNone, kSrcNone, kDstPan, kPanning},
    {kSrcNone, kSrcNone, kDstChorus, kChorus},
    {kSrcNone, kSrcNone, kDstReverb, kReverb},
    {kSrcLfo, kSrcNone, kDstPitch, kLfoToPitch},
    {kSrcLfo, kSrcNone, kDstGain, kLfoToGain},
    {kSrcLfo, kSrcNone, kDstFilterFc, kLfoToFc},
    {kSrcVibrato, kSrcNone, kDstPitch, kVibToPitch},
    {kSrcEg2, kSrcNone, kDstPitch, kEg2ToPitch},
    {kSrcEg2, kSrcNone, kDstFilterFc, kEg2ToFc},
    {kSrcKey, kSrcNone, kDstPitch, kKeyToPitch},
    {kSrcKey, kSrcNone, kDstEg1Decay, kKeyToEg1Decay},
    {kSrcKey, kSrcNone, kDstEg1Hold, kKeyToEg1Hold},
    {kSrcKey, kSrcNone, kDstEg2Decay, kKeyToEg2Decay},
    {kSrcKey, kSrcNone, kDstEg2Hold, kKeyToEg2Hold},
    {kSrcVelocity, kSrcNone, kDstGain, kVelToGain},
    {kSrcVelocity, kSrcNone, kDstFilterFc, kVelToFc},
    {kSrcVelocity, kSrcNone, kDstEg1Attack, kVelToEg1Attack},
    {kSrcVelocity, kSrcNone, kDstEg2Attack, kVelToEg2Attack},
    {kSrcKey, kSrcNone, kDstFilterFc, kKeyToFc},
    {kSrcLfo, kSrcCc1, kDstPitch, kWheelLfoToPitch},
    {kSrcVibrato, kSrcCc1, kDstPitch, kWheelVibToPitch},
    {kSrcLfo, kSrcCc1, kDstGain, kWheelLfoToGain},
    {kSrcLfo, kSrcCc1, kDstFilterFc, kWheelLfoToFc},
    {kSrcLfo, kSrcChannelPressure, kDstPitch, kPressLfoToPitch},
    {kSrcVibrato, kSrcChannelPressure, kDstPitch, kPressVibToPitch},
    {kSrcLfo, kSrcChannelPressure, kDstGain, kPressLfoToGain},
    {kSrcLfo, kSrcChannelPressure, kDstFilterFc, kPressLfoToFc},
    {kSrcCc7, kSrcNone, kDstGain, kCc7ToGain},
    {kSrcCc11, kSrcNone, kDstGain, kCc11ToGain},
    {kSrcCc10, kSrcNone, kDstPan, kCc10ToPan},
    {kSrcCc91, kSrcNone, kDstReverb, kCc91ToReverb},
    {kSrcCc93, kSrcNone, kDstChorus, kCc93ToChorus},
    {kSrcPitchWheel, kSrcRpn0, kDstPitch, kWheelToPitch},
};

int32_t fixed(double v) {
    return int32_t(std::lround(v * kUnit));
}

// The values an articulation starts from: the format's defaults.
struct Art {
    int32_t v[kSlotCount];
    bool vibrato = false; // the file drives the vibrato LFO itself (Level 2)
    Art() {
        for (int32_t& x : v)
            x = 0;
        // 5 Hz and 10 ms, in absolute cents and timecents.
        v[kLfoFreq] = v[kVibFreq] = fixed(1200 * std::log2(5 / 8.1757989));
        v[kLfoDelay] = v[kVibDelay] = fixed(1200 * std::log2(0.01));
        for (int e : {kEg1, kEg2}) {
            v[e + kEgDelay] = v[e + kEgAttack] = v[e + kEgHold] = v[e + kEgDecay] =
                v[e + kEgRelease] = kZeroTime;
            v[e + kEgSustain] = fixed(1000);
        }
        v[kFilterFc] = kFilterOff;
        v[kKeyToPitch] = fixed(12800);
        v[kVelToGain] = v[kCc7ToGain] = v[kCc11ToGain] = fixed(-kDefaultVelCb);
        v[kCc10ToPan] = fixed(500);
        v[kCc91ToReverb] = v[kCc93ToChorus] = fixed(1000);
        v[kWheelToPitch] = fixed(12800);
    }
};

// The art1 and art2 chunks of one lart or lar2 list, applied in order; false when one
// breaks its structure.
bool readArticulation(const Chunk& list, Art& art) {
    bool ok = true;
    const bool walked =
        riff::walk(list.body + 4, list.size - 4, riff::Overrun::refuse, [&](const Chunk& c) {
            if (!isFourCc(c.id, "art1") && !isFourCc(c.id, "art2")) return true;
            const uint32_t head = c.size >= kListHead ? le32(c.body) : 0;
            if (head < kListHead || head > c.size) return ok = false;
            const uint32_t count = le32(c.body + 4);
            if (count > (c.size - head) / kConnectionSize) return ok = false;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* k = c.body + head + i * kConnectionSize;
                const uint16_t src = le16(k), ctl = le16(k + 2), dst = le16(k + 4);
                const auto scale = int32_t(le32(k + 8));
                if (src == kSrcVibrato) art.vibrato = true;
                if (src == kSrcNone && ctl == kSrcNone &&
                    (dst == kDstVibFreq || dst == kDstVibDelay))
                    art.vibrato = true;
                for (const Route& r : kRoutes)
                    if (r.source == src && r.control == ctl && r.destination == dst)
                        art.v[r.slot] = scale;
            }
            return true;
        });
    return walked && ok;
}

// The lart or lar2 lists among the chunks of an instrument or region.
struct ArtLists {
    Chunk lists[4];
    int count = 0;
    void add(const Chunk& c) {
        if ((c.isList("lart") || c.isList("lar2")) && count < 4) lists[count++] = c;
    }
};

int16_t clamp16(double v) {
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : std::lround(v));
}
double units(int32_t v) {
    return double(v) / kUnit;
}
// A time in timecents; 0 s is the shortest the voice knows.
int16_t timecents(int32_t v) {
    return v == kZeroTime ? int16_t(-32768) : clamp16(units(v));
}

// A wave of the pool, as a region reads it.
struct Wave {
    bool usable = false;
    const uint8_t* data = nullptr;
    uint32_t frames = 0, rate = 0;
    uint16_t channels = 0, bits = 0;
    Chunk wsmp{};
    bool hasWsmp = false;
    uint32_t poolStart = 0; // in the loaded pool, pad included
};

// One wave list: 'fmt ', 'data' and maybe 'wsmp'. False when it breaks its structure;
// a format the voices cannot play leaves the wave unusable.
bool readWave(const Chunk& list, Wave& w) {
    Chunk fmt{}, data{};
    bool hasFmt = false, hasData = false;
    if (!riff::walk(list.body + 4, list.size - 4, riff::Overrun::refuse, [&](const Chunk& c) {
            if (isFourCc(c.id, "fmt ") && !hasFmt) fmt = c, hasFmt = true;
            if (isFourCc(c.id, "data") && !hasData) data = c, hasData = true;
            if (isFourCc(c.id, "wsmp") && !w.hasWsmp) w.wsmp = c, w.hasWsmp = true;
            return true;
        }))
        return false;
    if (!hasFmt || !hasData || fmt.size < kFmtSize) return true;
    const uint16_t tag = le16(fmt.body), channels = le16(fmt.body + 2);
    const uint32_t rate = le32(fmt.body + 4);
    const uint16_t align = le16(fmt.body + 12), bits = le16(fmt.body + 14);
    if (tag != kPcm || channels == 0 || (bits != 8 && bits != 16)) return true;
    if (align != channels * (bits / 8) || rate < kMinSampleRate || rate > kMaxSampleRate)
        return true;
    w.usable = true;
    w.data = data.body;
    w.frames = data.size / align;
    w.rate = rate;
    w.channels = channels;
    w.bits = bits;
    return true;
}

struct Pool {
    Wave* waves = nullptr;
    uint32_t count = 0;
    uint32_t* cueWave = nullptr; // the wave each pool-table cue names; count when none
    uint32_t cues = 0;
    uint64_t frames = 0; // usable waves' frames, each followed by kSamplePad zeros
    ~Pool() {
        delete[] waves;
        delete[] cueWave;
    }
};

// The wave pool and its table: each cue must name the start of one wave list of the pool.
bool readPool(const Chunk& ptbl, const Chunk& wvpl, Pool& pool) {
    const uint32_t head = ptbl.size >= kListHead ? le32(ptbl.body) : 0;
    if (head < kListHead || head > ptbl.size) return false;
    pool.cues = le32(ptbl.body + 4);
    if (pool.cues > (ptbl.size - head) / 4) return false;
    const uint8_t* base = wvpl.body + 4;
    const uint32_t size = wvpl.size - 4;
    uint32_t lists = 0;
    if (!riff::walk(base, size, riff::Overrun::refuse, [&](const Chunk& c) {
            lists += c.isList("wave");
            return true;
        }))
        return false;
    pool.waves = new (std::nothrow) Wave[lists ? lists : 1];
    pool.cueWave = new (std::nothrow) uint32_t[pool.cues ? pool.cues : 1];
    if (!pool.waves || !pool.cueWave) return false;
    bool ok = true;
    riff::walk(base, size, riff::Overrun::refuse, [&](const Chunk& c) {
        if (!c.isList("wave")) return true;
        Wave& w = pool.waves[pool.count++];
        if (!readWave(c, w)) return ok = false;
        return true;
    });
    if (!ok) return false;
    for (uint32_t i = 0; i < pool.count; ++i) {
        Wave& w = pool.waves[i];
        if (!w.usable) continue;
        w.poolStart = uint32_t(kSamplePad + pool.frames);
        pool.frames += uint64_t(w.frames) + kSamplePad;
        if (pool.frames > 0x7FFFFFFF) return false;
    }
    // Cue offsets count from the pool list's first chunk; wave lists start in file order.
    uint32_t index = 0;
    uint32_t* starts = new (std::nothrow) uint32_t[pool.count ? pool.count : 1];
    if (!starts) return false;
    riff::walk(base, size, riff::Overrun::refuse, [&](const Chunk& c) {
        if (c.isList("wave")) starts[index++] = uint32_t(c.id - base);
        return true;
    });
    for (uint32_t i = 0; i < pool.cues; ++i) {
        const uint32_t offset = le32(ptbl.body + head + 4 * i);
        uint32_t lo = 0, hi = pool.count;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (starts[mid] < offset)
                lo = mid + 1;
            else
                hi = mid;
        }
        pool.cueWave[i] = lo < pool.count && starts[lo] == offset ? lo : pool.count;
    }
    delete[] starts;
    return true;
}

// A region's sample record: unity note, tuning, gain and at most one loop.
struct SampleInfo {
    uint16_t unity = kUnityDefault;
    int16_t fineTune = 0;
    int32_t gain = 0;
    bool loops = false, releaseLoop = false;
    uint32_t loopStart = 0, loopLength = 0;
};

// False when the record breaks its structure.
bool readWsmp(const Chunk& c, SampleInfo& s) {
    const uint32_t head = c.size >= 4 ? le32(c.body) : 0;
    if (head < kWsmpSize || head > c.size) return false;
    const uint32_t loops = le32(c.body + 16);
    if (loops > (c.size - head) / kLoopSize) return false;
    s.unity = le16(c.body + 4);
    s.fineTune = int16_t(le16(c.body + 6));
    s.gain = int32_t(le32(c.body + 8));
    if (loops) {
        const uint8_t* l = c.body + head;
        if (le32(l) < kLoopSize) return false;
        s.loops = true;
        s.releaseLoop = le32(l + 4) == kReleaseLoop;
        s.loopStart = le32(l + 8);
        s.loopLength = le32(l + 12);
    }
    return true;
}

// The generators of a region from its articulation, sample record and header.
void makeGenerators(const Art& a, const SampleInfo& s, uint16_t keyGroup, Region& r) {
    (void)s;
    int16_t* g = r.gen;
    for (int i = 0; i < kGenCount; ++i)
        g[i] = 0;
    g[kKeynum] = g[kVelocity] = g[kOverridingRootKey] = -1;
    const int32_t* v = a.v;
    // With one LFO (Level 1) the modulation wheel's vibrato runs at its rate.
    const int vib = a.vibrato ? kVibFreq : kLfoFreq;
    const int vibDelay = a.vibrato ? kVibDelay : kLfoDelay;
    g[kFreqModLfo] = clamp16(units(v[kLfoFreq]));
    g[kDelayModLfo] = timecents(v[kLfoDelay]);
    g[kFreqVibLfo] = clamp16(units(v[vib]));
    g[kDelayVibLfo] = timecents(v[vibDelay]);
    g[kModLfoToPitch] = clamp16(units(v[kLfoToPitch]));
    g[kModLfoToVolume] = clamp16(units(v[kLfoToGain]));
    g[kModLfoToFilterFc] = clamp16(units(v[kLfoToFc]));
    g[kVibLfoToPitch] = clamp16(units(v[kVibToPitch]));
    g[kModEnvToPitch] = clamp16(units(v[kEg2ToPitch]));
    g[kModEnvToFilterFc] = clamp16(units(v[kEg2ToFc]));

    // Key scaling: the format's amount spans keys 0-128 from key 0, the generator's is
    // per key about the center key.
    auto keyScaled = [&](int16_t* e, int key, int base, int slot, int envKey) {
        const double perKey = units(v[key]) / 128;
        e[envKey] = clamp16(-perKey);
        e[slot] = v[base] == kZeroTime && perKey == 0
                      ? int16_t(-32768)
                      : clamp16(units(v[base]) + perKey * kCenterKey);
    };
    // The voice's decays and releases span kEnvelopeRangeDb; the format's span 96 dB.
    const double fallAdjust = 1200 * std::log2(double(kEnvelopeRangeDb) / kDlsFallDb);
    auto fall = [&](int32_t t) {
        return t == kZeroTime ? int16_t(-32768) : clamp16(units(t) + fallAdjust);
    };
    int16_t* e1 = g + kDelayVolEnv;
    e1[kEnvDelay] = timecents(v[kEg1 + kEgDelay]);
    e1[kEnvAttack] = timecents(v[kEg1 + kEgAttack]);
    keyScaled(e1, kKeyToEg1Hold, kEg1 + kEgHold, kEnvHold, kEnvKeyToHold);
    keyScaled(e1, kKeyToEg1Decay, kEg1 + kEgDecay, kEnvDecay, kEnvKeyToDecay);
    if (e1[kEnvDecay] != -32768) e1[kEnvDecay] = clamp16(e1[kEnvDecay] + fallAdjust);
    e1[kEnvRelease] = fall(v[kEg1 + kEgRelease]);
    // A sustain level is a point on the decay's fall: 0 % is 96 dB down.
    double sustain = units(v[kEg1 + kEgSustain]);
    sustain = sustain < 0 ? 0 : sustain > 1000 ? 1000 : sustain;
    e1[kEnvSustain] = clamp16((1000 - sustain) * kDlsFallDb / 100);

    int16_t* e2 = g + kDelayModEnv;
    e2[kEnvDelay] = timecents(v[kEg2 + kEgDelay]);
    e2[kEnvAttack] = timecents(v[kEg2 + kEgAttack]);
    keyScaled(e2, kKeyToEg2Hold, kEg2 + kEgHold, kEnvHold, kEnvKeyToHold);
    keyScaled(e2, kKeyToEg2Decay, kEg2 + kEgDecay, kEnvDecay, kEnvKeyToDecay);
    e2[kEnvRelease] = timecents(v[kEg2 + kEgRelease]);
    sustain = units(v[kEg2 + kEgSustain]);
    e2[kEnvSustain] = clamp16(1000 - (sustain < 0 ? 0 : sustain > 1000 ? 1000 : sustain));

    g[kInitialFilterFc] = clamp16(v[kFilterFc] == kFilterOff ? 13500 : units(v[kFilterFc]));
    g[kInitialFilterQ] = clamp16(units(v[kFilterQ]));
    g[kPan] = clamp16(units(v[kPanning]));
    g[kChorusSend] = clamp16(units(v[kChorus]));
    g[kReverbSend] = clamp16(units(v[kReverb]));
    g[kScaleTuning] = clamp16(units(v[kKeyToPitch]) / 128);
    const int cents = clamp16(units(v[kPitch]) + s.fineTune);
    g[kCoarseTune] = int16_t(cents / 100);
    g[kFineTune] = int16_t(cents % 100);
    g[kExclusiveClass] = int16_t(keyGroup > 127 ? 0 : keyGroup);
    g[kSampleModes] = int16_t(s.loops ? (s.releaseLoop ? 3 : 1) : 0);
}

// The region's modulators: what the channel's controllers, the pitch wheel, velocity, key
// and pressure do to it. Unlike a SoundFont's, the gain is one here, added in full.
// Returns how many it writes to `out` (when given): at most 20.
uint32_t makeModulators(const Art& a, const SampleInfo& s, Modulator* out) {
    const int32_t* v = a.v;
    uint32_t n = 0;
    auto put = [&](ModInput in, ModInput amountIn, int dest, double amount) {
        if (amount == 0) return;
        if (out) out[n] = {in, amountIn, uint8_t(dest), ModTransform::Linear, float(amount)};
        ++n;
    };
    auto general = [](ModSource src, ModCurve curve, bool bipolar, bool negative) {
        return ModInput{src, 0, curve, bipolar, negative};
    };
    auto cc = [](uint8_t c, ModCurve curve, bool bipolar, bool negative) {
        return ModInput{ModSource::Controller, c, curve, bipolar, negative};
    };
    const ModInput none{};
    const ModInput velocity = general(ModSource::Velocity, ModCurve::Linear, false, false);
    const ModInput key = general(ModSource::Key, ModCurve::Linear, false, false);
    const ModInput pressure = general(ModSource::ChannelPressure, ModCurve::Linear, false, false);
    const ModInput wheel = cc(1, ModCurve::Linear, false, false);
    // Gains: the concave curves fall to -96 dB at 0, scaled to the connection's depth.
    put(general(ModSource::Velocity, ModCurve::Concave, false, true), none, kInitialAttenuation,
        -units(v[kVelToGain]));
    put(cc(7, ModCurve::Concave, false, true), none, kInitialAttenuation, -units(v[kCc7ToGain]));
    put(cc(11, ModCurve::Concave, false, true), none, kInitialAttenuation, -units(v[kCc11ToGain]));
    put(none, none, kInitialAttenuation, -units(v[kGain]) - units(s.gain));
    put(cc(10, ModCurve::Linear, true, false), none, kPan, units(v[kCc10ToPan]));
    put(cc(91, ModCurve::Linear, false, false), none, kReverbSend, units(v[kCc91ToReverb]) * kSevenBit);
    put(cc(93, ModCurve::Linear, false, false), none, kChorusSend, units(v[kCc93ToChorus]) * kSevenBit);
    put(general(ModSource::PitchWheel, ModCurve::Linear, true, false),
        general(ModSource::PitchWheelRange, ModCurve::Linear, false, false), kFineTune,
        units(v[kWheelToPitch]) * kSevenBit);
    put(velocity, none, kInitialFilterFc, units(v[kVelToFc]) * kSevenBit);
    put(key, none, kInitialFilterFc, units(v[kKeyToFc]) * kSevenBit);
    put(velocity, none, kDelayVolEnv + kEnvAttack, units(v[kVelToEg1Attack]) * kSevenBit);
    put(velocity, none, kDelayModEnv + kEnvAttack, units(v[kVelToEg2Attack]) * kSevenBit);
    // The modulation wheel's and pressure's LFO depths. With one LFO (Level 1) the wheel's
    // vibrato runs on the vibrato LFO at that LFO's rate and delay.
    put(wheel, none, kVibLfoToPitch,
        units(v[a.vibrato ? kWheelVibToPitch : kWheelLfoToPitch]) * kSevenBit);
    put(wheel, none, kModLfoToVolume, units(v[kWheelLfoToGain]) * kSevenBit);
    put(wheel, none, kModLfoToFilterFc, units(v[kWheelLfoToFc]) * kSevenBit);
    put(pressure, none, kModLfoToPitch, units(v[kPressLfoToPitch]) * kSevenBit);
    put(pressure, none, kVibLfoToPitch, units(v[kPressVibToPitch]) * kSevenBit);
    put(pressure, none, kModLfoToVolume, units(v[kPressLfoToGain]) * kSevenBit);
    put(pressure, none, kModLfoToFilterFc, units(v[kPressLfoToFc]) * kSevenBit);
    return n;
}

struct Loader {
    const Pool& pool;
    Region* out = nullptr; // null: only count
    Modulator* mods = nullptr;
    uint32_t count = 0, modCount = 0;

    // One rgn or rgn2 list. False when it breaks its structure.
    bool region(const Chunk& list, const Art& instrumentArt) {
        const bool level2 = isFourCc(list.body, "rgn2");
        Chunk rgnh{}, wsmp{}, wlnk{};
        bool hasRgnh = false, hasWsmp = false, hasWlnk = false;
        ArtLists arts;
        if (!riff::walk(list.body + 4, list.size - 4, riff::Overrun::refuse, [&](const Chunk& c) {
                if (isFourCc(c.id, "rgnh") && !hasRgnh) rgnh = c, hasRgnh = true;
                if (isFourCc(c.id, "wsmp") && !hasWsmp) wsmp = c, hasWsmp = true;
                if (isFourCc(c.id, "wlnk") && !hasWlnk) wlnk = c, hasWlnk = true;
                arts.add(c);
                return true;
            }))
            return false;
        if (!hasRgnh || rgnh.size < kRgnhSize || !hasWlnk || wlnk.size < kWlnkSize) return false;
        // A region's own articulation replaces its instrument's.
        Art art = arts.count ? Art() : instrumentArt;
        for (int i = 0; i < arts.count; ++i)
            if (!readArticulation(arts.lists[i], art)) return false;
        const uint32_t cue = le32(wlnk.body + 8);
        if (cue >= pool.cues || pool.cueWave[cue] >= pool.count) return true;
        const Wave& w = pool.waves[pool.cueWave[cue]];
        if (!w.usable || w.frames == 0) return true;
        SampleInfo s;
        if (hasWsmp) {
            if (!readWsmp(wsmp, s)) return false;
        } else if (w.hasWsmp && !readWsmp(w.wsmp, s)) {
            return false;
        }
        if (s.loops && (s.loopLength == 0 || s.loopStart >= w.frames ||
                        s.loopLength > w.frames - s.loopStart))
            return true;
        const uint16_t loKey = le16(rgnh.body), hiKey = le16(rgnh.body + 2);
        uint16_t loVel = le16(rgnh.body + 4), hiVel = le16(rgnh.body + 6);
        // Level 1 players ignore the velocity range, and Level 1 files often leave it
        // unset (0-0): there only a range that makes sense counts.
        if (!level2 && (hiVel == 0 || loVel > hiVel || loVel > 127)) loVel = 0, hiVel = 127;
        if (loKey > hiKey || loKey > 127 || loVel > hiVel || loVel > 127) return true;
        if (count >= kMaxRegions) return false;
        if (out) {
            Region& r = out[count];
            r = Region{};
            r.loKey = uint8_t(loKey);
            r.hiKey = uint8_t(hiKey > 127 ? 127 : hiKey);
            r.loVel = uint8_t(loVel);
            r.hiVel = uint8_t(hiVel > 127 ? 127 : hiVel);
            r.start = w.poolStart;
            r.end = w.poolStart + w.frames;
            r.loopStart = s.loops ? r.start + s.loopStart : r.start;
            r.loopEnd = s.loops ? r.loopStart + s.loopLength : r.end;
            r.sampleRate = w.rate;
            r.originalKey = uint8_t(s.unity > 127 ? kUnityDefault : s.unity);
            r.pitchCorrection = 0;
            makeGenerators(art, s, le16(rgnh.body + 10), r);
        }
        const uint32_t n = makeModulators(art, s, out ? mods + modCount : nullptr);
        if (out) {
            out[count].modFirst = modCount;
            out[count].modCount = n;
        }
        modCount += n;
        ++count;
        return true;
    }

    // One ins list; `preset` (when given) gets its bank, program and regions.
    bool instrument(const Chunk& list, Preset* preset) {
        Chunk insh{}, lrgn{};
        bool hasInsh = false, hasLrgn = false;
        ArtLists arts;
        if (!riff::walk(list.body + 4, list.size - 4, riff::Overrun::refuse, [&](const Chunk& c) {
                if (isFourCc(c.id, "insh") && !hasInsh) insh = c, hasInsh = true;
                if (c.isList("lrgn") && !hasLrgn) lrgn = c, hasLrgn = true;
                arts.add(c);
                return true;
            }))
            return false;
        if (!hasInsh || insh.size < kInshSize) return false;
        Art art;
        for (int i = 0; i < arts.count; ++i)
            if (!readArticulation(arts.lists[i], art)) return false;
        if (preset) {
            const uint32_t bank = le32(insh.body + 4);
            preset->bank = bank & kDrumFlag ? kDrumBank : uint16_t(bank >> 8 & 0x7F);
            preset->program = uint16_t(le32(insh.body + 8) & 0x7F);
            preset->firstRegion = count;
        }
        bool ok = true;
        if (hasLrgn &&
            !riff::walk(lrgn.body + 4, lrgn.size - 4, riff::Overrun::refuse, [&](const Chunk& c) {
                if (c.isList("rgn ") || c.isList("rgn2")) ok = region(c, art);
                return ok;
            }))
            return false;
        if (preset) preset->regionCount = count - preset->firstRegion;
        return ok;
    }

    // Every instrument of the lins list, in order; counts them when `presets` is null.
    bool run(const Chunk& lins, Preset* presets, uint32_t& instruments) {
        instruments = 0;
        bool ok = true;
        const bool walked =
            riff::walk(lins.body + 4, lins.size - 4, riff::Overrun::refuse, [&](const Chunk& c) {
                if (!c.isList("ins ")) return true;
                ok = instrument(c, presets ? &presets[instruments] : nullptr);
                ++instruments;
                return ok;
            });
        return walked && ok;
    }
};

// 8-bit waves are unsigned, 16-bit ones signed; a wave of several channels gives its first.
void copyWave(const Wave& w, int16_t* to) {
    const uint32_t step = w.channels * (w.bits / 8);
    const uint8_t* p = w.data;
    for (uint32_t i = 0; i < w.frames; ++i, p += step)
        to[i] = w.bits == 8 ? int16_t((p[0] - 128) * 256) : int16_t(le16(p));
}

bool parse(const uint8_t* data, size_t size, SoundFont& font) {
    if (size < riff::kFormHead || !isFourCc(data, "RIFF") || !isFourCc(data + 8, "DLS "))
        return false;
    const uint32_t riffSize = le32(data + 4);
    if (riffSize < 4 || riffSize > size - riff::kChunkHead) return false;
    Chunk colh{}, ptbl{}, lins{}, wvpl{};
    bool hasColh = false, hasPtbl = false, hasLins = false, hasWvpl = false;
    if (!riff::walk(data + riff::kFormHead, riffSize - 4, riff::Overrun::refuse,
                    [&](const Chunk& c) {
                        if (isFourCc(c.id, "colh") && !hasColh) colh = c, hasColh = true;
                        if (isFourCc(c.id, "ptbl") && !hasPtbl) ptbl = c, hasPtbl = true;
                        if (c.isList("lins") && !hasLins) lins = c, hasLins = true;
                        if (c.isList("wvpl") && !hasWvpl) wvpl = c, hasWvpl = true;
                        return true;
                    }))
        return false;
    if (!hasColh || colh.size < 4 || !hasPtbl || !hasLins || !hasWvpl) return false;

    Pool pool;
    if (!readPool(ptbl, wvpl, pool)) return false;
    Loader counter{pool};
    uint32_t instruments = 0;
    if (!counter.run(lins, nullptr, instruments)) return false;

    // The pool: kSamplePad zeros, then each wave followed by kSamplePad zeros.
    size_t poolSize = size_t(pool.frames) + kSamplePad;
    if (poolSize < 2 * kSamplePad) poolSize = 2 * kSamplePad;
    font.presets = new (std::nothrow) Preset[instruments ? instruments : 1];
    font.regions = new (std::nothrow) Region[counter.count ? counter.count : 1];
    font.mods = new (std::nothrow) Modulator[counter.modCount ? counter.modCount : 1];
    font.samples = new (std::nothrow) int16_t[poolSize];
    if (!font.presets || !font.regions || !font.mods || !font.samples) return false;
    Loader loader{pool, font.regions, font.mods};
    loader.run(lins, font.presets, instruments);
    font.presetCount = instruments;
    font.regionCount = loader.count;
    font.modCount = loader.modCount;

    std::memset(font.samples, 0, poolSize * sizeof(int16_t));
    for (uint32_t i = 0; i < pool.count; ++i)
        if (pool.waves[i].usable) copyWave(pool.waves[i], font.samples + pool.waves[i].poolStart);
    font.sampleCount = uint32_t(poolSize - 2 * kSamplePad);
    return true;
}

} // namespace

SoundFont* loadDls(const uint8_t* data, size_t size) {
    return loadWith(parse, data, size);
}

SoundFont* loadInstrumentSet(const uint8_t* data, size_t size) {
    if (data && size >= riff::kFormHead && isFourCc(data + 8, "DLS ")) return loadDls(data, size);
    return loadSoundFont(data, size);
}

} // namespace vok::synth
