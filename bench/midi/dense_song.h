#pragma once
// The benchmarks' dense song: 16 tracks in step, a note event every 24 ticks on each (20 a
// quarter note), 480 ticks a quarter note at 500,000 us a quarter: an event on every track
// every 25 ms.
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kDenseEvents = 2000;      // 50 seconds
constexpr int kFiveMinuteEvents = 12000; // 300 seconds

void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}

Bytes denseSong(int events) {
    constexpr int kTracks = 16;
    Bytes f = {'M', 'T', 'h', 'd'};
    put32(f, 6);
    f.insert(f.end(), {0, 1, 0, kTracks, 480 >> 8, 480 & 0xFF});
    for (int t = 0; t < kTracks; ++t) {
        Bytes body = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}; // 500,000 us a quarter
        body.insert(body.end(), {0x00, uint8_t(0xC0 + t), uint8_t(t)});
        for (int i = 0; i < events; ++i) {
            // Running status after the first.
            body.push_back(24);
            if (i == 0) body.push_back(uint8_t(0x90 + t));
            body.insert(body.end(), {uint8_t(36 + i % 48), uint8_t(i % 2 ? 0 : 100)});
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        put32(f, uint32_t(body.size()));
        f.insert(f.end(), body.begin(), body.end());
    }
    return f;
}

} // namespace
