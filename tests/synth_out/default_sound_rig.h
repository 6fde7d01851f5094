#pragma once
// What the default-sound tests share: a song, files in the test's folder, and a wait.
// Each scenario runs in a process of its own: the library looks for its default sound
// once, and keeps what it found.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "midi/midi_commands.h"
#include "midi/output_commands.h"
#include "platform/native_midi_device.h"
#include "platform/native_system_sounds.h"
#include "platform/native_wave_device.h"
#include "synth_out/synth_commands.h"
#include "tests/midi/song_gen.h"
#include "tests/synth/dls_builder.h"

namespace vok::test {

inline std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + name;
}

inline std::string writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), long(bytes.size()));
    return path;
}

// Two notes of program 0, 100 ms apart.
inline Bytes shortSong() {
    Bytes t = {0x00, 0x90, 69, 100, 0x64, 0x80, 69, 0, 0x00, 0x90, 72, 100, 0x64, 0x80, 72, 0};
    t.insert(t.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    return smf(1000, {t});
}

// A system folder whose drivers\gm.dls is a small DLS set: natively the name's
// backslashes are part of a file name, so the path the library asks for opens as it is.
struct SystemFolder {
    std::string dir = tempPath("vok_system32");
    std::string gmDls = dir + "\\drivers\\gm.dls";
    SystemFolder() { std::remove(gmDls.c_str()); }
    ~SystemFolder() { std::remove(gmDls.c_str()); }
    void holdGmDls() { writeFile(gmDls, buildDls(tinyDlsLayout(false))); }
};

template <class F> bool waitFor(F done, int ms = 10000) {
    for (int i = 0; i < ms && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

inline bool deviceOpened() {
    for (const native::MidiDeviceEvent& e : native::midiDeviceLog())
        if (e.kind == native::MidiEventKind::Open) return true;
    return false;
}

} // namespace vok::test
