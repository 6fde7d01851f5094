// Loads arbitrary bytes as a song and plays it to its end, then loops it into a fade-out
// that stops it, all within a bounded number of ticks.
#include <cstddef>
#include <cstdint>

#include "midi/smf_player.h"
#include "platform/native_midi_device.h"

namespace {
constexpr int kPlayTicks = 3000;
constexpr int kFadeTicks = 40;
constexpr int kCompleteEvery = 50; // the device finishes its long messages now and then
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        vok::SmfPlayer player;
        player.loadMemory(data, size);
        player.rewind();
        player.port.open(MIDI_MAPPER);
        for (int i = 0; i < kPlayTicks; ++i) {
            player.onTick();
            if (i % kCompleteEvery == 0) vok::native::midiDeviceCompleteLong();
            bool any = false;
            for (int32_t t = 0; t < player.trackCount; ++t)
                any |= player.tracks[t].active != 0;
            if (!any) break;
        }
        player.loopFlag = 1;
        player.beginFade(kFadeTicks);
        for (int i = 0; i < kFadeTicks + 2 && player.port.isOpen(); ++i)
            player.onTick();
        if (player.port.isOpen() || player.fadeActive) __builtin_trap();
    }
    if (vok::native::midiDevicePreparedHeaders() != 0 || vok::native::midiDeviceMisuse() != 0)
        __builtin_trap();
    vok::native::midiDeviceClearLog();
    return 0;
}
