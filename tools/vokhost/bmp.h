#pragma once
// 24-bit uncompressed .bmp files to and from a host screen buffer: rows of exactly
// width * 3 bytes, bottom row first, blue green red as in the file.
#include <cstdint>
#include <string>
#include <vector>

namespace vokhost {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels; // height rows of width * 3 bytes, bottom row first
};

// Largest side the host accepts for a screen or an image.
constexpr int32_t kMaxSide = 16384;

// Reads the file into image; on failure returns false and says why in error.
bool readBmp(const std::string& path, Image& image, std::string& error);
// Parses a file's bytes; every field is checked against the bytes present.
bool parseBmp(const std::vector<uint8_t>& file, Image& image, std::string& error);
bool writeBmp(const std::string& path, int32_t width, int32_t height, const uint8_t* pixels,
              std::string& error);

} // namespace vokhost
