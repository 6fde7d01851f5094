#pragma once
// The numbers of the MIDI wire protocol that the sequencer and the synthesizer share. Here,
// beside the byte readers, so that both rooms take them from below and neither from the
// other.
#include <cstdint>

namespace vok {

constexpr int kChannels = 16;
constexpr uint8_t kDrumChannel = 9; // channel 10: its keys are drums

} // namespace vok

// Controller numbers.
namespace vok::cc {
constexpr uint8_t kBankMsb = 0;
constexpr uint8_t kModWheel = 1;
constexpr uint8_t kDataMsb = 6;
constexpr uint8_t kVolume = 7;
constexpr uint8_t kPan = 10;
constexpr uint8_t kExpression = 11;
constexpr uint8_t kBankLsb = 32;
constexpr uint8_t kDataLsb = 38;
constexpr uint8_t kSustain = 64;
constexpr uint8_t kSostenuto = 66;
constexpr uint8_t kReverb = 91;
constexpr uint8_t kChorus = 93;
constexpr uint8_t kDataIncrement = 96;
constexpr uint8_t kNonRegisteredLsb = 98;
constexpr uint8_t kNonRegisteredMsb = 99;
constexpr uint8_t kRegisteredLsb = 100;
constexpr uint8_t kRegisteredMsb = 101;
constexpr uint8_t kLoopPoint = 111; // where a game tune loops back to, by convention
constexpr uint8_t kLastChased = 119; // 120 and up are channel mode messages
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kResetControllers = 121;
constexpr uint8_t kAllNotesOff = 123;
constexpr uint8_t kOmniOff = 124; // 124 to 127 end the notes as 123 does
constexpr uint8_t kOmniOn = 125;
constexpr uint8_t kMonoOn = 126;
constexpr uint8_t kPolyOn = 127;
} // namespace vok::cc

// A General MIDI channel as a device powers on (and a song that never sets them finds it).
namespace vok::gm {
constexpr uint8_t kVolume = 100;
constexpr uint8_t kPan = 64;
constexpr uint8_t kReverb = 40;
constexpr uint8_t kChorus = 0;
} // namespace vok::gm
