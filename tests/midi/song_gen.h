#pragma once
// Songs made up at random for tests that compare one way of playing with another.
#include <random>
#include <vector>

#include "midi_test_util.h"

namespace vok::test {

inline void putVarLen(Bytes& out, uint32_t v) {
    uint8_t buf[5];
    int n = 0;
    do {
        buf[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n > 1)
        out.push_back(uint8_t(buf[--n] | 0x80));
    out.push_back(buf[0]);
}

// Tempo changes (first track only, never at its start), notes, programs, controllers with
// parameter selections and data entry, pitch bends and system exclusive, each track on a
// few channels of its own. Controller 111 only where asked.
inline Bytes randomSong(uint32_t seed, int trackCount, int events, uint16_t division = 96,
                        bool loopPoints = false) {
    std::mt19937 rng(seed);
    std::vector<Bytes> tracks;
    for (int t = 0; t < trackCount; ++t) {
        Bytes b;
        uint32_t at = 0;
        for (int i = 0; i < events; ++i) {
            const uint32_t delta = rng() % 3 == 0 ? 0 : rng() % 40;
            putVarLen(b, delta);
            at += delta;
            const uint8_t ch = uint8_t((t * 3 + int(rng() % 3)) & 15);
            switch (rng() % 12) {
            case 0:
                if (t == 0 && at > 0) {
                    const uint32_t tempo = 200000 + rng() % 1300000;
                    b.insert(b.end(), {0xFF, 0x51, 0x03, uint8_t(tempo >> 16), uint8_t(tempo >> 8),
                                       uint8_t(tempo)});
                    break;
                }
                [[fallthrough]];
            case 1:
                b.insert(b.end(), {uint8_t(0xC0 | ch), uint8_t(rng() % 128)});
                break;
            case 2:
            case 3: {
                uint8_t n = uint8_t(rng() % 120);
                if (n == 111 && !loopPoints) n = 1;
                b.insert(b.end(), {uint8_t(0xB0 | ch), n, uint8_t(rng() % 128)});
                break;
            }
            case 4: {
                // A parameter: select pair, then data entry, each its own event.
                const bool registered = rng() % 2;
                b.insert(b.end(), {uint8_t(0xB0 | ch), uint8_t(registered ? 101 : 99),
                                   uint8_t(rng() % 3), 0x00, uint8_t(registered ? 100 : 98),
                                   uint8_t(rng() % 3), 0x00, uint8_t(rng() % 2 ? 6 : 38),
                                   uint8_t(rng() % 128)});
                break;
            }
            case 5:
                b.insert(b.end(), {uint8_t(0xE0 | ch), uint8_t(rng() % 128), uint8_t(rng() % 128)});
                break;
            case 6:
                b.insert(b.end(), {0xF0, 0x03, 0x41, uint8_t(rng() % 128), 0xF7});
                break;
            default:
                b.insert(b.end(), {uint8_t((rng() % 2 ? 0x90 : 0x80) | ch), uint8_t(rng() % 128),
                                   uint8_t(rng() % 128)});
                break;
            }
        }
        b.insert(b.end(), kEndOfTrack.begin(), kEndOfTrack.end());
        tracks.push_back(b);
    }
    return smf(division, tracks);
}

} // namespace vok::test
