#pragma once
// RIFF WAVE fixtures written to temp files, and the table of what the reader makes of
// each. Both the native tests (over the stdio stand-in) and the Win32 tests (over winmm)
// run this one table with the same expectations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "dxmedia/wav_reader.h"

namespace vok::wavtest {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void putId(Bytes& b, const char* id) {
    b.insert(b.end(), id, id + 4);
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A deterministic byte pattern, different per seed.
inline Bytes pattern(size_t n, uint32_t seed) {
    Bytes out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : out) {
        x = x * 1664525u + 1013904223u;
        v = uint8_t(x >> 24);
    }
    return out;
}

// A sub-chunk with its size, and the pad byte after odd sizes.
inline Bytes chunk(const char* id, const Bytes& payload) {
    Bytes out;
    putId(out, id);
    put32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() & 1) out.push_back(0xA5);
    return out;
}
// A sub-chunk whose size field says `declared`, whatever follows.
inline Bytes chunkClaiming(const char* id, uint32_t declared, const Bytes& payload) {
    Bytes out;
    putId(out, id);
    put32(out, declared);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
inline Bytes riff(const char* form, const Bytes& body, const char* id = "RIFF") {
    Bytes out;
    putId(out, id);
    put32(out, uint32_t(4 + body.size()));
    putId(out, form);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The 16 bytes before cbSize.
inline Bytes formatBase(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes b;
    const uint16_t align = uint16_t(channels * ((bits + 7) / 8));
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * align);
    put16(b, align);
    put16(b, bits);
    return b;
}
inline Bytes withSize(Bytes base, uint16_t cbSize) {
    put16(base, cbSize);
    return base;
}

constexpr uint16_t kPcm = 1, kAdpcm = 2, kFloat = 3, kExtensible = 0xFFFE;

struct Fixture {
    Bytes file{};
    Bytes samples{}; // what a whole read copies
    Bytes header{};  // the 18 bytes handed out
    Bytes extra{};   // the cbSize bytes behind them
};

inline Fixture plain(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t n,
                     uint32_t seed) {
    Fixture f;
    Bytes base = formatBase(tag, channels, rate, bits);
    f.samples = pattern(n, seed);
    Bytes fmt = tag == kPcm ? base : withSize(base, 0);
    f.file = riff("WAVE", cat({chunk("fmt ", fmt), chunk("data", f.samples)}));
    f.header = withSize(base, 0);
    return f;
}

// A file with the given format fields and 16 sample bytes.
inline Fixture withFormat(const Bytes& base) {
    Fixture f;
    f.samples = pattern(16, 70);
    f.file = riff("WAVE", cat({chunk("fmt ", base), chunk("data", f.samples)}));
    f.header = withSize(base, 0);
    return f;
}
inline Bytes set16(Bytes b, size_t at, uint16_t v) {
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
    return b;
}
inline Bytes set32(Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
    return b;
}
// Offsets of the format fields.
constexpr size_t kAvgBytesAt = 8, kAlignAt = 12;

constexpr uint32_t kWhole = 0xFFFFFFFFu; // ask for the whole data chunk

struct WavCase {
    const char* name;
    Fixture (*make)();
    bool opens;
    uint32_t dataSize = 0;   // dataChunk.cksize after wavOpen
    uint32_t count = kWhole; // asked of wavRead
    bool reads = false;
    uint32_t bytesRead = 0;
    uint32_t cksizeAfter = 0; // dataChunk.cksize after wavRead
    bool nullHeader = false;  // neither header nor extra bytes asked for
    bool absent = false;      // no file at all
};

inline const std::vector<WavCase>& wavCases() {
    // clang-format off
    static const std::vector<WavCase> cases = {
        {.name = "MissingFile", .make = [] { return Fixture{}; }, .opens = false, .absent = true},
        {.name = "EmptyFile", .make = [] { return Fixture{}; }, .opens = false},
        {.name = "BigEndianRiff", .make = [] {
             Fixture f = plain(kPcm, 1, 8000, 8, 16, 1);
             std::memcpy(f.file.data(), "RIFX", 4);
             return f;
         }, .opens = false},
        {.name = "NotWave", .make = [] {
             Fixture f = plain(kPcm, 1, 8000, 8, 16, 1);
             std::memcpy(f.file.data() + 8, "AVI ", 4);
             return f;
         }, .opens = false},
        {.name = "RiffHeaderOnly", .make = [] {
             return Fixture{.file = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}};
         }, .opens = false},
        {.name = "RiffSizeEndsAtFormType", .make = [] {
             Fixture f = plain(kPcm, 1, 8000, 8, 16, 1);
             f.file[4] = 4, f.file[5] = f.file[6] = f.file[7] = 0;
             return f;
         }, .opens = false},
        {.name = "Fmt14Bytes", .make = [] {
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             base.resize(14);
             return Fixture{.file = riff("WAVE", cat({chunk("fmt ", base), chunk("data", pattern(8, 2))}))};
         }, .opens = false},
        {.name = "Fmt16Pcm", .make = [] { return plain(kPcm, 2, 44100, 16, 400, 3); },
         .opens = true, .dataSize = 400, .reads = true, .bytesRead = 400},
        {.name = "Pcm8Mono", .make = [] { return plain(kPcm, 1, 11025, 8, 255, 4); },
         .opens = true, .dataSize = 255, .reads = true, .bytesRead = 255},
        {.name = "Pcm24Stereo", .make = [] { return plain(kPcm, 2, 48000, 24, 600, 5); },
         .opens = true, .dataSize = 600, .reads = true, .bytesRead = 600},
        {.name = "PcmStrayCbSize", .make = [] {
             Fixture f;
             Bytes base = formatBase(kPcm, 2, 22050, 16);
             f.samples = pattern(64, 6);
             f.file = riff("WAVE", cat({chunk("fmt ", withSize(base, 22)), chunk("data", f.samples)}));
             f.header = withSize(base, 0);
             return f;
         }, .opens = true, .dataSize = 64, .reads = true, .bytesRead = 64},
        {.name = "Adpcm32Extra", .make = [] {
             Fixture f;
             Bytes base = formatBase(kAdpcm, 1, 22050, 4);
             f.extra = pattern(32, 7);
             f.samples = pattern(100, 8);
             f.file = riff("WAVE", cat({chunk("fmt ", cat({withSize(base, 32), f.extra})),
                                        chunk("data", f.samples)}));
             f.header = withSize(base, 32);
             return f;
         }, .opens = true, .dataSize = 100, .reads = true, .bytesRead = 100},
        {.name = "FloatCbSize0", .make = [] { return plain(kFloat, 2, 44100, 32, 256, 9); },
         .opens = true, .dataSize = 256, .reads = true, .bytesRead = 256},
        {.name = "Extensible22", .make = [] {
             Fixture f;
             Bytes base = formatBase(kExtensible, 6, 48000, 24);
             f.extra = pattern(22, 10);
             f.samples = pattern(36 * 10, 11);
             f.file = riff("WAVE", cat({chunk("fmt ", cat({withSize(base, 22), f.extra})),
                                        chunk("data", f.samples)}));
             f.header = withSize(base, 22);
             return f;
         }, .opens = true, .dataSize = 360, .reads = true, .bytesRead = 360},
        // cbSize is not compared with the chunk's size: the extra bytes run on into the next
        // chunk's header, and the search still starts again after the format chunk.
        {.name = "CbSizeBeyondChunk", .make = [] {
             Fixture f;
             Bytes base = formatBase(kAdpcm, 1, 8000, 4);
             f.samples = pattern(40, 12);
             Bytes data = chunk("data", f.samples);
             f.file = riff("WAVE", cat({chunk("fmt ", withSize(base, 8)), data}));
             f.header = withSize(base, 8);
             f.extra.assign(data.begin(), data.begin() + 8);
             return f;
         }, .opens = true, .dataSize = 40, .reads = true, .bytesRead = 40},
        {.name = "ExtraCutShort", .make = [] {
             Bytes base = formatBase(kAdpcm, 1, 8000, 4);
             Bytes fmt = cat({withSize(base, 32), pattern(10, 13)});
             return Fixture{.file = riff("WAVE", chunkClaiming("fmt ", 50, fmt))};
         }, .opens = false},
        {.name = "CbSizeCutShort", .make = [] {
             return Fixture{.file = riff("WAVE", chunkClaiming("fmt ", 18, formatBase(kAdpcm, 1, 8000, 4)))};
         }, .opens = false},
        {.name = "FmtBaseCutShort", .make = [] {
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             base.resize(10);
             return Fixture{.file = riff("WAVE", chunkClaiming("fmt ", 16, base))};
         }, .opens = false},
        {.name = "NoFmt", .make = [] {
             return Fixture{.file = riff("WAVE", cat({chunk("data", pattern(20, 14))}))};
         }, .opens = false},
        {.name = "DataBeforeFmt", .make = [] {
             Fixture f;
             Bytes base = formatBase(kPcm, 1, 8000, 16);
             f.samples = pattern(90, 15);
             f.file = riff("WAVE", cat({chunk("data", f.samples), chunk("fmt ", base)}));
             f.header = withSize(base, 0);
             return f;
         }, .opens = true, .dataSize = 90, .reads = true, .bytesRead = 90},
        {.name = "ChunkBetween", .make = [] {
             Fixture f;
             Bytes base = formatBase(kPcm, 2, 8000, 16);
             f.samples = pattern(128, 16);
             f.file = riff("WAVE", cat({chunk("fmt ", base), chunk("LIST", cat({{'I', 'N', 'F', 'O'}, pattern(30, 17)})),
                                        chunk("fact", pattern(4, 18)), chunk("data", f.samples)}));
             f.header = withSize(base, 0);
             return f;
         }, .opens = true, .dataSize = 128, .reads = true, .bytesRead = 128},
        // Odd sizes everywhere: each search and each exit must step over the pad byte.
        {.name = "OddChunksPadded", .make = [] {
             Fixture f;
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             f.samples = pattern(7, 19);
             Bytes fmt = cat({base, {0x77}}); // 17 bytes
             f.file = riff("WAVE", cat({chunk("junk", pattern(3, 20)), chunk("data", f.samples),
                                        chunk("odd ", pattern(5, 21)), chunk("fmt ", fmt)}));
             f.header = withSize(base, 0);
             return f;
         }, .opens = true, .dataSize = 7, .reads = true, .bytesRead = 7},
        {.name = "NoData", .make = [] {
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             return Fixture{.file = riff("WAVE", cat({chunk("fmt ", base), chunk("junk", pattern(12, 22))}))};
         }, .opens = false},
        {.name = "DataLongerThanFile", .make = [] {
             Fixture f;
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             f.samples = pattern(100, 23);
             f.file = riff("WAVE", cat({chunk("fmt ", base), chunkClaiming("data", 1000, f.samples)}));
             f.header = withSize(base, 0);
             return f;
         }, .opens = true, .dataSize = 1000, .reads = false, .bytesRead = 0, .cksizeAfter = 0},
        {.name = "CountAboveCksize", .make = [] { return plain(kPcm, 1, 8000, 8, 64, 24); },
         .opens = true, .dataSize = 64, .count = 100, .reads = true, .bytesRead = 64},
        {.name = "CountBelowCksize", .make = [] { return plain(kPcm, 1, 8000, 8, 64, 25); },
         .opens = true, .dataSize = 64, .count = 10, .reads = true, .bytesRead = 10, .cksizeAfter = 54},
        {.name = "DataSize0", .make = [] { return plain(kPcm, 1, 8000, 8, 0, 26); },
         .opens = true, .dataSize = 0, .reads = true, .bytesRead = 0},
        {.name = "NullHeader", .make = [] { return plain(kAdpcm, 1, 8000, 4, 50, 27); },
         .opens = true, .dataSize = 50, .reads = true, .bytesRead = 50, .nullHeader = true},
        // A size that runs far past the file: leaving the chunk or searching past it fails.
        {.name = "FmtSizeBeyondFile", .make = [] {
             Fixture f = plain(kPcm, 1, 8000, 8, 16, 61);
             const uint32_t size = 0xFFFFFFF0u;
             std::memcpy(f.file.data() + 16, &size, 4);
             return f;
         }, .opens = false},
        // Chunk offsets are 32-bit sums that wrap. A size of 0xFFFFFFFF and its pad byte step
        // by 8 only, onto the chunk that follows its header; both searches find their chunk.
        {.name = "MaxSizeChunkBeforeFmt", .make = [] {
             Fixture f;
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             f.samples = pattern(16, 63);
             f.file = riff("WAVE", cat({chunkClaiming("junk", 0xFFFFFFFFu, {}), chunk("fmt ", base),
                                        chunk("data", f.samples)}));
             f.header = withSize(base, 0);
             return f;
         }, .opens = true, .dataSize = 16, .reads = true, .bytesRead = 16},
        {.name = "MaxSizeChunkBeforeData", .make = [] {
             Fixture f;
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             f.samples = pattern(16, 62);
             f.file = riff("WAVE", cat({chunk("fmt ", base), chunkClaiming("junk", 0xFFFFFFFFu, {}),
                                        chunk("data", f.samples)}));
             f.header = withSize(base, 0);
             return f;
         }, .opens = true, .dataSize = 16, .reads = true, .bytesRead = 16},
        // A step past the furthest 32-bit position ends the search.
        {.name = "ChunkPast2GiBBeforeFmt", .make = [] {
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             return Fixture{.file = riff("WAVE", cat({chunkClaiming("junk", 0x90000000u, {}), chunk("fmt ", base),
                                                      chunk("data", pattern(16, 64))}))};
         }, .opens = false},
        // The RIFF chunk's end wraps to offset 7: no sub-chunk lies inside it.
        {.name = "RiffSizeMax", .make = [] {
             Fixture f = plain(kPcm, 1, 8000, 8, 16, 65);
             std::memset(f.file.data() + 4, 0xFF, 4);
             return f;
         }, .opens = false},
        // The walk for a chunk goes on past a RIFF size that ends early, as the platform's
        // own search did: files whose writer never set the RIFF size still play.
        {.name = "DataOutsideRiff", .make = [] {
             Fixture f = plain(kPcm, 1, 8000, 8, 16, 60);
             const uint32_t riffSize = 4 + 8 + 16; // covers the format chunk only
             std::memcpy(f.file.data() + 4, &riffSize, 4);
             return f;
         }, .opens = true, .dataSize = 16, .reads = true, .bytesRead = 16},
        // A size whose 32-bit step wraps back onto its own header ends the walk (winmm's own
        // search under Wine 8 stood still there for ever).
        {.name = "ZeroStepChunkBeforeData", .make = [] {
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             return Fixture{.file = riff("WAVE", cat({chunk("fmt ", base), chunkClaiming("junk", 0xFFFFFFF8u, {}),
                                                      chunk("data", pattern(16, 66))}))};
         }, .opens = false},
        {.name = "ZeroStepOddChunkBeforeFmt", .make = [] {
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             return Fixture{.file = riff("WAVE", cat({chunkClaiming("junk", 0xFFFFFFF7u, {}), chunk("fmt ", base),
                                                      chunk("data", pattern(16, 67))}))};
         }, .opens = false},
        // A step back onto an earlier header, which would go round between the two.
        {.name = "BackwardStepBeforeData", .make = [] {
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             return Fixture{.file = riff("WAVE", cat({chunk("fmt ", base), chunkClaiming("junk", 0xFFFFFFE0u, {}),
                                                      chunk("data", pattern(16, 68))}))};
         }, .opens = false},
        // A chunk stepped over must end inside the file.
        {.name = "ChunkPastFileBeforeData", .make = [] {
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             return Fixture{.file = riff("WAVE", cat({chunk("fmt ", base), chunkClaiming("junk", 1000, pattern(10, 69)),
                                                      chunk("data", pattern(16, 69))}))};
         }, .opens = false},
        // The chunk found is read as far as its fields go, whatever its size claims beyond
        // the file: a format chunk after the data that claims more than 2 GiB still opens.
        {.name = "FmtPast2GiBAfterData", .make = [] {
             Fixture f;
             Bytes base = formatBase(kPcm, 1, 8000, 8);
             f.samples = pattern(16, 71);
             f.file = riff("WAVE", cat({chunk("data", f.samples), chunkClaiming("fmt ", 0x90000000u, base)}));
             f.header = withSize(base, 0);
             return f;
         }, .opens = true, .dataSize = 16, .reads = true, .bytesRead = 16},
        // Formats outside what the sound device takes are refused when the file is opened;
        // the edges of the rate range are taken.
        {.name = "Pcm64Bits", .make = [] { return withFormat(formatBase(kPcm, 2, 44100, 64)); }, .opens = false},
        {.name = "Pcm12Bits", .make = [] { return withFormat(formatBase(kPcm, 1, 44100, 12)); }, .opens = false},
        {.name = "PcmNoChannels", .make = [] { return withFormat(formatBase(kPcm, 0, 44100, 16)); }, .opens = false},
        {.name = "PcmRate8Million", .make = [] { return withFormat(formatBase(kPcm, 1, 8000000, 16)); }, .opens = false},
        {.name = "PcmRateMax", .make = [] { return withFormat(formatBase(kPcm, 1, 0xFFFFFFFFu, 16)); }, .opens = false},
        {.name = "PcmRate99", .make = [] { return withFormat(formatBase(kPcm, 1, 99, 16)); }, .opens = false},
        {.name = "PcmRate200001", .make = [] { return withFormat(formatBase(kPcm, 1, 200001, 16)); }, .opens = false},
        {.name = "PcmRate100", .make = [] { return withFormat(formatBase(kPcm, 1, 100, 16)); },
         .opens = true, .dataSize = 16, .reads = true, .bytesRead = 16},
        {.name = "PcmRate200000", .make = [] { return withFormat(formatBase(kPcm, 2, 200000, 32)); },
         .opens = true, .dataSize = 16, .reads = true, .bytesRead = 16},
        {.name = "PcmAlignWrong", .make = [] {
             return withFormat(set16(formatBase(kPcm, 2, 44100, 16), kAlignAt, 2));
         }, .opens = false},
        {.name = "PcmByteRateWrong", .make = [] {
             return withFormat(set32(formatBase(kPcm, 2, 44100, 16), kAvgBytesAt, 44100 * 2));
         }, .opens = false},
        {.name = "Float16Bits", .make = [] { return withFormat(withSize(formatBase(kFloat, 1, 44100, 16), 0)); },
         .opens = false},
        {.name = "ExtensibleWithoutItsFields", .make = [] {
             return withFormat(withSize(formatBase(kExtensible, 2, 44100, 16), 0));
         }, .opens = false},
        {.name = "AdpcmRateMax", .make = [] {
             return withFormat(withSize(formatBase(kAdpcm, 1, 0xFFFFFFFFu, 4), 0));
         }, .opens = false},
        // Far more than one read buffer of the platform's: many refills in one read.
        {.name = "LargerThanReadBuffer", .make = [] { return plain(kPcm, 2, 44100, 16, 300001, 28); },
         .opens = true, .dataSize = 300001, .reads = true, .bytesRead = 300001},
    };
    // clang-format on
    return cases;
}

