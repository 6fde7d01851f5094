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

// A General MIDI song of `seconds` as a player hears one: drums, bass, a chord
// instrument, a pad, a melody and a counter-line on programs the seed picks, with
// volume, pan, expression swells, sustain pedal and pitch bends, at a tempo between 90
// and 150 beats a minute. About 20-50 voices at once, as real songs have.
// `full`: every channel's volume at 127, as the headroom is set for.
inline std::vector<test::Timed> gmSong(uint32_t seconds, uint32_t seed, bool full = false) {
    std::mt19937 gen(seed);
    auto rng = [&gen] { return uint32_t(gen()); };
    std::vector<test::Timed> ev;
    const uint32_t chords[] = {0, 1, 4, 5, 24, 25, 26, 16, 19, 46};
    const uint32_t pads[] = {48, 49, 50, 52, 88, 89, 91, 95};
    const uint32_t leads[] = {56, 57, 65, 66, 68, 71, 73, 80, 81, 40, 11, 13};
    const uint32_t basses[] = {32, 33, 34, 35, 36, 37, 38, 39};
    const uint32_t programs[] = {chords[rng() % 10], basses[rng() % 8], pads[rng() % 8],
                                 leads[rng() % 12], leads[rng() % 12], chords[rng() % 10]};
    for (uint32_t ch = 0; ch < 6; ++ch) {
        ev.push_back({0, 0xC0 | ch | programs[ch] << 8});
        const uint32_t volume = 90 + rng() % 38;
        ev.push_back({0, 0xB0 | ch | 7 << 8 | (full ? 127 : volume) << 16});
        ev.push_back({0, 0xB0 | ch | 10 << 8 | (24 + rng() % 80) << 16});
    }
    ev.push_back({0, 0xB9 | 7 << 8 | (full ? 127u : 120u) << 16});
    auto note = [&](uint32_t ms, uint32_t len, uint32_t ch, uint32_t key, uint32_t vel) {
        ev.push_back({ms, 0x90 | ch | key << 8 | vel << 16});
        ev.push_back({ms + len, 0x80 | ch | key << 8});
    };
    const uint32_t beatMs = 60000 / (90 + rng() % 61);
    const uint32_t scale[] = {0, 2, 4, 5, 7, 9, 11};
    const uint32_t tonic = 43 + rng() % 12;
    uint32_t melody = 3;
    for (uint32_t beat = 0; (beat + 8) * beatMs < seconds * 1000; ++beat) {
        const uint32_t ms = 10 + beat * beatMs, bar = beat / 4;
        const uint32_t degree = (bar * 3 + (bar / 4) * 2) % 7;
        const uint32_t root = tonic + scale[degree];
        // Drums: kick and snare, eighth-note hi-hats, a crash every eight bars.
        note(ms, beatMs / 4, 9, beat % 2 ? 38 : 36, 100 + rng() % 27);
        note(ms, beatMs / 4, 9, 42, 70 + rng() % 30);
        note(ms + beatMs / 2, beatMs / 4, 9, beat % 8 == 7 ? 46 : 42, 60 + rng() % 30);
        if (beat % 32 == 0) note(ms, beatMs * 2, 9, 49, 110);
        // Bass on every beat, a fifth on the off-beats of the second half.
        note(ms, beatMs * 3 / 4, 1, root - 12, 95 + rng() % 25);
        if (beat % 4 >= 2) note(ms + beatMs / 2, beatMs / 3, 1, root - 5, 90);
        // Chords on the first and third beats, held with the pedal each bar.
        if (beat % 4 == 0) {
            ev.push_back({ms, 0xB0 | 64 << 8 | 127 << 16});
            ev.push_back({ms + 4 * beatMs - 20, 0xB0 | 64 << 8});
        }
        if (beat % 2 == 0)
            for (uint32_t k : {0u, 4u, 7u})
                note(ms, beatMs * 2 - 30, 0, root + 12 + (k == 4 && degree % 3 ? 3 : k), 80 + rng() % 30);
        // A pad on each bar, swelling with expression.
        if (beat % 4 == 0) {
            for (uint32_t k : {0u, 7u, 12u})
                note(ms, beatMs * 4 - 10, 2, root + k, 85);
            for (uint32_t e = 0; e < 8; ++e)
                ev.push_back({ms + e * beatMs / 2, 0xB2 | 11 << 8 | (70 + e * 7) << 16});
        }
        // The melody steps through the scale; a counter-line answers it every other bar.
        for (uint32_t half = 0; half < 2; ++half) {
            melody = uint32_t(int(melody) + int(rng() % 5) - 2 + 14) % 14;
            const uint32_t key = tonic + 24 + scale[melody % 7] + 12 * (melody / 7);
            if (rng() % 5) note(ms + half * beatMs / 2, beatMs / 2 - 15, 3, key, 90 + rng() % 37);
        }
        if (bar % 2 && beat % 2 == 0) note(ms, beatMs - 20, 4, tonic + 12 + scale[(degree + 2) % 7], 85);
        if (beat % 16 == 12) {
            for (uint32_t b = 0; b < 8; ++b) // a bend up and back on the melody
                ev.push_back({ms + b * beatMs / 8, 0xE3 | (64 + (b < 4 ? b : 8 - b) * 8) << 16});
        }
        if (beat % 8 == 0) note(ms, beatMs * 8 - 20, 5, root + 24, 70);
    }
    std::stable_sort(ev.begin(), ev.end(),
                     [](const test::Timed& a, const test::Timed& b) { return a.ms < b.ms; });
    return ev;
}

} // namespace vok::bench
