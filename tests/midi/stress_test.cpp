// The commands called at random from the host thread while the real timer ticks, with
// fade-outs ending on the timer thread among them, and the device finishing long
// messages on a thread of its own; then the commands from several host threads at once.
// Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "midi/midi_commands.h"
#include "midi_test_util.h"

namespace vok::test {
namespace {

using namespace std::chrono_literals;

std::string writeFile(const std::string& name, const Bytes& bytes) {
    std::string path = ::testing::TempDir() + name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before a command opens the path.
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), long(bytes.size()));
    return path;
}

// Builds a short, busy song with one channel per track, so tracks may not exceed 16. The gap is
// written as a one-byte delta time and must stay below 0x80. Tempo 0x010000 is 65536 microseconds
// per quarter note, which at 96 ticks makes a tick about 0.68 ms. Sixty notes of two gaps each
// give 120 ticks, about 82 ms, for gap 1 and 360 ticks for gap 3.
Bytes denseSong(int tracks, uint8_t gap) {
    Bytes out = chunk("MThd", {0, 1, 0, uint8_t(tracks), 0x00, 0x60});
    for (int t = 0; t < tracks; ++t) {
        Bytes body = {0x00, 0xFF, 0x51, 0x03, 0x01, 0x00, 0x00, 0x00, uint8_t(0xB0 + t), 7, 90};
        for (int i = 0; i < 60; ++i) {
            // The note off is a note on with velocity 0 under running status. Each round writes
            // its status byte again, because the system exclusive below cancels running status.
            body.insert(body.end(), {gap, uint8_t(0x90 + t), uint8_t(40 + i % 40), 100, gap,
                                     uint8_t(40 + i % 40), 0});
            if (i % 10 == 0) body.insert(body.end(), {0x00, 0xF0, 0x03, 0x41, uint8_t(i), 0xF7});
            // Follows 21 notes, so the loop point lies at tick 42 for gap 1 and at tick 126 for
            // gap 3.
            if (i == 20) body.insert(body.end(), {0x00, uint8_t(0xB0 + t), 111, 0}); // loop point
        }
        body.insert(body.end(), kEndOfTrack.begin(), kEndOfTrack.end());
        Bytes c = chunk("MTrk", body);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// Stops playback; then nothing may be left open, queued, prepared or ticking.
void stopAndExpectNothingLeft(int periodDepth) {
    // Must come before the checks, and no other thread may still be issuing commands, or a new
    // play could open the device again after the stop.
    vok_mstop(0, 0, 0, 0);
    // Let the device finish what the last reset did not return.
    for (int i = 0; i < 1000 && native::midiDevicePreparedHeaders() > 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(native::midiDeviceMisuse(), 0);
    EXPECT_EQ(native::midiDeviceOpenHandles(), 0);
    EXPECT_EQ(native::midiDevicePreparedHeaders(), 0u);
    EXPECT_EQ(native::nativeTimerEvents(), 0);
    // The caller reads periodDepth before its first command, so a period requested and never
    // released shows up here as a difference.
    EXPECT_EQ(native::nativeTimerPeriodDepth(), periodDepth);
}

TEST(MidiStress, CommandsAgainstTheTimer) {
    native::midiDeviceRestart();
    // Long messages now complete on the device's thread, which adds a third party to the races
    // between host and timer.
    native::midiDeviceSetCompletion(native::LongCompletion::Async);
    const int depth = native::nativeTimerPeriodDepth();
    const std::string songs[] = {
        writeFile("vok_stress_a.mid", denseSong(4, 1)),
        writeFile("vok_stress_b.mid", denseSong(1, 3)),
        writeFile("vok_stress_c.mid", smf(96, {{0x00, 0x90, 1, 1, 0x00, 0xFF, 0x2F, 0x00}})),
        "/nonexistent/vok_stress.mid",
    };
    // With a fixed seed the order of commands is the same in each run, since no draw depends on a
    // result. Only the timing against the ticks, and how far the run gets, differ.
    std::mt19937 rng(20261222);
    const auto end = std::chrono::steady_clock::now() + 12s;
    int calls = 0, fadesEndedByTick = 0;
    bool playing = false; // as far as the commands know
    while (std::chrono::steady_clock::now() < end) {
        const std::string& song = songs[rng() % 4];
        const int32_t loop = int32_t(rng() % 3);
        switch (rng() % 14) {
        case 0:
        case 1:
            // A play that fails, as with the path that does not exist, clears the flag, so the
            // silence after it is not counted as a finished fade.
            playing = vok_mplay(loop, song.c_str(), 0, 0) == 0;
            break;
        case 2:
            playing = vok_mchg(loop, song.c_str(), 0, 0) == 0;
            break;
        case 3:
            vok_mstop(0, 0, 0, 0);
            playing = false;
            break;
        case 4:
        case 5:
            // Lengths run from -2 to 9, so zero and negative fades are tried as well.
            vok_mfout(int32_t(rng() % 12) - 2, 0, 0, 0);
            break;
        case 6: {
            // A player of its own, destroyed while it plays.
            SmfPlayer local;
            // This song lasts about 82 ms and the sleep below asks for less than 3 ms, so the
            // destructor meets a running timer and possibly unfinished long messages.
            Bytes s = denseSong(2, 1);
            local.loadMemory(s.data(), s.size());
            local.loopFlag = 1;
            local.start();
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
            break;
        }
        case 7:
            vok_mpause(0, 0, 0, 0);
            break;
        case 8:
            vok_mresume(0, 0, 0, 0);
            break;
        case 9:
            // Positions run from -20 to 379, so some lie before the start of the song and some
            // beyond its end.
            vok_mseek(int32_t(rng() % 400) - 20, 0, 0, 0);
            break;
        case 10:
            vok_mvol(int32_t(rng() % 110), 0, 0, 0);
            // The settings the tick takes up while it plays.
            switch (rng() % 5) {
            case 0:
                vok_mtempo(int32_t(rng() % 1100), 0, 0, 0);
                break;
            case 1:
                // Channels run from -1 to 15 here and for the mute below.
                vok_mchvol(int32_t(rng() % 17) - 1, int32_t(rng() % 110), 0, 0);
                break;
            case 2:
                vok_mmute(int32_t(rng() % 17) - 1, int32_t(rng() % 2), 0, 0);
                break;
            case 3:
                vok_mkey(int32_t(rng() % 50) - 25, 0, 0, 0);
                break;
            default:
                vok_mslide(int32_t(rng() % 110), int32_t(rng() % 300) - 20, 0, 0);
                break;
            }
            break;
        case 11:
            vok_mloop(int32_t(rng() % 3), 0, 0, 0);
            vok_mloops(int32_t(rng() % 3), 0, 0, 0);
            break;
        case 12: {
            // The answers are dropped: the point is to read the state while the tick may be
            // writing it, where ThreadSanitizer would report a race.
            for (int32_t what = 0; what < 8; ++what)
                vok_mstat(what, 0, 0, 0);
            char text[8];
            vok_mtext(text, int32_t(sizeof text), 0, 0);
            break;
        }
        default:
            // Only the end of a fade stops playback behind the commands' back.
            if (playing && vok_mstat(0, 0, 0, 0) == 0) {
                ++fadesEndedByTick;
                playing = false;
            }
            break;
        }
        ++calls;
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
    }
    stopAndExpectNothingLeft(depth);
    // The sleeps average about 2 ms, so 12 seconds leave room for several thousand calls; the low
    // limit allows for a slow, instrumented run.
    EXPECT_GT(calls, 1000);
    EXPECT_GT(fadesEndedByTick, 10);
    std::printf("%d calls, %d fades seen ended on the timer thread\n", calls, fadesEndedByTick);
    native::midiDeviceSetCompletion(native::LongCompletion::OnRequest);
}

// Hosts other than the scripting host may call from several threads at once: the
// commands take turns, and the timer goes on ticking between them.
TEST(MidiStress, CommandsFromSeveralHostThreads) {
    native::midiDeviceRestart();
    native::midiDeviceSetCompletion(native::LongCompletion::Async);
    const int depth = native::nativeTimerPeriodDepth();
    const std::string songs[] = {
        writeFile("vok_threads_a.mid", denseSong(4, 1)),
        writeFile("vok_threads_b.mid", denseSong(1, 3)),
        writeFile("vok_threads_c.mid", smf(96, {{}})),
        "/nonexistent/vok_threads.mid",
    };
    constexpr int kThreads = 4;
    std::atomic<int> calls{0};
    const auto end = std::chrono::steady_clock::now() + 6s;
    // Each thread has a generator of its own, as std::mt19937 may not be shared without a lock.
    // The songs and the end time are only read, and the call count is atomic.
    auto host = [&](uint32_t seed) {
        std::mt19937 rng(seed);
        while (std::chrono::steady_clock::now() < end) {
            const char* song = songs[rng() % 4].c_str();
            // One draw from -20 to 379 serves all the commands. The remainder keeps its sign, so
            // value % 12 gives fades from -11 to 11 and value % 110 volumes from -20 to 109, while
            // value & 1 is 0 or 1 even for negatives.
            const int32_t value = int32_t(rng() % 400) - 20;
            switch (rng() % 10) {
            case 0:
                vok_mplay(value & 1, song, 0, 0);
                break;
            case 1:
                vok_mchg(value & 1, song, 0, 0);
                break;
            case 2:
                vok_mstop(0, 0, 0, 0);
                break;
            case 3:
                vok_mfout(value % 12, 0, 0, 0);
                break;
            case 4:
                vok_mpause(0, 0, 0, 0);
                break;
            case 5:
                vok_mresume(0, 0, 0, 0);
                break;
            case 6:
                vok_mseek(value, 0, 0, 0);
                break;
            case 7:
                vok_mvol(value % 110, 0, 0, 0);
                break;
            case 8:
                vok_mloop(value & 1, 0, 0, 0);
                break;
            default:
                vok_mstat(value & 3, 0, 0, 0);
                break;
            }
            ++calls;
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 1500));
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(host, 20261225u + uint32_t(i));
    // All hosts must be done before the final stop, or a late play would leave a device and a
    // timer open for the checks to find.
    for (auto& t : threads)
        t.join();
    stopAndExpectNothingLeft(depth);
    // The threads leave behind whichever volume and loop setting came last, so both are set to
    // known values for the tests that follow.
    vok_mvol(100, 0, 0, 0);
    vok_mloop(0, 0, 0, 0);
    EXPECT_GT(calls.load(), 1000);
    native::midiDeviceSetCompletion(native::LongCompletion::OnRequest);
}

} // namespace
} // namespace vok::test
