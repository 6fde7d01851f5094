// Random screens, blocks and positions through every row kernel of both copies: no access
// outside the exact-size heap buffers (AddressSanitizer), and the same result and bytes as
// the plain references.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/result.h"
#include "screen/copy_blend.h"
#include "tests/screen/screen_fixture.h"

namespace {

using vok::CopyKernel;
using vok::CopySource;
using vok::HostScreen;

struct Setup {
    int arrangement; // 0 two buffers, 1 one record for both, 2 two records over one buffer
    int32_t sourceWidth, sourceHeight, destWidth, destHeight, destShift;
    int32_t sourceX, sourceY, copyWidth, copyHeight, dx, dy;
    uint32_t seed;
    vok::test::Fill fill;
};

// A position: mostly near the screen, sometimes anywhere at all.
int32_t position(FuzzedDataProvider& in, int32_t size) {
    if (in.ConsumeIntegralInRange(0, 15) == 0) return in.ConsumeIntegral<int32_t>();
    return in.ConsumeIntegralInRange<int32_t>(-24, size + 24);
}

// The buffers of one setup, exactly as large as the screens say.
struct Buffers {
    explicit Buffers(const Setup& s) {
        const size_t sourceBytes = vok::test::bufferBytes(s.sourceWidth, s.sourceHeight);
        const size_t destBytes = vok::test::bufferBytes(s.destWidth, s.destHeight);
        std::mt19937 rng(s.seed);
        if (s.arrangement == 0) {
            source.reset(new uint8_t[sourceBytes]);
            dest.reset(new uint8_t[destBytes]);
            vok::test::fillPixels(source.get(), sourceBytes, rng, s.fill);
            vok::test::fillPixels(dest.get(), destBytes, rng, {20, 20});
            sourceScreen = vok::test::makeScreen(s.sourceWidth, s.sourceHeight, source.get());
            destScreen = vok::test::makeScreen(s.destWidth, s.destHeight, dest.get());
            this->sourceBytes = sourceBytes;
            this->destBytes = destBytes;
        } else {
            const int64_t sourceAt = s.destShift < 0 ? -s.destShift : 0,
                          destAt = sourceAt + s.destShift;
            const size_t total = size_t(
                std::max<int64_t>(sourceAt + int64_t(sourceBytes), destAt + int64_t(destBytes)));
            this->sourceBytes = total;
            source.reset(new uint8_t[total]);
            vok::test::fillPixels(source.get(), total, rng, s.fill);
            sourceScreen =
                vok::test::makeScreen(s.sourceWidth, s.sourceHeight, source.get() + sourceAt);
            destScreen = vok::test::makeScreen(s.destWidth, s.destHeight, source.get() + destAt);
        }
    }
    HostScreen* destination() {
        return destScreen.pixels == sourceScreen.pixels ? &sourceScreen : &destScreen;
    }
    bool sameAs(const Buffers& other) const {
        return std::memcmp(source.get(), other.source.get(), sourceBytes) == 0 &&
               (!dest || std::memcmp(dest.get(), other.dest.get(), destBytes) == 0);
    }

    std::unique_ptr<uint8_t[]> source, dest;
    HostScreen sourceScreen{}, destScreen{};
    size_t sourceBytes = 0, destBytes = 0; // what each buffer holds
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Setup s{};
    s.arrangement = in.ConsumeIntegralInRange(0, 2);
    s.sourceWidth = in.ConsumeIntegralInRange(-3, 150);
    s.sourceHeight = in.ConsumeIntegralInRange(-3, 12);
    s.destWidth = in.ConsumeIntegralInRange(-3, 150);
    s.destHeight = in.ConsumeIntegralInRange(-3, 12);
    if (s.arrangement == 1) {
        s.destWidth = s.sourceWidth;
        s.destHeight = s.sourceHeight;
    }
    s.destShift = s.arrangement == 2 ? in.ConsumeIntegralInRange(-500, 500) : 0;
    s.sourceX = position(in, s.sourceWidth);
    s.sourceY = position(in, s.sourceHeight);
    s.dx = position(in, s.destWidth);
    s.dy = position(in, s.destHeight);
    s.copyWidth = in.ConsumeIntegralInRange(-3, 200);
    s.copyHeight = in.ConsumeIntegralInRange(-3, 20);
    s.fill = {in.ConsumeIntegralInRange(0, 100), in.ConsumeIntegralInRange(0, 100)};
    s.seed = in.ConsumeIntegral<uint32_t>();

    Buffers expected(s);
    CopySource cs{s.sourceX, s.sourceY, s.copyWidth, s.copyHeight, &expected.sourceScreen};
    const int32_t result = vok::test::referenceCopy(cs, expected.destination(), s.dx, s.dy);

    for (CopyKernel kernel : vok::test::availableKernels()) {
        Buffers got(s);
        cs.sourceScreen = &got.sourceScreen;
        if (vok::copyBlock(cs, got.destination(), s.dx, s.dy, kernel) != result) std::abort();
        if (!got.sameAs(expected)) std::abort();
    }

    // The blending copy over the same set-up, with a mode (now and then a bad one) and a
    // key; its source pixels are drawn near the key.
    const int32_t mode = in.ConsumeIntegralInRange(0, 31) == 0
                             ? in.ConsumeIntegral<int32_t>()
                             : in.ConsumeIntegralInRange(0, 0xFFF);
    const int32_t keys[] = {0, 0xFF00FF, -1, int32_t(in.ConsumeIntegralInRange(0, 0xFFFFFF))};
    const int32_t key = keys[in.ConsumeIntegralInRange(0, 3)];
    s.fill.nearKey = key < 0 ? 0 : key;
    Buffers blended(s);
    cs.sourceScreen = &blended.sourceScreen;
    const int32_t blendResult =
        vok::test::referenceBlend(cs, key, blended.destination(), s.dx, s.dy, mode);
    for (CopyKernel kernel : vok::test::availableKernels()) {
        Buffers got(s);
        cs.sourceScreen = &got.sourceScreen;
        if (vok::copyBlend(cs, key, got.destination(), s.dx, s.dy, mode, kernel) != blendResult)
            std::abort();
        if (!got.sameAs(blended)) std::abort();
    }
    return 0;
}
