// PNG decoding against libpng: files of every colour type and depth (with and without
// tRNS, interlaced or not) are written by libpng from random rows, read back by libpng at
// 16 bits per channel, reduced and premultiplied by the stated formulas, and compared with
// the library's decode of the same bytes. Then the malformed-file table.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "screen/png_decode.h"

namespace vok::test {
namespace {

struct PngKind {
    int colorType, depth;
    bool trns = false;
    bool interlaced = false;
    int width = 13, height = 7;
};

int channels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

void appendBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// A PNG of random rows as libpng writes it; with tRNS, the key is the first pixel's value
// (grey, RGB) so that some pixels match it, or random alphas for half the palette.
std::vector<uint8_t> writePng(const PngKind& kind, uint32_t seed) {
    std::mt19937 rng(seed);
    const size_t rowBytes = (size_t(kind.width) * channels(kind.colorType) * kind.depth + 7) / 8;
    std::vector<std::vector<uint8_t>> rows(size_t(kind.height), std::vector<uint8_t>(rowBytes));
    for (auto& row : rows)
        for (uint8_t& b : row)
            b = uint8_t(rng());
    // Palette index 0 (alpha 0 with tRNS) first; the first pixel repeats now and then, so
    // that a colour key hits.
    if (kind.colorType == PNG_COLOR_TYPE_PALETTE) rows[0][0] = 0;
    const size_t pixelBytes = std::max<size_t>(1, size_t(channels(kind.colorType) * kind.depth / 8));
    if (kind.depth >= 8) {
        for (size_t r = 1; r < rows.size(); r += 2)
            std::memcpy(rows[r].data(), rows[0].data(), pixelBytes);
    }

    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the file";
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(kind.width), png_uint_32(kind.height), kind.depth, kind.colorType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    png_color_16 key{};
    if (kind.colorType == PNG_COLOR_TYPE_PALETTE) {
        palette.resize(size_t(1) << kind.depth);
        for (png_color& c : palette)
            c = {png_byte(rng()), png_byte(rng()), png_byte(rng())};
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (kind.trns) {
            alphas.resize(std::max<size_t>(1, palette.size() / 2));
            for (png_byte& a : alphas)
                a = png_byte(rng());
            alphas[0] = 0;
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
        }
    } else if (kind.trns) {
        const uint8_t* p = rows[0].data();
        const auto sample = [&](int k) {
            if (kind.depth == 16) return png_uint_16(p[2 * k] << 8 | p[2 * k + 1]);
            if (kind.depth == 8) return png_uint_16(p[k]);
            return png_uint_16(p[0] >> (8 - kind.depth)); // the first pixel's bits
        };
        if (kind.colorType == PNG_COLOR_TYPE_GRAY) key.gray = sample(0);
        else key = {0, sample(0), sample(1), sample(2), 0};
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

void readBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (n > r->bytes->size() - r->at) png_error(png, "past the end");
    std::memcpy(data, r->bytes->data() + r->at, n);
    r->at += n;
}

// libpng's decode as RGBA at 16 bits per channel, big-endian.
std::vector<uint16_t> libpngDecode(const std::vector<uint8_t>& file, int& width, int& height) {
    Reader reader{&file};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint16_t> rgba;
    std::vector<png_byte> raw;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        ADD_FAILURE() << "libpng could not read the file";
        return {};
    }
    png_set_read_fn(png, &reader, readBytes);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_expand_16(png);
    png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    const size_t rowBytes = png_get_rowbytes(png, info);
    EXPECT_EQ(rowBytes, size_t(width) * 8);
    raw.resize(rowBytes * size_t(height));
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y)
        rows.push_back(raw.data() + size_t(y) * rowBytes);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    rgba.resize(raw.size() / 2);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint16_t(raw[2 * i] << 8 | raw[2 * i + 1]);
    return rgba;
}

uint32_t expectedPixel(const uint16_t* rgba) {
    const auto reduce = [](uint32_t v) { return (v * 255 + 32767) / 65535; };
    const uint32_t r = reduce(rgba[0]), g = reduce(rgba[1]), b = reduce(rgba[2]), a = reduce(rgba[3]);
    const auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
    return pre(b) | pre(g) << 8 | pre(r) << 16 | a << 24;
}

TEST(PngDecode, EveryColourTypeAndDepthAsLibpngReadsIt) {
    std::vector<PngKind> kinds;
    for (int depth : {1, 2, 4, 8, 16}) {
        kinds.push_back({PNG_COLOR_TYPE_GRAY, depth});
        kinds.push_back({PNG_COLOR_TYPE_GRAY, depth, true});
    }
    for (int depth : {1, 2, 4, 8}) {
        kinds.push_back({PNG_COLOR_TYPE_PALETTE, depth});
        kinds.push_back({PNG_COLOR_TYPE_PALETTE, depth, true});
    }
    for (int depth : {8, 16}) {
        kinds.push_back({PNG_COLOR_TYPE_RGB, depth});
        kinds.push_back({PNG_COLOR_TYPE_RGB, depth, true});
        kinds.push_back({PNG_COLOR_TYPE_GRAY_ALPHA, depth});
        kinds.push_back({PNG_COLOR_TYPE_RGB_ALPHA, depth});
    }
    const size_t plain = kinds.size();
    for (size_t i = 0; i < plain; ++i) {
        PngKind s = kinds[i];
        s.interlaced = true;
        s.width = 17;
        s.height = 11;
        kinds.push_back(s);
    }
    uint32_t seed = 3;
    for (const PngKind& kind : kinds) {
        SCOPED_TRACE("colour type " + std::to_string(kind.colorType) + " depth " + std::to_string(kind.depth) +
                     (kind.trns ? " tRNS" : "") + (kind.interlaced ? " interlaced" : ""));
        const std::vector<uint8_t> file = writePng(kind, seed++);
        int w = 0, h = 0;
        const std::vector<uint16_t> reference = libpngDecode(file, w, h);
        Image image;
        ASSERT_EQ(decodePng(file.data(), file.size(), image), PngStatus::Ok);
        ASSERT_EQ(image.width(), kind.width);
        ASSERT_EQ(image.height(), kind.height);
        int transparent = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t want = expectedPixel(&reference[(size_t(y) * size_t(w) + size_t(x)) * 4]);
                ASSERT_EQ(image.row(y)[x], want) << "pixel " << x << "," << y;
                transparent += want >> 24 == 0;
            }
        }
        // A colour key in the file takes effect (palette alphas start with a 0).
        if (kind.trns) {
            EXPECT_GT(transparent, 0);
        }
        if (!kind.trns && kind.colorType != PNG_COLOR_TYPE_GRAY_ALPHA && kind.colorType != PNG_COLOR_TYPE_RGB_ALPHA) {
            EXPECT_EQ(transparent, 0);
        }
    }
}

