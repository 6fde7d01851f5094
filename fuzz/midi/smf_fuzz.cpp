// Loads arbitrary bytes as a song and plays it to its end, then loops it into a fade-out
// that stops it, all within a bounded number of ticks. Then the player's controls: seeks
// to the middle, the start and the end at a lowered volume, looping from the loop point.
#include <cstddef>
#include <cstdint>

#include "midi/smf_player.h"
#include "platform/native_midi_device.h"

namespace {
constexpr int kPlayTicks = 3000;
constexpr int kFadeTicks = 40;
constexpr int kCompleteEvery = 50; // the device finishes its long messages now and then
constexpr int kTicksAfterSeek = 30;
constexpr int32_t kSeekIntoEndless = 5000;

// Seeks while paused, as the host would, and plays a few ticks from there by hand.
void driveControls(vok::SmfPlayer& player) {
    player.port.open(MIDI_MAPPER);
    player.setVolume(37);
    player.loopMode = 1;
    player.loopFlag = 1;
    const int32_t length = player.status(2);
    const int32_t end = length < 0 ? kSeekIntoEndless : length;
    for (const int32_t target : {end / 2, 0, end, -1}) {
        player.playState = vok::kPaused;
        if (!player.seek(target)) __builtin_trap();
        if (player.status(1) != (target < 0 ? 0 : target)) __builtin_trap();
        player.playState = vok::kPlaying;
        for (int i = 0; i < kTicksAfterSeek; ++i)
            player.onTick();
        vok::native::midiDeviceCompleteLong();
    }
    player.stop();
}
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
        driveControls(player);
    }
    if (vok::native::midiDevicePreparedHeaders() != 0 || vok::native::midiDeviceMisuse() != 0)
        __builtin_trap();
    vok::native::midiDeviceClearLog();
    return 0;
}
