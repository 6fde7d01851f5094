// The SoundFont 2 loader: a pure function over a bounded span. Every chunk size, every
// index and every sample position is checked against the bytes present; a structure that
// breaks refuses the file, a zone that points outside what the file holds is skipped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/riff.h"
#include "synth/modulators.h"
#include "synth/sound_font.h"

namespace vok::synth {

namespace {

constexpr uint32_t kPhdrSize = 38;
constexpr uint32_t kBagSize = 4;
constexpr uint32_t kModSize = 10;
constexpr uint32_t kGenSize = 4;
constexpr uint32_t kInstSize = 22;
constexpr uint32_t kShdrSize = 46;
constexpr uint16_t kRomSample = 0x8000;
constexpr uint8_t kUnpitchedKey = 60; // what an original pitch of 255 (or any > 127) means
// A forged file can make preset zones times instrument zones explode: both the regions
// kept and the generators read while flattening are bounded.
constexpr uint32_t kMaxRegions = 1u << 18;
constexpr uint64_t kMaxFlattenWork = uint64_t(1) << 25;
constexpr uint32_t kMaxStoredMods = 1u << 20; // 16 MB; real fonts store a few thousand
constexpr int16_t kFullRange = 0x7F00; // key or velocity range 0-127: lo byte, hi byte
// Real files carry a handful of modulators a zone; more are kept up to this bound.
constexpr uint32_t kMaxZoneMods = 32;
constexpr uint32_t kMaxRegionMods = kDefaultModCount + 2 * kMaxZoneMods;
// The default velocity-to-cutoff modulator as the format's 2.01 text writes it: its amount
// source, velocity as a negative switch, is read as none, as the later text has it, so a
// file that restates the default in either form replaces it.
constexpr uint16_t kVelToFcSource = 0x0102;
constexpr uint16_t kVelToFcAmountSource = 0x0D02;
// A modulator source's fields: the index, the controller flag, direction, polarity, curve.
constexpr uint16_t kSrcIndex = 0x7F, kSrcCc = 0x80, kSrcNegative = 0x100, kSrcBipolar = 0x200;
constexpr int kSrcCurveShift = 10;
constexpr uint16_t kLinkDest = 0x8000;
constexpr uint16_t kAbsoluteTransform = 2;

struct Span {
    const uint8_t* p = nullptr;
    uint32_t size = 0;
    bool present = false;
};

// Sub-chunks of [p, p + size): fills `found` for each of `ids`, the first of each kind.
// False when a chunk's declared size runs past what holds it.
template <size_t N>
bool readChunks(const uint8_t* p, uint32_t size, const char* const (&ids)[N], Span (&found)[N]) {
    return riff::walk(p, size, riff::Overrun::refuse, [&](const riff::Chunk& c) {
        for (size_t i = 0; i < N; ++i)
            if (isFourCc(c.id, ids[i]) && !found[i].present) found[i] = {c.body, c.size, true};
        return true;
    });
}

// The lists of the RIFF form: a LIST's body starts with its own form type.
struct Lists {
    Span sdta, pdta;
};
bool readLists(const uint8_t* p, uint32_t size, Lists& out) {
    return riff::walk(p, size, riff::Overrun::refuse, [&](const riff::Chunk& c) {
        const Span body{c.body + 4, c.size - 4, true};
        if (c.isList("sdta") && !out.sdta.present) out.sdta = body;
        if (c.isList("pdta") && !out.pdta.present) out.pdta = body;
        return true;
    });
}

// One level of the hierarchy: headers (presets or instruments) that index bags, bags
// that index generators and modulators.
struct Level {
    Span headers, bags, mods, gens;
    uint32_t headerSize, bagAt; // record size, offset of the bag index in a header
    uint32_t headerCount() const { return headers.size / headerSize; }
    uint32_t bagCount() const { return bags.size / kBagSize; }
    uint32_t bagOf(uint32_t h) const { return le16(headers.p + h * headerSize + bagAt); }
    uint32_t genOf(uint32_t b) const { return le16(bags.p + b * kBagSize); }
    uint32_t modOf(uint32_t b) const { return le16(bags.p + b * kBagSize + 2); }

