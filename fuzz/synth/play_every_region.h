#pragma once
// What both instrument-set fuzz targets do with a set that loaded: every region of every
// preset started at its range's corners and rendered a few frames, then released. The
// input's last bytes are channel messages as well (controllers, pressure, the wheel, the
// SoundFont NRPNs), sent before each note and while it sounds, so that every modulator
// source moves. The output stays finite and every voice is gone within the quick release.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "synth/sound_font.h"
#include "synth/synth.h"

namespace vok::fuzz {

constexpr uint32_t kMaxRegionsTried = 512; // keeps one input's run short
constexpr uint32_t kFramesPerNote = 48;
constexpr size_t kMessageBytes = 60; // of the input's end: 20 messages of three bytes

inline void renderChecked(synth::Synth& s, uint32_t frames) {
    static float mix[2 * synth::kQuickReleaseFrames];
    s.renderFloat(mix, frames);
    for (uint32_t i = 0; i < 2 * frames; ++i)
        if (!std::isfinite(mix[i])) __builtin_trap();
    int16_t out[2 * kFramesPerNote];
    s.render(out, kFramesPerNote);
}
// One message from three bytes on channel `ch`.
inline void sendFrom(synth::Synth& s, int ch, const uint8_t* b) {
    const uint32_t d1 = b[1] & 0x7F, d2 = b[2] & 0x7F, c = uint32_t(ch);
    switch (b[0] % 6) {
    case 0:
        s.shortMessage(0xB0u | c | d1 << 8 | d2 << 16);
        break;
    case 1: // a SoundFont NRPN: generator d1, then data entry
        s.shortMessage(0xB0u | c | 99u << 8 | 120u << 16);
        s.shortMessage(0xB0u | c | 98u << 8 | (d1 % 64) << 16);
        s.shortMessage(0xB0u | c | 6u << 8 | d2 << 16);
        s.shortMessage(0xB0u | c | 38u << 8 | (b[0] & 0x7Fu) << 16);
        break;
    case 2:
        s.shortMessage(0xA0u | c | d1 << 8 | d2 << 16);
        break;
    case 3:
        s.shortMessage(0xD0u | c | d1 << 8);
        break;
    case 4:
        s.shortMessage(0xE0u | c | d1 << 8 | d2 << 16);
        break;
    default: // RPN 0: the wheel's range
        s.shortMessage(0xB0u | c | 101u << 8);
        s.shortMessage(0xB0u | c | 100u << 8);
        s.shortMessage(0xB0u | c | 6u << 8 | d1 << 16);
        break;
    }
}

// Plays the set loaded from [data, data + size), then frees it.
inline void playEveryRegion(synth::SoundFont* font, const uint8_t* data, size_t size) {
    using namespace synth;
    const size_t messageBytes = size < kMessageBytes ? size - size % 3 : kMessageBytes;
    const uint8_t* messages = data + size - messageBytes;
    size_t next = 0;
    auto sendNext = [&](Synth& s, int ch) {
        if (!messageBytes) return;
        sendFrom(s, ch, messages + next);
        next = (next + 3) % messageBytes;
    };
    {
        Synth synth;
        synth.setSoundFont(font);
        uint32_t tried = 0;
        for (uint32_t p = 0; p < font->presetCount && tried < kMaxRegionsTried; ++p) {
            const Preset& preset = font->presets[p];
            const int ch = preset.bank == 128 ? 9 : int(p % 8);
            synth.shortMessage(0xB0u | ch | uint32_t(preset.bank & 0x7F) << 16);
            synth.shortMessage(0xC0u | ch | uint32_t(preset.program & 0x7F) << 8);
            synth.shortMessage(0xE0u | ch | uint32_t(p & 0x7F) << 16); // some pitch bend
            for (uint32_t r = 0; r < preset.regionCount && tried < kMaxRegionsTried; ++r, ++tried) {
                const Region& region = font->regions[preset.firstRegion + r];
                for (const uint32_t key : {region.loKey, region.hiKey}) {
                    const uint32_t vel = region.hiVel ? region.hiVel : 1;
                    sendNext(synth, ch);
                    synth.shortMessage(0x90u | ch | key << 8 | vel << 16);
                    renderChecked(synth, kFramesPerNote / 2);
                    sendNext(synth, ch);
                    renderChecked(synth, kFramesPerNote / 2);
                    synth.shortMessage(0x80u | ch | key << 8);
                }
            }
        }
        renderChecked(synth, kFramesPerNote);
        synth.reset();
        renderChecked(synth, kQuickReleaseFrames);
        if (synth.activeVoices() != 0 || synth.usesFont(font)) __builtin_trap();
    }
    freeSoundFont(font);
}

} // namespace vok::fuzz
