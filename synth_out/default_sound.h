#pragma once
// The instrument set the synthesizer plays when the script gave it none.
#include "synth/synth.h"

namespace vok {

// The first of these that loads: under Wine the distribution's default SoundFont, through
// the Windows name Wine maps it to; then the system's General MIDI set, drivers\gm.dls in
// the system folder. Null when none does.
synth::SoundFont* loadDefaultSound();

} // namespace vok
