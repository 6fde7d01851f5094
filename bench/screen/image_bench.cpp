// The image draws natively in one run beside SDL2 (SDL_BlitSurface of an ARGB8888 surface
// with blending onto a 24-bit surface; SDL_BlitScaled, which cannot turn, for the scaled
// cases) and pixman (OVER from premultiplied a8r8g8b8 onto r8g8b8 and x8r8g8b8, with a
// transform and filter for the scaled, turned cases), and memcpy of the sprite's rows:
// microseconds a draw, best of several rounds.
#include <SDL.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>

#include "image_cases.h"

namespace {

using vok::bench::ImageCase;

struct SdlStage {
    SdlStage(int32_t side, const ImageCase& c) : side(side), scaled(c.scale != 256) {
        const std::vector<uint8_t> rgba = vok::bench::spriteRgba(side);
        src = SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_ARGB8888);
        dst = SDL_CreateRGBSurfaceWithFormat(0, vok::bench::kImageScreenWidth,
                                             vok::bench::kImageScreenHeight, 24, SDL_PIXELFORMAT_BGR24);
        for (int32_t y = 0; y < side; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(src->pixels) + y * src->pitch);
            for (int32_t x = 0; x < side; ++x) {
                const uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
                row[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        }
        SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
    }
    ~SdlStage() {
        SDL_FreeSurface(src);
        SDL_FreeSurface(dst);
    }
    int draw() {
        const int32_t w = scaled ? 2 * side : side;
        SDL_Rect at{vok::bench::kDrawX - w / 2, vok::bench::kDrawY - w / 2, w, w};
        return scaled ? SDL_BlitScaled(src, nullptr, dst, &at) : SDL_BlitSurface(src, nullptr, dst, &at);
    }
    int32_t side;
    bool scaled;
    SDL_Surface* src;
    SDL_Surface* dst;
};

struct PixmanStage {
    PixmanStage(int32_t side, const ImageCase& c, pixman_format_code_t format)
        : side(side), pixels(vok::bench::premultiplied(vok::bench::spriteRgba(side))) {
        const int bytes = PIXMAN_FORMAT_BPP(format) / 8;
        stride = (vok::bench::kImageScreenWidth * bytes + 3) / 4 * 4;
        screen.assign(size_t(stride) * vok::bench::kImageScreenHeight, 0x40);
        src = pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side, pixels.data(), side * 4);
        dst = pixman_image_create_bits(format, vok::bench::kImageScreenWidth, vok::bench::kImageScreenHeight,
                                       reinterpret_cast<uint32_t*>(screen.data()), stride);
        // Destination to source, as vok maps it: about the pivot's centre, by 1/scale.
        const double turn = c.angle * M_PI / 1800, k = 256.0 / c.scale;
        const double cs = std::cos(turn) * k, sn = std::sin(turn) * k;
        const double dx = vok::bench::kDrawX + 0.5, dy = vok::bench::kDrawY + 0.5;
        const double px = side / 2 + 0.5, py = side / 2 + 0.5;
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        const auto fx = [](double v) { return pixman_double_to_fixed(v); };
        t.matrix[0][0] = fx(cs), t.matrix[0][1] = fx(sn), t.matrix[0][2] = fx(px - (cs * dx + sn * dy));
        t.matrix[1][0] = fx(-sn), t.matrix[1][1] = fx(cs), t.matrix[1][2] = fx(py - (-sn * dx + cs * dy));
        pixman_image_set_transform(src, &t);
        pixman_image_set_filter(src, c.bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
        // The turned frame's bounding box on the screen.
        const int32_t half = int32_t(std::ceil(side / k * (std::fabs(std::cos(turn)) + std::fabs(std::sin(turn))) / 2)) + 1;
        box = {vok::bench::kDrawX - half, vok::bench::kDrawY - half, 2 * half, 2 * half};
    }
    ~PixmanStage() {
        pixman_image_unref(src);
        pixman_image_unref(dst);
    }
    void draw() {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, box.x, box.y, 0, 0, box.x, box.y,
                                 box.w, box.h);
    }
    struct Box {
        int32_t x, y, w, h;
    };
    int32_t side, stride = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> screen;
    pixman_image_t* src;
    pixman_image_t* dst;
    Box box{};
};

} // namespace

int main() {
    std::printf("%-7s %-18s %9s %9s %9s %9s %9s | %8s %8s %8s\n", "sprite", "case", "vok", "sdl2",
                "pix r888", "pix x888", "memcpy", "sdl/vok", "pix/vok", "pixx/vok");
    volatile int32_t sink = 0;
    for (int32_t side : vok::bench::kSides) {
        for (const ImageCase& c : vok::bench::kImageCases) {
            vok::bench::ImageStage stage(side, c);
            SdlStage sdl(side, c);
            PixmanStage pix24(side, c, PIXMAN_r8g8b8), pix32(side, c, PIXMAN_x8r8g8b8);
            const double work = double(side) * side * (c.scale == 256 ? 1 : 4);
            using vok::bench::microsecondsPerCall;
            const double v = microsecondsPerCall([&] { sink = sink + stage.draw(); }, work);
            const double s = c.angle == 0 || c.bilinear == false
                                 ? microsecondsPerCall([&] { sink = sink + sdl.draw(); }, work)
                                 : NAN;
            const double p24 = microsecondsPerCall([&] { pix24.draw(); }, work);
            const double p32 = microsecondsPerCall([&] { pix32.draw(); }, work);
            const double m = microsecondsPerCall([&] { stage.memcpyRows(); }, double(side) * side);
            std::printf("%4dx%-3d %-18s %9.2f %9.2f %9.2f %9.2f %9.2f | %8.2f %8.2f %8.2f\n", side, side,
                        c.name, v, s, p24, p32, m, s / v, p24 / v, p32 / v);
        }
    }
    std::printf("(microseconds a draw; sdl2 scales without turning, nearest only)\n");
    return 0;
}
