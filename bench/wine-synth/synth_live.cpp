// The synthesizer live under Wine: the latency from a play command's return to its first
// sample at the wave device (as the device reports its position), over fresh opens and over
// an output already playing; then a dense song played live, with the refills that found
// the device run dry and the process's CPU time.
//
// usage: synth_live FONT.sf2 [DENSE.mid [SECONDS]]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "midi/smf_player.h"
#include "synth_out/live_output.h"

namespace {

using namespace vok;

double nowMs() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

uint64_t devicePosition(HWAVEOUT wave) {
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    waveOutGetPosition(wave, &t, sizeof t);
    return t.wType == TIME_SAMPLES ? t.u.sample : 0;
}

// A note at the song's first tick, held.
const uint8_t kNote[] = {'M',  'T',  'h',  'd',  0,    0,   0, 6,    0,    0,   0,    1,
                         0x03, 0xE8, 'M',  'T',  'r',  'k', 0, 0,    0,    12,  0x00, 0x90,
                         60,   100,  0x87, 0x68, 0x80, 60,  0, 0x00, 0xFF, 0x2F};

// Milliseconds from start()'s return until the device has played the run's first frame.
double latencyOnce(SmfPlayer& player, LiveOutput& out) {
    player.start();
    const double returned = nowMs();
    const uint64_t first = out.runStartOnDevice();
    while (devicePosition(out.device()) <= first && nowMs() - returned < 1000)
        Sleep(0);
    return nowMs() - returned;
}

void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%s: min %.1f ms, median %.1f ms, max %.1f ms (%zu runs)\n", what, v.front(),
                v[v.size() / 2], v.back(), v.size());
}

double cpuMs() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto ms = [](FILETIME t) {
        return double(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000.0;
    };
    return ms(k) + ms(u);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    synth::SoundFont* font = synth::loadSoundFontFile(argv[1]);
    if (!font) {
        std::printf("cannot load %s\n", argv[1]);
        return 1;
    }
    std::printf("blocks: %d x %u frames (%.1f ms queued)\n", LiveOutput::kBlocks,
                LiveOutput::kBlockFrames,
                LiveOutput::kBlocks * LiveOutput::kBlockFrames * 1000.0 / 44100);
    auto out = std::make_unique<LiveOutput>();
    out->setSoundFont(font);
    auto player = std::make_unique<SmfPlayer>();
    player->useSynth(out.get());
    player->changeOutput(Output::kSynth, 0);
    player->loadMemory(kNote, sizeof kNote);

    std::vector<double> fresh, playing;
    for (int i = 0; i < 15; ++i) {
        fresh.push_back(latencyOnce(*player, *out)); // the device opens with the play
        Sleep(100);
        playing.push_back(latencyOnce(*player, *out)); // a play over a playing song
        Sleep(100);
        player->stop();
        Sleep(50);
    }
    report("latency, the device opened by the play", fresh);
    report("latency, a play over the playing synthesizer", playing);

    if (argc >= 3) {
        const DWORD seconds = argc >= 4 ? DWORD(std::atoi(argv[3])) : 60;
        if (!player->loadFile(argv[2])) {
            std::printf("cannot load %s\n", argv[2]);
            return 1;
        }
        const uint32_t dryBefore = out->underruns();
        const double cpu0 = cpuMs(), t0 = nowMs();
        player->start();
        Sleep(seconds * 1000);
        const double cpu = cpuMs() - cpu0, wall = nowMs() - t0;
        player->stop();
        std::printf("dense song live for %.1f s: CPU %.1f %% of one core, %u dry refills "
                    "(dropouts)\n",
                    wall / 1000, 100 * cpu / wall, out->underruns() - dryBefore);
    }
    player.reset();
    out.reset();
    synth::freeSoundFont(font);
    return 0;
}
