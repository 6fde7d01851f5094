#include "dxmedia/ogg_vorbis.h"

#include <climits>
#include <cstring>

#include "dxmedia/ogg_pages.h"
#include "dxmedia/stb_vorbis_config.h"
#include "dxmedia/vorbis_headers.h"

namespace vok {

namespace {

// The decoder takes all its memory from one block given to it, so that what a file can
// make it allocate is bounded. Real files need some hundred kilobytes; a file that needs
// more is retried with a larger block up to the largest.
constexpr size_t kFirstArenaBytes = size_t(256) << 10;
constexpr size_t kLargestArenaBytes = size_t(64) << 20;
// Frames asked of the decoder at a time.
constexpr size_t kDecodeRun = size_t(1) << 16;

stb_vorbis* openDecoder(const uint8_t* data, size_t length, FlatArray<uint8_t>& arena) {
    for (size_t bytes = kFirstArenaBytes; bytes <= kLargestArenaBytes; bytes *= 4) {
        if (!arena.resize(bytes)) return nullptr;
        stb_vorbis_alloc block;
        block.alloc_buffer = reinterpret_cast<char*>(arena.data());
        block.alloc_buffer_length_in_bytes = int(bytes);
        int error = 0;
        stb_vorbis* decoder = stb_vorbis_open_memory(data, int(length), &error, &block);
        if (decoder != nullptr) return decoder;
        if (error != VORBIS_outofmem) return nullptr;
    }
    return nullptr;
}

bool decode(const uint8_t* data, size_t length, PcmSound* out) {
    if (length > size_t(INT_MAX)) return false;
    OggStream stream;
    if (!checkOggStream(data, length, &stream) || stream.packets <= kHeaderPackets) return false;
    VorbisInfo info;
    const FlatArray<uint8_t>* headers = stream.headers;
    if (!checkIdentification(headers[0].data(), headers[0].size(), &info) ||
        !checkComments(headers[1].data(), headers[1].size()) ||
        !checkCodebooks(headers[2].data(), headers[2].size()))
        return false;

    // The length the last page gives, but never more than the audio packets can hold.
    uint64_t frames = (stream.packets - kHeaderPackets) * (info.longBlock / 2);
    if (stream.lastGranule < frames) frames = stream.lastGranule;
    if (frames == 0 || frames * info.channels * sizeof(int16_t) > kMaxDecodedBytes) return false;

    FlatArray<uint8_t> arena;
    stb_vorbis* decoder = openDecoder(data, length, arena);
    if (decoder == nullptr) return false;
    const stb_vorbis_info found = stb_vorbis_get_info(decoder);
    if (found.channels != int(info.channels) || found.sample_rate != info.rate ||
        !out->samples.resize(size_t(frames) * info.channels)) {
        stb_vorbis_close(decoder);
        return false;
    }
    size_t done = 0;
    while (done < frames) {
        const size_t left = size_t(frames) - done;
        const size_t ask = left < kDecodeRun ? left : kDecodeRun;
        const int got = stb_vorbis_get_samples_short_interleaved(
            decoder, found.channels, out->samples.data() + done * info.channels,
            int(ask * info.channels));
        if (got <= 0) break;
        done += size_t(got);
    }
    stb_vorbis_close(decoder);
    if (done == 0) return false;
    out->samples.resize(done * info.channels);
    out->channels = info.channels;
    out->rate = info.rate;
    return true;
}

} // namespace

bool isOggData(const uint8_t* data, size_t length) {
    return length >= 4 && std::memcmp(data, "OggS", 4) == 0;
}

bool decodeOggVorbis(const uint8_t* data, size_t length, PcmSound* out) {
    out->samples.clear();
    out->channels = out->rate = 0;
    if (decode(data, length, out)) return true;
    out->samples.clear();
    return false;
}

} // namespace vok
