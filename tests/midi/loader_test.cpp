/*
 * Checks how the player turns file bytes into its track table, and the small calculations that
 * playing relies on: variable-length numbers, elapsed ticks and byte swapping. Loading fills in
 * tracks, division and tempo but reads no event; rewind then reads the first delta time of a
 * track, and has to run before interpretEvent. A damaged file in memory still loads, with fewer or
 * shorter tracks, whereas a file that cannot be opened leaves the player without a song.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "midi/varlen.h"
#include "midi_test_util.h"

namespace vok::test {
namespace {

// trackData holds the bytes expected in the table, which for a damaged file are those present and
// not those its lengths announce.
struct LoadCase {
    const char* name;
    Bytes file;
    int32_t trackCount;
    uint32_t division;
    std::vector<Bytes> trackData;
};

const Bytes kTrackA = {0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00};
// The first delta is 5, not 0, so a test can tell whether it has been read yet.
const Bytes kTrackB = {0x05, 0xC1, 0x07, 0x00, 0xFF, 0x2F, 0x00};

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, BuildsTheTableFromTheBytesPresent) {
    const LoadCase& c = GetParam();
    SmfPlayer p;
    // The result is 1 even for the empty file; damage shows in the counts below instead.
    ASSERT_EQ(p.loadMemory(c.file.data(), c.file.size()), 1);
    EXPECT_EQ(p.trackCount, c.trackCount);
    EXPECT_EQ(p.division, c.division);
    EXPECT_EQ(p.tempo, 1000000);
    // This has to stop the test on a mismatch, because the loop indexes trackData by the player's
    // count.
    ASSERT_EQ(size_t(p.trackCount), c.trackData.size());
    for (int32_t i = 0; i < p.trackCount; ++i) {
        const TrackCursor& t = p.tracks[i];
        EXPECT_EQ(t.active, 1) << i;
        // Still 0 for kTrackB too, whose first event is at tick 5: loading does not read delta
        // times.
        EXPECT_EQ(t.nextTick, 0) << i;
        EXPECT_EQ(t.runningStatus, 0) << i;
        ASSERT_EQ(t.length, c.trackData[i].size()) << i;
        EXPECT_EQ(Bytes(t.data, t.data + t.length), c.trackData[i]) << i;
    }
}

const Bytes kStandard = smf(96, {kTrackA, kTrackB});

// Chunks are walked by their lengths alone. In header_body_longer_than_six the three extra bytes
// are stepped over, and 0x01E0 gives 480. In foreign_chunk_counts_as_a_track the count of 2 is
// used up by "junk", so kTrackB is never reached. In missing_chunks_are_no_tracks five are
// announced, but after the first only 5 bytes remain, less than the 8 of a chunk head. A division
// missing from the header reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Loader, LoadTable,
    ::testing::Values(
        LoadCase{"standard", kStandard, 2, 96, {kTrackA, kTrackB}},
        LoadCase{"identifiers_not_checked",
                 cat({chunk("XXXX", {0, 0, 0, 2, 0, 96}), chunk("abcd", kTrackA),
                      chunk("MTrk", kTrackB)}),
                 2,
                 96,
                 {kTrackA, kTrackB}},
        LoadCase{"header_body_longer_than_six",
                 cat({chunk("MThd", {0, 1, 0, 1, 1, 0xE0, 9, 9, 9}), chunk("MTrk", kTrackA)}),
                 1,
                 480,
                 {kTrackA}},
        LoadCase{"foreign_chunk_counts_as_a_track",
                 cat({chunk("MThd", {0, 1, 0, 2, 0, 96}), chunk("MTrk", kTrackA),
                      chunk("junk", {1, 2, 3}), chunk("MTrk", kTrackB)}),
                 2,
                 96,
                 {kTrackA, {1, 2, 3}}},
        LoadCase{"no_tracks", chunk("MThd", {0, 0, 0, 0, 0, 96}), 0, 96, {}},
        LoadCase{"smpte_division_taken_as_ticks",
                 cat({chunk("MThd", {0, 0, 0, 1, 0xE7, 0x28}), chunk("MTrk", kTrackA)}),
                 1,
                 0xE728,
                 {kTrackA}},
        // Files shorter than their lengths say.
        LoadCase{"track_length_clamped",
                 cat({chunk("MThd", {0, 0, 0, 1, 0, 96}), chunk("MTrk", {0, 0x90, 1}, 1000)}),
                 1,
                 96,
                 {{0, 0x90, 1}}},
        LoadCase{"missing_chunks_are_no_tracks",
                 cat({chunk("MThd", {0, 1, 0, 5, 0, 96}), chunk("MTrk", kTrackA),
                      Bytes{'M', 'T', 'r', 'k', 0}}),
                 1,
                 96,
                 {kTrackA}},
        LoadCase{"header_length_past_the_end",
                 chunk("MThd", {0, 0, 0, 1, 0, 96}, 0xFFFFFFFF),
                 0,
                 96,
                 {}},
        LoadCase{"header_body_of_four",
                 cat({chunk("MThd", {0, 0, 0, 1}), chunk("MTrk", kTrackA)}),
                 1,
                 0,
                 {kTrackA}},
        LoadCase{"header_body_empty", chunk("MThd", {}), 0, 0, {}},
        LoadCase{"shorter_than_a_chunk_head", Bytes{'M', 'T', 'h'}, 0, 0, {}},
        LoadCase{"empty", Bytes{}, 0, 0, {}},
        LoadCase{
            "huge_track_count_tiny_file", chunk("MThd", {0, 1, 0xFF, 0xFF, 0, 96}), 0, 96, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, FailedOpenLeavesNoSongButKeepsTempoAndDivision) {
    SmfPlayer p;
    Bytes song = smf(240, {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00}});
    ASSERT_EQ(p.loadMemory(song.data(), song.size()), 1);
    // Moves the cursor past the first delta time, so that the next call starts at the tempo event.
    p.rewind();
    p.interpretEvent(p.tracks[0]);
    // Differs from the 1000000 set by loading, so a failed open that reset the tempo would be
    // noticed below.
    ASSERT_EQ(p.tempo, 500000);

    std::string tooLong(5000, 'x');
    // The first failure drops the loaded song; the other two start from a player that is already
    // empty.
    for (const char* name : {"/nonexistent/dir/song.mid", tooLong.c_str(), (const char*)nullptr}) {
        EXPECT_EQ(p.loadFile(name), 0);
        EXPECT_EQ(p.trackCount, 0);
        EXPECT_EQ(p.tracks, nullptr);
        EXPECT_EQ(p.tempo, 500000);
        EXPECT_EQ(p.division, 240u);
    }
    p.freeTracks(); // nothing left to release twice
    EXPECT_EQ(p.trackCount, 0);
}

TEST(Loader, FileFrontEndReadsTheWholeFile) {
    // Larger than one read step, so the buffer has to grow.
    Bytes big(200000, 0x00);
    big.insert(big.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    Bytes song = smf(96, {kTrackA, big});
    std::string path = ::testing::TempDir() + "vok_loader_test.mid";
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // out and closed before it is loaded.
    std::ofstream(path, std::ios::binary).write((const char*)song.data(), long(song.size()));
    SmfPlayer p;
    ASSERT_EQ(p.loadFile(path.c_str()), 1);
    std::remove(path.c_str());
    ASSERT_EQ(p.trackCount, 2);
    EXPECT_EQ(p.tracks[1].length, big.size());
    EXPECT_EQ(Bytes(p.tracks[1].data, p.tracks[1].data + p.tracks[1].length), big);
}

TEST(Loader, RewindPutsEveryCursorOnItsFirstEvent) {
    SmfPlayer p;
    // The last two tracks have no readable delta time: one is empty, and in the other 0x81
    // announces a further byte that is not there.
    Bytes song = smf(96, {kTrackA, kTrackB, {}, {0x81}});
    p.loadMemory(song.data(), song.size());
    // Leftovers as if from an earlier play; rewind has to clear both clock values.
    p.elapsedUs = 77000;
    p.tickBase = 99;
    p.tracks[1].runningStatus = 0x93;
    p.rewind();
    EXPECT_EQ(p.elapsedUs, 0u);
    EXPECT_EQ(p.tickBase, 0u);
    EXPECT_EQ(p.tracks[0].nextTick, 0);
    EXPECT_EQ(p.tracks[0].readPos, 1u);
    EXPECT_EQ(p.tracks[1].nextTick, 5);
    EXPECT_EQ(p.tracks[1].runningStatus, 0x93); // left as it was
    // A track with no delta time to read has nothing to play.
    EXPECT_EQ(p.tracks[2].active, 0);
    EXPECT_EQ(p.tracks[3].active, 0);
}

// A byte adds its low seven bits, and a set high bit means that another follows: 0x81 0x00 is 1 *
// 128 + 0 = 128. In the six-byte case the leading 1 is shifted up by 35 bits and drops out,
// leaving 1.
TEST(Loader, ReadVarLen) {
    struct Case {
        Bytes bytes;
        bool ok;
        uint32_t value;
        uint32_t end;
    };
    for (const Case& c :
         {Case{{0x00}, true, 0, 1}, Case{{0x7F}, true, 127, 1}, Case{{0x81, 0x00}, true, 128, 2},
          Case{{0xFF, 0xFF, 0xFF, 0x7F}, true, 0x0FFFFFFF, 4},
          // Longer than four bytes: only the low 32 bits remain.
          Case{{0x81, 0x80, 0x80, 0x80, 0x80, 0x01}, true, 1, 6},
          Case{{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, true, 0xFFFFFFFF, 5},
          Case{{0x81, 0x80}, false, 0, 2}, Case{{}, false, 0, 0}}) {
        uint32_t pos = 0, value = 0;
        EXPECT_EQ(readVarLen(c.bytes.data(), uint32_t(c.bytes.size()), pos, value), c.ok);
        // Nothing is promised about the value after a failure, but the position is still checked:
        // it stands at the end of the bytes, not past it.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(pos, c.end);
    }
}

// Ticks are elapsedUs * division / tempo, here 1000000 * 480 / 500000 = 960.
TEST(Loader, ElapsedTicks) {
    SmfPlayer p;
    p.division = 480;
    p.tempo = 500000;
    p.elapsedUs = 1000000;
    EXPECT_EQ(p.elapsedTicks(), 960u);
    // Multiplications before the division: no precision lost.
    p.division = 7;
    p.tempo = 3000;
    p.elapsedUs = 1000;
    // 1000 * 7 / 3000 is 2.33, cut to 2; dividing 1000 by 3000 first would give 0.
    EXPECT_EQ(p.elapsedTicks(), 2u);
    p.tempo = 0; // no song: the clock stands
    EXPECT_EQ(p.elapsedTicks(), 0u);
    // Standard MIDI files store numbers high byte first, so a little-endian machine has to swap
    // what it reads.
    EXPECT_EQ(swap16(0x1234), 0x3412);
}

} // namespace
} // namespace vok::test
