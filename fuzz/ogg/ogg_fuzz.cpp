// Arbitrary bytes as an Ogg Vorbis file, decoded the way a load does it. Forged bytes
// rarely keep a page's CRC, so for most inputs the CRCs are first made right again: the
// mutations then reach the header checks and the decoder behind the page checks. Inputs
// whose first byte is odd go in as they are, for the page checks themselves.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dxmedia/ogg_vorbis.h"
#include "tests/ogg/ogg_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) == 0) vok::oggtest::refreshCrcs(bytes);
    vok::PcmSound sound;
    const bool ok = vok::decodeOggVorbis(bytes.data(), bytes.size(), &sound);
    if (ok != (sound.frames() != 0)) std::abort();
    if (ok && (sound.channels < 1 || sound.channels > 2 ||
               sound.samples.size() * sizeof(int16_t) > vok::kMaxDecodedBytes))
        std::abort();
    return 0;
}
