#pragma once
// The format's units turned into what the render loop uses.
#include <cmath>
#include <cstdint>

#include "synth/synth.h"

namespace vok::synth {

constexpr float kRootHz = 8.1757989f; // key 0, the origin of absolute cents
constexpr int kMinTimecents = -12000;
constexpr int kMaxTimecents = 8000; // 101 s; longer stages are the same to a listener
constexpr float kMaxAttenCb = 1440;

inline float centsToHz(float cents) {
    return kRootHz * std::exp2(cents / 1200.0f);
}
constexpr float kLog2Of10 = 3.32192809f;
// exp2 rather than pow(10, x): one routine fewer in the DLL, and as exact here.
inline float cbToAmp(float cb) {
    return std::exp2(cb * (-kLog2Of10 / 200.0f));
}
// The default modulators' concave curve as an attenuation: full scale (127) is 0 cB,
// 0 is 960 cB, and between it follows amplitude = (v / 127)^2.
inline float concaveAttenCb(int v) {
    if (v <= 0) return 960;
    const float cb = (400.0f / kLog2Of10) * std::log2(127.0f / float(v));
    return cb > 960 ? 960 : cb;
}

// A stage length in frames. `zeroAtMin`: the smallest value means no stage at all, as
// for a delay or a hold.
inline uint32_t timecentsToFrames(int tc, bool zeroAtMin) {
    if (tc <= kMinTimecents && zeroAtMin) return 0;
    if (tc < kMinTimecents) tc = kMinTimecents;
    if (tc > kMaxTimecents) tc = kMaxTimecents;
    const float frames = float(kSampleRate) * std::exp2(float(tc) / 1200.0f);
    const auto n = uint32_t(frames + 0.5f);
    return n ? n : 1;
}

inline int clampInt(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace vok::synth
