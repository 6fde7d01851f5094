/*
 * Builds WAVE images in memory as byte vectors and writes them to disk. The put helpers append
 * little-endian fields to the caller's vector, putChunk frames a body with its id and size, and
 * riffWave wraps the finished chunks in the outer header. Chunks keep the order in which they were
 * appended, so a test can lay out its own sequence or take the format-then-data one of pcmWave.
 */
#pragma once
// Small RIFF WAVE files written by the tests: tones, and hand-made chunk layouts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vok::test {

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
inline void putId(std::vector<uint8_t>& out, const char* id) {
    out.insert(out.end(), id, id + 4);
}

inline void putChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body) {
    putId(out, id);
    put32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    // The size written above leaves out this pad byte: a 3-byte body stores 3 but takes 12 bytes
    // in all, which keeps the next chunk at an even offset.
    if (body.size() % 2 != 0) {
        out.push_back(0);
    }
}

inline std::vector<uint8_t> riffWave(const std::vector<uint8_t>& chunks) {
    std::vector<uint8_t> out;
    putId(out, "RIFF");
    // The 4 is the WAVE id; the RIFF id and this field are not counted, so a single 24-byte chunk
    // gives 28.
    put32(out, uint32_t(4 + chunks.size()));
    putId(out, "WAVE");
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

// The 16 common bytes of a format chunk.
inline std::vector<uint8_t> formatBody(uint16_t tag, uint16_t channels, uint32_t rate,
                                       uint16_t bits) {
    std::vector<uint8_t> body;
    // Bytes per frame: 2 channels of 16 bits give 4, which at 44100 Hz makes the byte rate 176400.
    const uint16_t align = uint16_t(channels * bits / 8);
    put16(body, tag);
    put16(body, channels);
    put32(body, rate);
    put32(body, rate * align);
    put16(body, align);
    put16(body, bits);
    return body;
}

// 16-bit mono samples of a sine tone.
inline std::vector<uint8_t> toneSamples(double frequency, double seconds, uint32_t rate,
                                        double amplitude = 0.5) {
    std::vector<uint8_t> out;
    const uint32_t count = uint32_t(seconds * rate);
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < count; ++i) {
        const double v = amplitude * std::sin(2 * pi * frequency * i / rate);
        put16(out, uint16_t(int16_t(std::lround(v * 32767))));
    }
    return out;
}

inline std::vector<uint8_t> pcmWave(const std::vector<uint8_t>& samples, uint32_t rate) {
    std::vector<uint8_t> chunks;
    putChunk(chunks, "fmt ", formatBody(1, 1, rate, 16));
    putChunk(chunks, "data", samples);
    return riffWave(chunks);
}

inline bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

} // namespace vok::test