    // Record sizes, a terminal record each, and every index within the next table and
    // never going back.
    bool valid() const {
        if (headers.size % headerSize || bags.size % kBagSize || mods.size % kModSize ||
            gens.size % kGenSize)
            return false;
        const uint32_t nh = headerCount(), nb = bagCount();
        if (nh < 2 || nb < 1) return false;
        for (uint32_t h = 0; h + 1 < nh; ++h)
            if (bagOf(h) > bagOf(h + 1)) return false;
        if (bagOf(nh - 1) >= nb) return false;
        for (uint32_t b = 0; b < nb; ++b) {
            if (genOf(b) > gens.size / kGenSize || modOf(b) > mods.size / kModSize) return false;
            if (b + 1 < nb && (genOf(b) > genOf(b + 1) || modOf(b) > modOf(b + 1))) return false;
        }
        return true;
    }
};

constexpr int16_t defaultGen(int g) {
    switch (g) {
    case kInitialFilterFc:
        return 13500;
    case kDelayModLfo:
    case kDelayVibLfo:
    case kDelayModEnv + kEnvDelay:
    case kDelayModEnv + kEnvAttack:
    case kDelayModEnv + kEnvHold:
    case kDelayModEnv + kEnvDecay:
    case kDelayModEnv + kEnvRelease:
    case kDelayVolEnv + kEnvDelay:
    case kDelayVolEnv + kEnvAttack:
    case kDelayVolEnv + kEnvHold:
    case kDelayVolEnv + kEnvDecay:
    case kDelayVolEnv + kEnvRelease:
        return -12000;
    case kKeyRange:
    case kVelRange:
        return kFullRange;
    case kKeynum:
    case kVelocity:
    case kOverridingRootKey:
        return -1;
    case kScaleTuning:
        return 100;
    default:
        return 0;
    }
}

// The controllers a modulator may read: not bank select, data entry, the parameter
// numbers, nor the channel mode messages, nor their LSBs.
bool modController(uint32_t c) {
    return c != 0 && c != 6 && c != 32 && c != 38 && !(c >= 98 && c <= 101) && c < 120;
}

bool decodeSource(uint16_t op, ModInput& in) {
    const uint32_t index = op & kSrcIndex, curve = uint32_t(op) >> kSrcCurveShift;
    if (curve > uint32_t(ModCurve::Switch)) return false;
    in.curve = ModCurve(curve);
    in.negative = op & kSrcNegative;
    in.bipolar = op & kSrcBipolar;
    in.controller = 0;
    if (op & kSrcCc) {
        if (!modController(index)) return false;
        in.source = ModSource::Controller;
        in.controller = uint8_t(index);
        return true;
    }
    switch (index) {
    case 0: in.source = ModSource::None; return true;
    case 2: in.source = ModSource::Velocity; return true;
    case 3: in.source = ModSource::Key; return true;
    case 10: in.source = ModSource::KeyPressure; return true;
    case 13: in.source = ModSource::ChannelPressure; return true;
    case 14: in.source = ModSource::PitchWheel; return true;
    case 16: in.source = ModSource::PitchWheelRange; return true;
    default: return false; // links (127) and undefined sources
    }
}

// One modulator record; false for a record that is unknown, malformed or a link to
// another modulator (links are not followed), which the zone then goes without.
bool decodeModulator(const uint8_t* rec, Modulator& m) {
    const uint16_t src = le16(rec), dst = le16(rec + 2), amountSrc = le16(rec + 6);
    const uint16_t transform = le16(rec + 8);
    if (dst & kLinkDest || !modulatable(dst)) return false;
    if (transform != 0 && transform != kAbsoluteTransform) return false;
    if (!decodeSource(src, m.source)) return false;
    const bool oldVelToFc = src == kVelToFcSource && dst == kInitialFilterFc &&
                            amountSrc == kVelToFcAmountSource;
    if (!decodeSource(oldVelToFc ? 0 : amountSrc, m.amountSource)) return false;
    m.dest = uint8_t(dst);
    m.transform = transform ? ModTransform::Absolute : ModTransform::Linear;
    m.amount = float(int16_t(le16(rec + 4)));
    return true;
}

// A list of modulators in which each identity appears once.
struct ModList {
    Modulator m[kMaxRegionMods];
    uint32_t n = 0;

