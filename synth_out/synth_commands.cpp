#include "synth_out/synth_commands.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "host/command_lock.h"
#include "host/last_error.h"
#include "host/result.h"
#include "midi/midi_commands.h"
#include "synth_out/default_sound.h"
#include "synth_out/live_output.h"
#include "synth_out/song_render.h"

namespace {

using vok::LiveOutput;
using vok::synth::SoundFont;
using FontRef = std::shared_ptr<const SoundFont>;

FontRef share(SoundFont* font) {
    return FontRef(
        font, [](const SoundFont* f) { vok::synth::freeSoundFont(const_cast<SoundFont*>(f)); });
}

// The library's synthesizer, made by the first vok_msf that loads a font. Made after the
// player, it is destroyed before it: it takes itself away from the player first. A font is
// freed when neither the live synthesizer nor a render uses it any more.
struct SynthState {
    LiveOutput live;
    FontRef font;
    // Fonts replaced while a voice still played from them, kept until none does.
    std::vector<FontRef> retired;

    SynthState() {
        const vok::PlaySettings& s = vok::midiPlayer().settings();
        live.setEffectLevels(s.reverbLevel, s.chorusLevel);
        vok::midiPlayer().useSynth(&live);
    }
    ~SynthState() {
        vok::SmfPlayer& player = vok::midiPlayer();
        // At process exit the other threads are gone: nothing is stopped, and the player
        // forgets the synthesizer it would otherwise close after it is gone.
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
    }
    void dropUnused() {
        std::erase_if(retired, [&](const FontRef& f) { return !live.usesFont(f.get()); });
    }
};

SynthState* current = nullptr; // once made
bool defaultTried = false;

SynthState& synthState() {
    static SynthState state;
    current = &state;
    return state;
}

// Why a SoundFont did not load, for the sentence.
const char* fontProblem(const char* fileName) {
    if (!fileName) return nullptr;
    FILE* f = std::fopen(fileName, "rb");
    if (!f) return "\" cannot be opened";
    std::fclose(f);
    return "\" is not a SoundFont 2 or DLS file, or does not fit in memory";
}

// The instrument set the synthesizer plays from now on, in place of the one before.
void install(FontRef font) {
    SynthState& s = synthState();
    FontRef old = std::move(s.font);
    s.font = font;
    vok::SmfPlayer& player = vok::midiPlayer();
    // While the synthesizer plays, the steps wait for the swap and the chase follows it.
    player.rechaseAround([&](int32_t) {
        // The old font's voices fade out within 10 ms; the next notes play from the new one.
        s.live.setSoundFont(font.get());
        if (old && !s.live.waitUntilUnused(old.get())) s.retired.push_back(std::move(old));
        return player.onSynth();
    });
    s.dropUnused();
}

// The set vok_msf loaded, else the default sound, looked for the first time one is needed
// (a default that is not there is not looked for at every play). False when none.
bool readyInstrumentSet() {
    if (current && current->font) return true;
    if (defaultTried) return false;
    defaultTried = true;
    FontRef font = share(vok::loadDefaultSound());
    if (!font) return false;
    install(std::move(font));
    return true;
}

const bool hooked = (vok::setReadySynth(readyInstrumentSet), true);

} // namespace

VOK_COMMAND vok_msf(const char* fileName, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!fileName) return vok::fail("vok_msf: no file name");
    // An empty name asks for the default sound now.
    const bool byName = *fileName != '\0';
    FontRef font =
        share(byName ? vok::synth::loadSoundFontFile(fileName) : vok::loadDefaultSound());
    if (!font && !byName)
        return vok::fail("vok_msf: no default sound was found (see the README's notes on Wine)");
    if (!font) return vok::fail("vok_msf: \"", fileName, fontProblem(fileName));
    install(std::move(font));
    return vok::kOk;
}

namespace {

// The sentence of a render that failed.
int32_t renderFailed(const char* midiFile, const char* wavFile, vok::RenderError why) {
    using vok::RenderError;
    switch (why) {
    case RenderError::noSong:
        return midiFile ? vok::fail("vok_mrender: \"", midiFile, "\" cannot be opened")
                        : vok::fail("vok_mrender: no MIDI file name");
    case RenderError::notMidi:
        return vok::fail("vok_mrender: \"", midiFile,
                         "\" is not a MIDI file (it starts with neither MThd nor a RIFF RMID "
                         "form holding a song)");
    case RenderError::endless:
        return vok::fail("vok_mrender: \"", midiFile, "\" never ends, so it cannot be rendered");
    case RenderError::tooLong:
        return vok::fail("vok_mrender: \"", midiFile, "\" is too long for a WAV file (4 GB)");
    case RenderError::noMemory:
        return vok::fail("vok_mrender: out of memory");
    case RenderError::cannotCreate:
        return wavFile ? vok::fail("vok_mrender: \"", wavFile,
                                   "\" cannot be written (no file can be made beside it)")
                       : vok::fail("vok_mrender: no WAV file name");
    default:
        return vok::fail("vok_mrender: writing \"", wavFile,
                         "\" failed (a full disk?); a file of that name stays as it was");
    }
}

} // namespace

VOK_COMMAND vok_mrender(const char* midiFile, const char* wavFile, int32_t, int32_t) {
    // Under the lock only while the settings and the font are taken: the render runs in a
    // player of its own, and the other commands answer meanwhile.
    FontRef font;
    vok::PlaySettings settings;
    {
        vok::CommandLock lock;
        if (!readyInstrumentSet())
            return vok::fail("vok_mrender: no SoundFont; load one with vok_msf first");
        font = current->font;
        settings = vok::midiPlayer().settings();
    }
    const vok::RenderResult r = vok::renderSong(midiFile, wavFile, font.get(), settings);
    font.reset();
    // The outcome is the library's last command's, as it ends.
    vok::CommandLock lock;
    return r.ms < 0 ? renderFailed(midiFile, wavFile, r.error) : r.ms;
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
