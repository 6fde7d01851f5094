#pragma once
// Driving a player tick by tick and comparing what it sent and where it stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "midi_test_util.h"

namespace vok::test {

using Log = std::vector<native::MidiDeviceEvent>;

inline constexpr uint16_t kOnePerMs = 1000; // one MIDI tick per millisecond at the first tempo

// handDriven and takeLog come from midi_test_util.h.

inline std::string describe(const Log& log) {
    std::string s;
    for (const auto& e : log) {
        char buf[32];
        if (e.kind == native::MidiEventKind::Short)
            std::snprintf(buf, sizeof buf, "%06X ", e.message);
        else
            std::snprintf(buf, sizeof buf, "%c%zu ", "OSLRC"[int(e.kind)], e.bytes.size());
        s += buf;
    }
    return s;
}

inline bool sameLog(const Log& a, const Log& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].message != b[i].message || a[i].bytes != b[i].bytes)
            return false;
    return true;
}

// All of the player's song state that a seek or a pause must leave as an uninterrupted
// play leaves it.
inline std::vector<int64_t> songState(const SmfPlayer& p) {
    std::vector<int64_t> s = {p.tempo, int64_t(p.tickBase), int64_t(p.elapsedUs),
                              p.status(1)};
    for (int32_t i = 0; i < p.trackCount; ++i) {
        const TrackCursor& t = p.tracks[i];
        s.insert(s.end(), {t.active, t.nextTick, t.readPos, t.runningStatus});
    }
    const auto* c = reinterpret_cast<const uint8_t*>(p.channels);
    s.insert(s.end(), c, c + sizeof p.channels);
    return s;
}

// The ticks of one play: the log of each, from the pass's first.
inline std::vector<Log> tickLogs(SmfPlayer& p, int n) {
    std::vector<Log> out;
    for (int i = 0; i < n; ++i) {
        p.onTick();
        out.push_back(takeLog());
    }
    return out;
}

class Controls : public ::testing::Test {
  protected:
    void SetUp() override { native::midiDeviceRestart(); }
    void TearDown() override { EXPECT_EQ(native::midiDeviceMisuse(), 0); }
};

} // namespace vok::test
