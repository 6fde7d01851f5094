// The image draws' speed on the 32-bit target (run under Wine), beside memcpy of the
// unscaled sprite's rows: microseconds a draw with each row kernel, best of several rounds
// (vok: the widest the processor has).
#include <cstdio>

#include "image_cases.h"

int main() {
    std::printf("%-7s %-18s %9s %9s %9s %9s %9s\n", "sprite", "case", "vok", "sse4.1", "scalar", "memcpy",
                "memcpy/vok");
    volatile int32_t sink = 0;
    for (int32_t side : vok::bench::kSides) {
        for (const vok::bench::ImageCase& c : vok::bench::kImageCases) {
            vok::bench::ImageStage stage(side, c);
            const double work = double(side) * side * (c.scale == 256 ? 1 : 4);
            const auto with = [&](vok::CopyKernel kernel) {
                return vok::bench::microsecondsPerCall([&] { sink = sink + stage.draw(kernel); }, work);
            };
            const double vok = with(vok::CopyKernel::Automatic), sse41 = with(vok::CopyKernel::Sse41),
                         scalar = with(vok::CopyKernel::Scalar);
            const double mem = vok::bench::microsecondsPerCall([&] { stage.memcpyRows(); }, double(side) * side);
            std::printf("%4dx%-3d %-18s %9.2f %9.2f %9.2f %9.2f %9.2f\n", side, side, c.name, vok, sse41, scalar,
                        mem, mem / vok);
        }
    }
    return 0;
}
