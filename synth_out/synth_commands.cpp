#include "synth_out/synth_commands.h"

#include <new>
#include <vector>

#include "host/command_lock.h"
#include "host/last_error.h"
#include "host/result.h"
#include "midi/midi_commands.h"
#include "synth_out/default_sound.h"
#include "synth_out/song_render.h"
#include "synth_out/live_output.h"

namespace {

using vok::LiveOutput;
using vok::synth::SoundFont;

// The library's synthesizer, made by the first vok_msf that loads a font. Made after the
// player, it is destroyed before it: it takes itself away from the player first.
struct SynthState {
    LiveOutput live;
    SoundFont* font = nullptr;
    // Fonts replaced while a voice still played from them, freed once none does.
    std::vector<SoundFont*> retired;

    SynthState() {
        const vok::PlaySettings& s = vok::midiPlayer().settings();
        live.setEffectLevels(s.reverbLevel, s.chorusLevel);
        vok::midiPlayer().useSynth(&live);
    }
    ~SynthState() {
        vok::SmfPlayer& player = vok::midiPlayer();
        // At process exit the other threads are gone: nothing is stopped or freed, and the
        // player forgets the synthesizer it would otherwise close after it is gone.
        if (vok::processExiting()) {
            player.dropSynth();
            return;
        }
        live.forUnload();
        // Held first: a fade's end closes the output from its step.
        player.stopTimer();
        if (player.onSynth()) player.stop();
        player.useSynth(nullptr);
        live.close();
        freeRetired(true);
        vok::synth::freeSoundFont(font);
    }
    void freeRetired(bool all) {
        std::erase_if(retired, [&](SoundFont* f) {
            if (!all && live.usesFont(f)) return false;
            vok::synth::freeSoundFont(f);
            return true;
        });
    }
};

SynthState* current = nullptr; // once made
bool defaultTried = false;

SynthState& synthState() {
    static SynthState state;
    current = &state;
    return state;
}

// The instrument set the synthesizer plays from now on, in place of the one before.
void install(SoundFont* font) {
    SynthState& s = synthState();
    SoundFont* old = s.font;
    s.font = font;
    vok::SmfPlayer& player = vok::midiPlayer();
    // While the synthesizer plays, the steps wait for the swap and the chase follows it.
    player.rechaseAround([&](int32_t) {
        // The old font's voices fade out within 10 ms; the next notes play from the new one.
        s.live.setSoundFont(font);
        if (old && !s.live.waitUntilUnused(old)) {
            s.retired.push_back(old);
            old = nullptr;
        }
        return player.onSynth();
    });
    vok::synth::freeSoundFont(old);
    s.freeRetired(false);
}

// The set vok_msf loaded, else the default sound, looked for the first time one is needed
// (a default that is not there is not looked for at every play). False when none.
bool readyInstrumentSet() {
    if (current && current->font) return true;
    if (defaultTried) return false;
    defaultTried = true;
    SoundFont* font = vok::loadDefaultSound();
    if (!font) return false;
    install(font);
    return true;
}

const bool hooked = (vok::setReadySynth(readyInstrumentSet), true);

} // namespace

VOK_COMMAND vok_msf(const char* fileName, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!fileName) return vok::kFail;
    // An empty name asks for the default sound now.
    SoundFont* font =
        *fileName ? vok::synth::loadSoundFontFile(fileName) : vok::loadDefaultSound();
    if (!font) return vok::kFail;
    install(font);
    return vok::kOk;
}

VOK_COMMAND vok_mrender(const char* midiFile, const char* wavFile, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!readyInstrumentSet()) return vok::kFail;
    const int32_t ms = vok::renderSong(midiFile, wavFile, current->font, vok::midiPlayer());
    return ms < 0 ? vok::kFail : ms;
}

VOK_COMMAND vok_mfx(int32_t reverb, int32_t chorus, int32_t, int32_t) {
    vok::CommandLock lock;
    static_assert(vok::kMaxEffectLevel == vok::synth::kMaxEffectPercent);
    auto inRange = [](int32_t level) { return level >= 0 && level <= vok::kMaxEffectLevel; };
    if (!inRange(reverb)) return vok::fail("vok_mfx: the reverb level is outside 0..200");
    if (!inRange(chorus)) return vok::fail("vok_mfx: the chorus level is outside 0..200");
    vok::midiPlayer().setEffectLevels(reverb, chorus);
    if (current) current->live.setEffectLevels(reverb, chorus);
    return vok::kOk;
}
