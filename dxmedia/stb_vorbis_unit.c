/* The decoder's one translation unit, taken whole from its package, never edited. */
#define STB_VORBIS_IMPLEMENTATION_UNIT 1
#include "dxmedia/stb_vorbis_config.h"
