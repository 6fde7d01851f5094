#pragma once
// Ogg test files: made by the peer encoder (oggenc) from generated PCM, read back, and
// forged page by page with their CRCs made right again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dxmedia/ogg_pages.h"

namespace vok::oggtest {

// Sets the CRC of every whole page from the start on, as far as pages follow each other.
inline void refreshCrcs(std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (bytes.size() - at >= 27 && bytes[at] == 'O' && bytes[at + 1] == 'g' &&
           bytes[at + 2] == 'g' && bytes[at + 3] == 'S') {
        const size_t segments = bytes[at + 26];
        if (bytes.size() - at - 27 < segments) return;
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            length += bytes[at + 27 + i];
        if (bytes.size() - at < length) return;
        for (size_t i = 22; i < 26; ++i)
            bytes[at + i] = 0;
        const uint32_t crc = oggCrc(bytes.data() + at, length);
        for (size_t i = 0; i < 4; ++i)
            bytes[at + 22 + i] = uint8_t(crc >> (8 * i));
        at += length;
    }
}

// Offsets of the pages of a well-formed stream.
inline std::vector<size_t> pageOffsets(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> pages;
    size_t at = 0;
    while (bytes.size() - at >= 27) {
        pages.push_back(at);
        size_t length = 27 + bytes[at + 26];
        for (size_t i = 0; i < bytes[at + 26]; ++i)
            length += bytes[at + 27 + i];
        at += length;
    }
    return pages;
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    return bytes;
}

inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace vok::oggtest
