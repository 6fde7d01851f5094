// The SoundFont loader: flattening into regions, and every malformed file in one table.
#include <gtest/gtest.h>

#include <functional>

#include "tests/synth/synth_test_util.h"

namespace vok::test {
namespace {

using synth::Region;

// Covers the plain path: one preset zone leading to one instrument zone gives one region, found
// through the preset's firstRegion.
TEST(SoundFontLoader, TinyFontGivesOneRegionPerPreset) {
    FontPtr f = load(tinyFont());
    ASSERT_TRUE(f);
    ASSERT_EQ(f->presetCount, 2u);
    ASSERT_EQ(f->regionCount, 2u);
    // The count is the file's own frames: 1200 and 8800, each followed by 46 frames of padding,
    // 10092 in all. Region positions are shifted by kSamplePad, so they index the loaded samples
    // array and not the smpl chunk.
    EXPECT_EQ(f->sampleCount, 2u * 46 + 1200 + 8800);
    const Region& sine = f->regions[f->presets[0].firstRegion];
    EXPECT_EQ(sine.start, synth::kSamplePad);
    EXPECT_EQ(sine.end, synth::kSamplePad + 1200);
    EXPECT_EQ(sine.loopStart, synth::kSamplePad + 100);
    EXPECT_EQ(sine.loopEnd, synth::kSamplePad + 1100);
    EXPECT_EQ(sine.originalKey, 69);
    EXPECT_EQ(sine.gen[synth::kSampleModes], 1);
    // The font sets neither this generator nor the envelope delay below, so both show the
    // SoundFont defaults: 13500 cents for the cutoff and -12000 timecents for the delay.
    EXPECT_EQ(sine.gen[synth::kInitialFilterFc], 13500);
    EXPECT_EQ(sine.gen[synth::kDelayVolEnv], -12000);
    // Reads through the region's start, so it fails if the sample data and the region positions
    // are not shifted by the same amount.
    EXPECT_EQ(f->samples[sine.start + 25], 16000);
    EXPECT_EQ(f->find(0, 1), &f->presets[1]);
    // A missing preset gives null; find does not fall back to another one here.
    EXPECT_EQ(f->find(128, 0), nullptr);
}

// Global zones give defaults, local zones override, the preset adds to the instrument,
// and key and velocity ranges of both levels intersect.
TEST(SoundFontLoader, FlattensGlobalZonesAndRanges) {
    SfLayout layout = tinyLayout();
    // A zone is a list of generator number and value, then the index it links to, with -1 for a
    // global zone. A range packs its low end in the low byte and its high end in the high byte:
    // 0x3B00 is 0 to 59, 0x7F3C is 60 to 127.
    layout.instruments[0].zones = {
        {{{48, 100}, {8, 9000}}, -1},                   // global: attenuation, cutoff
        {{{43, 0x3B00}, {48, 50}}, 0},                  // keys 0-59, own attenuation
        {{{43, 0x7F3C}, {44, 0x7F40}, {51, 2}}, 0},     // keys 60-127, vel 64-127
    };
    layout.presets[0].zones = {
        {{{51, 1}}, -1},                                // global: coarse tune +1
        {{{43, 0x6400}, {48, 20}}, 0},                  // keys 0-100
    };
    FontPtr f = load(buildSf2(layout));
    ASSERT_TRUE(f);
    // One local preset zone times two local instrument zones gives two regions; the global zones
    // only supply values and make none of their own.
    ASSERT_EQ(f->presets[0].regionCount, 2u);
    const Region& lo = f->regions[f->presets[0].firstRegion];
    const Region& hi = f->regions[f->presets[0].firstRegion + 1];
    EXPECT_EQ(lo.loKey, 0);
    EXPECT_EQ(lo.hiKey, 59);
    // The zone's own 50 replaces the instrument's global 100, then the preset's 20 is added: 70.
    // The upper zone has no value of its own, so it keeps 100 and ends at 120.
    EXPECT_EQ(lo.gen[synth::kInitialAttenuation], 70);
    EXPECT_EQ(lo.gen[synth::kInitialFilterFc], 9000);
    EXPECT_EQ(lo.gen[synth::kCoarseTune], 1);
    EXPECT_EQ(hi.loKey, 60);
    // The instrument zone allows keys 60 to 127 and the preset zone 0 to 100, so the overlap ends
    // at 100.
    EXPECT_EQ(hi.hiKey, 100);
    EXPECT_EQ(hi.loVel, 64);
    EXPECT_EQ(hi.hiVel, 127);
    EXPECT_EQ(hi.gen[synth::kInitialAttenuation], 120);
    // The instrument zone's 2 plus the 1 that the local preset zone takes from its global zone.
    EXPECT_EQ(hi.gen[synth::kCoarseTune], 3);
    // The looped mode of tinyLayout was replaced: these zones do not loop.
    EXPECT_EQ(hi.loopEnd, hi.end);
}

struct Malformed {
    const char* name;
    // The map gives the offset of a chunk's body, so its length field sits 4 bytes before and its
    // identifier 8 before. For a list, the body begins with the form type, such as pdta.
    std::function<void(Bytes&, const ChunkMap&)> mutate;
    int regions; // -1: refused; else the regions that remain
};

void setU32(Bytes& b, size_t at, uint32_t v) {
    set32(b, at, v);
}

// Each case damages a fresh tiny font, which has two regions when whole. A result of 1 therefore
// means that one zone was dropped and the other kept, and 2 that nothing was lost.
const Malformed kMalformed[] = {
    {"empty", [](Bytes& b, const ChunkMap&) { b.clear(); }, -1},
    {"only the RIFF head", [](Bytes& b, const ChunkMap&) { b.resize(12); }, -1},
    {"not RIFF", [](Bytes& b, const ChunkMap&) { b[0] = 'X'; }, -1},
    {"not sfbk", [](Bytes& b, const ChunkMap&) { b[8] = 'X'; }, -1},
    {"RIFF longer than the file", [](Bytes& b, const ChunkMap&) { setU32(b, 4, uint32_t(b.size())); }, -1},
    {"truncated in the sample data",
     [](Bytes& b, const ChunkMap& m) { b.resize(m.at("smpl") + 100); }, -1},
    {"truncated in the last chunk", [](Bytes& b, const ChunkMap&) {
         b.resize(b.size() - 3);
         // The RIFF length leaves out its own 8-byte header. Making it fit the shortened file
         // means the refusal has to come from the lengths further in, not from the outer one.
         setU32(b, 4, uint32_t(b.size() - 8));
     }, -1},
    {"pdta list longer than the form",
     [](Bytes& b, const ChunkMap& m) { setU32(b, m.at("pdta") - 4, 0x7FFFFFF0); }, -1},
    {"chunk in pdta longer than the list",
     [](Bytes& b, const ChunkMap& m) { setU32(b, m.at("pbag") - 4, 0xFFFFFFFF); }, -1},
    {"smpl longer than sdta",
     [](Bytes& b, const ChunkMap& m) { setU32(b, m.at("smpl") - 4, 0x10000000); }, -1},
    {"no smpl", [](Bytes& b, const ChunkMap& m) { std::memcpy(&b[m.at("smpl") - 8], "xxxx", 4); }, -1},
    {"no sdta", [](Bytes& b, const ChunkMap& m) { std::memcpy(&b[m.at("sdta")], "xxxx", 4); }, -1},
    {"no shdr", [](Bytes& b, const ChunkMap& m) { std::memcpy(&b[m.at("shdr") - 8], "xxxx", 4); }, -1},
    {"no igen", [](Bytes& b, const ChunkMap& m) { std::memcpy(&b[m.at("igen") - 8], "xxxx", 4); }, -1},
    {"phdr not whole records",
     [](Bytes& b, const ChunkMap& m) { setU32(b, m.at("phdr") - 4, 38 * 3 - 2); }, -1},
    {"shdr without its terminal record",
     [](Bytes& b, const ChunkMap& m) { setU32(b, m.at("shdr") - 4, 46); }, -1},
    {"preset bag index going back",
     [](Bytes& b, const ChunkMap& m) { set16(b, m.at("phdr") + 38 + 24, 0xFFFF); }, -1},
    {"terminal preset bag past pbag",
     [](Bytes& b, const ChunkMap& m) { set16(b, m.at("phdr") + 2 * 38 + 24, 3); }, -1},
    {"instrument bag past ibag",
     [](Bytes& b, const ChunkMap& m) { set16(b, m.at("inst") + 2 * 22 + 20, 9); }, -1},
    {"generator index past pgen",
     [](Bytes& b, const ChunkMap& m) { set16(b, m.at("pbag") + 2 * 4, 50); }, -1},
    {"generator index going back",
     [](Bytes& b, const ChunkMap& m) { set16(b, m.at("ibag") + 2 * 4, 1); }, -1},
    {"modulator index past imod",
     [](Bytes& b, const ChunkMap& m) { set16(b, m.at("ibag") + 2 * 4 + 2, 7); }, -1},
    // Zones that point outside what the file holds are skipped; the rest plays.
    {"instrument index past inst",
     [](Bytes& b, const ChunkMap& m) { set16(b, m.at("pgen") + 2, 7); }, 1},
    {"instrument index of the terminal record",
     [](Bytes& b, const ChunkMap& m) { set16(b, m.at("pgen") + 2, 2); }, 1},
    {"sample index past shdr",
     [](Bytes& b, const ChunkMap& m) { set16(b, m.at("igen") + 4 + 2, 9); }, 1},
    {"sample end past smpl",
     [](Bytes& b, const ChunkMap& m) { setU32(b, m.at("shdr") + 24, 0x00FFFFFF); }, 1},
    {"sample start after its end",
     [](Bytes& b, const ChunkMap& m) { setU32(b, m.at("shdr") + 20, 1201); }, 1},
    {"loop end past the sample end",
     [](Bytes& b, const ChunkMap& m) { setU32(b, m.at("shdr") + 32, 1201); }, 1},
    {"loop start after loop end",
     [](Bytes& b, const ChunkMap& m) { setU32(b, m.at("shdr") + 28, 1100); }, 1},
    {"sample rate zero",
     [](Bytes& b, const ChunkMap& m) { setU32(b, m.at("shdr") + 46 + 36, 0); }, 1},
    {"ROM sample",
     [](Bytes& b, const ChunkMap& m) { set16(b, m.at("shdr") + 46 + 44, 0x8001); }, 1},
    // The looped sine's zone: sampleModes 1 is its only generator; an offset replaces it.
    {"start offset before the pool", [](Bytes& b, const ChunkMap& m) {
         // Only the first igen record is rewritten. The sample link in the next record stays, so
         // the zone is dropped for its offset and not for a missing sample.
         set16(b, m.at("igen"), 4);             // startAddrsCoarseOffset
         set16(b, m.at("igen") + 2, 0xFFFF);    // -32768 frames
     }, 1},
    {"end offset past the pool", [](Bytes& b, const ChunkMap& m) {
         set16(b, m.at("igen"), 12);            // endAddrsCoarseOffset
         // The coarse unit is 32768 frames, so 100 moves the end by 3276800 frames, far past the
         // 10092 in the pool.
         set16(b, m.at("igen") + 2, 100);
     }, 1},
    {"odd smpl size loses its last byte only", [](Bytes& b, const ChunkMap& m) {
         // A pad byte follows an odd chunk; the sample count rounds down.
         setU32(b, m.at("smpl") - 4, 2 * (1200 + 46 + 8800 + 46) - 1);
     }, 2},
};

TEST(SoundFontLoader, MalformedFiles) {
    for (const Malformed& c : kMalformed) {
        SCOPED_TRACE(c.name);
        ChunkMap map;
        // Built anew for each case, so damage does not carry over and the map's offsets match the
        // bytes about to be changed.
        Bytes b = buildSf2(tinyLayout(), &map);
        c.mutate(b, map);
        FontPtr f = load(b);
        if (c.regions < 0) {
            EXPECT_FALSE(f);
        } else {
            // Must stop here on null, as the next check reads through the pointer. This also ends
            // the loop, so later cases do not run.
            ASSERT_TRUE(f);
            EXPECT_EQ(int(f->regionCount), c.regions);
        }
    }
}

// Every prefix of a valid file, its RIFF length made to fit, is refused, and none is read
// past its end (the sanitizer tier runs this with each prefix in a buffer of its size).
TEST(SoundFontLoader, EveryTruncationIsRefused) {
    const Bytes full = tinyFont();
    // Steps one byte at a time through the first 200 lengths and again once fewer than 400 bytes
    // remain, where the headers and records lie. Between them, mostly sample data, it steps by 97
    // to keep the run short. The full length is left out.
    for (size_t n = 0; n < full.size(); n += (n < 200 || n + 400 > full.size()) ? 1 : 97) {
        Bytes b(full.begin(), full.begin() + long(n));
        // The length field fills bytes 4 to 7, so a prefix shorter than 8 has no room for it and
        // the write would run past the buffer.
        if (n >= 8) set32(b, 4, uint32_t(n - 8));
        EXPECT_FALSE(load(b)) << n;
    }
    // Shows that the refusals above come from the cut and not from the font itself.
    EXPECT_TRUE(load(full));
}

TEST(SoundFontLoader, FileFrontEnd) {
    EXPECT_EQ(synth::loadSoundFontFile(nullptr), nullptr);
    EXPECT_EQ(synth::loadSoundFontFile("/nonexistent/x.sf2"), nullptr);
    // TempDir ends in a path separator, so the name can be appended directly.
    const std::string path = ::testing::TempDir() + "vok_tiny.sf2";
    const Bytes b = tinyFont();
    // Binary mode keeps the bytes as they are on platforms that translate line ends in text files.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(b.data(), 1, b.size(), f);
    // Closing flushes the buffered bytes, which must reach the file before the loader opens it.
    std::fclose(f);
    // The loader returns a raw pointer that the caller owns; FontPtr takes it over.
    FontPtr font(synth::loadSoundFontFile(path.c_str()));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->regionCount, 2u);
    std::remove(path.c_str());
}

} // namespace
} // namespace vok::test
