// stb_image is taken whole from its package, never edited: built here for PNG alone, from
// memory only, without failure texts, and with the library's own size limit.
#include "screen/png_stb.h"

#include "screen/image.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STBI_NO_SIMD
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>

static_assert(STBI_MAX_DIMENSIONS == vok::kMaxImageSide);

namespace vok::stb {

bool pngInfo(const uint8_t* data, int length, int* width, int* height, bool* sixteenBits) {
    int comp = 0;
    if (!stbi_info_from_memory(data, length, width, height, &comp)) return false;
    *sixteenBits = stbi_is_16_bit_from_memory(data, length) != 0;
    return true;
}

uint8_t* decode8(const uint8_t* data, int length, int* width, int* height) {
    int comp = 0;
    return stbi_load_from_memory(data, length, width, height, &comp, 4);
}

uint16_t* decode16(const uint8_t* data, int length, int* width, int* height) {
    int comp = 0;
    return stbi_load_16_from_memory(data, length, width, height, &comp, 4);
}

void freePixels(void* pixels) { stbi_image_free(pixels); }

} // namespace vok::stb
