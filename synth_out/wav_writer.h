#pragma once
// A 16-bit stereo 44,100 Hz PCM WAV file written as it is rendered, into a temporary file
// beside the target that replaces it only when complete: a failed render (a full disk)
// leaves the file it would have replaced, and nothing of its own.
#include <cstdint>
#include <cstdio>
#include <string>

namespace vok {

class WavWriter {
  public:
    // The largest data chunk a RIFF file's 32-bit sizes can describe.
    static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

    WavWriter() = default;
    ~WavWriter() { discard(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False when the temporary file cannot be made beside `fileName`.
    bool open(const char* fileName);
    // Interleaved frames; false once anything failed.
    bool write(const int16_t* frames, uint32_t count);
    // Fills in the sizes, closes and puts the file in the target's place; false (and the
    // temporary file removed, the target as it was) when anything failed.
    bool finish();
    // Closes and removes the temporary file.
    void discard();

  private:
    bool writeHeader(uint32_t dataBytes);

    FILE* file = nullptr;
    std::string target, temporary;
    uint64_t dataBytes = 0;
    bool failed = false;
};

} // namespace vok
