#pragma once
// DLS files built in memory for tests: waves, instruments, regions and articulations
// described as values, written out as a RIFF "DLS " image (Level 1 with rgn and art1,
// Level 2 with rgn2 and art2).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/synth/sf2_builder.h"

namespace vok::test {

struct DlsConnection {
    uint16_t source = 0, control = 0, destination = 0, transform = 0;
    int32_t scale = 0; // 16.16 fixed point of the destination's unit
};
using DlsArt = std::vector<DlsConnection>;

// Source, destination and transform numbers of the format.
enum : uint16_t {
    kConnNone = 0x000,
    kConnLfo = 0x001,
    kConnVelocity = 0x002,
    kConnKey = 0x003,
    kConnEg2 = 0x005,
    kConnVibrato = 0x009,
    kConnCc1 = 0x081,
    kConnChannelPressure = 0x008,
    kConnGain = 0x001,
    kConnPitch = 0x003,
    kConnPan = 0x004,
    kConnLfoFreq = 0x104,
    kConnLfoDelay = 0x105,
    kConnVibFreq = 0x114,
    kConnEg1Attack = 0x206,
    kConnEg1Decay = 0x207,
    kConnEg1Release = 0x209,
    kConnEg1Sustain = 0x20A,
    kConnEg1Hold = 0x20C,
    kConnEg2Attack = 0x30A,
    kConnEg2Sustain = 0x30E,
    kConnFilterFc = 0x500,
    kConnFilterQ = 0x501,
    kConnConcave = 1,
};

inline int32_t fixed16(double v) {
    return int32_t(std::lround(v * 65536.0));
}
inline DlsConnection constant(uint16_t destination, double value) {
    return {kConnNone, kConnNone, destination, 0, fixed16(value)};
}
inline double timecentsOf(double seconds) {
    return 1200 * std::log2(seconds);
}
inline double absCentsOf(double hz) {
    return 1200 * std::log2(hz / 8.1757989);
}

struct DlsWave {
    std::vector<int16_t> data; // written as 16-bit, or as 8-bit unsigned when eightBit
    bool eightBit = false;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    bool hasWsmp = true; // the wave's own sample record
    uint16_t unity = 60;
    int16_t fineTune = 0;
    int32_t gain = 0;
    bool loops = false;
    uint32_t loopType = 0, loopStart = 0, loopLength = 0;
};

struct DlsRegion {
    uint16_t loKey = 0, hiKey = 127, loVel = 0, hiVel = 127, keyGroup = 0;
    uint32_t cue = 0;
    DlsArt art;
    bool hasArt = false;
};

struct DlsInstrument {
    uint32_t bank = 0, program = 0; // bank: MSB << 8, 0x80000000 for drums
    std::vector<DlsRegion> regions;
    DlsArt art;
    bool hasArt = false;
};

struct DlsLayout {
    bool level2 = false;
    std::vector<DlsWave> waves;
    std::vector<DlsInstrument> instruments;
};

namespace detail {
inline Bytes list(const char* form, const Bytes& body) {
    Bytes b(form, form + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
inline void putList(Bytes& out, const char* form, const Bytes& body, ChunkMap* map,
                    const std::string& name) {
    if (map) (*map)[name] = out.size() + 8;
    putChunk(out, "LIST", list(form, body), nullptr);
}
inline Bytes articulation(bool level2, const DlsArt& art) {
    Bytes a;
    put32(a, 8);
    put32(a, uint32_t(art.size()));
    for (const DlsConnection& c : art) {
        put16(a, c.source);
        put16(a, c.control);
        put16(a, c.destination);
        put16(a, c.transform);
        put32(a, uint32_t(c.scale));
    }
    Bytes l;
    putChunk(l, level2 ? "art2" : "art1", a, nullptr);
    return l;
}
inline Bytes sampleRecord(const DlsWave& w) {
    Bytes s;
    put32(s, 20);
    put16(s, w.unity);
    put16(s, uint16_t(w.fineTune));
    put32(s, uint32_t(w.gain));
    put32(s, 0);
    put32(s, w.loops ? 1 : 0);
    if (w.loops) {
        put32(s, 16);
        put32(s, w.loopType);
        put32(s, w.loopStart);
        put32(s, w.loopLength);
    }
    return s;
}
} // namespace detail

// `map` (when given) gets the offset of each named piece's body in the image: "colh",
// "ptbl", "lins", "wvpl" (the list's body, after its form type), "wave0", "fmt0",
// "data0", "wsmp0", "ins0", "insh0", "rgn0.0", "rgnh0.0", "wlnk0.0", "art0.0" (a region's
// art chunk) and "iart0".
inline Bytes buildDls(const DlsLayout& layout, ChunkMap* map = nullptr) {
    using detail::putChunk;
    using detail::putList;
    const bool l2 = layout.level2;
    ChunkMap pool, ins;
    Bytes wvpl;
    std::vector<uint32_t> cues;
    for (size_t i = 0; i < layout.waves.size(); ++i) {
        const DlsWave& w = layout.waves[i];
        const std::string n = std::to_string(i);
        cues.push_back(uint32_t(wvpl.size()));
        Bytes fmt, data, wave;
        const uint16_t bytes = w.eightBit ? 1 : 2;
        put16(fmt, 1);
        put16(fmt, w.channels);
        put32(fmt, w.rate);
        put32(fmt, w.rate * w.channels * bytes);
        put16(fmt, uint16_t(w.channels * bytes));
        put16(fmt, uint16_t(8 * bytes));
        for (int16_t v : w.data) {
            for (uint16_t c = 0; c < w.channels; ++c) {
                const int16_t s = c == 0 ? v : int16_t(-v);
                if (w.eightBit)
                    data.push_back(uint8_t((s >> 8) + 128));
                else
                    put16(data, uint16_t(s));
            }
        }
        ChunkMap inner;
        putChunk(wave, "fmt ", fmt, &inner);
        if (w.hasWsmp) putChunk(wave, "wsmp", detail::sampleRecord(w), &inner);
        putChunk(wave, "data", data, &inner);
        pool["wave" + n] = wvpl.size() + 8;
        pool["fmt" + n] = wvpl.size() + 12 + inner["fmt "];
        pool["data" + n] = wvpl.size() + 12 + inner["data"];
        if (w.hasWsmp) pool["wsmp" + n] = wvpl.size() + 12 + inner["wsmp"];
        putList(wvpl, "wave", wave, nullptr, "");
    }

    Bytes lins;
    for (size_t i = 0; i < layout.instruments.size(); ++i) {
        const DlsInstrument& in = layout.instruments[i];
        const std::string n = std::to_string(i);
        ChunkMap local; // offsets in the instrument list's body, after its form type
        Bytes body, insh, lrgn;
        put32(insh, uint32_t(in.regions.size()));
        put32(insh, in.bank);
        put32(insh, in.program);
        ChunkMap inner;
        putChunk(body, "insh", insh, &inner);
        local["insh" + n] = inner["insh"];
        const size_t lrgnAt = body.size() + 12;
        for (size_t k = 0; k < in.regions.size(); ++k) {
            const DlsRegion& r = in.regions[k];
            const std::string rn = n + "." + std::to_string(k);
            Bytes rgn, rgnh, wlnk;
            put16(rgnh, r.loKey);
            put16(rgnh, r.hiKey);
            put16(rgnh, r.loVel);
            put16(rgnh, r.hiVel);
            put16(rgnh, 0);
            put16(rgnh, r.keyGroup);
            put16(wlnk, 0);
            put16(wlnk, 0);
            put32(wlnk, 1);
            put32(wlnk, r.cue);
            ChunkMap rc;
            putChunk(rgn, "rgnh", rgnh, &rc);
            putChunk(rgn, "wlnk", wlnk, &rc);
            const size_t at = lrgnAt + lrgn.size() + 12; // the rgn list's body after its type
            if (r.hasArt) {
                local["art" + rn] = at + rgn.size() + 12 + 8;
                putList(rgn, l2 ? "lar2" : "lart", detail::articulation(l2, r.art), nullptr, "");
            }
            local["rgn" + rn] = at - 4;
            local["rgnh" + rn] = at + rc["rgnh"];
            local["wlnk" + rn] = at + rc["wlnk"];
            putList(lrgn, l2 ? "rgn2" : "rgn ", rgn, nullptr, "");
        }
        putList(body, "lrgn", lrgn, nullptr, "");
        if (in.hasArt) {
            local["iart" + n] = body.size() + 12 + 8;
            putList(body, l2 ? "lar2" : "lart", detail::articulation(l2, in.art), nullptr, "");
        }
        const size_t at = lins.size() + 12;
        ins["ins" + n] = at - 4;
        for (auto& [k, v] : local)
            ins[k] = at + v;
        putList(lins, "ins ", body, nullptr, "");
    }

    Bytes colh, ptbl;
    put32(colh, uint32_t(layout.instruments.size()));
    put32(ptbl, 8);
    put32(ptbl, uint32_t(cues.size()));
    for (uint32_t c : cues)
        put32(ptbl, c);
    Bytes form{'D', 'L', 'S', ' '};
    ChunkMap top;
    putChunk(form, "colh", colh, &top);
    const size_t linsAt = form.size() + 12;
    putList(form, "lins", lins, nullptr, "");
    putChunk(form, "ptbl", ptbl, &top);
    const size_t wvplAt = form.size() + 12;
    putList(form, "wvpl", wvpl, nullptr, "");
    Bytes out{'R', 'I', 'F', 'F'};
    put32(out, uint32_t(form.size()));
    out.insert(out.end(), form.begin(), form.end());
    if (map) {
        (*map)["colh"] = 8 + top["colh"];
        (*map)["ptbl"] = 8 + top["ptbl"];
        (*map)["lins"] = 8 + linsAt;
        (*map)["wvpl"] = 8 + wvplAt;
        for (auto& [k, v] : pool)
            (*map)[k] = 8 + wvplAt + v;
        for (auto& [k, v] : ins)
            (*map)[k] = 8 + linsAt + v;
    }
    return out;
}

// The sine of sf2_builder.h, as a wave with its sample record.
inline DlsWave sineWave() {
    const SfSample s = sineSample();
    DlsWave w;
    w.data = s.data;
    w.rate = s.rate;
    w.unity = s.key;
    w.loops = true;
    w.loopStart = s.loopStart;
    w.loopLength = s.loopEnd - s.loopStart;
    return w;
}

// Program 0: the looped sine, its instrument articulated by `art`; program 1: the
// decaying cosine as 8-bit; a drum kit at program 0 over the sine, keys 35-81.
inline DlsLayout tinyDlsLayout(bool level2, const DlsArt& art = {}) {
    DlsLayout l;
    l.level2 = level2;
    DlsWave decay;
    decay.data = decaySample().data;
    decay.rate = kTinyRate;
    decay.unity = kTinyRoot;
    decay.eightBit = true;
    l.waves = {sineWave(), decay};
    DlsInstrument sine{0, 0, {DlsRegion{}}, art, !art.empty()};
    DlsInstrument cosine{0, 1, {DlsRegion{}}, {}, false};
    cosine.regions[0].cue = 1;
    DlsInstrument kit{0x80000000u, 0, {DlsRegion{}}, {}, false};
    kit.regions[0].loKey = 35;
    kit.regions[0].hiKey = 81;
    kit.regions[0].keyGroup = 1;
    l.instruments = {sine, cosine, kit};
    return l;
}

} // namespace vok::test
