#pragma once
// SoundFont files built in memory for tests: samples, instruments and presets described
// as values, written out as a RIFF sfbk image. `tinyFont()` is the fixture most tests
// share: a looped sine (preset 0) and a decaying cosine (preset 1).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vok::test {

using Bytes = std::vector<uint8_t>;
using Gens = std::vector<std::pair<uint16_t, int16_t>>;

struct SfSample {
    std::vector<int16_t> data;
    uint32_t loopStart = 0, loopEnd = 0; // relative to the sample's start
    uint32_t rate = 44100;
    uint8_t key = 60;
    int8_t correction = 0;
    uint16_t type = 1; // mono
};

// A modulator record as the file holds it: source and amount source operators
// (index, controller flag 0x80, negative 0x100, bipolar 0x200, curve << 10).
struct SfMod {
    uint16_t src, dest;
    int16_t amount;
    uint16_t amountSrc, transform;
    SfMod(uint16_t s, uint16_t d, int16_t a, uint16_t as = 0, uint16_t t = 0)
        : src(s), dest(d), amount(a), amountSrc(as), transform(t) {}
};

struct SfZone {
    Gens gens;
    int target; // instrument or sample index; -1 makes a global zone
    std::vector<SfMod> mods;
    SfZone(Gens g = {}, int t = -1, std::vector<SfMod> m = {})
        : gens(std::move(g)), target(t), mods(std::move(m)) {}
};

struct SfInstrument {
    std::vector<SfZone> zones;
};

struct SfPreset {
    uint16_t program = 0, bank = 0;
    std::vector<SfZone> zones;
};

struct SfLayout {
    std::vector<SfSample> samples;
    std::vector<SfInstrument> instruments;
    std::vector<SfPreset> presets;
};

// Where the builder put each chunk's body in the image, by its identifier.
using ChunkMap = std::map<std::string, size_t>;

inline void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void putName(Bytes& b, char kind, size_t index) {
    char buf[32] = {}; // room for any index; the name field keeps its first 20
    std::snprintf(buf, sizeof buf, "%c%zu", kind, index);
    b.insert(b.end(), buf, buf + 20);
}
inline void set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
inline void set16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

namespace detail {
inline void putChunk(Bytes& out, const char* id, const Bytes& body, ChunkMap* map) {
    out.insert(out.end(), id, id + 4);
    put32(out, uint32_t(body.size()));
    if (map) (*map)[id] = out.size();
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
}
// The bag, generator and modulator tables of one level; the terminal generator goes last.
inline void putZones(const std::vector<SfZone>& zones, uint16_t terminal, Bytes& bags,
                     Bytes& gens, size_t& genCount, Bytes& mods, size_t& modCount) {
    for (const SfZone& z : zones) {
        put16(bags, uint32_t(genCount));
        put16(bags, uint32_t(modCount));
        for (const SfMod& m : z.mods) {
            put16(mods, m.src);
            put16(mods, m.dest);
            put16(mods, uint16_t(m.amount));
            put16(mods, m.amountSrc);
            put16(mods, m.transform);
            ++modCount;
        }
        for (auto [oper, amount] : z.gens) {
            put16(gens, oper);
            put16(gens, uint16_t(amount));
            ++genCount;
        }
        if (z.target >= 0) {
            put16(gens, terminal);
            put16(gens, uint32_t(z.target));
            ++genCount;
        }
    }
}
} // namespace detail