// The file's chunk at `index` (0 is IHDR): its offset.
size_t chunkAt(const std::vector<uint8_t>& f, int index) {
    size_t pos = 8;
    for (int i = 0; i < index; ++i)
        pos += 12 + (size_t(f[pos]) << 24 | size_t(f[pos + 1]) << 16 | size_t(f[pos + 2]) << 8 | f[pos + 3]);
    return pos;
}

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        f[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

// Rewrites the CRC of the chunk at pos after its data was changed on purpose.
void fixCrc(std::vector<uint8_t>& f, size_t pos) {
    const size_t length = size_t(f[pos]) << 24 | size_t(f[pos + 1]) << 16 | size_t(f[pos + 2]) << 8 | f[pos + 3];
    put32(f, pos + 8 + length, uint32_t(crc32(0, f.data() + pos + 4, uInt(length + 4))));
}

std::vector<uint8_t> withSize(std::vector<uint8_t> f, uint32_t width, uint32_t height) {
    put32(f, 16, width);
    put32(f, 20, height);
    fixCrc(f, 8);
    return f;
}

TEST(PngDecode, MalformedFilesAreRefusedAndLeaveTheImage) {
    const std::vector<uint8_t> good = writePng({PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, 8, 8}, 11);
    Image check;
    ASSERT_EQ(decodePng(good.data(), good.size(), check), PngStatus::Ok);

    struct Bad {
        std::string name;
        std::vector<uint8_t> bytes;
        PngStatus status = PngStatus::Damaged;
    };
    std::vector<Bad> table;
    for (size_t n = 0; n < good.size(); ++n)
        table.push_back({"cut to " + std::to_string(n) + " bytes", {good.begin(), good.begin() + long(n)},
                         n < 8 ? PngStatus::NotPng : PngStatus::Damaged});
    for (int chunk = 0; chunk < 3; ++chunk) {
        const size_t at = chunkAt(good, chunk);
        const size_t length = size_t(good[at + 3]) | size_t(good[at + 2]) << 8;
        std::vector<uint8_t> f = good;
        f[at + 8 + length] ^= 0x01;
        table.push_back({"bad CRC of chunk " + std::to_string(chunk), f});
        if (length > 0) {
            f = good;
            f[at + 8 + length / 2] ^= 0x40;
            table.push_back({"damaged data in chunk " + std::to_string(chunk), f});
        }
    }
    table.push_back({"wider than the limit", withSize(good, 16385, 8), PngStatus::TooLarge});
    table.push_back({"taller than the limit", withSize(good, 8, 16385), PngStatus::TooLarge});
    table.push_back({"width 0", withSize(good, 0, 8), PngStatus::Undecodable});
    table.push_back({"width 2^31 - 1", withSize(good, 0x7FFFFFFF, 8), PngStatus::TooLarge});
    table.push_back({"width 2^31", withSize(good, 0x80000000, 8), PngStatus::TooLarge});
    table.push_back({"both sides at the limit, with 8 by 8 pixels' data", withSize(good, 16384, 16384),
                     PngStatus::Undecodable});
    const size_t idat = chunkAt(good, 1);
    for (uint32_t length : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, uint32_t(good.size()), 0u, 1u}) {
        std::vector<uint8_t> f = good;
        put32(f, idat, length);
        table.push_back({"IDAT length forged to " + std::to_string(length), f});
    }
    {
        std::vector<uint8_t> f = good;
        put32(f, 8, 0xFFFFFFF3u);
        table.push_back({"IHDR length forged", f});
    }
    {
        // A valid chunk walk around a header the decoder refuses.
        std::vector<uint8_t> f = good;
        f[24] = 7; // bit depth 7
        fixCrc(f, 8);
        table.push_back({"bit depth 7", f, PngStatus::Undecodable});
        f = good;
        f[25] = 5; // colour type 5
        fixCrc(f, 8);
        table.push_back({"colour type 5", f, PngStatus::Undecodable});
    }
    {
        // No IHDR: the signature, then IEND.
        std::vector<uint8_t> f(good.begin(), good.begin() + 8);
        f.insert(f.end(), good.end() - 12, good.end());
        table.push_back({"IEND alone", f, PngStatus::Undecodable});
    }
    table.push_back({"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, PngStatus::NotPng});

    for (const Bad& bad : table) {
        SCOPED_TRACE(bad.name);
        // Exact-size heap copies, so that a read past the end shows under AddressSanitizer.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[std::max<size_t>(1, bad.bytes.size())]);
        if (!bad.bytes.empty()) std::memcpy(bytes.get(), bad.bytes.data(), bad.bytes.size());
        Image image;
        ASSERT_EQ(decodePng(good.data(), good.size(), image), PngStatus::Ok);
        const uint32_t* before = image.row(0);
        EXPECT_EQ(decodePng(bytes.get(), bad.bytes.size(), image), bad.status);
        EXPECT_EQ(image.row(0), before);
        EXPECT_EQ(image.width(), 8);
    }
}

TEST(PngDecode, TheSizeLimitItselfLoads) {
    std::mt19937 rng(5);
    for (const auto& [w, h] : {std::pair{16384, 1}, std::pair{1, 16384}}) {
        const std::vector<uint8_t> f = writePng({PNG_COLOR_TYPE_GRAY, 1, false, false, w, h}, 9);
        Image image;
        EXPECT_EQ(decodePng(f.data(), f.size(), image), PngStatus::Ok);
        EXPECT_EQ(image.width(), w);
        EXPECT_EQ(image.height(), h);
    }
}

TEST(PngDecode, FilesAreReadWhole) {
    const std::vector<uint8_t> good = writePng({PNG_COLOR_TYPE_PALETTE, 4, true, false, 300, 200}, 13);
    const std::string path = ::testing::TempDir() + "vok_png_decode_test.png";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(good.data(), 1, good.size(), f);
    std::fclose(f);
    Image fromFile, fromMemory;
    ASSERT_EQ(loadPngFile(path.c_str(), fromFile), PngStatus::Ok);
    ASSERT_EQ(decodePng(good.data(), good.size(), fromMemory), PngStatus::Ok);
    ASSERT_EQ(fromFile.width(), 300);
    EXPECT_EQ(std::memcmp(fromFile.row(0), fromMemory.row(0), 300 * 200 * 4), 0);
    std::remove(path.c_str());
    EXPECT_EQ(loadPngFile(path.c_str(), fromFile), PngStatus::Unreadable);
    EXPECT_EQ(loadPngFile(nullptr, fromFile), PngStatus::Unreadable);
    EXPECT_EQ(fromFile.width(), 300);
}

} // namespace
} // namespace vok::test
