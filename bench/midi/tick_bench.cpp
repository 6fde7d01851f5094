// Cost of one sequencer tick on a dense song: 16 tracks, 20 events per quarter note each,
// 480 ticks per quarter note at 120 quarter notes a minute, all tracks in step, looping;
// at full and at half music volume; and shaped: at tempo 150 with two channels muted and
// a transposition of +2.
// Ticks are timed one by one with the time-stamp counter; the figures are counters:
// avg_ns, p999_ns and max_ns over all ticks, due_avg_ns over the ticks that played the
// 16 due events, idle_avg_ns over the others. With the port closed the figures are the
// sequencer's own, without the device's cost; the OpenPort variant sends to the in-process
// stand-in device, whose log is emptied between timed ticks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "dense_song.h"
#include "midi/smf_player.h"
#include "platform/native_midi_device.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
static inline uint64_t stamp() {
    _mm_lfence();
    uint64_t t = __rdtsc();
    _mm_lfence();
    return t;
}
#else
static inline uint64_t stamp() {
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
}
#endif

namespace {

double nsPerCount() {
    auto t0 = std::chrono::steady_clock::now();
    uint64_t c0 = stamp();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(200)) {
    }
    uint64_t c1 = stamp();
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0);
    return ns.count() / double(c1 - c0);
}

void tickDenseSong(benchmark::State& state, bool openPort, int32_t percent = 100,
                   bool shaped = false) {
    static const double scale = nsPerCount();
    Bytes song = denseSong(kDenseEvents);
    vok::SmfPlayer player;
    player.loadMemory(song.data(), song.size());
    player.setVolume(percent);
    if (shaped) {
        player.setTempo(150);
        player.setMute(3, true);
        player.setMute(11, true);
        player.setKey(2);
    }
    player.loopFlag = 1;
    player.rewind();
    if (openPort) player.output.open(MIDI_MAPPER);
    vok::native::midiDeviceClearLog();

    // The cost of the stamps themselves, taken off every sample.
    uint64_t overhead = UINT64_MAX;
    for (int i = 0; i < 10000; ++i) {
        uint64_t a = stamp();
        overhead = std::min(overhead, stamp() - a);
    }

    // One 32-bit sample a tick, the top bit marking the ticks that played events: little
    // memory traffic of its own to push the song out of the cache.
    constexpr uint32_t kDue = 1u << 31;
    std::vector<uint32_t> samples;
    samples.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        const uint32_t before = player.tracks[15].readPos;
        uint64_t a = stamp();
        player.onTick();
        uint64_t d = stamp() - a;
        d = d > overhead ? d - overhead : 0;
        d = std::min<uint64_t>(d, kDue - 1);
        samples.push_back(uint32_t(d) | (player.tracks[15].readPos != before ? kDue : 0));
        if (openPort && samples.size() % 1024 == 0) vok::native::midiDeviceClearLog();
    }
    player.output.close();
    vok::native::midiDeviceClearLog();
    std::vector<uint64_t> all, due, idle;
    for (uint32_t s : samples) {
        all.push_back(s & ~kDue);
        (s & kDue ? due : idle).push_back(s & ~kDue);
    }
    auto avg = [&](const std::vector<uint64_t>& v) {
        double s = 0;
        for (uint64_t x : v)
            s += double(x);
        return v.empty() ? 0.0 : s / double(v.size()) * scale;
    };
    std::vector<uint64_t> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    state.counters["avg_ns"] = avg(all);
    state.counters["p999_ns"] = double(sorted[size_t(double(sorted.size() - 1) * 0.999)]) * scale;
    state.counters["max_ns"] = double(sorted.back()) * scale;
    state.counters["due_avg_ns"] = avg(due);
    state.counters["idle_avg_ns"] = avg(idle);
    state.counters["due_ticks"] = double(due.size());
}
void BM_TickDenseSong(benchmark::State& state) {
    tickDenseSong(state, false);
}
void BM_TickDenseSongOpenPort(benchmark::State& state) {
    tickDenseSong(state, true);
}
// At half the music volume every controller 7 is scaled on its way out.
void BM_TickDenseSongHalfVolume(benchmark::State& state) {
    tickDenseSong(state, false, 50);
}
void BM_TickDenseSongOpenPortHalfVolume(benchmark::State& state) {
    tickDenseSong(state, true, 50);
}
void BM_TickDenseSongShaped(benchmark::State& state) {
    tickDenseSong(state, false, 100, true);
}
void BM_TickDenseSongOpenPortShaped(benchmark::State& state) {
    tickDenseSong(state, true, 100, true);
}
// Half a million ticks: over eight minutes of song, through its loop several times.
BENCHMARK(BM_TickDenseSong)->Iterations(500000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TickDenseSongOpenPort)->Iterations(500000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TickDenseSongHalfVolume)->Iterations(500000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TickDenseSongOpenPortHalfVolume)->Iterations(500000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TickDenseSongShaped)->Iterations(500000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TickDenseSongOpenPortShaped)->Iterations(500000)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
