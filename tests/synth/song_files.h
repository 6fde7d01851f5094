#pragma once
// Timed channel messages written as a MIDI file for a peer to play, and 16-bit stereo
// renders written as WAV files: what the peer comparison and the render benchmark share.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "synth/synth.h"
#include "tests/synth/sf2_builder.h"

namespace vok::test {

struct Timed {
    uint32_t ms;
    uint32_t message; // packed as for midiOutShortMsg
};

inline uint32_t frameOf(uint32_t ms) {
    return uint32_t(uint64_t(ms) * synth::kSampleRate / 1000);
}

inline void putMidiVarLen(Bytes& out, uint32_t v) {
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

// Format 0, 1000 ticks a quarter at 1,000,000 microseconds a quarter: one tick a ms.
inline Bytes midiFile(const std::vector<Timed>& events) {
    Bytes track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
    uint32_t last = 0;
    for (const Timed& e : events) {
        putMidiVarLen(track, e.ms - last);
        last = e.ms;
        const uint8_t status = uint8_t(e.message);
        track.push_back(status);
        track.push_back(uint8_t(e.message >> 8));
        if ((status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0)
            track.push_back(uint8_t(e.message >> 16));
    }
    putMidiVarLen(track, 500);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k'};
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(track.size() >> (8 * i)));
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

inline Bytes wavFile(const std::vector<int16_t>& pcm) {
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put32(b, 16);
    put16(b, 1);
    put16(b, 2);
    put32(b, synth::kSampleRate);
    put32(b, synth::kSampleRate * 4);
    put16(b, 4);
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, uint32_t(pcm.size() * 2));
    for (int16_t v : pcm)
        put16(b, uint16_t(v));
    set32(b, 4, uint32_t(b.size() - 8));
    return b;
}

inline bool writeBytes(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(f);
}

} // namespace vok::test
