#pragma once
// A stereo reverb of the Freeverb structure: eight parallel low-pass feedback combs and four
// series all-passes per side, the right side's delays a little longer than the left's for
// width. No delay is modulated, so a steady tone comes out as a steady tone.
#include <cstdint>

namespace vok::synth {

class Reverb {
  public:
    static constexpr int kCombs = 8;
    static constexpr int kAllPasses = 4;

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
    // Every line of a kind shares one ring and one write position: frame by frame, the
    // sixteen combs (both sides) write one row, and each reads its own delay back. Rows of
    // a power of two above the longest delay.
    static constexpr uint32_t kCombRows = 2048, kAllPassRows = 1024;
    static constexpr int kCombLanes = 2 * kCombs, kAllPassLanes = 2 * kAllPasses;
    // No alignment is asked for: the DLLs' allocator gives 8-byte blocks, and an object
    // that asked for 16 would let the compiler use loads that fault on them.
    float combRing[kCombRows][kCombLanes];
    float allPassRing[kAllPassRows][kAllPassLanes];
    float damped[kCombLanes];  // each comb's low-pass state
    uint32_t row = 0;          // the row written next
    float dcIn = 0, dcOut = 0; // the input's DC blocker
};

} // namespace vok::synth
