#pragma once
// The fixture of the end-to-end tests of vok_dx: a fresh library, a real host window, tone
// files, and tones measured in recordings of the null sink's monitor.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_screen.h"
#include "tests/win32/dx/dx_library.h"
#include "tests/win32/dx/monitor_recording.h"
#include "tests/win32/dx/wav_file.h"

namespace vok::test {

inline constexpr double kToneLevel = 0.2; // of full scale, so that four tones never clip
inline constexpr double kFull = kToneLevel * 32767;
// A tone counts as heard above this share of its level and as silent below the other.
inline constexpr double kHeard = 0.2;
inline constexpr double kSilent = 0.04;

inline std::string writeTone(const std::string& name, double frequency, double seconds) {
    const std::string path = "e2e-files/" + name + ".wav";
    CreateDirectoryA("e2e-files", nullptr);
    writeFile(path, pcmWave(toneSamples(frequency, seconds, kRecordRate, kToneLevel), kRecordRate));
    return path;
}

struct Heard {
    std::vector<double> frequencies;
    std::vector<double> amplitudes;
    size_t samples = 0;
    std::string describe() const {
        std::ostringstream out;
        out << samples << " samples;";
        for (size_t i = 0; i < frequencies.size(); ++i) {
            out << " " << frequencies[i] << " Hz at " << amplitudes[i] / kFull;
        }
        return out.str();
    }
    double level(double frequency) const {
        for (size_t i = 0; i < frequencies.size(); ++i) {
            if (frequencies[i] == frequency) {
                return amplitudes[i] / kFull;
            }
        }
        return 0;
    }
};

inline Heard measure(const std::vector<int16_t>& samples, const std::string& name,
                     const std::vector<double>& frequencies) {
    Heard heard;
    heard.samples = samples.size();
    heard.frequencies = frequencies;
    for (double f : frequencies) {
        heard.amplitudes.push_back(toneAmplitude(samples, f));
    }
    std::printf("%s: %s\n", name.c_str(), heard.describe().c_str());
    return heard;
}

inline Heard listen(double seconds, const std::string& name,
                    const std::vector<double>& frequencies) {
    return measure(settled(recordMonitor(seconds, name)), name, frequencies);
}

struct Sides {
    Heard left, right;
};

// The two channels of one recording, apart.
inline Sides listenStereo(double seconds, const std::string& name,
                          const std::vector<double>& frequencies) {
    const std::vector<int16_t> both = recordMonitor(seconds, name, 2);
    return {measure(settled(channelOf(both, 0, 2)), name + " left", frequencies),
            measure(settled(channelOf(both, 1, 2)), name + " right", frequencies)};
}

// Polls until the condition holds or the time is up; the milliseconds it took, or -1.
template <typename F> inline long waitFor(F condition, DWORD limit) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > limit) {
            return -1;
        }
        pumpFor(10);
    }
    return long(GetTickCount() - start);
}

inline LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcA(window, message, w, l);
}

class DxEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!recorderAvailable()) {
            GTEST_SKIP() << "no PulseAudio recorder (parec) or VOK_E2E_DIR";
        }
        lib = std::make_unique<DxLibrary>();
        ASSERT_TRUE(lib->complete());
        WNDCLASSA wc{};
        wc.lpfnWndProc = hostWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "vok_dx_host";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "vok_dx_host", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20,
                                 320, 240, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        screen.window = window;
        pumpFor(50);
    }
    void TearDown() override {
        if (lib) {
            lib->dsclose(0, 0, 0, 0);
            lib->dwclose(0, 0, 0, 0);
            lib->dmclose(0, 0, 0, 0);
        }
        lib.reset();
        if (window != nullptr) {
            DestroyWindow(window);
        }
    }
    int32_t dsplay(int32_t slot, const std::string& file, int32_t loop) {
        return lib->dsplay(slot, arg(file.c_str()), loop, 0);
    }

    std::unique_ptr<DxLibrary> lib;
    HostScreen screen{};
    HWND window = nullptr;
};

} // namespace vok::test
