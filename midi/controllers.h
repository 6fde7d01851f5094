#pragma once
// The controller numbers the sequencer records, chases or watches.
#include <cstdint>

namespace vok::cc {
constexpr uint8_t kBankMsb = 0;
constexpr uint8_t kDataMsb = 6;
constexpr uint8_t kVolume = 7;
constexpr uint8_t kPan = 10;
constexpr uint8_t kBankLsb = 32;
constexpr uint8_t kDataLsb = 38;
constexpr uint8_t kReverb = 91;
constexpr uint8_t kChorus = 93;
constexpr uint8_t kDataIncrement = 96;
constexpr uint8_t kNonRegisteredLsb = 98;
constexpr uint8_t kNonRegisteredMsb = 99;
constexpr uint8_t kRegisteredLsb = 100;
constexpr uint8_t kRegisteredMsb = 101;
constexpr uint8_t kLoopPoint = 111; // where a game tune loops back to, by convention
constexpr uint8_t kLastChased = 119; // 120 and up are channel mode messages
} // namespace vok::cc
