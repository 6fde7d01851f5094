// The commands against the synthesizer's render loop, at random, with the wave device
// taking blocks as fast as they come so that the loop renders all the time: no crash, no
// misuse of the device, no data race under ThreadSanitizer (the tsan tier runs it).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "midi/midi_commands.h"
#include "midi/output_commands.h"
#include "platform/native_wave_device.h"
#include "synth_out/synth_commands.h"
#include "tests/midi/midi_test_util.h"
#include "tests/midi/song_gen.h"
// GCC sees the builder's name field overflow in this program's inlining; it cannot.
#if defined(__clang__)
#include "tests/synth/sf2_builder.h"
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
#include "tests/synth/sf2_builder.h"
#pragma GCC diagnostic pop
#endif

namespace vok::test {
namespace {

std::string writeFile(const char* name, const Bytes& bytes) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), long(bytes.size()));
    return path;
}

TEST(SynthStress, CommandsWhileTheRenderLoopRuns) {
    native::waveDeviceRestart();
    native::waveDeviceSetPace(native::WavePace::AtOnce);
    const std::string font = writeFile("vok_stress.sf2", tinyFont());
    const std::string song = writeFile("vok_stress.mid", randomSong(9, 3, 400, 96));
    // A short one to render: the render runs on this thread, at render speed.
    const std::string shortSong = writeFile("vok_stress_short.mid", randomSong(3, 2, 30, 480));
    const std::string wav = ::testing::TempDir() + "vok_stress.wav";
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    ASSERT_EQ(vok_mout(1, 0, 0, 0), 0);
    std::mt19937 rng(5);
    for (int i = 0; i < 400; ++i) {
        switch (rng() % 11) {
        case 0:
            vok_mplay(int32_t(rng() % 2), song.c_str(), 0, 0);
            break;
        case 1:
            vok_mchg(1, song.c_str(), 0, 0);
            break;
        case 2:
            vok_mpause(0, 0, 0, 0);
            break;
        case 3:
            vok_mresume(0, 0, 0, 0);
            break;
        case 4:
            vok_mseek(int32_t(rng() % 3000), 0, 0, 0);
            break;
        case 5:
            vok_mfout(int32_t(rng() % 20), 0, 0, 0);
            break;
        case 6:
            vok_mout(int32_t(rng() % 2), -1, 0, 0);
            break;
        case 7:
            vok_msf(font.c_str(), 0, 0, 0);
            break;
        case 8:
            vok_mvol(int32_t(rng() % 101), 0, 0, 0);
            break;
        case 9:
            vok_mstop(0, 0, 0, 0);
            break;
        default:
            vok_mrender(shortSong.c_str(), wav.c_str(), 0, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    }
    vok_mstop(0, 0, 0, 0);
    vok_mout(0, -1, 0, 0);
    EXPECT_EQ(native::waveDeviceMisuse(), 0);
    EXPECT_EQ(native::waveDeviceOpenHandles(), 0);
    EXPECT_EQ(native::midiDeviceMisuse(), 0);
}

} // namespace
} // namespace vok::test
