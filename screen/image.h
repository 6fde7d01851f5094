#pragma once
// An image as the library keeps it: premultiplied 8-bit BGRA, rows from the top.
#include <cstdint>
#include <cstdlib>

namespace vok {

// Images wider or taller than this are refused before anything is allocated.
constexpr int32_t kMaxImageSide = 16384;

// One pixel as a 32-bit value: blue in the low byte, then green, red and alpha.
constexpr uint32_t packPixel(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
    return b | g << 8 | r << 16 | a << 24;
}

// Owns its pixels (malloc'd); moves, never copies.
class Image {
  public:
    Image() = default;
    Image(int32_t width, int32_t height, uint32_t* pixels)
        : width_(width), height_(height), pixels_(pixels) {}
    ~Image() { std::free(pixels_); }
    Image(Image&& other) noexcept { *this = static_cast<Image&&>(other); }
    Image& operator=(Image&& other) noexcept {
        if (this != &other) {
            std::free(pixels_);
            width_ = other.width_;
            height_ = other.height_;
            pixels_ = other.pixels_;
            other.width_ = other.height_ = 0;
            other.pixels_ = nullptr;
        }
        return *this;
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool empty() const { return pixels_ == nullptr; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const uint32_t* row(int32_t y) const { return pixels_ + size_t(y) * size_t(width_); }
    uint32_t* pixels() { return pixels_; }
    // Gives the pixels up without freeing them: for images over borrowed memory.
    uint32_t* release() {
        uint32_t* p = pixels_;
        pixels_ = nullptr;
        width_ = height_ = 0;
        return p;
    }

  private:
    int32_t width_ = 0, height_ = 0;
    uint32_t* pixels_ = nullptr;
};

} // namespace vok
