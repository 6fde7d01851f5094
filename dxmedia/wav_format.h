#pragma once
// Which format records the sound slots hand to the sound device. A record outside these
// rules is refused before any sound buffer is made: some of them crash the platform's
// mixer (64-bit PCM, rates in the millions) instead of being refused by it.
#include "platform/mmio.h"

namespace vok {

// The rates a sound buffer takes (the device's own minimum and maximum frequency).
constexpr DWORD kMinSampleRate = 100;
constexpr DWORD kMaxSampleRate = 200000;

// Every format: at least one channel and a rate in kMinSampleRate..kMaxSampleRate.
// PCM (8, 16, 24 or 32 bits), IEEE float (32 or 64 bits) and the extensible format
// (containers of 8, 16, 24 or 32 bits, and its 22 extra bytes) also need a block
// alignment of channels x bytes per sample and an average byte rate of rate x block
// alignment. The layout of other formats (ADPCM, ...) is left to the device.
bool isPlayableFormat(const WAVEFORMATEX& format);

} // namespace vok
