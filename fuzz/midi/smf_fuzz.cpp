// Loads arbitrary bytes as a song and plays it to its end, then loops it into a fade-out
// that stops it, all within a bounded number of ticks. Then the player's controls: seeks
// to the middle, the start and the end at a lowered volume, looping from the loop point;
// and again between the loop markers at another tempo, muted, transposed and sliding, with
// a loop count, reading the text, bar and beat as it goes.
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    player.output.open(MIDI_MAPPER);
    player.setVolume(37);
    player.setLoopMode(1);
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

// The settings for adaptive music, from the input's first bytes, so that the fuzzer steers
// them too.
void driveAdaptive(vok::SmfPlayer& player, const uint8_t* data, size_t size) {
    auto pick = [&](size_t i, int32_t lo, int32_t hi) {
        const uint32_t b = i < size ? data[i] : uint32_t(i * 37);
        return lo + int32_t(b % uint32_t(hi - lo + 1));
    };
    player.output.open(MIDI_MAPPER);
    player.setLoopMode(vok::kLoopMarkers);
    player.loopFlag = 1;
    player.setLoopCount(pick(0, 0, 3));
    player.setTempo(pick(1, vok::kSlowestTempo, vok::kFastestTempo));
    player.playState = vok::kPaused;
    if (!player.seek(pick(2, 0, 255) * 16)) __builtin_trap();
    player.playState = vok::kPlaying;
    char text[8];
    for (int i = 0; i < kPlayTicks; ++i) {
        switch (i % 250) {
        case 0:
            player.setKey(pick(3 + size_t(i / 250), -vok::kMaxKeyShift, vok::kMaxKeyShift));
            break;
        case 50:
            player.setMute(pick(4, -1, 15) & 15, true);
            break;
        case 100:
            player.setChannelVolume(pick(5, 0, 15), pick(6, 0, 100));
            break;
        case 150:
            player.slideVolume(pick(7, 0, 100), pick(8, -5, 200));
            break;
        case 200:
            player.setMute(pick(4, -1, 15) & 15, false);
            break;
        }
        player.onTick();
        if (i % kCompleteEvery == 0) vok::native::midiDeviceCompleteLong();
        if (player.text(text, sizeof text) < 0 || std::strlen(text) >= sizeof text)
            __builtin_trap();
        for (int what = 4; what <= 7; ++what)
            if (player.status(what) < 0) __builtin_trap();
        if (player.status(0) == vok::kEnded) break;
    }
    // Whatever was shaped, a mute of everything leaves nothing sounding in the record.
    for (int ch = 0; ch < vok::kChannels; ++ch)
        player.setMute(ch, true);
    player.onTick();
    player.stop();
    for (int ch = 0; ch < vok::kChannels; ++ch) {
        player.setMute(ch, false);
        player.setChannelVolume(ch, vok::kFullChannelVolume);
    }
    player.setKey(0);
    player.setTempo(vok::kNormalTempo);
    player.setVolume(vok::kFullVolume);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        vok::SmfPlayer player;
        player.loadMemory(data, size);
        player.rewind();
        player.output.open(MIDI_MAPPER);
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
        for (int i = 0; i < kFadeTicks + 2 && player.output.isOpen(); ++i)
            player.onTick();
        if (player.output.isOpen() || player.fadeActive) __builtin_trap();
        driveControls(player);
        driveAdaptive(player, data, size);
    }
    if (vok::native::midiDevicePreparedHeaders() != 0 || vok::native::midiDeviceMisuse() != 0)
        __builtin_trap();
    vok::native::midiDeviceClearLog();
    return 0;
}
