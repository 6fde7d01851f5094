#pragma once
// The fixture of the tests over the recording dsound.dll: a fresh library, a host window
// handle, a short tone file, the calls one command makes. Every test ends with no object
// of the stand-in left alive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/host_screen.h"
#include "tests/win32/dx/dx_library.h"
#include "tests/win32/dx/fake_dsound.h"
#include "tests/win32/dx/wav_file.h"

// The wave format types come first.
#include <mmsystem.h>

#include <dsound.h>

namespace vok::test {

inline std::vector<std::string> callsFrom(int first) {
    std::vector<std::string> out;
    for (int i = first; i < fakeds_count(); ++i) {
        out.push_back(fakeds_call(i));
    }
    return out;
}

using Calls = std::vector<std::string>;

inline const char* kPrimary = "CreateSoundBuffer(size=36 flags=0x1 bytes=0 reserved=0 format=null)";
// The tone of every test, with volume, pan and rate control (0x580e0) and without the
// latter two (0x58080).
inline const std::string kTone = "CreateSoundBuffer(size=36 flags=0x580e0 bytes=800 reserved=0 "
                                 "format=1/1/8000/16000/2/16/0)";
inline const std::string kPlainTone =
    "CreateSoundBuffer(size=36 flags=0x58080 bytes=800 reserved=0 "
    "format=1/1/8000/16000/2/16/0)";

class SoundSlotsFake : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeds_reset();
        lib = std::make_unique<DxLibrary>();
        ASSERT_TRUE(lib->complete());
        screen.window = reinterpret_cast<HWND>(0x1234);
        CreateDirectoryA("ds-files", nullptr);
        samples = toneSamples(500, 0.05, 8000); // 800 bytes
        ASSERT_TRUE(writeFile(tone, pcmWave(samples, 8000)));
    }
    void TearDown() override {
        lib->dsclose(0, 0, 0, 0);
        EXPECT_EQ(fakeds_live(), 0) << "objects of the sound device left alive";
        lib.reset();
    }

    int32_t init() { return lib->dsinit(arg(&screen), 0, 0, 0); }
    int32_t play(int32_t slot, const std::string& file, int32_t loop) {
        return lib->dsplay(slot, arg(file.c_str()), loop, 0);
    }
    // The calls made by one command.
    template <typename F> Calls during(F command) {
        const int first = fakeds_count();
        command();
        return callsFrom(first);
    }

    std::unique_ptr<DxLibrary> lib;
    HostScreen screen{};
    std::vector<uint8_t> samples;
    const std::string tone = "ds-files/tone.wav";
};

} // namespace vok::test
