#pragma once
// What a pass has shown so far that a script may ask about: the last text event and the
// time signature in force, kept from the meta events as they play; and a way for the step
// to hand that record to the host thread whole.
#include <atomic>
#include <cstdint>

namespace vok {

namespace meta {
constexpr uint8_t kText = 0x01;
constexpr uint8_t kLyric = 0x05;
constexpr uint8_t kMarker = 0x06;
constexpr uint8_t kCuePoint = 0x07;
constexpr uint8_t kTimeSignature = 0x58;
} // namespace meta

// Where bars and beats are counted from: the last time signature played.
struct Signature {
    static constexpr uint32_t kMostPower = 24; // a denominator of 2^24 is as far as sense goes
    uint64_t tick = 0;  // where it took effect
    int64_t bar = 0;    // the bar it starts
    uint32_t numerator = 4;
    uint32_t power = 2; // the denominator's power of two

    // A signature at `at`: a new bar starts there. False for one that counts nothing.
    bool take(uint64_t at, uint32_t nn, uint32_t dd, uint32_t division);
    // The bar and the beat within it at `position`; 0 and 0 without a division.
    void locate(uint64_t position, uint32_t division, int64_t& barOut, int64_t& beatOut) const;
};

struct PassInfo {
    const uint8_t* text = nullptr; // into the song's track data
    uint32_t textLength = 0;
    Signature signature;

    // A meta event as played at tick `at`: true when it changed the record.
    bool take(uint8_t type, const uint8_t* bytes, uint32_t n, uint64_t at, uint32_t division);
    static bool isText(uint8_t type) {
        return type == meta::kText || type == meta::kLyric || type == meta::kMarker ||
               type == meta::kCuePoint;
    }
};

// The pass's record handed whole from one writer (the step, or the host while no step runs)
// to readers on other threads: a reader that overlapped a write reads again.
class SharedPassInfo {
  public:
    void store(const PassInfo& value);
    PassInfo load() const;

  private:
    static constexpr uint32_t kWords = (sizeof(PassInfo) + 3) / 4;
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint32_t> words[kWords] = {};
};

} // namespace vok
