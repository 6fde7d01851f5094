#pragma once
// PNG files into images. The decoder is a dependency behind this one function.
#include <cstddef>
#include <cstdint>

#include "screen/image.h"

namespace vok {

// Every colour type and depth: 16-bit channels reduce to 8 bits as (v*255+32767)/65535,
// a tRNS chunk gives alpha, colour is then premultiplied as (c*a+127)/255. Returns false,
// leaving out untouched, for bytes that do not decode or an image larger than
// kMaxImageSide either way.
bool decodePng(const uint8_t* data, size_t size, Image& out);

// The same for a file, read whole first.
bool loadPngFile(const char* fileName, Image& out);

} // namespace vok
