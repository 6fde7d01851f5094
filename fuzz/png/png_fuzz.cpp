// Arbitrary bytes through the PNG decoder from an exact-size heap copy (AddressSanitizer
// sees any read past it); an image that decodes is checked for premultiplied pixels and
// drawn onto an exact-size screen with settings taken from the input's last bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "screen/image_draw.h"
#include "screen/png_decode.h"

namespace {

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// Rewrites the CRC of every chunk that lies whole inside the bytes.
void repairCrcs(uint8_t* p, size_t size) {
    size_t pos = 8;
    while (size >= 12 && pos <= size - 12) {
        const size_t length = size_t(p[pos]) << 24 | size_t(p[pos + 1]) << 16 | size_t(p[pos + 2]) << 8 | p[pos + 3];
        if (length > size - pos - 12) return;
        const uint32_t crc = crc32(p + pos + 4, length + 4);
        for (int k = 0; k < 4; ++k)
            p[pos + 8 + length + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
        pos += 12 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The settings come from the end, where a PNG file has ended already.
    const size_t settingsBytes = std::min<size_t>(size, 24);
    FuzzedDataProvider tail(data + size - settingsBytes, settingsBytes);

    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    std::memcpy(bytes.get(), data, size);
    // Mutations break CRCs, which the decoder checks first: most inputs get theirs
    // repaired, so that the fuzzer reaches the decoder behind the check.
    if (tail.ConsumeIntegralInRange<int>(0, 7) != 0) repairCrcs(bytes.get(), size);
    vok::Image image;
    if (vok::decodePng(bytes.get(), size, image) != vok::PngStatus::Ok) return 0;
    const size_t count = size_t(image.width()) * size_t(image.height());
    const uint32_t* p = image.row(0);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t a = p[i] >> 24;
        if ((p[i] & 0xFF) > a || ((p[i] >> 8) & 0xFF) > a || ((p[i] >> 16) & 0xFF) > a) std::abort();
    }

    vok::DrawSettings settings;
    for (int32_t what = 0; what < 10 && tail.remaining_bytes() > 0; ++what) {
        const int32_t value = what == 6 ? tail.ConsumeIntegral<int32_t>()
                                        : tail.ConsumeIntegralInRange<int32_t>(-1, what == 5 ? 70000 : 300);
        vok::setDrawSetting(settings, what, value);
    }
    const int32_t w = tail.ConsumeIntegralInRange<int32_t>(1, 40), h = tail.ConsumeIntegralInRange<int32_t>(1, 30);
    const int32_t x = tail.ConsumeIntegralInRange<int32_t>(-50, 90), y = tail.ConsumeIntegralInRange<int32_t>(-50, 80);
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(w) * size_t(h) * 3]());
    vok::HostScreen screen{};
    screen.width = w;
    screen.height = h;
    screen.pixels = pixels.get();
    if (vok::drawImage(image, settings, &screen, x, y) != 0) std::abort();
    return 0;
}
