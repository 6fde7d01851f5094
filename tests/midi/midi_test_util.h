#pragma once
// Inline song fixtures and readers of the native device's log.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "midi/smf_player.h"
#include "platform/native_midi_device.h"

namespace vok::test {

using Bytes = std::vector<uint8_t>;

inline Bytes be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

inline Bytes chunk(const char* id, const Bytes& body, uint32_t declared) {
    Bytes out(id, id + 4);
    Bytes len = be32(declared);
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
inline Bytes chunk(const char* id, const Bytes& body) {
    return chunk(id, body, uint32_t(body.size()));
}

// A file with a 6-byte header body and one MTrk chunk per track.
inline Bytes smf(uint16_t division, const std::vector<Bytes>& tracks) {
    uint16_t n = uint16_t(tracks.size());
    Bytes out = chunk(
        "MThd", {0, 1, uint8_t(n >> 8), uint8_t(n), uint8_t(division >> 8), uint8_t(division)});
    for (const Bytes& t : tracks) {
        Bytes c = chunk("MTrk", t);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}
inline Bytes smf(uint16_t division, std::initializer_list<Bytes> tracks) {
    return smf(division, std::vector<Bytes>(tracks));
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

inline std::vector<uint32_t> shorts() {
    std::vector<uint32_t> out;
    for (auto& e : native::midiDeviceLog())
        if (e.kind == native::MidiEventKind::Short) out.push_back(e.message);
    return out;
}

inline std::vector<Bytes> longs() {
    std::vector<Bytes> out;
    for (auto& e : native::midiDeviceLog())
        if (e.kind == native::MidiEventKind::Long) out.push_back(e.bytes);
    return out;
}

// The log as letters: O open, S short, L long, R reset, C close.
inline std::string kinds() {
    std::string s;
    for (auto& e : native::midiDeviceLog())
        s += "OSLRC"[int(e.kind)];
    return s;
}

inline uint32_t msg(uint32_t status, uint32_t d1, uint32_t d2 = 0) {
    return status | d1 << 8 | d2 << 16;
}

inline bool noteOn(const ChannelState& c, int n) {
    return c.notesOn[n / 8] >> (n % 8) & 1;
}

// A player with the song loaded and rewound and the port open; the log starts empty.
inline std::unique_ptr<SmfPlayer> playerFor(const Bytes& file) {
    auto p = std::make_unique<SmfPlayer>();
    p->loadMemory(file.data(), file.size());
    p->rewind();
    p->output.open(MIDI_MAPPER);
    native::midiDeviceClearLog();
    return p;
}

// Playing as start() leaves it, with the ticks in the test's hand instead of the timer's:
// a seek to 0 undoes whatever the timer played before the pause.
inline std::unique_ptr<SmfPlayer> handDriven(const Bytes& file, int32_t loop = 0) {
    auto p = std::make_unique<SmfPlayer>();
    EXPECT_EQ(p->loadMemory(file.data(), file.size()), 1);
    p->loopFlag = loop;
    p->start();
    p->pause();
    p->seek(0);
    p->playState = kPlaying;
    native::midiDeviceClearLog();
    return p;
}

inline std::vector<native::MidiDeviceEvent> takeLog() {
    std::vector<native::MidiDeviceEvent> l = native::midiDeviceLog();
    native::midiDeviceClearLog();
    return l;
}

inline void ticks(SmfPlayer& p, int n) {
    for (int i = 0; i < n; ++i)
        p.onTick();
}

} // namespace vok::test
