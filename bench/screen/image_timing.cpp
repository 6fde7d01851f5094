// The image draws' speed on the 32-bit target (run under Wine), beside memcpy of the
// unscaled sprite's rows: microseconds a draw, best of several rounds.
#include <cstdio>

#include "image_cases.h"

int main() {
    std::printf("%-6s %-18s %10s %10s %10s\n", "sprite", "case", "vok us", "memcpy us", "memcpy/vok");
    volatile int32_t sink = 0;
    for (int32_t side : vok::bench::kSides) {
        for (const vok::bench::ImageCase& c : vok::bench::kImageCases) {
            vok::bench::ImageStage stage(side, c);
            const double work = double(side) * side * (c.scale == 256 ? 1 : 4);
            const double vok = vok::bench::microsecondsPerCall([&] { sink = sink + stage.draw(); }, work);
            const double mem = vok::bench::microsecondsPerCall([&] { stage.memcpyRows(); }, double(side) * side);
            std::printf("%4dx%-3d %-18s %10.2f %10.2f %10.2f\n", side, side, c.name, vok, mem, mem / vok);
        }
    }
    return 0;
}
