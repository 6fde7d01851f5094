// The copies' speed on the 32-bit target, where Google Benchmark is not at hand: each case
// timed over enough repeats, best of several rounds, in megapixels a second.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "copy_cases.h"

namespace {

template <typename F> double megapixelsPerSecond(vok::bench::BlockSize size, F&& stamp) {
    using Clock = std::chrono::steady_clock;
    const double pixels = double(size.width) * size.height;
    const int repeats = int(2e8 / pixels) + 1;
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            stamp();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds > 0 && pixels * repeats / seconds / 1e6 > best)
            best = pixels * repeats / seconds / 1e6;
    }
    return best;
}

} // namespace

int main() {
    std::printf("%-10s %5s %10s %10s %10s %10s %10s %10s\n", "block", "black", "vok", "vok_sse41",
                "vok_sse2", "scalar", "memcpy", "vok/memcpy");
    volatile int32_t sink = 0;
    for (vok::bench::BlockSize size : vok::bench::kSizes) {
        for (int black : vok::bench::kBlackPercents) {
            vok::bench::Stage stage(size, black);
            auto with = [&](vok::CopyKernel kernel) {
                return megapixelsPerSecond(size, [&] { sink = sink + stage.stamp(kernel); });
            };
            const double vok = with(vok::CopyKernel::Automatic),
                         sse41 = with(vok::CopyKernel::Sse41), sse2 = with(vok::CopyKernel::Sse2),
                         scalar = with(vok::CopyKernel::Scalar);
            const double mem = megapixelsPerSecond(size, [&] { stage.memcpyRows(); });
            std::printf("%4dx%-5d %4d%% %10.0f %10.0f %10.0f %10.0f %10.0f %10.2f\n", size.width,
                        size.height, black, vok, sse41, sse2, scalar, mem, vok / mem);
        }
    }
    std::printf("(Mpx/s; vok picks AVX2 where the processor has it)\n");

    // The blending copy, half the block transparent.
    std::printf("\n%-10s %-17s %10s %10s %10s\n", "block", "mode", "vok_copy24x", "memcpy",
                "vok/memcpy");
    for (vok::bench::BlockSize size : vok::bench::kSizes) {
        vok::bench::Stage stage(size, vok::bench::kBlendBlackPercent);
        const double mem = megapixelsPerSecond(size, [&] { stage.memcpyRows(); });
        for (const vok::bench::BlendCase& c : vok::bench::kBlendCases) {
            const double rate = megapixelsPerSecond(
                size, [&] { sink = sink + stage.stampBlend(c.mode, vok::CopyKernel::Automatic); });
            std::printf("%4dx%-5d %-17s %10.0f %10.0f %10.2f\n", size.width, size.height, c.name,
                        rate, mem, rate / mem);
        }
    }
    return 0;
}
