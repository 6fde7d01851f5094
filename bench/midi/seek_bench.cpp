// Cost of a seek to the middle and to the end of the dense song (50 s) and of a five-minute
// version of it, and of a load, whose silent pass over the whole song finds its length
// (BM_LengthPass: that pass alone, the cost the length adds to a load). The port is closed:
// the figures are the sequencer's own.
#include <benchmark/benchmark.h>

#include "dense_song.h"
#include "midi/chase.h"
#include "midi/smf_player.h"

namespace {

int eventsOf(const benchmark::State& state) {
    return state.range(0) ? kFiveMinuteEvents : kDenseEvents;
}

void BM_Seek(benchmark::State& state) {
    const Bytes song = denseSong(eventsOf(state));
    vok::SmfPlayer player;
    player.loadMemory(song.data(), song.size());
    player.playState = vok::kPaused; // seeks as the host does on a paused song
    const int32_t length = player.status(2);
    const int32_t target = state.range(1) ? length : length / 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(player.seek(target));
    state.counters["song_ms"] = length;
    state.counters["target_ms"] = target;
}

void BM_Load(benchmark::State& state) {
    const Bytes song = denseSong(eventsOf(state));
    vok::SmfPlayer player;
    for (auto _ : state)
        benchmark::DoNotOptimize(player.loadMemory(song.data(), song.size()));
    state.counters["song_ms"] = player.status(2);
}

void BM_LengthPass(benchmark::State& state) {
    const Bytes song = denseSong(eventsOf(state));
    vok::SmfPlayer player;
    player.loadMemory(song.data(), song.size());
    for (auto _ : state) {
        player.tempo = vok::kInitialTempo;
        player.rewind();
        vok::ChaseRecorder chase;
        benchmark::DoNotOptimize(player.playSilently(vok::kMaxSongMs, chase));
    }
}

// Arguments: five-minute song (0 or 1), to the end (0 or 1).
BENCHMARK(BM_Seek)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LengthPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
