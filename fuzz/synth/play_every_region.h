#pragma once
// What both instrument-set fuzz targets do with a set that loaded: every region of every
// preset started at its range's corners and rendered a few frames, then released. The
// output stays finite and every voice is gone within the quick release.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "synth/sound_font.h"
#include "synth/synth.h"

namespace vok::fuzz {

constexpr uint32_t kMaxRegionsTried = 512; // keeps one input's run short
constexpr uint32_t kFramesPerNote = 48;

inline void renderChecked(synth::Synth& s, uint32_t frames) {
    static float mix[2 * synth::kQuickReleaseFrames];
    s.renderFloat(mix, frames);
    for (uint32_t i = 0; i < 2 * frames; ++i)
        if (!std::isfinite(mix[i])) __builtin_trap();
    int16_t out[2 * kFramesPerNote];
    s.render(out, kFramesPerNote);
}

// Plays the set, then frees it.
inline void playEveryRegion(synth::SoundFont* font) {
    using namespace synth;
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
            // Some modulation wheel: DLS regions scale it.
            synth.shortMessage(0xB0u | ch | 1u << 8 | uint32_t(p & 0x7F) << 16);
            for (uint32_t r = 0; r < preset.regionCount && tried < kMaxRegionsTried; ++r, ++tried) {
                const Region& region = font->regions[preset.firstRegion + r];
                for (const uint32_t key : {region.loKey, region.hiKey}) {
                    const uint32_t vel = region.hiVel ? region.hiVel : 1;
                    synth.shortMessage(0x90u | ch | key << 8 | vel << 16);
                    renderChecked(synth, kFramesPerNote);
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
