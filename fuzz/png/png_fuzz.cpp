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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The settings come from the end, where a PNG file has ended already.
    FuzzedDataProvider in(data, size);
    const size_t settingsBytes = std::min<size_t>(size, 24);
    FuzzedDataProvider tail(data + size - settingsBytes, settingsBytes);
    (void)in;

    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    std::memcpy(bytes.get(), data, size);
    vok::Image image;
    if (!vok::decodePng(bytes.get(), size, image)) return 0;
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
