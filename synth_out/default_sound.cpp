#include "synth_out/default_sound.h"

#include <cstring>

#include "platform/system_sounds.h"

namespace vok {

namespace {

// Where Debian and its derivatives, then other distributions, put a General MIDI
// SoundFont: the first is the alternative that fluid-soundfont-gm or timgm6mb-soundfont
// installs.
constexpr const char* kDistributionSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/soundfonts/default.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};
constexpr char kSystemSet[] = "\\drivers\\gm.dls";
constexpr size_t kPathBytes = 520; // a long Windows name in a double-byte code page

} // namespace

synth::SoundFont* loadDefaultSound() {
    char path[kPathBytes];
    if (runsUnderWine()) {
        for (const char* unixPath : kDistributionSoundFonts) {
            if (!wineDosFileName(unixPath, path, sizeof path)) continue;
            if (synth::SoundFont* set = synth::loadSoundFontFile(path)) return set;
        }
    }
    if (!systemDirectory(path, sizeof path - sizeof kSystemSet)) return nullptr;
    std::strcat(path, kSystemSet);
    return synth::loadSoundFontFile(path);
}

} // namespace vok
