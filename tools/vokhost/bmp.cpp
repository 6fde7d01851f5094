#include "tools/vokhost/bmp.h"

#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"

namespace vokhost {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelsPerMetre = 2835; // 72 dots per inch

using vok::le16;
using vok::le32;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

size_t fileRowBytes(int32_t width) {
    return (size_t(width) * 3 + 3) & ~size_t(3);
}

} // namespace

bool parseBmp(const std::vector<uint8_t>& file, Image& image, std::string& error) {
    if (file.size() < kFileHeaderSize + kInfoHeaderSize || file[0] != 'B' || file[1] != 'M') {
        error = "not a .bmp file";
        return false;
    }
    const uint8_t* info = file.data() + kFileHeaderSize;
    const uint32_t offset = le32(file.data() + 10);
    const uint32_t infoSize = le32(info);
    const int32_t width = int32_t(le32(info + 4));
    const int32_t rawHeight = int32_t(le32(info + 8));
    const uint16_t bits = le16(info + 14);
    const uint32_t compression = le32(info + 16);
    if (infoSize < kInfoHeaderSize || bits != 24 || compression != 0) {
        error = "only uncompressed 24-bit .bmp files are read";
        return false;
    }
    const bool topDown = rawHeight < 0;
    if (width <= 0 || width > kMaxSide || rawHeight == 0 || rawHeight < -kMaxSide ||
        rawHeight > kMaxSide) {
        error = "image size out of range";
        return false;
    }
    const int32_t height = topDown ? -rawHeight : rawHeight;
    const size_t row = fileRowBytes(width);
    if (offset > file.size() || file.size() - offset < row * size_t(height)) {
        error = "file shorter than its image";
        return false;
    }
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * 3 * size_t(height), 0);
    for (int32_t r = 0; r < height; ++r) {
        // Bottom row first in the buffer, whichever way the file stores its rows.
        const int32_t fileRow = topDown ? height - 1 - r : r;
        std::memcpy(image.pixels.data() + size_t(r) * width * 3,
                    file.data() + offset + size_t(fileRow) * row, size_t(width) * 3);
    }
    return true;
}

bool readBmp(const std::string& path, Image& image, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    constexpr size_t kMaxFile = size_t(kMaxSide) * kMaxSide * 3 + 4096;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() <= kMaxFile)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    if (!parseBmp(bytes, image, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool writeBmp(const std::string& path, int32_t width, int32_t height, const uint8_t* pixels,
              std::string& error) {
    const size_t row = fileRowBytes(width);
    const uint32_t imageSize = uint32_t(row * size_t(height));
    std::vector<uint8_t> out;
    out.reserve(kFileHeaderSize + kInfoHeaderSize + imageSize);
    out.push_back('B');
    out.push_back('M');
    put32(out, uint32_t(kFileHeaderSize + kInfoHeaderSize) + imageSize);
    put32(out, 0);
    put32(out, uint32_t(kFileHeaderSize + kInfoHeaderSize));
    put32(out, uint32_t(kInfoHeaderSize));
    put32(out, uint32_t(width));
    put32(out, uint32_t(height)); // positive: bottom row first, as the buffer
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, imageSize);
    put32(out, kPixelsPerMetre);
    put32(out, kPixelsPerMetre);
    put32(out, 0);
    put32(out, 0);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* src = pixels + size_t(r) * width * 3;
        out.insert(out.end(), src, src + size_t(width) * 3);
        out.insert(out.end(), row - size_t(width) * 3, 0);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = "cannot write " + path;
        return false;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !ok) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace vokhost
