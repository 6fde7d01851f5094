#pragma once
// A stereo reverb of the Freeverb structure: eight parallel low-pass feedback combs and four
// series all-passes per side, the right side's delays a little longer than the left's for
// width. No delay is modulated, so a steady tone comes out as a steady tone.
#include <cstdint>

namespace vok::synth {

namespace reverb_tuning {
constexpr int kCombs = 8;
constexpr int kAllPasses = 4;
// Delay lengths in frames at 44,100 Hz: the published tuning, whose lengths share no
// factor, so that the combs' echoes do not pile up.
constexpr uint32_t kCombFrames[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr uint32_t kAllPassFrames[kAllPasses] = {556, 441, 341, 225};
constexpr uint32_t kSpread = 23; // the right side's lines are this much longer
constexpr uint32_t storageFrames() {
    uint32_t n = 0;
    for (uint32_t f : kCombFrames)
        n += 2 * f + kSpread;
    for (uint32_t f : kAllPassFrames)
        n += 2 * f + kSpread;
    return n;
}
} // namespace reverb_tuning

class Reverb {
  public:
    static constexpr int kCombs = reverb_tuning::kCombs;
    static constexpr int kAllPasses = reverb_tuning::kAllPasses;

    Reverb();
    // Back to silence: every delay line and filter cleared.
    void clear();
    // Adds the reverb of the mono `in` into the interleaved stereo `out`, over `frames`
    // frames, its gain going linearly from `gain` to `gainEnd`.
    void process(const float* in, float* out, uint32_t frames, float gain, float gainEnd);
    // Every value held in the delay lines and filters is smaller than `level`: once that
    // is below audibility, the tail is over.
    bool holdsLessThan(float level) const;

  private:
    struct Line {
        float* buf;
        uint32_t size, pos;
    };
    struct Side {
        Line comb[kCombs];
        float damped[kCombs]; // each comb's low-pass state
        Line allPass[kAllPasses];
    };
    Side sides[2];
    float dcIn = 0, dcOut = 0; // the input's DC blocker
    float storage[reverb_tuning::storageFrames()];
};

} // namespace vok::synth
