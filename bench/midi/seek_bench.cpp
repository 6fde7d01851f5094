// Cost of a seek (at tempo 100 and 150) to the middle and to the end of the dense song
// (50 s) and of a five-minute version of it, and of a load, whose silent pass over the
// whole song finds its length (BM_LengthPass: that pass alone, the cost the length adds to
// a load). The port is closed:
// the figures are the sequencer's own. With VOK_SEEK_BENCH_FILE naming a MIDI file, the
// same figures for that file come as argument 2.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "dense_song.h"
#include "midi/chase.h"
#include "midi/smf_player.h"

namespace {

Bytes songOf(const benchmark::State& state) {
    if (state.range(0) == 2) {
        const char* path = std::getenv("VOK_SEEK_BENCH_FILE");
        std::ifstream f(path ? path : "", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return denseSong(state.range(0) ? kFiveMinuteEvents : kDenseEvents);
}

void seekIn(benchmark::State& state, int32_t tempo) {
    const Bytes song = songOf(state);
    vok::SmfPlayer player;
    player.loadMemory(song.data(), song.size());
    player.setTempo(tempo);
    player.playState = vok::kPaused; // seeks as the host does on a paused song
    const int32_t length = player.status(2);
    const int32_t target = state.range(1) ? length : length / 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(player.seek(target));
    state.counters["song_ms"] = length;
    state.counters["target_ms"] = target;
}
void BM_Seek(benchmark::State& state) {
    seekIn(state, vok::kNormalTempo);
}
// Song time at 150 %: a seek still plays its silent pass at the normal speed.
void BM_SeekAtTempo150(benchmark::State& state) {
    seekIn(state, 150);
}

void BM_Load(benchmark::State& state) {
    const Bytes song = songOf(state);
    vok::SmfPlayer player;
    for (auto _ : state)
        benchmark::DoNotOptimize(player.loadMemory(song.data(), song.size()));
    state.counters["song_ms"] = player.status(2);
}

void BM_LengthPass(benchmark::State& state) {
    const Bytes song = songOf(state);
    vok::SmfPlayer player;
    player.loadMemory(song.data(), song.size());
    for (auto _ : state) {
        player.tempo = vok::kInitialTempo;
        player.rewind();
        vok::ChaseRecorder chase;
        benchmark::DoNotOptimize(player.playSilently(vok::kMaxSongMs, chase));
    }
}

// Arguments: the song (0 dense, 1 five-minute dense, 2 the file), to the end (0 or 1).
const bool withFile = std::getenv("VOK_SEEK_BENCH_FILE") != nullptr;
const std::vector<int64_t> songs = withFile ? std::vector<int64_t>{0, 1, 2}
                                            : std::vector<int64_t>{0, 1};
BENCHMARK(BM_Seek)->ArgsProduct({songs, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeekAtTempo150)->ArgsProduct({songs, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->ArgsProduct({songs})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LengthPass)->ArgsProduct({songs})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
