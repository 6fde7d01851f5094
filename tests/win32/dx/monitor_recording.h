#pragma once
// Records what reaches PulseAudio's null sink "vok" from its monitor, through parec
// started as a Unix program (Wine runs those from CreateProcess), and measures tones in
// the recording.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

namespace vok::test {

constexpr uint32_t kRecordRate = 44100;

// Runs the window messages of this thread while waiting.
inline void pumpFor(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(5);
    }
}

inline bool fileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool recorderAvailable() {
    return std::getenv("VOK_E2E_DIR") != nullptr && fileExists("Z:/usr/bin/parec") &&
           fileExists("Z:/usr/bin/timeout");
}

// Records `seconds` of 16-bit samples from now on, mono or interleaved stereo (left
// first), and waits until they are in (the recorder stops after that many bytes, so the
// state under test must hold until this returns). The recorder's own start can take a
// second or two; it gets a generous limit and a second try before the recording counts as
// empty.
inline std::vector<int16_t> recordMonitor(double seconds, const std::string& name,
                                          unsigned channels = 1) {
    const std::string dir = std::getenv("VOK_E2E_DIR");
    const std::string raw = dir + "/" + name + ".raw";
    const std::string done = dir + "/" + name + ".done";
    const size_t wanted = size_t(seconds * kRecordRate) * channels;
    std::vector<int16_t> samples;
    for (int attempt = 0; attempt < 2 && samples.size() < wanted / 2; ++attempt) {
        DeleteFileA(("Z:" + raw).c_str());
        DeleteFileA(("Z:" + done).c_str());
        const double limit = seconds + 8;
        char command[2048];
        std::snprintf(
            command, sizeof command,
            "/bin/sh -c \"/usr/bin/timeout %.1f /bin/sh -c '/usr/bin/parec -d vok.monitor "
            "--raw --format=s16le --rate=%u --channels=%u --latency-msec=50 2>/dev/null "
            "| /usr/bin/head -c %zu > %s'; /usr/bin/touch %s\"",
            limit, kRecordRate, channels, wanted * sizeof(int16_t), raw.c_str(), done.c_str());
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
            return {};
        }
        if (process.hProcess != nullptr) {
            CloseHandle(process.hProcess);
        }
        if (process.hThread != nullptr) {
            CloseHandle(process.hThread);
        }
        const DWORD start = GetTickCount();
        while (!fileExists("Z:" + done) && GetTickCount() - start < DWORD(limit * 1000) + 2000) {
            pumpFor(20);
        }
        samples.clear();
        if (FILE* f = std::fopen(("Z:" + raw).c_str(), "rb")) {
            int16_t block[4096];
            size_t n;
            while ((n = std::fread(block, sizeof(int16_t), 4096, f)) > 0) {
                samples.insert(samples.end(), block, block + n);
            }
            std::fclose(f);
        }
    }
    return samples;
}

// Amplitude of the frequency's component (Goertzel), in sample units.
inline double toneAmplitude(const std::vector<int16_t>& samples, double frequency) {
    if (samples.empty()) {
        return 0;
    }
    const double pi = 3.14159265358979323846;
    const double w = 2 * pi * frequency / kRecordRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int16_t x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::fabs(power)) / double(samples.size());
}

inline double rms(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (int16_t x : samples) {
        sum += double(x) * x;
    }
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// One channel of interleaved samples.
inline std::vector<int16_t> channelOf(const std::vector<int16_t>& interleaved, size_t channel,
                                      size_t channels) {
    std::vector<int16_t> out;
    for (size_t i = channel; i < interleaved.size(); i += channels) {
        out.push_back(interleaved[i]);
    }
    return out;
}

// Drops the first samples, where the recorder may still be settling.
inline std::vector<int16_t> settled(std::vector<int16_t> samples) {
    const size_t skip = kRecordRate / 20;
    if (samples.size() <= skip) {
        return {};
    }
    samples.erase(samples.begin(), samples.begin() + long(skip));
    return samples;
}

} // namespace vok::test
