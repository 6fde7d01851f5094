// Both copies against memcpy of the same rows and SDL2's blit (colour key, and for the
// blending copy alpha modulation too), in megapixels a second, with the ratios in two
// tables at the end.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "copy_cases.h"

namespace {

using vok::bench::BlockSize;

void setRate(benchmark::State& state, BlockSize size) {
    state.counters["Mpx/s"] =
        benchmark::Counter(double(size.width) * size.height * double(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
    state.counters["px"] = double(size.width) * size.height;
}

void vokCopy(benchmark::State& state, BlockSize size, int black, vok::CopyKernel kernel) {
    vok::bench::Stage stage(size, black);
    for (auto _ : state) {
        benchmark::DoNotOptimize(stage.stamp(kernel));
        benchmark::ClobberMemory();
    }
    setRate(state, size);
}

void memcpyRows(benchmark::State& state, BlockSize size, int black) {
    vok::bench::Stage stage(size, black);
    for (auto _ : state) {
        stage.memcpyRows();
        benchmark::ClobberMemory();
    }
    setRate(state, size);
}

void vokBlend(benchmark::State& state, BlockSize size, int32_t mode, vok::CopyKernel kernel) {
    vok::bench::Stage stage(size, vok::bench::kBlendBlackPercent);
    for (auto _ : state) {
        benchmark::DoNotOptimize(stage.stampBlend(mode, kernel));
        benchmark::ClobberMemory();
    }
    setRate(state, size);
}

// SDL2's blit with black as the colour key; with an alpha below 256 also that alpha
// modulation and the blend mode (blend or add).
void sdlBlit(benchmark::State& state, BlockSize size, int black, int alpha,
             SDL_BlendMode blendMode) {
    std::vector<uint8_t> block = vok::bench::makeBlock(size, black);
    SDL_Surface* src =
        SDL_CreateRGBSurfaceWithFormat(0, size.width, size.height, 24, SDL_PIXELFORMAT_BGR24);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(
        0, vok::bench::kScreenWidth, vok::bench::kScreenHeight, 24, SDL_PIXELFORMAT_BGR24);
    if (src == nullptr || dst == nullptr) {
        state.SkipWithError("SDL surfaces");
        return;
    }
    for (int y = 0; y < size.height; ++y) {
        std::memcpy(static_cast<uint8_t*>(src->pixels) + y * src->pitch,
                    block.data() + size_t(y) * size.width * 3, size_t(size.width) * 3);
    }
    std::memset(dst->pixels, 0x40, size_t(dst->pitch) * dst->h);
    SDL_SetColorKey(src, SDL_TRUE, SDL_MapRGB(src->format, 0, 0, 0));
    if (alpha < 256) {
        SDL_SetSurfaceAlphaMod(src, Uint8(alpha));
        SDL_SetSurfaceBlendMode(src, blendMode);
    }
    for (auto _ : state) {
        SDL_Rect at{vok::bench::kAtX, vok::bench::kAtY, size.width, size.height};
        benchmark::DoNotOptimize(SDL_BlitSurface(src, nullptr, dst, &at));
        benchmark::ClobberMemory();
    }
    setRate(state, size);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

// Remembers each benchmark's rate for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("Mpx/s");
            if (it == run.counters.end()) continue;
            // With repetitions the fastest stands for the case: on a shared machine the
            // others measure the neighbours too.
            if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
                rates[run.run_name.str()] = it->second;
            auto px = run.counters.find("px");
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" &&
                px != run.counters.end() && run.GetAdjustedRealTime() > 0) {
                rates[run.run_name.str()] = px->second / run.GetAdjustedRealTime() * 1e3;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

double minOf(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// Registers a case with the fastest of its repetitions as an aggregate.
template <typename... Args> void add(const std::string& name, Args&&... args) {
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
        ->ComputeStatistics("min", minOf)
        ->Unit(benchmark::kNanosecond);
}

std::string caseName(const char* what, BlockSize size, int black) {
    return std::string(what) + "/" + std::to_string(size.width) + "x" +
           std::to_string(size.height) + "/" + std::to_string(black) + "%";
}

} // namespace

int main(int argc, char** argv) {
    for (BlockSize size : vok::bench::kSizes) {
        for (int black : vok::bench::kBlackPercents) {
            add(caseName("vok", size, black), vokCopy, size, black, vok::CopyKernel::Automatic);
            add(caseName("vok_sse2", size, black), vokCopy, size, black, vok::CopyKernel::Sse2);
            add(caseName("vok_sse41", size, black), vokCopy, size, black, vok::CopyKernel::Sse41);
            add(caseName("vok_scalar", size, black), vokCopy, size, black, vok::CopyKernel::Scalar);
            add(caseName("memcpy", size, black), memcpyRows, size, black);
            add(caseName("sdl2", size, black), sdlBlit, size, black, 256, SDL_BLENDMODE_NONE);
        }
    }
    for (BlockSize size : vok::bench::kSizes) {
        for (const vok::bench::BlendCase& c : vok::bench::kBlendCases) {
            add(caseName(c.name, size, vok::bench::kBlendBlackPercent), vokBlend, size, c.mode,
                vok::CopyKernel::Automatic);
            add(caseName((std::string(c.name) + "_sse2").c_str(), size,
                         vok::bench::kBlendBlackPercent),
                vokBlend, size, c.mode, vok::CopyKernel::Sse2);
        }
        add(caseName("sdl2_blend50", size, vok::bench::kBlendBlackPercent), sdlBlit, size,
            vok::bench::kBlendBlackPercent, 128, SDL_BLENDMODE_BLEND);
        add(caseName("sdl2_add", size, vok::bench::kBlendBlackPercent), sdlBlit, size,
            vok::bench::kBlendBlackPercent, 255, SDL_BLENDMODE_ADD);
    }
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-10s %5s %10s %10s %10s %10s %10s %10s %9s %9s\n", "block", "black", "vok",
                "vok_sse41", "vok_sse2", "scalar", "memcpy", "sdl2", "vok/sdl2", "vok/memcpy");
    for (BlockSize size : vok::bench::kSizes) {
        for (int black : vok::bench::kBlackPercents) {
            auto rate = [&](const char* what) {
                auto it = reporter.rates.find(caseName(what, size, black));
                return it == reporter.rates.end() ? 0.0 : it->second;
            };
            const double vok = rate("vok"), mem = rate("memcpy"), sdl = rate("sdl2");
            std::printf("%4dx%-5d %4d%% %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f %9.1f %9.2f\n",
                        size.width, size.height, black, vok, rate("vok_sse41"), rate("vok_sse2"),
                        rate("vok_scalar"), mem, sdl, sdl > 0 ? vok / sdl : 0.0,
                        mem > 0 ? vok / mem : 0.0);
        }
    }
    std::printf("(Mpx/s; vok picks AVX2 where the processor has it)\n");

    // The blending copy, half the block transparent.
    std::printf("\n%-10s %8s %8s %8s %8s %8s %8s %8s %9s %9s %9s %9s %9s %9s\n", "block", "blend50",
                "mirrored", "sdl2", "add", "mirrored", "sdl2", "memcpy", "b/sdl2", "b/memcpy",
                "a/sdl2", "a/memcpy", "bm/b", "am/a");
    for (BlockSize size : vok::bench::kSizes) {
        auto rate = [&](const char* what) {
            auto it = reporter.rates.find(caseName(what, size, vok::bench::kBlendBlackPercent));
            return it == reporter.rates.end() ? 0.0 : it->second;
        };
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        const double blend = rate("blend50"), blendM = rate("blend50_mirrored"),
                     sdlBlend = rate("sdl2_blend50"), add = rate("add"),
                     addM = rate("add_mirrored"), sdlAdd = rate("sdl2_add"), mem = rate("memcpy");
        std::printf("%4dx%-5d %8.0f %8.0f %8.0f %8.0f %8.0f %8.0f %8.0f %9.1f %9.2f %9.1f %9.2f "
                    "%9.2f %9.2f\n",
                    size.width, size.height, blend, blendM, sdlBlend, add, addM, sdlAdd, mem,
                    ratio(blend, sdlBlend), ratio(blend, mem), ratio(add, sdlAdd), ratio(add, mem),
                    ratio(blendM, blend), ratio(addM, add));
    }
    std::printf("(Mpx/s; b blend at alpha 128, a add at 255, m mirrored left to right)\n");
    benchmark::Shutdown();
    return 0;
}