inline void PrintTo(const WavCase& c, std::ostream* os) {
    *os << c.name;
}

inline std::string caseName(const testing::TestParamInfo<WavCase>& info) {
    return info.param.name;
}

inline std::string tempPath(const std::string& tag, long pid) {
    static int serial = 0;
    auto dir = std::filesystem::temp_directory_path();
    return (dir /
            ("vokwav_" + std::to_string(pid) + "_" + std::to_string(++serial) + "_" + tag + ".wav"))
        .string();
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline Bytes headerBytes(const WAVEFORMATEX& h) {
    const auto* p = reinterpret_cast<const uint8_t*>(&h);
    return Bytes(p, p + sizeof h);
}

// Opens, reads and closes one fixture, checking every result on the way. `released`
// tells whether no handle is left on the file; it removes the file when none is.
template <class Released>
void runWavCase(const WavCase& c, const std::string& path, Released released) {
    const Fixture f = c.make();
    if (!c.absent) writeFile(path, f.file);

    ASSERT_EQ(wavOpen(path.c_str()), c.opens ? 1 : 0);
    uint32_t fileSize = 0xDEADBEEF;
    if (!c.opens) {
        EXPECT_EQ(wavReader.file, nullptr);
        EXPECT_EQ(wavReader.waveFormat, nullptr);
        EXPECT_EQ(wavFileSize(&fileSize), 0);
        EXPECT_EQ(fileSize, 0xDEADBEEF);
        if (!c.absent) {
            EXPECT_TRUE(released(path)) << "file left open";
        }
        return;
    }
    EXPECT_NE(wavReader.file, nullptr);
    ASSERT_NE(wavReader.waveFormat, nullptr);
    EXPECT_EQ(wavReader.dataChunk.cksize, c.dataSize);
    EXPECT_EQ(wavReader.waveFormat->cbSize, f.extra.size());
    // Measured through the open file, which stays where it stood: the read below must
    // still get every sample byte from the first one on.
    EXPECT_EQ(wavFileSize(&fileSize), 1);
    EXPECT_EQ(fileSize, f.file.size());

    const uint32_t count = c.count == kWhole ? c.dataSize : c.count;
    // Room for `count` and a guard behind it that must stay untouched.
    constexpr size_t kGuard = 64;
    Bytes dest(size_t(count) + kGuard, 0xEE);
    WAVEFORMATEX header;
    std::memset(&header, 0xCC, sizeof header);
    // A sentinel byte that a failed read must leave in place.
    const uint8_t sentinel = 0xDD;
    FlatArray<uint8_t> extra;
    ASSERT_TRUE(extra.assign(&sentinel, &sentinel + 1));
    uint32_t bytesRead = 0xDEADBEEF;

    const int ok = wavRead(count, dest.data(), &bytesRead, c.nullHeader ? nullptr : &header,
                           c.nullHeader ? nullptr : &extra);
    EXPECT_EQ(ok, c.reads ? 1 : 0);
    EXPECT_EQ(bytesRead, c.bytesRead);
    EXPECT_EQ(wavReader.dataChunk.cksize, c.cksizeAfter);
    EXPECT_EQ(wavReader.waveFormat, nullptr) << "record kept after the read";
    for (size_t i = 0; i < kGuard; ++i)
        ASSERT_EQ(dest[count + i], 0xEE) << "written past the count";

    if (c.reads) {
        ASSERT_LE(c.bytesRead, f.samples.size());
        EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + c.bytesRead, f.samples.begin()))
            << "sample bytes differ";
        if (!c.nullHeader) {
            EXPECT_EQ(headerBytes(header), f.header);
            EXPECT_EQ(Bytes(extra.begin(), extra.end()), f.extra);
        }
    } else {
        // Nothing handed out by a failed read.
        EXPECT_EQ(headerBytes(header), Bytes(sizeof header, 0xCC));
        EXPECT_EQ(Bytes(extra.begin(), extra.end()), Bytes{0xDD});
    }

    // Still open after the read, whatever its result, until the caller closes.
    EXPECT_NE(wavReader.file, nullptr);
    EXPECT_FALSE(released(path)) << "closed before wavClose";
    EXPECT_EQ(wavClose(), 1);
    EXPECT_EQ(wavReader.file, nullptr);
    EXPECT_TRUE(released(path)) << "file left open after wavClose";
}

} // namespace vok::wavtest