inline Bytes buildSf2(const SfLayout& layout, ChunkMap* map = nullptr) {
    constexpr uint32_t kTail = 46; // zero frames after each sample, as the format asks
    Bytes smpl, shdr;
    uint32_t at = 0;
    for (size_t i = 0; i < layout.samples.size(); ++i) {
        const SfSample& s = layout.samples[i];
        for (int16_t v : s.data)
            put16(smpl, uint16_t(v));
        for (uint32_t k = 0; k < kTail; ++k)
            put16(smpl, 0);
        putName(shdr, 's', i);
        put32(shdr, at);
        put32(shdr, at + uint32_t(s.data.size()));
        put32(shdr, at + s.loopStart);
        put32(shdr, at + s.loopEnd);
        put32(shdr, s.rate);
        shdr.push_back(s.key);
        shdr.push_back(uint8_t(s.correction));
        put16(shdr, 0);
        put16(shdr, s.type);
        at += uint32_t(s.data.size()) + kTail;
    }
    putName(shdr, 'E', 0);
    shdr.insert(shdr.end(), 26, 0);

    Bytes inst, ibag, igen, imod, phdr, pbag, pgen, pmod;
    size_t genCount = 0, bagCount = 0, modCount = 0;
    for (size_t i = 0; i < layout.instruments.size(); ++i) {
        putName(inst, 'i', i);
        put16(inst, uint32_t(bagCount));
        detail::putZones(layout.instruments[i].zones, 53, ibag, igen, genCount, imod, modCount);
        bagCount += layout.instruments[i].zones.size();
    }
    putName(inst, 'E', 0);
    put16(inst, uint32_t(bagCount));
    put16(ibag, uint32_t(genCount));
    put16(ibag, uint32_t(modCount));
    igen.insert(igen.end(), 4, 0);
    imod.insert(imod.end(), 10, 0);

    genCount = bagCount = modCount = 0;
    for (size_t i = 0; i < layout.presets.size(); ++i) {
        const SfPreset& p = layout.presets[i];
        putName(phdr, 'p', i);
        put16(phdr, p.program);
        put16(phdr, p.bank);
        put16(phdr, uint32_t(bagCount));
        put32(phdr, 0);
        put32(phdr, 0);
        put32(phdr, 0);
        detail::putZones(p.zones, 41, pbag, pgen, genCount, pmod, modCount);
        bagCount += p.zones.size();
    }
    putName(phdr, 'E', 0);
    put16(phdr, 0);
    put16(phdr, 0);
    put16(phdr, uint32_t(bagCount));
    phdr.insert(phdr.end(), 12, 0);
    put16(pbag, uint32_t(genCount));
    put16(pbag, uint32_t(modCount));
    pgen.insert(pgen.end(), 4, 0);
    pmod.insert(pmod.end(), 10, 0);

    Bytes info{'I', 'N', 'F', 'O'}, ifil;
    put16(ifil, 2);
    put16(ifil, 1);
    detail::putChunk(info, "ifil", ifil, nullptr);
    Bytes sdta{'s', 'd', 't', 'a'};
    Bytes pdta{'p', 'd', 't', 'a'};
    // Offsets inside the lists are fixed up once the lists' places are known.
    ChunkMap inner;
    detail::putChunk(sdta, "smpl", smpl, &inner);
    const size_t smplAt = inner["smpl"];
    const char* ids[] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
    const Bytes* bodies[] = {&phdr, &pbag, &pmod, &pgen, &inst, &ibag, &imod, &igen, &shdr};
    for (int i = 0; i < 9; ++i)
        detail::putChunk(pdta, ids[i], *bodies[i], &inner);

    Bytes form{'s', 'f', 'b', 'k'};
    ChunkMap lists;
    detail::putChunk(form, "LIST", info, nullptr);
    const size_t sdtaAt = form.size() + 8;
    detail::putChunk(form, "LIST", sdta, nullptr);
    const size_t pdtaAt = form.size() + 8;
    detail::putChunk(form, "LIST", pdta, nullptr);
    Bytes out{'R', 'I', 'F', 'F'};
    put32(out, uint32_t(form.size()));
    out.insert(out.end(), form.begin(), form.end());
    if (map) {
        (*map)["sdta"] = 8 + sdtaAt;
        (*map)["pdta"] = 8 + pdtaAt;
        (*map)["smpl"] = 8 + sdtaAt + smplAt;
        for (const char* id : ids)
            (*map)[id] = 8 + pdtaAt + inner[id];
    }
    return out;
}

constexpr int kSinePeriod = 100;     // frames of the sine sample, at kTinyRate: 440 Hz
constexpr uint32_t kTinyRate = 44000;
constexpr double kSineAmp = 16000;
constexpr uint8_t kTinyRoot = 69;

// Twelve periods of a sine, looped over the ten in the middle.
inline SfSample sineSample() {
    SfSample s;
    for (int i = 0; i < 12 * kSinePeriod; ++i)
        s.data.push_back(int16_t(std::lround(kSineAmp * std::sin(2 * M_PI * i / kSinePeriod))));
    s.loopStart = kSinePeriod;
    s.loopEnd = 11 * kSinePeriod;
    s.rate = kTinyRate;
    s.key = kTinyRoot;
    return s;
}

// A cosine that starts at full scale and dies away over 0.2 s; not looped.
inline SfSample decaySample() {
    SfSample s;
    const int n = int(kTinyRate / 5);
    for (int i = 0; i < n; ++i)
        s.data.push_back(int16_t(std::lround(kSineAmp * std::cos(2 * M_PI * i / kSinePeriod) *
                                             std::exp(-5.0 * i / n))));
    s.rate = kTinyRate;
    s.key = kTinyRoot;
    return s;
}

// Preset 0: the sine, looped, with the instrument's generators `sineGens` as well.
// Preset 1: the decaying cosine.
inline SfLayout tinyLayout(const Gens& sineGens = {}) {
    SfLayout layout;
    layout.samples = {sineSample(), decaySample()};
    Gens looped = sineGens;
    looped.push_back({54, 1});
    layout.instruments = {{{{looped, 0}}}, {{{{}, 1}}}};
    layout.presets = {{0, 0, {{{}, 0}}}, {1, 0, {{{}, 1}}}};
    return layout;
}

inline Bytes tinyFont(const Gens& sineGens = {}) {
    return buildSf2(tinyLayout(sineGens));
}

} // namespace vok::test
