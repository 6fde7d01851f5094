#pragma once
// The decoder from Debian's libstb-dev (stb_vorbis v1.22, public domain or MIT), built with
// only what the library uses: decoding from memory, no file input, no push API.
#define STB_VORBIS_NO_STDIO 1
#define STB_VORBIS_NO_PUSHDATA_API 1
#ifndef STB_VORBIS_IMPLEMENTATION_UNIT
#define STB_VORBIS_HEADER_ONLY 1
#endif
#include <stb_vorbis.h>
