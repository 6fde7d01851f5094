// Text events and time signatures as a pass plays them.
#include "midi/pass_info.h"

#include <cstring>

namespace vok {

namespace {

// Beats are quarter notes scaled by the denominator: 4 x division ticks make a whole note.
uint64_t wholeNote(uint32_t division) {
    return 4 * uint64_t(division);
}

} // namespace

bool Signature::take(uint64_t at, uint32_t nn, uint32_t dd, uint32_t division) {
    if (nn == 0 || dd > kMostPower) return false;
    // The 4/4 before the first signature counts from tick 0 like any other. A signature
    // in mid-bar starts a new bar: the one under way counts whole.
    if (division != 0 && at > tick) {
        const uint64_t perBar = wholeNote(division) * numerator;
        bar += int64_t((((at - tick) << power) + perBar - 1) / perBar);
    }
    tick = at;
    numerator = nn;
    power = dd;
    return true;
}

void Signature::locate(uint64_t position, uint32_t division, int64_t& barOut,
                       int64_t& beatOut) const {
    barOut = beatOut = 0;
    if (division == 0) return;
    const uint64_t scaled = (position > tick ? position - tick : 0) << power;
    const uint64_t beats = scaled / wholeNote(division);
    // Bars from the beats, and the beat as what is left: one 64-bit division each.
    const uint64_t bars = beats / numerator;
    beatOut = int64_t(beats - bars * numerator);
    barOut = bar + int64_t(bars);
}

bool PassInfo::take(uint8_t type, const uint8_t* bytes, uint32_t n, uint64_t at,
                    uint32_t division) {
    if (isText(type)) {
        text = bytes;
        textLength = n;
        return true;
    }
    return type == meta::kTimeSignature && n >= 2 &&
           signature.take(at, bytes[0], bytes[1], division);
}

void SharedPassInfo::store(const PassInfo& value) {
    uint32_t w[kWords] = {};
    std::memcpy(w, &value, sizeof value);
    const uint32_t s = sequence.load(std::memory_order_relaxed);
    sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (uint32_t i = 0; i < kWords; ++i)
        words[i].store(w[i], std::memory_order_relaxed);
    sequence.store(s + 2, std::memory_order_release);
}

PassInfo SharedPassInfo::load() const {
    uint32_t w[kWords];
    for (;;) {
        const uint32_t s = sequence.load(std::memory_order_acquire);
        for (uint32_t i = 0; i < kWords; ++i)
            w[i] = words[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (!(s & 1) && sequence.load(std::memory_order_relaxed) == s) break;
    }
    PassInfo value;
    std::memcpy(&value, w, sizeof value);
    return value;
}

} // namespace vok
