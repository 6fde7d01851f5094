#pragma once
// A 16-bit stereo 44,100 Hz PCM WAV file written as it is rendered. Nothing of a file that
// failed is left behind.
#include <cstdint>
#include <cstdio>

namespace vok {

class WavWriter {
  public:
    // The largest data chunk a RIFF file's 32-bit sizes can describe.
    static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

    WavWriter() = default;
    ~WavWriter() { discard(); }
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const char* fileName);
    // Interleaved frames; false once anything failed.
    bool write(const int16_t* frames, uint32_t count);
    // Fills in the sizes and closes; false (and the file removed) when anything failed.
    bool finish();
    // Closes and removes the file.
    void discard();

  private:
    bool writeHeader(uint32_t dataBytes);

    FILE* file = nullptr;
    const char* name = nullptr;
    uint64_t dataBytes = 0;
    bool failed = false;
};

} // namespace vok
