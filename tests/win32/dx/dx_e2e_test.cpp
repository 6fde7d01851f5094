// vok_dx end to end under Wine: the real DirectSound, DirectShow and DirectMusic, a real
// host window, and what reaches PulseAudio's null sink recorded from its monitor. Tones
// are generated here as WAV files; each check looks for its frequencies in a recording
// taken while the state under test holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/win32/dx/deep_directory.h"
#include "tests/win32/dx/dx_e2e_fixture.h"

namespace vok::test {
namespace {

// A format 0 file: a few notes on channel 0.
std::string writeMidi(const std::string& name) {
    std::vector<uint8_t> track = {0x00, 0xC0, 0x00};
    for (uint8_t note : {60, 64, 67, 72}) {
        // Byte by byte: GCC 12 misjudges a range insert of a local array here.
        for (uint8_t b : {uint8_t(0x00), uint8_t(0x90), note, uint8_t(100), uint8_t(0x60),
                          uint8_t(0x80), note, uint8_t(0)}) {
            track.push_back(b);
        }
    }
    const uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
    track.insert(track.end(), end, end + sizeof end);
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
    const char mtrk[] = "MTrk";
    file.insert(file.end(), mtrk, mtrk + 4);
    const uint32_t size = uint32_t(track.size());
    const uint8_t sizeBytes[] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8),
                                 uint8_t(size)};
    file.insert(file.end(), sizeBytes, sizeBytes + 4);
    file.insert(file.end(), track.begin(), track.end());
    const std::string path = name + ".mid";
    writeFile(path, file);
    return path;
}

// An uncompressed AVI: frames of 24-bit pixels, each a different grey.
std::string writeVideo(const std::string& name, int32_t width, int32_t height, uint32_t frames,
                       uint32_t framesPerSecond) {
    const uint32_t frameBytes = uint32_t((width * 3 + 3) / 4 * 4 * height);
    auto header = [](std::vector<uint8_t>& out, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            put32(out, w);
        }
    };
    std::vector<uint8_t> avih;
    header(avih, {1000000 / framesPerSecond, frameBytes * framesPerSecond, 0, 0x10, frames, 0, 1,
                  frameBytes, uint32_t(width), uint32_t(height), 0, 0, 0, 0});
    std::vector<uint8_t> strh;
    putId(strh, "vids");
    putId(strh, "DIB ");
    header(strh, {0, 0, 0, 1, framesPerSecond, 0, frames, frameBytes, 0xFFFFFFFF, 0});
    put16(strh, 0);
    put16(strh, 0);
    put16(strh, uint16_t(width));
    put16(strh, uint16_t(height));
    std::vector<uint8_t> strf;
    header(strf, {40, uint32_t(width), uint32_t(height)});
    put16(strf, 1);
    put16(strf, 24);
    header(strf, {0, frameBytes, 0, 0, 0, 0});
    std::vector<uint8_t> strl;
    putId(strl, "strl");
    putChunk(strl, "strh", strh);
    putChunk(strl, "strf", strf);
    std::vector<uint8_t> hdrl;
    putId(hdrl, "hdrl");
    putChunk(hdrl, "avih", avih);
    putChunk(hdrl, "LIST", strl);
    std::vector<uint8_t> movi;
    putId(movi, "movi");
    std::vector<uint8_t> index;
    for (uint32_t i = 0; i < frames; ++i) {
        putId(index, "00db");
        header(index, {0x10, uint32_t(movi.size()), frameBytes});
        putChunk(movi, "00db", std::vector<uint8_t>(frameBytes, uint8_t(40 + 10 * i)));
    }
    std::vector<uint8_t> body;
    putId(body, "AVI ");
    putChunk(body, "LIST", hdrl);
    putChunk(body, "LIST", movi);
    putChunk(body, "idx1", index);
    std::vector<uint8_t> file;
    putChunk(file, "RIFF", body);
    const std::string path = "e2e-files/" + name + ".avi";
    CreateDirectoryA("e2e-files", nullptr);
    writeFile(path, file);
    return path;
}

BOOL CALLBACK collectChild(HWND child, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
}

