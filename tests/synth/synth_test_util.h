#pragma once
// Rendering into memory and measuring the signal: onset, frequency, level, envelope.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "synth/sound_font.h"
#include "synth/synth.h"
#include "tests/synth/sf2_builder.h"

namespace vok::test {

struct FontDeleter {
    void operator()(synth::SoundFont* f) const { synth::freeSoundFont(f); }
};
using FontPtr = std::unique_ptr<synth::SoundFont, FontDeleter>;

inline FontPtr load(const Bytes& b) {
    return FontPtr(synth::loadSoundFont(b.data(), b.size()));
}

// A synthesizer playing one font built in memory.
struct Rig {
    FontPtr font;
    synth::Synth synth;
    explicit Rig(const Bytes& sf2) : font(load(sf2)) {
        EXPECT_TRUE(font);
        synth.setSoundFont(font.get());
    }
};

// Status sits in the low byte, then key, then velocity: noteOn(0, 69, 127) gives 0x7F4590. Nothing
// is masked, so an out-of-range argument spills into neighbouring fields.
inline uint32_t noteOn(int ch, int key, int vel) {
    return uint32_t(0x90 | ch) | uint32_t(key) << 8 | uint32_t(vel) << 16;
}
inline uint32_t noteOff(int ch, int key) {
    return uint32_t(0x80 | ch) | uint32_t(key) << 8;
}
inline uint32_t cc(int ch, int n, int v) {
    return uint32_t(0xB0 | ch) | uint32_t(n) << 8 | uint32_t(v) << 16;
}
inline uint32_t program(int ch, int p) {
    return uint32_t(0xC0 | ch) | uint32_t(p) << 8;
}

// Left and right channels of a float render, each as its own series.
struct Stereo {
    std::vector<float> l, r;
};
inline Stereo renderStereo(synth::Synth& s, uint32_t frames) {
    std::vector<float> buf(size_t(frames) * 2);
    s.renderFloat(buf.data(), frames);
    Stereo out;
    for (uint32_t i = 0; i < frames; ++i) {
        out.l.push_back(buf[2 * i]);
        out.r.push_back(buf[2 * i + 1]);
    }
    return out;
}
inline std::vector<float> renderMono(synth::Synth& s, uint32_t frames) {
    Stereo st = renderStereo(s, frames);
    // The channels are summed, not averaged, so equal sides give twice the level of one.
    for (size_t i = 0; i < st.l.size(); ++i)
        st.l[i] += st.r[i];
    return st.l;
}

// Frequency from the rising zero crossings, each placed by linear interpolation.
inline double frequency(const std::vector<float>& x, double rate = synth::kSampleRate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        // Strict on one side only, so a sample of exactly zero counts once and the divisor below
        // stays positive.
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    // N crossings span N - 1 periods: crossings at 10, 110 and 210 at rate 44100 give 2 * 44100 /
    // 200 = 441.
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

inline double cents(double f, double ref) {
    return 1200 * std::log2(f / ref);
}

inline double peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    double p = 0;
    for (size_t i = from; i < x.size() && i < to; ++i)
        p = std::max(p, double(std::fabs(x[i])));
    return p;
}

// The envelope of a note: the render of `test` (released after `releaseAt` frames) divided
// by that of `ref`, the same note at a steady level, where the reference is far enough
// from zero to divide by; `delay` frames of the test's own delay come first.
inline std::vector<double> envelopeAgainst(synth::Synth& test, synth::Synth& ref, int key,
                                           int vel, uint32_t frames, uint32_t releaseAt,
                                           uint32_t delay = 0) {
    test.shortMessage(noteOn(0, key, vel));
    ref.shortMessage(noteOn(0, key, vel));
    std::vector<float> x = renderMono(test, releaseAt);
    test.shortMessage(noteOff(0, key));
    std::vector<float> rest = renderMono(test, frames - releaseAt);
    x.insert(x.end(), rest.begin(), rest.end());
    const std::vector<float> y = renderMono(ref, frames);
    const double full = peak(y, 1000);
    std::vector<double> env(frames, NAN);
    for (uint32_t i = delay; i < frames; ++i) {
        const float r = y[i - delay];
        if (std::fabs(r) > 0.3 * full && i - delay > 44) env[i] = x[i] / r;
    }
    return env;
}

// The first frame from `from` on where the envelope has crossed `level` (up or down).
inline double crossing(const std::vector<double>& env, size_t from, double level, bool up) {
    for (size_t i = from; i < env.size(); ++i)
        if (!std::isnan(env[i]) && (up ? env[i] >= level : env[i] <= level)) return double(i);
    return -1;
}

// A click detector: the largest second difference in [from, to) against the RMS of the
// second differences within 32 frames each side of it (the three around it left out). A
// smooth signal stands a few times its neighbourhood at most; a step or a kink of the
// waveform many times. Gives the ratio; `at` the frame.
inline double clickRatio(const std::vector<float>& x, size_t from, size_t to, size_t* at = nullptr) {
    constexpr size_t kSide = 32;
    const size_t n = x.size();
    std::vector<double> d(n, 0), sq(n + 1, 0);
    for (size_t i = 1; i + 1 < n; ++i)
        d[i] = double(x[i + 1]) - 2 * double(x[i]) + double(x[i - 1]);
    for (size_t i = 0; i < n; ++i)
        sq[i + 1] = sq[i] + d[i] * d[i];
    double worst = 0;
    for (size_t i = std::max(from, kSide + 1); i < to && i + kSide + 1 < n; ++i) {
        const double around = (sq[i + kSide + 1] - sq[i - kSide]) - (sq[i + 2] - sq[i - 1]);
        const double rms = std::sqrt(around / double(2 * kSide - 2));
        if (rms <= 0) continue;
        const double r = std::fabs(d[i]) / rms;
        if (r > worst) {
            worst = r;
            if (at) *at = i;
        }
    }
    return worst;
}

} // namespace vok::test
