// Ogg Vorbis decode speed against oggdec, printed as a ratio from one run: a 5-minute
// stereo 44.1 kHz file made by oggenc, decoded whole in memory by the library's decoder
// (page and header checks included) and by oggdec to 16-bit raw PCM in /dev/null, each
// the best of three. Run: build/native/bench/ogg/ogg_decode_timing
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dxmedia/ogg_vorbis.h"
#include "tests/ogg/ogg_fixture.h"

namespace {

double secondsOf(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    const std::string base =
        (std::filesystem::temp_directory_path() / ("vok_ogg_timing_" + std::to_string(getpid())))
            .string();
    const std::string raw = base + ".raw";
    const std::string ogg = base + ".ogg";
    constexpr unsigned kRate = 44100, kSeconds = 300;
    {
        std::vector<uint8_t> pcm(size_t(kRate) * kSeconds * 4);
        const double pi = 3.14159265358979323846;
        uint32_t noise = 1;
        for (size_t i = 0; i < pcm.size() / 4; ++i) {
            const double t = double(i) / kRate;
            for (int c = 0; c < 2; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double v = 0.3 * std::sin(2 * pi * (220 + 110 * c) * t) +
                                 0.1 * std::sin(2 * pi * 3300 * t) +
                                 0.05 * (double(noise >> 16) / 32768.0 - 1);
                const int16_t s = int16_t(v * 32767);
                pcm[4 * i + 2 * size_t(c)] = uint8_t(s);
                pcm[4 * i + 2 * size_t(c) + 1] = uint8_t(uint16_t(s) >> 8);
            }
        }
        if (!vok::oggtest::writeBytes(raw, pcm)) return 1;
    }
    const std::string encode = "oggenc -Q -r -B 16 -C 2 -R 44100 -q 5 -o " + ogg + " " + raw;
    if (std::system(encode.c_str()) != 0) {
        std::printf("oggenc failed (is vorbis-tools installed?)\n");
        return 1;
    }
    std::remove(raw.c_str());
    const std::vector<uint8_t> file = vok::oggtest::readBytes(ogg);

    double ours = 1e9, peer = 1e9;
    size_t frames = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        vok::PcmSound sound;
        if (!vok::decodeOggVorbis(file.data(), file.size(), &sound)) return 1;
        ours = std::min(ours, secondsOf(start));
        frames = sound.frames();
        start = std::chrono::steady_clock::now();
        const std::string decode = "oggdec -Q -R -b 16 -o /dev/null " + ogg;
        if (std::system(decode.c_str()) != 0) return 1;
        peer = std::min(peer, secondsOf(start));
    }
    std::remove(ogg.c_str());
    std::printf("5-minute stereo 44.1 kHz (%zu bytes, %zu frames): vok %.3f s, oggdec %.3f s: "
                "vok at %.2fx oggdec's speed\n",
                file.size(), frames, ours, peer, peer / ours);
    return 0;
}
