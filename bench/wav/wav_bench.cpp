// Loading a 50 MB 16-bit stereo WAV file: through the reader as the sound player does it
// (open, allocate the data size, one read, close), against reading the file whole with
// fread (the limit) and libsndfile's raw read. Prints MB/s and the ratios to fread.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dxmedia/wav_reader.h"

namespace {

constexpr uint32_t kDataBytes = 50u * 1024 * 1024;
constexpr size_t kPage = 4096;

struct TestFile {
    std::string path;
    size_t fileBytes = 0;
    TestFile() {
        path = (std::filesystem::temp_directory_path() /
                ("vok_wav_bench_" + std::to_string(getpid()) + ".wav"))
                   .string();
        FILE* f = std::fopen(path.c_str(), "wb");
        auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
        auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
        std::fwrite("RIFF", 1, 4, f);
        put32(4 + 8 + 16 + 8 + kDataBytes);
        std::fwrite("WAVEfmt ", 1, 8, f);
        put32(16);
        put16(1), put16(2), put32(44100), put32(44100 * 4), put16(4), put16(16);
        std::fwrite("data", 1, 4, f);
        put32(kDataBytes);
        std::vector<uint8_t> block(1 << 20);
        uint32_t x = 1;
        for (auto& b : block)
            b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
        for (uint32_t done = 0; done < kDataBytes; done += uint32_t(block.size()))
            std::fwrite(block.data(), 1, block.size(), f);
        fileBytes = size_t(std::ftell(f));
        std::fclose(f);
    }
    ~TestFile() { std::remove(path.c_str()); }
};

const TestFile& testFile() {
    static TestFile file;
    return file;
}

// A heap block whose start stands `pageOffset` bytes into a page.
struct Block {
    void* base;
    uint8_t* data;
    Block(size_t size, size_t pageOffset)
        : base(std::aligned_alloc(kPage, (size + pageOffset + kPage) / kPage * kPage)),
          data(static_cast<uint8_t*>(base) + pageOffset) {}
    ~Block() { std::free(base); }
};

// One buffer for the whole run, its pages touched once: the copy without the cost of
// fresh pages.
uint8_t* warmBuffer(size_t pageOffset) {
    static Block block(testFile().fileBytes, 0);
    static bool touched = false;
    if (!touched) std::memset(block.base, 0, testFile().fileBytes), touched = true;
    return static_cast<uint8_t*>(block.base) + pageOffset;
}

// state.range(0): the sample buffer from a plain malloc (0), at the data's own offset
// within a page (1), or allocated once and reused at that offset (2) or at the start of
// a page (3).
void Reader(benchmark::State& state) {
    const TestFile& file = testFile();
    for (auto _ : state) {
        if (vok::wavOpen(file.path.c_str()) != 1) state.SkipWithError("open");
        const uint32_t size = vok::wavReader.dataChunk.cksize;
        uint32_t bytesRead = 0;
        WAVEFORMATEX header{};
        if (state.range(0) >= 2) {
            const size_t offset =
                state.range(0) == 2 ? vok::wavReader.dataChunk.dwDataOffset % kPage : 0;
            if (vok::wavRead(size, warmBuffer(offset), &bytesRead, &header) != 1)
                state.SkipWithError("read");
        } else if (state.range(0) == 1) {
            Block dest(size, vok::wavReader.dataChunk.dwDataOffset % kPage);
            if (vok::wavRead(size, dest.data, &bytesRead, &header) != 1)
                state.SkipWithError("read");
        } else {
            auto* dest = static_cast<uint8_t*>(std::malloc(size));
            if (vok::wavRead(size, dest, &bytesRead, &header) != 1) state.SkipWithError("read");
            std::free(dest);
        }
        vok::wavClose();
        benchmark::DoNotOptimize(bytesRead);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}
BENCHMARK(Reader)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The reference loop, one byte at a time out of the read buffer, into the warm buffer:
// what the run-at-a-time copy of the reader is measured against.
void ByteLoop(benchmark::State& state) {
    const TestFile& file = testFile();
    for (auto _ : state) {
        if (vok::wavOpen(file.path.c_str()) != 1) state.SkipWithError("open");
        const uint32_t size = vok::wavReader.dataChunk.cksize;
        uint8_t* dest = warmBuffer(vok::wavReader.dataChunk.dwDataOffset % kPage);
        MMIOINFO info;
        mmioGetInfo(vok::wavReader.file, &info, 0);
        for (uint32_t i = 0; i < size; ++i) {
            if (info.pchNext == info.pchEndRead) {
                if (mmioAdvance(vok::wavReader.file, &info, MMIO_READ) != 0 ||
                    info.pchNext == info.pchEndRead) {
                    state.SkipWithError("advance");
                    break;
                }
            }
            dest[i] = uint8_t(*info.pchNext++);
        }
        mmioSetInfo(vok::wavReader.file, &info, 0);
        benchmark::DoNotOptimize(dest);
        vok::wavClose();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}
BENCHMARK(ByteLoop)->Unit(benchmark::kMillisecond);

// The whole file in one fread: the limit of any reader over the same stdio.
void Fread(benchmark::State& state) {
    const TestFile& file = testFile();
    for (auto _ : state) {
        FILE* f = std::fopen(file.path.c_str(), "rb");
        size_t got;
        if (state.range(0) == 2) {
            got = std::fread(warmBuffer(0), 1, file.fileBytes, f);
        } else if (state.range(0) == 1) {
            Block dest(file.fileBytes, 0); // file offset 0 at page offset 0
            got = std::fread(dest.data, 1, file.fileBytes, f);
        } else {
            auto* dest = static_cast<uint8_t*>(std::malloc(file.fileBytes));
            got = std::fread(dest, 1, file.fileBytes, f);
            std::free(dest);
        }
        std::fclose(f);
        if (got != file.fileBytes) state.SkipWithError("fread");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}
BENCHMARK(Fread)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void Sndfile(benchmark::State& state) {
    const TestFile& file = testFile();
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* sf = sf_open(file.path.c_str(), SFM_READ, &info);
        if (sf == nullptr) {
            state.SkipWithError("sf_open");
            break;
        }
        const sf_count_t bytes = info.frames * info.channels * 2;
        auto* dest = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
        const sf_count_t got = sf_read_raw(sf, dest, bytes);
        std::free(dest);
        sf_close(sf);
        if (got != bytes) state.SkipWithError("sf_read_raw");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataBytes);
}
BENCHMARK(Sndfile)->Unit(benchmark::kMillisecond);

// Collects each run's MB/s to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> mbps;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Single runs, or the median of repetitions.
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                mbps[run.run_name.str()] = double(it->second) / (1024.0 * 1024.0);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testFile();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Each reader run against fread into the same kind of buffer; libsndfile's plain
    // malloc against fread's.
    auto fread = [&](const std::string& arg) { return reporter.mbps["Fread/" + arg]; };
    std::printf("\n%-12s %10s %10s %8s\n", "load 50 MB", "MB/s", "fread MB/s", "x fread");
    for (const auto& [name, value] : reporter.mbps) {
        std::string arg = name.substr(name.find('/') + 1);
        double limit = name == "Sndfile"                  ? fread("0")
                       : name == "ByteLoop" || arg == "3" ? fread("2")
                                                          : fread(arg);
        if (limit > 0)
            std::printf("%-12s %10.0f %10.0f %8.2f\n", name.c_str(), value, limit, value / limit);
    }
    return 0;
}
