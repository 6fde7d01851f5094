// Arbitrary bytes as a DLS file: parsed, then every region played (play_every_region.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/synth/play_every_region.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vok::synth::SoundFont* font = vok::synth::loadDls(data, size);
    if (font) vok::fuzz::playEveryRegion(font, data, size);
    return 0;
}
