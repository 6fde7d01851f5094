#pragma once
// The SoundFont synthesizer: an output of the sequencer. A loaded SoundFont is turned into
// flat regions once; a Synth maps channel messages onto a fixed pool of voices and renders
// them in floating point. Portable: the wave output and the render loop that steps the
// sequencer sit on top of it.
#include <cstddef>
#include <cstdint>

namespace vok::synth {

constexpr int kSampleRate = 44100;
constexpr int kMaxVoices = 256;
// The regions one note on starts at most, the first that match in the preset's order.
constexpr int kMaxRegionsPerNote = 64;
// A released voice (reset, all sound off, exclusive class, a stolen voice) is silent
// within this many frames: 10 ms.
constexpr int kQuickReleaseFrames = kSampleRate / 100;

// A SoundFont 2 file, parsed and checked whole. Immutable once loaded.
class SoundFont;

// Parses a whole file image. Never reads outside [data, data + size); the result owns
// copies of what it keeps. Null when the bytes are not a valid SoundFont 2 or memory is
// short.
SoundFont* loadSoundFont(const uint8_t* data, size_t size);
// Reads the file whole, then parses it as above. Null on any failure.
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
    void longMessage(const uint8_t* bytes, uint32_t size);
    // As midiOutReset: every voice released quickly, without a click; sustain off.
    void reset();
    // Every channel to its power-on state, every voice released quickly.
    void resetChannels();

    // Renders `frames` stereo frames at kSampleRate, interleaved, saturated to 16 bits.
    // Allocates nothing.
    void render(int16_t* out, uint32_t frames);
    // The same, in floating point before the master gain and saturation (tests, peaks).
    void renderFloat(float* out, uint32_t frames);

    int activeVoices() const;
    // The voices that sound on one channel (0-15), fades included.
    int channelVoices(int channel) const;

  private:
    struct Impl;
    Impl* impl;
};

} // namespace vok::synth
