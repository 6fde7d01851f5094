#pragma once
// A dense General MIDI song made up from a seed: two notes every 10 ms over 16 channels
// (drums on channel 10), each held 1-3 s, with controllers and pitch bends, so that a
// 256-voice synthesizer is full and steals for most of it.
#include <algorithm>
#include <random>
#include <vector>

#include "tests/synth/song_files.h"

namespace vok::bench {

inline std::vector<test::Timed> denseSong(uint32_t seconds, uint32_t seed = 12) {
    std::mt19937 gen(seed);
    auto rng = [&gen] { return uint32_t(gen()); };
    std::vector<test::Timed> on, off;
    for (uint32_t ch = 0; ch < 16; ++ch) {
        on.push_back({0, 0xC0 | ch | (ch * 7 % 128) << 8});
        on.push_back({0, 0xB0 | ch | 7 << 8 | 110 << 16});
        on.push_back({0, 0xB0 | ch | 10 << 8 | (ch * 8 % 128) << 16});
    }
    for (uint32_t ms = 10; ms + 3000 < seconds * 1000; ms += 10) {
        for (int k = 0; k < 2; ++k) {
            const uint32_t ch = rng() % 16;
            const uint32_t key = ch == 9 ? 35 + rng() % 47 : 36 + rng() % 60;
            on.push_back({ms, 0x90 | ch | key << 8 | (60 + rng() % 68) << 16});
            off.push_back({ms + 1000 + rng() % 2000, 0x80 | ch | key << 8});
        }
        if (ms % 250 == 0) {
            const uint32_t ch = rng() % 16;
            on.push_back({ms, 0xE0 | ch | (rng() % 128) << 16});
            on.push_back({ms, 0xB0 | ch | 11 << 8 | (64 + rng() % 64) << 16});
        }
    }
    on.insert(on.end(), off.begin(), off.end());
    std::stable_sort(on.begin(), on.end(),
                     [](const test::Timed& a, const test::Timed& b) { return a.ms < b.ms; });
    return on;
}

// A typical band at full volume (controllers 7 and 11 at 127, loud velocities): drums,
// bass, piano chords, a string pad and a lead line, 120 beats a minute.
inline std::vector<test::Timed> bandSong(uint32_t seconds, uint32_t seed = 5) {
    std::mt19937 gen(seed);
    auto rng = [&gen] { return uint32_t(gen()); };
    std::vector<test::Timed> ev;
    const uint32_t programs[] = {0, 33, 48, 81}; // piano, bass, strings, lead on channels 0-3
    for (uint32_t ch = 0; ch < 16; ++ch) {
        ev.push_back({0, 0xB0 | ch | 7 << 8 | 127 << 16});
        ev.push_back({0, 0xB0 | ch | 11 << 8 | 127 << 16});
        if (ch < 4) ev.push_back({0, 0xC0 | ch | programs[ch] << 8});
    }
    auto note = [&](uint32_t ms, uint32_t len, uint32_t ch, uint32_t key, uint32_t vel) {
        ev.push_back({ms, 0x90 | ch | key << 8 | vel << 16});
        ev.push_back({ms + len, 0x80 | ch | key << 8});
    };
    const uint32_t roots[] = {48, 53, 55, 50};
    for (uint32_t beat = 0; beat * 500 + 2000 < seconds * 1000; ++beat) {
        const uint32_t ms = 10 + beat * 500, root = roots[(beat / 4) % 4];
        note(ms, 100, 9, beat % 2 ? 38 : 36, 120);
        note(ms, 100, 9, 42, 100);
        note(ms + 250, 100, 9, 42, 90);
        note(ms, 450, 1, root - 12, 115);
        if (beat % 2 == 0)
            for (uint32_t k : {0u, 4u, 7u, 12u})
                note(ms, 950, 0, root + 12 + k, 105);
        if (beat % 4 == 0)
            for (uint32_t k : {0u, 7u, 16u})
                note(ms, 1950, 2, root + k, 100);
        note(ms, 240, 3, root + 24 + rng() % 12, 110);
        note(ms + 250, 240, 3, root + 24 + rng() % 12, 110);
    }
    std::stable_sort(ev.begin(), ev.end(),
                     [](const test::Timed& a, const test::Timed& b) { return a.ms < b.ms; });
    return ev;
}

} // namespace vok::bench
