#pragma once
// The PNG decoder built into the library: stb_image from Debian's libstb-dev, for PNG alone.
#include <cstdint>

namespace vok::stb {

// The image's size without decoding it; false when the header does not read.
bool pngInfo(const uint8_t* data, int length, int* width, int* height, bool* sixteenBits);
// RGBA, 8 bits a channel (8-bit files) or 16 (16-bit files); free with freePixels.
uint8_t* decode8(const uint8_t* data, int length, int* width, int* height);
uint16_t* decode16(const uint8_t* data, int length, int* width, int* height);
void freePixels(void* pixels);

} // namespace vok::stb
