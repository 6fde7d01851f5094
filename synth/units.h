#pragma once
// The format's units turned into what the render loop uses.
#include <bit>
#include <cmath>
#include <cstdint>

#include "synth/synth.h"

namespace vok::synth {

constexpr float kRootHz = 8.1757989f; // key 0, the origin of absolute cents
constexpr int kMinTimecents = -12000;
constexpr int kMaxTimecents = 8000; // 101 s; longer stages are the same to a listener
constexpr float kMaxAttenCb = 1440;

constexpr float kLog2Of10 = 3.32192809f;

// 2^x for the control rate's pitch, cutoff and gains, within 2e-7 of the exact value:
// the 32-bit C library's exp2f costs several times as much.
inline float fastExp2(float x) {
    x = x < -126 ? -126 : x > 126 ? 126 : x;
    int i = int(x);
    if (float(i) > x) --i;
    const float u = x - float(i) - 0.5f; // -0.5..0.5: 2^u by its series in u ln 2
    constexpr float c1 = 0.69314718f, c2 = 0.24022651f, c3 = 0.05550411f, c4 = 0.00961813f,
                    c5 = 0.00133336f, c6 = 0.00015404f;
    const float p = 1 + u * (c1 + u * (c2 + u * (c3 + u * (c4 + u * (c5 + u * c6)))));
    return p * 1.41421356f * std::bit_cast<float>(uint32_t(i + 127) << 23);
}

// sin and cos of an angle in -pi/2..pi/2, within 1e-7: their series, as above.
inline void fastSinCos(float h, float& s, float& c) {
    const float h2 = h * h;
    s = h * (1 + h2 * (-1.0f / 6 + h2 * (1.0f / 120 + h2 * (-1.0f / 5040 +
                                      h2 * (1.0f / 362880 + h2 * (-1.0f / 39916800))))));
    c = 1 + h2 * (-0.5f + h2 * (1.0f / 24 + h2 * (-1.0f / 720 + h2 * (1.0f / 40320 +
                                      h2 * (-1.0f / 3628800 + h2 * (1.0f / 479001600))))));
}
inline float centsToHz(float cents) {
    return kRootHz * fastExp2(cents / 1200.0f);
}
// exp2 rather than pow(10, x): one routine fewer in the DLL.
inline float cbToAmp(float cb) {
    return fastExp2(cb * (-kLog2Of10 / 200.0f));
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