    Modulator* find(const Modulator& x) {
        for (uint32_t i = 0; i < n; ++i)
            if (m[i].sameAs(x)) return &m[i];
        return nullptr;
    }
    // A modulator of an identity already there replaces it; else it joins, within `cap`.
    void put(const Modulator& x, uint32_t cap) {
        if (Modulator* same = find(x))
            *same = x;
        else if (n < cap)
            m[n++] = x;
    }
    // Adds the amount of x to the one of its identity, or joins as a modulator of its own.
    void add(const Modulator& x) {
        if (Modulator* same = find(x))
            same->amount += x.amount;
        else if (n < kMaxRegionMods)
            m[n++] = x;
    }
    bool operator==(const ModList& o) const {
        if (n != o.n) return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!(m[i] == o.m[i])) return false;
        return true;
    }
};

// The generators and modulators of one zone; `set` marks the generators the zone gives.
struct Zone {
    int16_t v[kGenCount];
    Modulator mods[kMaxZoneMods];
    uint32_t modCount = 0;
    Zone() {
        for (int g = 0; g < kGenCount; ++g)
            v[g] = defaultGen(g);
    }
    uint64_t set = 0;
    int32_t target = -1; // the instrument or sample it ends with; -1 for none (global)

    Modulator* findMod(const Modulator& x) {
        for (uint32_t i = 0; i < modCount; ++i)
            if (mods[i].sameAs(x)) return &mods[i];
        return nullptr;
    }
};

// Generators after the zone's instrument or sample belong to no one and are ignored, as
// are unknown generators and the other level's terminal one. Of two modulators of one
// identity in a zone the later counts.
void readZone(const Level& level, uint32_t bag, uint8_t terminal, Zone& z, uint64_t& work) {
    const uint32_t m0 = level.modOf(bag), m1 = level.modOf(bag + 1);
    work += m1 - m0;
    for (uint32_t i = m0; i < m1; ++i) {
        Modulator m;
        if (!decodeModulator(level.mods.p + i * kModSize, m)) continue;
        if (Modulator* same = z.findMod(m))
            *same = m;
        else if (z.modCount < kMaxZoneMods)
            z.mods[z.modCount++] = m;
    }
    const uint32_t first = level.genOf(bag), last = level.genOf(bag + 1);
    work += last - first + 1;
    for (uint32_t g = first; g < last; ++g) {
        const uint8_t* rec = level.gens.p + g * kGenSize;
        const uint16_t oper = le16(rec);
        const auto amount = int16_t(le16(rec + 2));
        if (oper == terminal) {
            z.target = uint16_t(amount);
            return;
        }
        if (oper >= kGenCount || oper == kInstrument || oper == kSampleId) continue;
        z.v[oper] = amount;
        z.set |= uint64_t(1) << oper;
    }
}

// What a zone leaves unset comes from its level's global zone.
void inherit(Zone& z, const Zone& global) {
    for (int g = 0; g < kGenCount; ++g)
        if (!(z.set >> g & 1) && global.set >> g & 1) z.v[g] = global.v[g];
    z.set |= global.set;
    // The zone's own modulators supersede the global zone's of the same identity.
    const uint32_t own = z.modCount;
    for (uint32_t i = 0; i < global.modCount && z.modCount < kMaxZoneMods; ++i) {
        bool overridden = false;
        for (uint32_t k = 0; k < own && !overridden; ++k)
            overridden = z.mods[k].sameAs(global.mods[i]);
        if (!overridden) z.mods[z.modCount++] = global.mods[i];
    }
}

// A preset zone's value only adds to the instrument's where the format allows it there.
bool presetAdds(int g) {
    if (isSampleOffset(g)) return false;
    switch (g) {
    case kKeynum:
    case kVelocity:
    case kSampleModes:
    case kExclusiveClass:
    case kOverridingRootKey:
    case kKeyRange:
    case kVelRange:
        return false;
    default:
        return true;
    }
}

int16_t clamp16(int32_t v) {
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Intersects two packed ranges; false when nothing is left.
bool intersect(int16_t a, int16_t b, uint8_t& lo, uint8_t& hi) {
    const uint8_t alo = uint8_t(a), ahi = uint8_t(uint16_t(a) >> 8);
    const uint8_t blo = uint8_t(b), bhi = uint8_t(uint16_t(b) >> 8);
    lo = alo > blo ? alo : blo;
    hi = ahi < bhi ? ahi : bhi;
    if (hi > 127) hi = 127;
    return lo <= hi;
}

struct Flattener {
    Level pre, ins;
    Span shdr;
    uint32_t sampleCount;
    Region* out = nullptr; // null: only count
    Modulator* modsOut = nullptr;
    uint32_t count = 0;
    uint64_t work = 0;
    // The font's modulator runs: the defaults first, then each list that differs from
    // the one before it. Both passes store the same runs.
    uint32_t modTotal = kDefaultModCount;
    ModList defaults, last;
    uint32_t lastFirst = 0;

    Flattener() {
        for (const Modulator& m : kDefaultMods)
            defaults.m[defaults.n++] = m;
    }

    // As for generators: the instrument's modulators replace the defaults of the same
    // identity, the preset's add.
    bool setMods(const Zone& pz, const Zone& iz, Region& r) {
        ModList list = defaults;
        for (uint32_t i = 0; i < iz.modCount; ++i)
            list.put(iz.mods[i], kMaxRegionMods);
        for (uint32_t i = 0; i < pz.modCount; ++i)
            list.add(pz.mods[i]);
        if (list == defaults) {
            r.modFirst = 0;
        } else if (list == last) {
            r.modFirst = lastFirst;
        } else {
            if (modTotal + list.n > kMaxStoredMods) return false;
            if (modsOut)
                for (uint32_t i = 0; i < list.n; ++i)
                    modsOut[modTotal + i] = list.m[i];
            last = list;
            lastFirst = r.modFirst = modTotal;
            modTotal += list.n;
        }
        r.modCount = list.n;
        return true;
    }

    // One preset zone against one instrument zone; false when the region is skipped.
    bool makeRegion(const Zone& pz, const Zone& iz, Region& r) const {
        if (!intersect(pz.v[kKeyRange], iz.v[kKeyRange], r.loKey, r.hiKey) ||
            !intersect(pz.v[kVelRange], iz.v[kVelRange], r.loVel, r.hiVel))
            return false;
        for (int g = 0; g < kGenCount; ++g) {
            int32_t v = iz.v[g];
            if (presetAdds(g) && pz.set >> g & 1) v += pz.v[g];
            r.gen[g] = clamp16(v);
        }
        const uint8_t* s = shdr.p + uint32_t(iz.target) * kShdrSize;
        const uint32_t sStart = le32(s + 20), sEnd = le32(s + 24);
        const uint32_t rate = le32(s + 36);
        if (le16(s + 44) & kRomSample || sStart > sEnd || sEnd > sampleCount) return false;
        if (rate < kMinSampleRate || rate > kMaxSampleRate) return false;
        const int16_t* g = r.gen;
        const int64_t start = int64_t(sStart) + g[kStartOffset] + 32768 * g[kStartCoarseOffset];
        const int64_t end = int64_t(sEnd) + g[kEndOffset] + 32768 * g[kEndCoarseOffset];
        const int64_t loopStart =
            int64_t(le32(s + 28)) + g[kLoopStartOffset] + 32768 * g[kLoopStartCoarseOffset];
        const int64_t loopEnd =
            int64_t(le32(s + 32)) + g[kLoopEndOffset] + 32768 * g[kLoopEndCoarseOffset];
        if (start < 0 || start >= end || end > int64_t(sampleCount)) return false;
        const int mode = g[kSampleModes] & 3;
        const bool loops = mode == 1 || mode == 3;
        if (loops && (loopStart < start || loopStart >= loopEnd || loopEnd > end)) return false;
        r.start = uint32_t(start) + kSamplePad;
        r.end = uint32_t(end) + kSamplePad;
        r.loopStart = loops ? uint32_t(loopStart) + kSamplePad : r.start;
        r.loopEnd = loops ? uint32_t(loopEnd) + kSamplePad : r.end;
        r.sampleRate = rate;
        r.originalKey = s[40] > 127 ? kUnpitchedKey : s[40];
        r.pitchCorrection = int8_t(s[41]);
        return true;
    }

    // The regions of instrument `inst` under preset zone `pz`; false when over a bound.
    bool instrument(const Zone& pz, uint32_t inst) {
        const uint32_t b0 = ins.bagOf(inst), b1 = ins.bagOf(inst + 1);
        Zone global;
        for (uint32_t b = b0; b < b1; ++b) {
            Zone z;
            readZone(ins, b, kSampleId, z, work);
            if (work > kMaxFlattenWork) return false;
            if (z.target < 0) {
                if (b == b0) global = z;
                continue;
            }
            if (uint32_t(z.target) + 1 >= shdr.size / kShdrSize) continue;
            inherit(z, global);
            Region r;
            if (!makeRegion(pz, z, r)) continue;
            if (count >= kMaxRegions) return false;
            if (!setMods(pz, z, r)) return false;
            if (out) out[count] = r;
            ++count;
        }
        return true;
    }

    // Every preset's regions, in preset order; `firsts` (when given) gets where each starts.
    bool run(Preset* presets) {
        const uint32_t np = pre.headerCount() - 1, ni = ins.headerCount() - 1;
        for (uint32_t p = 0; p < np; ++p) {
            if (presets) presets[p].firstRegion = count;
            const uint32_t b0 = pre.bagOf(p), b1 = pre.bagOf(p + 1);
            Zone global;
            for (uint32_t b = b0; b < b1; ++b) {
                Zone z;
                readZone(pre, b, kInstrument, z, work);
                if (work > kMaxFlattenWork) return false;
                if (z.target < 0) {
                    if (b == b0) global = z;
                    continue;
                }
                if (uint32_t(z.target) >= ni) continue;
                inherit(z, global);
                if (!instrument(z, uint32_t(z.target))) return false;
            }
            if (presets) presets[p].regionCount = count - presets[p].firstRegion;
        }
        return true;
    }
};

bool parse(const uint8_t* data, size_t size, SoundFont& font) {
    if (size < riff::kFormHead || !isFourCc(data, "RIFF") || !isFourCc(data + 8, "sfbk"))
        return false;
    const uint32_t form = le32(data + 4);
    if (form < 4 || form > size - riff::kChunkHead) return false;
    Lists lists;
    if (!readLists(data + riff::kFormHead, form - 4, lists) || !lists.sdta.present ||
        !lists.pdta.present)
        return false;

    const char* const sdtaIds[] = {"smpl"};
    Span smpl[1];
    if (!readChunks(lists.sdta.p, lists.sdta.size, sdtaIds, smpl) || !smpl[0].present)
        return false;

    const char* const pdtaIds[] = {"phdr", "pbag", "pmod", "pgen", "inst",
                                   "ibag", "imod", "igen", "shdr"};
    Span c[9];
    if (!readChunks(lists.pdta.p, lists.pdta.size, pdtaIds, c)) return false;
    for (const Span& s : c)
        if (!s.present) return false;

    Flattener f;
    f.pre = {c[0], c[1], c[2], c[3], kPhdrSize, 24};
    f.ins = {c[4], c[5], c[6], c[7], kInstSize, 20};
    f.shdr = c[8];
    f.sampleCount = smpl[0].size / 2;
    if (!f.pre.valid() || !f.ins.valid() || f.shdr.size % kShdrSize ||
        f.shdr.size / kShdrSize < 2)
        return false;
    if (!f.run(nullptr)) return false;

    const uint32_t np = f.pre.headerCount() - 1;
    font.presets = new (std::nothrow) Preset[np];
    font.regions = new (std::nothrow) Region[f.count ? f.count : 1];
    font.samples = new (std::nothrow) int16_t[size_t(f.sampleCount) + 2 * kSamplePad];
    font.mods = new (std::nothrow) Modulator[f.modTotal];
    if (!font.presets || !font.regions || !font.samples || !font.mods) return false;
    font.presetCount = np;
    font.regionCount = f.count;
    font.modCount = f.modTotal;
    for (int i = 0; i < kDefaultModCount; ++i)
        font.mods[i] = kDefaultMods[i];
    f.out = font.regions;
    f.modsOut = font.mods;
    f.count = 0;
    f.work = 0;
    f.modTotal = kDefaultModCount;
    f.last = ModList();
    f.lastFirst = 0;
    f.run(font.presets);
    for (uint32_t p = 0; p < np; ++p) {
        const uint8_t* h = f.pre.headers.p + p * kPhdrSize;
        font.presets[p].program = le16(h + 20);
        font.presets[p].bank = le16(h + 22);
    }

    // Samples are little-endian 16-bit, as is every target of this code.
    int16_t* pool = font.samples;
    std::memset(pool, 0, kSamplePad * sizeof(int16_t));
    std::memcpy(pool + kSamplePad, smpl[0].p, size_t(f.sampleCount) * 2);
    std::memset(pool + kSamplePad + f.sampleCount, 0, kSamplePad * sizeof(int16_t));
    font.sampleCount = f.sampleCount;
    return true;
}

} // namespace

const Preset* SoundFont::find(uint16_t bank, uint16_t program) const {
    for (uint32_t i = 0; i < presetCount; ++i)
        if (presets[i].bank == bank && presets[i].program == program) return &presets[i];
    return nullptr;
}

SoundFont* loadWith(ParseSet parseSet, const uint8_t* data, size_t size) {
    if (!data) return nullptr;
    auto* font = new (std::nothrow) SoundFont;
    if (!font) return nullptr;
    if (!parseSet(data, size, *font)) {
        freeSoundFont(font);
        return nullptr;
    }
    return font;
}

SoundFont* loadSoundFont(const uint8_t* data, size_t size) {
    return loadWith(parse, data, size);
}

SoundFont* loadSoundFontFile(const char* fileName) {
    if (!fileName) return nullptr;
    FILE* f = std::fopen(fileName, "rb");
    if (!f) return nullptr;
    SoundFont* font = nullptr;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        auto* buf = static_cast<uint8_t*>(std::malloc(size_t(size)));
        if (buf && std::fread(buf, 1, size_t(size), f) == size_t(size))
            font = loadInstrumentSet(buf, size_t(size));
        std::free(buf);
    }
    std::fclose(f);
    return font;
}

void freeSoundFont(SoundFont* font) {
    if (!font) return;
    delete[] font->samples;
    delete[] font->presets;
    delete[] font->regions;
    delete[] font->mods;
    delete font;
}

} // namespace vok::synth
