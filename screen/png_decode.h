#pragma once
// PNG files into images. The decoder is a dependency behind this one function.
#include <cstddef>
#include <cstdint>

#include "screen/image.h"

namespace vok {

enum class PngStatus {
    Ok,
    Unreadable,  // the file cannot be opened or read
    NotPng,      // no PNG signature
    Damaged,     // a chunk cut short or with a CRC that does not match
    TooLarge,    // wider or taller than kMaxImageSide
    Undecodable, // a header or image data the decoder refuses
    NoMemory,
};

// Every colour type and depth: 16-bit channels reduce to 8 bits as (v*255+32767)/65535,
// a tRNS chunk gives alpha, colour is then premultiplied as (c*a+127)/255. Anything but
// Ok leaves out untouched.
PngStatus decodePng(const uint8_t* data, size_t size, Image& out);

// The same for a file, read whole first.
PngStatus loadPngFile(const char* fileName, Image& out);

} // namespace vok
