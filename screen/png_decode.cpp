#include "screen/png_decode.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"
#include "screen/png_stb.h"

namespace vok {
namespace {

// Files are read in steps of this much, growing the buffer as they go.
constexpr size_t kReadStep = 64 * 1024;

constexpr uint32_t premultiply(uint32_t c, uint32_t a) { return (c * a + 127) / 255; }

constexpr uint32_t reduce16(uint32_t v) { return (v * 255 + 32767) / 65535; }

uint32_t premultiplied(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return packPixel(premultiply(b, a), premultiply(g, a), premultiply(r, a), a);
}

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kChunkFrame = 12; // length, type, CRC
constexpr size_t kIhdrEnd = 24;    // signature, IHDR's length and type, width, height

// CRC-32 of the PNG format (reflected, polynomial 0xEDB88320), its table built at compile time.
struct CrcTable {
    uint32_t v[256];
};

constexpr CrcTable makeCrcTable() {
    CrcTable t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.v[n] = c;
    }
    return t;
}

constexpr CrcTable kCrcTable = makeCrcTable();

uint32_t crc32(const uint8_t* p, size_t n) {
    const CrcTable& table = kCrcTable;
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
        c = table.v[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The decoder does not check CRCs: a file whose bytes were damaged is refused here, as it
// is by other PNG readers, instead of drawing what the damage decodes to. Every chunk up
// to IEND must lie inside the file with a matching CRC.
PngStatus checkChunks(const uint8_t* data, size_t size) {
    if (size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0) {
        return PngStatus::NotPng;
    }
    size_t pos = sizeof kSignature;
    while (size - pos >= kChunkFrame) {
        const size_t length = be32(data + pos);
        if (length > size - pos - kChunkFrame) return PngStatus::Damaged;
        if (crc32(data + pos + 4, length + 4) != be32(data + pos + 8 + length)) return PngStatus::Damaged;
        if (isFourCc(data + pos + 4, "IEND")) return PngStatus::Ok;
        pos += kChunkFrame + length;
    }
    return PngStatus::Damaged;
}

} // namespace

PngStatus decodePng(const uint8_t* data, size_t size, Image& out) {
    if (data == nullptr) return PngStatus::NotPng;
    if (size > size_t(INT_MAX)) return PngStatus::TooLarge;
    if (const PngStatus chunks = checkChunks(data, size); chunks != PngStatus::Ok) return chunks;
    const int length = int(size);
    // The size is checked before the decoder allocates anything (a file whose first chunk
    // is not IHDR is the decoder's to refuse).
    if (size >= kIhdrEnd && isFourCc(data + 12, "IHDR") &&
        (be32(data + 16) > uint32_t(kMaxImageSide) || be32(data + 20) > uint32_t(kMaxImageSide))) {
        return PngStatus::TooLarge;
    }
    int width = 0, height = 0;
    bool sixteen = false;
    if (!stb::pngInfo(data, length, &width, &height, &sixteen)) return PngStatus::Undecodable;
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        return PngStatus::Undecodable;
    }
    const size_t count = size_t(width) * size_t(height);

    if (!sixteen) {
        uint8_t* rgba = stb::decode8(data, length, &width, &height);
        if (rgba == nullptr) return PngStatus::Undecodable;
        // Converted in place: each RGBA quad becomes its premultiplied BGRA value.
        uint32_t* pixels = reinterpret_cast<uint32_t*>(rgba);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = rgba + 4 * i;
            const uint32_t v = premultiplied(p[0], p[1], p[2], p[3]);
            std::memcpy(&pixels[i], &v, 4);
        }
        out = Image(width, height, pixels);
        return PngStatus::Ok;
    }
    uint16_t* rgba = stb::decode16(data, length, &width, &height);
    if (rgba == nullptr) return PngStatus::Undecodable;
    auto* pixels = static_cast<uint32_t*>(std::malloc(count * 4));
    if (pixels != nullptr) {
        for (size_t i = 0; i < count; ++i) {
            const uint16_t* p = rgba + 4 * i;
            pixels[i] = premultiplied(reduce16(p[0]), reduce16(p[1]), reduce16(p[2]), reduce16(p[3]));
        }
        out = Image(width, height, pixels);
    }
    stb::freePixels(rgba);
    return pixels != nullptr ? PngStatus::Ok : PngStatus::NoMemory;
}

PngStatus loadPngFile(const char* fileName, Image& out) {
    if (fileName == nullptr) return PngStatus::Unreadable;
    FILE* f = std::fopen(fileName, "rb");
    if (f == nullptr) return PngStatus::Unreadable;
    uint8_t* buf = nullptr;
    size_t size = 0, capacity = 0;
    PngStatus status = PngStatus::Ok;
    for (;;) {
        if (capacity - size < kReadStep) {
            const size_t grown = capacity ? capacity * 2 : kReadStep;
            if (grown > size_t(INT_MAX)) {
                status = PngStatus::TooLarge;
                break;
            }
            auto* b = static_cast<uint8_t*>(std::realloc(buf, grown));
            if (b == nullptr) {
                status = PngStatus::NoMemory;
                break;
            }
            buf = b;
            capacity = grown;
        }
        const size_t got = std::fread(buf + size, 1, capacity - size, f);
        size += got;
        if (got == 0) break;
    }
    if (status == PngStatus::Ok && std::ferror(f)) status = PngStatus::Unreadable;
    std::fclose(f);
    if (status == PngStatus::Ok) status = decodePng(buf, size, out);
    std::free(buf);
    return status;
}

} // namespace vok
