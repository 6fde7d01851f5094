#include "synth_out/wav_writer.h"

#include <atomic>
#include <cstring>

#if defined(_WIN32)
#include "platform/win_types.h"
#endif

namespace vok {

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBits = 16;
constexpr uint32_t kHeaderBytes = 44;

void le16(uint8_t*& p, uint32_t v) {
    *p++ = uint8_t(v);
    *p++ = uint8_t(v >> 8);
}
void le32(uint8_t*& p, uint32_t v) {
    le16(p, v & 0xFFFF);
    le16(p, v >> 16);
}
void tag(uint8_t*& p, const char* id) {
    std::memcpy(p, id, 4);
    p += 4;
}

// Two renders at once, even to one target, each write a temporary file of their own.
std::atomic<uint32_t> temporaries{0};

std::string temporaryBeside(const std::string& target) {
    return target + "." + std::to_string(temporaries.fetch_add(1) + 1) + ".vok-tmp";
}

// The temporary file takes the target's place, replacing a file of that name.
bool replaceTarget(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

} // namespace

bool WavWriter::open(const char* fileName) {
    discard();
    if (!fileName || !*fileName) return false;
    target = fileName;
    temporary = temporaryBeside(target);
    file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    dataBytes = 0;
    failed = !writeHeader(0);
    return !failed;
}

bool WavWriter::writeHeader(uint32_t data) {
    uint8_t h[kHeaderBytes];
    uint8_t* p = h;
    tag(p, "RIFF");
    le32(p, 36 + data);
    tag(p, "WAVE");
    tag(p, "fmt ");
    le32(p, 16);
    le16(p, 1); // PCM
    le16(p, kChannels);
    le32(p, kRate);
    le32(p, kRate * kChannels * kBits / 8);
    le16(p, kChannels * kBits / 8);
    le16(p, kBits);
    tag(p, "data");
    le32(p, data);
    return std::fwrite(h, 1, sizeof h, file) == sizeof h;
}

bool WavWriter::write(const int16_t* frames, uint32_t count) {
    if (!file || failed) return false;
    const size_t bytes = size_t(count) * kChannels * 2;
    if (dataBytes + bytes > kMaxDataBytes) {
        failed = true;
        return false;
    }
    // The file is little-endian, as are the systems the libraries run on.
    if (std::fwrite(frames, 1, bytes, file) != bytes) failed = true;
    dataBytes += bytes;
    return !failed;
}

bool WavWriter::finish() {
    if (!file) return false;
    if (!failed && (std::fseek(file, 0, SEEK_SET) != 0 || !writeHeader(uint32_t(dataBytes))))
        failed = true;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (failed || !closed || !replaceTarget(temporary, target)) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void WavWriter::discard() {
    if (!file) return;
    std::fclose(file);
    file = nullptr;
    std::remove(temporary.c_str());
}

} // namespace vok
