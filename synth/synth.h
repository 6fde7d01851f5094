#pragma once
// The SoundFont synthesizer's core. A loaded SoundFont is turned into flat regions once; a
// Synth maps channel messages onto a fixed pool of voices, renders them in floating point,
// and keeps the time of what it renders: its sample clock calls back once per millisecond,
// at that millisecond's sample. Portable: the wave output and the render to a file sit on
// top of it.
#include <cstddef>
#include <cstdint>

namespace vok::synth {

constexpr int kSampleRate = 44100;
constexpr int kMaxVoices = 256;
// A released voice (reset, all sound off, exclusive class, a stolen voice) is silent
// within this many frames: 10 ms.
constexpr int kQuickReleaseFrames = kSampleRate / 100;
constexpr int kMaxEffectPercent = 200;

// A SoundFont 2 or DLS file, parsed and checked whole. Immutable once loaded.
class SoundFont;

// Parses a whole file image. Never reads outside [data, data + size); the result owns
// copies of what it keeps. Null when the bytes are not a valid SoundFont 2 or memory is
// short.
SoundFont* loadSoundFont(const uint8_t* data, size_t size);
// A DLS file (Level 1 or 2), into the same model; the same contract.
SoundFont* loadDls(const uint8_t* data, size_t size);
// A SoundFont 2 or a DLS file, told apart by its RIFF form type, never by its name.
SoundFont* loadInstrumentSet(const uint8_t* data, size_t size);
// Reads the file whole, then parses it as loadInstrumentSet. Null on any failure.
SoundFont* loadSoundFontFile(const char* fileName);
void freeSoundFont(SoundFont* font);

class Synth {
  public:
    Synth();
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // The font the next notes play from; null plays nothing. Voices of the font before
    // are released quickly; the caller keeps that font alive until usesFont(font) says
    // no voice uses it (at most kQuickReleaseFrames rendered frames later).
    void setSoundFont(const SoundFont* font);
    bool usesFont(const SoundFont* font) const;

    // A channel message packed as for midiOutShortMsg (status in bits 0-7).
    void shortMessage(uint32_t message);
    // A system-exclusive message, F0 first. GM and GS resets reset every channel.
    void longMessage(const uint8_t* bytes, uint32_t size) { longMessage(false, bytes, size); }
    // The same as a MIDI file holds it: with `leadF0`, the F0 is implied before `bytes`.
    void longMessage(bool leadF0, const uint8_t* bytes, uint32_t size);
    // As midiOutReset: every voice released quickly, without a click, the effects' tails
    // faded out over the next block; sustain off.
    void reset();
    // Every channel to its power-on state, every voice released quickly.
    void resetChannels();

    // The sample clock: from now on, `run(user)` is called from inside render once per
    // millisecond, call n of the run at frame floor(n * kSampleRate / 1000) after the first
    // frame not yet rendered (call 0 is the first thing the next render does). A call may
    // send messages and stop the clock; a later start begins a new run.
    using MsCallback = void (*)(void* user);
    void startMsClock(MsCallback run, void* user);
    void stopMsClock();

    // Renders `frames` stereo frames at kSampleRate, interleaved, saturated to 16 bits,
    // with the sample clock's calls due among them. Allocates nothing.
    void render(int16_t* out, uint32_t frames);
    // Frames rendered since construction.
    uint64_t framesRendered() const { return rendered; }
    // The same, in floating point before the master gain and saturation (tests, peaks).
    void renderFloat(float* out, uint32_t frames);

    // The reverb's and the chorus's return levels, in percent of their defaults (0 to
    // kMaxEffectPercent, clamped); 0 turns an effect off. They start off: the outputs set
    // the library's levels. From the next render, a change ramped over its first block.
    void setEffectLevels(int reverbPercent, int chorusPercent);
    // A voice sounds, or an effect's tail still decays.
    bool sounding() const;

    int activeVoices() const;
    // The voices that sound on one channel (0-15), fades included.
    int channelVoices(int channel) const;

  private:
    void renderFrames(int16_t* out, uint32_t frames);

    struct Impl;
    Impl* impl;
    uint64_t rendered = 0;
    MsCallback msRun = nullptr;
    void* msUser = nullptr;
    uint64_t msOrigin = 0; // the frame of the run's call 0
    uint64_t msCalls = 0;  // calls of the run so far
};

} // namespace vok::synth
