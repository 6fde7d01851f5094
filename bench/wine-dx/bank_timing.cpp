// The sound bank's speed under Wine, printed as figures: the time of one vok_dsvoice from
// a loaded entry (10,000 voices, the limit stealing as a game's would), and a 50 MB WAV
// loaded with vok_dsload against fread of the same file into a freshly allocated buffer.
// Run: wine bank_timing.exe [folder for the 50 MB file]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_screen.h"
#include "tests/win32/dx/dx_library.h"
#include "tests/win32/dx/wav_file.h"

namespace {

using vok::test::arg;

double nowMs() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcA(window, message, w, l);
}

// 50 MB of 16-bit mono at 44100 Hz, of varying bytes.
bool writeBigWave(const std::string& path) {
    std::vector<uint8_t> samples(size_t(50) << 20);
    uint32_t x = 1;
    for (uint8_t& b : samples)
        b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    return vok::test::writeFile(path, vok::test::pcmWave(samples, 44100));
}

double freadMs(const std::string& path) {
    const double start = nowMs();
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(size)));
    const size_t got = std::fread(buffer, 1, size_t(size), f);
    std::fclose(f);
    const double ms = nowMs() - start;
    volatile uint8_t keep = buffer[got / 2];
    (void)keep;
    std::free(buffer);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    vok::test::DxLibrary lib;
    if (!lib.complete()) {
        std::printf("vok_dx.dll not found beside the program\n");
        return 1;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "vok_bank_timing";
    RegisterClassA(&wc);
    vok::HostScreen screen{};
    screen.window = CreateWindowExA(0, wc.lpszClassName, "bank", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                    100, nullptr, nullptr, wc.hInstance, nullptr);
    if (lib.dsinit(arg(&screen), 0, 0, 0) != 0) {
        std::printf("vok_dsinit failed (is PulseAudio running?)\n");
        return 1;
    }

    // Voice starts.
    const std::string click = "bank_timing_click.wav";
    vok::test::writeFile(
        click, vok::test::pcmWave(vok::test::toneSamples(2000, 0.05, 44100, 0.01), 44100));
    if (lib.dsload(0, arg(click.c_str()), 0, 0) <= 0) return 1;
    std::vector<double> starts;
    for (int i = 0; i < 10000; ++i) {
        const double before = nowMs();
        if (lib.dsvoice(0, 0, -2000, (i % 5 - 2) * 4000) <= 0) return 1;
        starts.push_back(nowMs() - before);
    }
    std::vector<double> sorted = starts;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double s : starts)
        sum += s;
    const size_t slowest = size_t(std::max_element(starts.begin(), starts.end()) - starts.begin());
    std::printf("voice start (10000, limit 32): mean %.1f us, median %.1f us, 99%% %.1f us, "
                "99.9%% %.1f us, max %.1f us (voice %zu)\n",
                1000 * sum / double(starts.size()), 1000 * sorted[sorted.size() / 2],
                1000 * sorted[sorted.size() * 99 / 100], 1000 * sorted[sorted.size() * 999 / 1000],
                1000 * sorted.back(), slowest + 1);
    lib.dsvstop(-1, 0, 0, 0);

    // 50 MB load against fread, alternating, the file in the page cache.
    const std::string big = std::string(argc > 1 ? argv[1] : ".") + "/bank_timing_50mb.wav";
    if (!writeBigWave(big)) return 1;
    freadMs(big);
    std::vector<double> reads, loads;
    for (int round = 0; round < 7; ++round) {
        reads.push_back(freadMs(big));
        const double start = nowMs();
        if (lib.dsload(1, arg(big.c_str()), 0, 0) <= 0) return 1;
        loads.push_back(nowMs() - start);
        lib.dsfree(1, 0, 0, 0);
    }
    const double readMs = median(reads);
    const double loadMs = median(loads);
    std::printf("50 MB WAV: fread %.1f ms, vok_dsload %.1f ms: the load at %.2fx fread's speed\n",
                readMs, loadMs, readMs / loadMs);
    DeleteFileA(big.c_str());
    DeleteFileA(click.c_str());
    lib.dsclose(0, 0, 0, 0);
    return 0;
}
