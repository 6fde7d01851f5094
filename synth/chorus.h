#pragma once
// A stereo chorus of modulated delay lines: three taps on one line, their delays swept by
// one slow sine at phases a third of a turn apart, the first to the left, the last to the
// right, the middle one to both.
#include <cstdint>

namespace vok::synth {

class Chorus {
  public:
    static constexpr int kTaps = 3;
    static constexpr uint32_t kLineFrames = 1024; // a power of two above the longest delay

    Chorus();
    void clear();
    // Adds the chorus of the mono `in` into the interleaved stereo `out`, over `frames`
    // frames, its gain going linearly from `gain` to `gainEnd`.
    void process(const float* in, float* out, uint32_t frames, float gain, float gainEnd);
    // The line holds nothing but silence: the output would be silence too, and the sweep
    // stands at its start.
    bool silent() const { return quietFrames >= kLineFrames; }

  private:
    float line[kLineFrames];
    uint32_t pos;
    uint32_t quietFrames; // since the last input that was not silence
    float lfoCos, lfoSin; // the sweep's phase as a unit vector
};

} // namespace vok::synth
