// Arbitrary bytes as a WAV file through open, read and close, the way the sound player
// uses the reader. The sample buffer is exactly as large as the count asked for, so any
// byte written past it is caught; a handle left open after close ends the run.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dxmedia/wav_reader.h"

namespace {

// Larger claims are read in part: the reader limits nothing but to the data chunk's size.
constexpr uint32_t kMaxCount = 1u << 20;

const std::string& inputPath() {
    static const std::string path = [] {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/vok_wav_fuzz_" + std::to_string(getpid()) + ".wav";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = inputPath();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    // The last input byte also picks the read buffer's size: small ones make short inputs
    // straddle many refills.
    static constexpr LONG kBufferSizes[] = {3, 64, 4096, vok::native::kMmioBufferSize};
    vok::native::setMmioBufferSize(kBufferSizes[size == 0 ? 0 : (data[size - 1] >> 1) & 3]);

    if (vok::wavOpen(path.c_str()) == 1) {
        if (vok::wavReader.waveFormat == nullptr) std::abort();
        const uint32_t whole = vok::wavReader.dataChunk.cksize;
        const uint32_t count = whole < kMaxCount ? whole : kMaxCount;
        auto* dest = static_cast<uint8_t*>(std::malloc(count ? count : 1));
        uint32_t bytesRead = 0;
        WAVEFORMATEX header;
        vok::FlatArray<uint8_t> extra;
        // The last input byte picks whether the header and extra bytes are asked for.
        const bool wantHeader = size == 0 || (data[size - 1] & 1);
        const int ok = vok::wavRead(count, dest, &bytesRead, wantHeader ? &header : nullptr,
                                    wantHeader ? &extra : nullptr);
        if (ok == 1 && (bytesRead != count || (wantHeader && extra.size() != header.cbSize)))
            std::abort();
        if (ok == 0 && bytesRead != 0) std::abort();
        if (vok::wavReader.waveFormat != nullptr) std::abort();
        // Out of order: nothing is left to read.
        if (vok::wavRead(count, dest, &bytesRead, &header) != 0) std::abort();
        std::free(dest);
        vok::wavClose();
    }
    if (vok::native::mmioOpenFiles() != 0 || vok::wavReader.file != nullptr) std::abort();
    return 0;
}