std::vector<HWND> childrenOf(HWND window) {
    std::vector<HWND> children;
    EnumChildWindows(window, collectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

TEST_F(DxEndToEnd, FourSlotsPlayTogether) {
    const std::vector<double> tones = {440, 620, 880, 1250};
    ASSERT_EQ(lib->dsinit(arg(&screen), 0, 0, 0), 0);
    for (int32_t slot = 0; slot < 4; ++slot) {
        const std::string file = writeTone("slot" + std::to_string(slot), tones[size_t(slot)], 1.0);
        ASSERT_EQ(dsplay(slot, file, 1), 0);
    }
    pumpFor(200);
    const Heard heard = listen(1.2, "four", {440, 620, 880, 1250, 330});
    for (double f : tones) {
        EXPECT_GT(heard.level(f), kHeard) << f << " Hz: " << heard.describe();
    }
    EXPECT_LT(heard.level(330), kSilent) << heard.describe();
    EXPECT_EQ(lib->dsclose(0, 0, 0, 0), 0);
}

TEST_F(DxEndToEnd, LoopOneKeepsPlayingAndOtherFlagsPlayOnce) {
    ASSERT_EQ(lib->dsinit(arg(&screen), 0, 0, 0), 0);
    ASSERT_EQ(dsplay(0, writeTone("looped", 500, 0.3), 1), 0);
    const DWORD started = GetTickCount();
    ASSERT_EQ(dsplay(1, writeTone("once", 800, 4.0), 2), 0);
    const Heard early = listen(0.4, "loop-early", {500, 800});
    EXPECT_GT(early.level(500), kHeard) << early.describe();
    EXPECT_GT(early.level(800), kHeard) << early.describe();
    // Wait until the single play has ended.
    while (GetTickCount() - started < 4600) {
        pumpFor(50);
    }
    const Heard late = listen(1.0, "loop-late", {500, 800});
    EXPECT_GT(late.level(500), kHeard) << late.describe();
    EXPECT_LT(late.level(800), kSilent) << late.describe();
}

TEST_F(DxEndToEnd, StopReachesOnlyTheNewestBufferOfASlot) {
    ASSERT_EQ(lib->dsinit(arg(&screen), 0, 0, 0), 0);
    ASSERT_EQ(dsplay(0, writeTone("first", 500, 0.5), 1), 0);
    ASSERT_EQ(dsplay(0, writeTone("second", 900, 0.5), 1), 0);
    pumpFor(200);
    const Heard both = listen(0.8, "stop-both", {500, 900});
    EXPECT_GT(both.level(500), kHeard) << both.describe();
    EXPECT_GT(both.level(900), kHeard) << both.describe();
    ASSERT_EQ(lib->dsstop(0, 0, 0, 0), 0);
    pumpFor(300);
    const Heard after = listen(0.8, "stop-after", {500, 900});
    EXPECT_GT(after.level(500), kHeard) << after.describe();
    EXPECT_LT(after.level(900), kSilent) << after.describe();
}

TEST_F(DxEndToEnd, VolumeMinusTenThousandSilencesASlot) {
    ASSERT_EQ(lib->dsinit(arg(&screen), 0, 0, 0), 0);
    ASSERT_EQ(dsplay(2, writeTone("loud", 700, 0.5), 1), 0);
    pumpFor(200);
    const Heard loud = listen(0.8, "vol-loud", {700});
    EXPECT_GT(loud.level(700), kHeard) << loud.describe();
    ASSERT_EQ(lib->dsvol(2, -10000, 0, 0), 0);
    pumpFor(300);
    const Heard quiet = listen(0.8, "vol-quiet", {700});
    EXPECT_LT(quiet.level(700), kSilent) << quiet.describe();
}

TEST_F(DxEndToEnd, PanPutsASoundOnOneSideAndANewSoundStartsCentred) {
    ASSERT_EQ(lib->dsinit(arg(&screen), 0, 0, 0), 0);
    ASSERT_EQ(dsplay(0, writeTone("pan", 700, 0.5), 1), 0);
    ASSERT_EQ(lib->dspan(0, -10000, 0, 0), 0);
    pumpFor(300);
    const Sides left = listenStereo(0.8, "pan-left", {700});
    EXPECT_GT(left.left.level(700), kHeard) << left.left.describe();
    EXPECT_LT(left.right.level(700), kSilent) << left.right.describe();
    ASSERT_EQ(lib->dspan(0, 10000, 0, 0), 0);
    EXPECT_EQ(lib->dspan(0, -10001, 0, 0), -1) << "out of range";
    // The panned sound is pushed out and plays on; the new one starts in the centre.
    ASSERT_EQ(dsplay(0, writeTone("centre", 1100, 0.5), 1), 0);
    pumpFor(300);
    const Sides right = listenStereo(0.8, "pan-right", {700, 1100});
    EXPECT_LT(right.left.level(700), kSilent) << right.left.describe();
    EXPECT_GT(right.right.level(700), kHeard) << right.right.describe();
    EXPECT_GT(right.left.level(1100), kHeard) << right.left.describe();
    EXPECT_GT(right.right.level(1100), kHeard) << right.right.describe();
}

TEST_F(DxEndToEnd, TwiceTheFilesRateSoundsAnOctaveHigher) {
    constexpr uint32_t kFileRate = 22050;
    CreateDirectoryA("e2e-files", nullptr);
    const std::string file = "e2e-files/rate.wav";
    ASSERT_TRUE(writeFile(file, pcmWave(toneSamples(440, 1.0, kFileRate, kToneLevel), kFileRate)));
    ASSERT_EQ(lib->dsinit(arg(&screen), 0, 0, 0), 0);
    ASSERT_EQ(dsplay(1, file, 1), 0);
    pumpFor(200);
    // Heard at one pitch only.
    auto expectPitch = [](const Heard& heard, double pitch, double other) {
        EXPECT_GT(heard.level(pitch), kHeard) << heard.describe();
        EXPECT_LT(heard.level(other), kSilent) << heard.describe();
    };
    expectPitch(listen(0.8, "rate-own", {440, 880}), 440, 880);
    ASSERT_EQ(lib->dsfreq(1, int32_t(2 * kFileRate), 0, 0), 0);
    pumpFor(300);
    expectPitch(listen(0.8, "rate-double", {440, 880}), 880, 440);
    // 0 goes back to the file's own rate.
    ASSERT_EQ(lib->dsfreq(1, 0, 0, 0), 0);
    pumpFor(300);
    expectPitch(listen(0.8, "rate-back", {440, 880}), 440, 880);
}

TEST_F(DxEndToEnd, StatusIsOneWhileASoundPlays) {
    auto status = [&](int32_t slot) { return lib->dsstat(slot, 0, 0, 0); };
    EXPECT_EQ(status(0), -1) << "before vok_dsinit";
    ASSERT_EQ(lib->dsinit(arg(&screen), 0, 0, 0), 0);
    EXPECT_EQ(status(0), 0) << "empty slot";
    EXPECT_EQ(status(4), -1);
    // Played once: 1 for as long as it sounds, 0 after its end.
    const DWORD started = GetTickCount();
    ASSERT_EQ(dsplay(0, writeTone("short", 600, 0.6), 0), 0);
    EXPECT_EQ(status(0), 1) << "right after the start";
    pumpFor(400);
    EXPECT_EQ(status(0), 1) << "while it plays";
    const long ended = waitFor([&] { return status(0) == 0; }, 3000);
    ASSERT_GE(ended, 0) << "still playing 3 s after its end";
    std::printf("a 600 ms sound reported as ended %lu ms after its start\n",
                GetTickCount() - started);
    EXPECT_GE(GetTickCount() - started, 550u);
    // Looped: 1 past its length, 0 once stopped.
    ASSERT_EQ(dsplay(1, writeTone("again", 900, 0.3), 1), 0);
    pumpFor(800);
    EXPECT_EQ(status(1), 1) << "looping";
    ASSERT_EQ(lib->dsstop(1, 0, 0, 0), 0);
    EXPECT_EQ(status(1), 0) << "after vok_dsstop";
    ASSERT_EQ(lib->dsclose(0, 0, 0, 0), 0);
    EXPECT_EQ(status(1), -1) << "after vok_dsclose";
}

TEST_F(DxEndToEnd, MediaPositionFollowsAWavFile) {
    const std::string file = writeTone("timed", 600, 3.0);
    EXPECT_EQ(lib->dwpos(0, 0, 0, 0), -1) << "before vok_dwinit";
    ASSERT_EQ(lib->dwinit(arg(&screen), 0, 0, 0), 0);
    ASSERT_EQ(lib->dwplay(0, arg(file.c_str()), 0, 0), 0);
    const int32_t duration = lib->dwpos(1, 0, 0, 0);
    EXPECT_NEAR(duration, 3000, 50);
    EXPECT_EQ(lib->dwpos(2, 0, 0, 0), -1);
    pumpFor(300);
    const int32_t early = lib->dwpos(0, 0, 0, 0);
    pumpFor(1000);
    const int32_t later = lib->dwpos(0, 0, 0, 0);
    std::printf("media window: duration %d ms, position %d ms, then %d ms one second on\n",
                duration, early, later);
    EXPECT_GE(early, 0);
    EXPECT_NEAR(later - early, 1000, 250) << "the position follows the clock";
    EXPECT_LE(later, duration);
    ASSERT_GE(waitFor([&] { return lib->dwcheck(0, 0, 0, 0) == 0; }, 5000), 0);
    const int32_t atEnd = lib->dwpos(0, 0, 0, 0);
    std::printf("media window: %d ms at its end\n", atEnd);
    EXPECT_NEAR(atEnd, duration, 50);
    EXPECT_EQ(lib->dwclose(0, 0, 0, 0), 0);
    EXPECT_EQ(lib->dwpos(0, 0, 0, 0), -1) << "after vok_dwclose";
    EXPECT_EQ(lib->dwpos(1, 0, 0, 0), -1) << "after vok_dwclose";
}

TEST_F(DxEndToEnd, MediaWindowPlaysASoundFileToItsEnd) {
    const std::string file = writeTone("media", 600, 4.0);
    ASSERT_EQ(lib->dwinit(arg(&screen), 0, 0, 0), 0);
    ASSERT_EQ(lib->dwplay(0, arg(file.c_str()), 0, 0), 0);
    EXPECT_EQ(lib->dwsize(0, 0, 160, 120), 0);
    EXPECT_EQ(lib->dwview(1, 0, 0, 0), 0);
    EXPECT_EQ(lib->dwcheck(0, 0, 0, 0), -1) << "at its end right after the start";
    const Heard playing = listen(0.4, "media", {600});
    EXPECT_GT(playing.level(600), kHeard) << playing.describe();
    EXPECT_EQ(lib->dwcheck(0, 0, 0, 0), -1) << "at its end while it plays";
    int32_t result = -1;
    for (int poll = 0; poll < 300 && result != 0; ++poll) {
        pumpFor(50);
        result = lib->dwcheck(0, 0, 0, 0);
    }
    EXPECT_EQ(result, 0) << "never reached its end";
    EXPECT_EQ(lib->dwcheck(0, 0, 0, 0), 0) << "played once: stays at its end";
    EXPECT_EQ(lib->dwstop(0, 0, 0, 0), 0);
    EXPECT_EQ(lib->dwclose(0, 0, 0, 0), 0);
    EXPECT_EQ(lib->dwcheck(0, 0, 0, 0), -1);
}

TEST_F(DxEndToEnd, MusicSegmentsFollowTheStateTable) {
    const std::string song = writeMidi("song");
    ASSERT_EQ(lib->dminit(0, 0, 0, 0), 0);
    EXPECT_EQ(lib->dmclose(0, 0, 0, 0), -1) << "closed with no segment loaded";
    EXPECT_EQ(lib->dmstop(0, 0, 0, 0), 0);
    EXPECT_EQ(lib->dmplay(0, arg(song.c_str()), 0, 0), 0);
    pumpFor(300);
    EXPECT_EQ(lib->dmstop(0, 0, 0, 0), 0);
    EXPECT_EQ(lib->dmchg(1, arg(song.c_str()), -1000, 0), 0);
    pumpFor(300);
    EXPECT_EQ(lib->dmclose(0, 0, 0, 0), 0);
    EXPECT_EQ(lib->dmstop(0, 0, 0, 0), -1);
    EXPECT_EQ(lib->dmplay(0, arg(song.c_str()), 0, 0), -1);
    // A missing file tears the engine down.
    ASSERT_EQ(lib->dminit(0, 0, 0, 0), 0);
    EXPECT_EQ(lib->dmplay(0, arg("no-such-song.mid"), 0, 0), -1);
    EXPECT_EQ(lib->dmstop(0, 0, 0, 0), -1);
    EXPECT_EQ(lib->dmchg(0, arg(song.c_str()), 0, 0), -1);
    EXPECT_EQ(lib->dmclose(0, 0, 0, 0), -1);
    // Out of range after a load: -2, then Idle.
    ASSERT_EQ(lib->dminit(0, 0, 0, 0), 0);
    EXPECT_EQ(lib->dmplay(0, arg(song.c_str()), 1001, 0), -2);
    EXPECT_EQ(lib->dmstop(0, 0, 0, 0), -1);
}

TEST_F(DxEndToEnd, VideoPlaysInAChildOfTheHostWindow) {
    const std::string file = writeVideo("clip", 64, 48, 20, 10);
    ASSERT_EQ(lib->dwinit(arg(&screen), 0, 0, 0), 0);
    ASSERT_EQ(lib->dwplay(0, arg(file.c_str()), 0, 0), 0);
    EXPECT_EQ(lib->dwsize(10, 20, 100, 80), 0);
    EXPECT_EQ(lib->dwview(1, 0, 0, 0), 0);
    pumpFor(300);
    const std::vector<HWND> children = childrenOf(window);
    ASSERT_EQ(children.size(), 1u) << "the video window is not a child of the host window";
    HWND video = children[0];
    RECT rect{};
    GetWindowRect(video, &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right - rect.left, 100);
    EXPECT_EQ(rect.bottom - rect.top, 80);
    EXPECT_TRUE(IsWindowVisible(video));
    EXPECT_EQ(lib->dwview(0, 0, 0, 0), 0);
    EXPECT_FALSE(IsWindowVisible(video));
    EXPECT_EQ(lib->dwview(1, 0, 0, 0), 0);
    EXPECT_TRUE(IsWindowVisible(video));
    int32_t result = -1;
    for (int poll = 0; poll < 300 && result != 0; ++poll) {
        pumpFor(50);
        result = lib->dwcheck(0, 0, 0, 0);
    }
    EXPECT_EQ(result, 0) << "never reached its end";
    EXPECT_EQ(lib->dwclose(0, 0, 0, 0), 0);
    pumpFor(100);
    EXPECT_TRUE(childrenOf(window).empty()) << "still attached to the host window after close";
}

TEST_F(DxEndToEnd, MusicStatusFollowsTheSegment) {
    const std::string song = writeMidi("status");
    auto status = [&] { return lib->dmstat(0, 0, 0, 0); };
    EXPECT_EQ(status(), -1) << "before vok_dminit";
    ASSERT_EQ(lib->dminit(0, 0, 0, 0), 0);
    EXPECT_EQ(status(), 0) << "nothing played yet";
    ASSERT_EQ(lib->dmplay(0, arg(song.c_str()), 0, 0), 0);
    pumpFor(300);
    // Wine 8 neither plays Standard MIDI Files through the performance nor answers
    // IsPlaying (both stubs): nothing plays there, and the status stays 0.
    const bool plays = !underWine();
    const int32_t playing = status();
    std::printf("vok_dmstat while the song plays: %d\n", playing);
    EXPECT_EQ(playing, plays ? 1 : 0);
    ASSERT_EQ(lib->dmstop(0, 0, 0, 0), 0);
    EXPECT_GE(waitFor([&] { return status() == 0; }, 1000), 0) << "still playing after a stop";
    // Played to its end (four notes of half a second).
    ASSERT_EQ(lib->dmchg(0, arg(song.c_str()), 0, 0), 0);
    pumpFor(300);
    EXPECT_EQ(status(), plays ? 1 : 0);
    const long ended = waitFor([&] { return status() == 0; }, 6000);
    std::printf("vok_dmstat went to 0 %ld ms after the song's first 300 ms\n", ended);
    EXPECT_GE(ended, 0) << "still playing long after its end";
    EXPECT_EQ(lib->dmclose(0, 0, 0, 0), 0);
    EXPECT_EQ(status(), -1) << "after vok_dmclose";
}

// A current directory too long to hand on: the engine comes up without a search
// directory, so a relative name is not found even where the directory holds the file, and
// an absolute name plays.
TEST_F(DxEndToEnd, MusicUnderATooLongCurrentDirectoryTakesAbsoluteNames) {
    writeMidi("deep");
    DirectoryGuard back;
    const std::wstring absolute = std::wstring(back.start()) + L"\\deep.mid";
    std::wstring deep;
    if (!enterDeepDirectory(&deep)) {
        GTEST_SKIP() << "the platform keeps the current directory within MAX_PATH";
    }
    ASSERT_TRUE(CopyFileW(absolute.c_str(), (deep + L"\\here.mid").c_str(), FALSE));
    char name[MAX_PATH];
    ASSERT_GT(
        WideCharToMultiByte(CP_ACP, 0, absolute.c_str(), -1, name, MAX_PATH, nullptr, nullptr), 0);
    ASSERT_EQ(lib->dminit(0, 0, 0, 0), 0);
    EXPECT_EQ(lib->dmplay(0, arg("here.mid"), 0, 0), -1) << "a relative name was searched for";
    ASSERT_EQ(lib->dminit(0, 0, 0, 0), 0);
    EXPECT_EQ(lib->dmplay(0, arg(name), 0, 0), 0);
    EXPECT_EQ(lib->dmclose(0, 0, 0, 0), 0);
}

// Wine's loader overruns its buffer with a search directory of 130 characters or more and
// then crashes the host; there the engine hands it the directory's short form. A relative
// name is found through that search directory alone, from wherever the process stands.
TEST_F(DxEndToEnd, MusicFromALongCurrentDirectoryFindsRelativeNames) {
    writeMidi("long");
    DirectoryGuard back;
    const std::wstring song = std::wstring(back.start()) + L"\\long.mid";
    std::wstring deep;
    ASSERT_TRUE(enterDirectoryOfLength(200, &deep));
    ASSERT_TRUE(CopyFileW(song.c_str(), (deep + L"\\here.mid").c_str(), FALSE));
    ASSERT_EQ(lib->dminit(0, 0, 0, 0), 0);
    ASSERT_TRUE(SetCurrentDirectoryW(back.start()));
    EXPECT_EQ(lib->dmplay(0, arg("here.mid"), 0, 0), 0);
    pumpFor(200);
    EXPECT_EQ(lib->dmchg(0, arg("here.mid"), 0, 0), 0);
    EXPECT_EQ(lib->dmclose(0, 0, 0, 0), 0);
}

// Broken files reach the real platform through every player: none may crash the host.
TEST_F(DxEndToEnd, BrokenFilesGiveResultsNotCrashes) {
    std::vector<uint8_t> noise(3000);
    uint32_t seed = 12345;
    for (uint8_t& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    std::vector<uint8_t> header = pcmWave(toneSamples(440, 0.1, 8000), 8000);
    const std::vector<std::vector<uint8_t>> files = {
        {},
        noise,
        std::vector<uint8_t>(header.begin(), header.begin() + 30), // cut inside the format
        std::vector<uint8_t>(header.begin(), header.begin() + 44), // data promised, none there
        riffWave({}),
    };
    ASSERT_EQ(lib->dsinit(arg(&screen), 0, 0, 0), 0);
    ASSERT_EQ(lib->dwinit(arg(&screen), 0, 0, 0), 0);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = "e2e-files/broken" + std::to_string(i);
        ASSERT_TRUE(writeFile(name + ".wav", files[i]));
        ASSERT_TRUE(writeFile(name + ".mid", files[i]));
        EXPECT_EQ(dsplay(int32_t(i % 4), name + ".wav", 1), -1) << i;
        EXPECT_EQ(lib->dwplay(0, arg((name + ".wav").c_str()), 0, 0), 0) << i;
        const int32_t check = lib->dwcheck(0, 0, 0, 0);
        EXPECT_TRUE(check == 0 || check == -1) << i;
        ASSERT_EQ(lib->dminit(0, 0, 0, 0), 0) << i;
        const int32_t music = lib->dmplay(0, arg((name + ".mid").c_str()), 0, 0);
        EXPECT_TRUE(music == 0 || music == -1) << i << ": " << music;
        if (music == 0) {
            EXPECT_EQ(lib->dmclose(0, 0, 0, 0), 0);
        }
    }
    EXPECT_EQ(lib->dwclose(0, 0, 0, 0), 0);
    EXPECT_EQ(lib->dsclose(0, 0, 0, 0), 0);
}

} // namespace
} // namespace vok::test
