// The synthesizer through a MIDI library's exports under Wine: vok_msf, vok_mout 1, live
// play through the wave output to PulseAudio's null sink recorded from its monitor, and
// vok_mrender of the same song, which the recording matches sample for sample after one
// alignment, but for the dropouts of a loaded machine. Pause, seek and a change of output are heard in a recording too.
//
// The library is named by VOK_SYNTH_DLL; files go to the current directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/synth/sf2_builder.h"
#include "tests/win32/dx/monitor_recording.h"

#include <mmsystem.h> // after windows.h

namespace vok::test {
namespace {

using Command = int32_t(__stdcall*)(intptr_t, intptr_t, intptr_t, intptr_t);
using Samples = std::vector<int16_t>;

intptr_t text(const std::string& s) {
    return reinterpret_cast<intptr_t>(s.c_str());
}

struct Library {
    HMODULE module = nullptr;
    Command msf{}, mout{}, mrender{}, mplay{}, mstop{}, mpause{}, mresume{}, mseek{}, mstat{};

    Library() {
        const char* path = std::getenv("VOK_SYNTH_DLL");
        module = path ? LoadLibraryA(path) : nullptr;
        if (!module) return;
        struct {
            Command* slot;
            const char* name;
        } entries[] = {
            {&msf, "_vok_msf@16"},         {&mout, "_vok_mout@16"},   {&mrender, "_vok_mrender@16"},
            {&mplay, "_vok_mplay@16"},     {&mstop, "_vok_mstop@16"}, {&mpause, "_vok_mpause@16"},
            {&mresume, "_vok_mresume@16"}, {&mseek, "_vok_mseek@16"}, {&mstat, "_vok_mstat@16"}};
        for (auto& e : entries)
            *e.slot =
                reinterpret_cast<Command>(reinterpret_cast<void*>(GetProcAddress(module, e.name)));
    }
    ~Library() {
        if (module) FreeLibrary(module);
    }
    bool complete() const {
        return module && msf && mout && mrender && mplay && mstop && mpause && mresume && mseek &&
               mstat;
    }
};

void writeBytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write((const char*)b.data(), long(b.size()));
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Samples wavSamples(const std::string& path) {
    const Bytes b = readBytes(path);
    if (b.size() < 44) return {};
    Samples s((b.size() - 44) / 2);
    std::memcpy(s.data(), b.data() + 44, s.size() * 2);
    return s;
}

// A format 0 song at one MIDI tick per millisecond: `events` are (delta, status, data...).
Bytes song(std::vector<uint8_t> events) {
    const uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
    events.insert(events.end(), end, end + 4);
    Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 'M', 'T', 'r', 'k'};
    const uint32_t n = uint32_t(events.size());
    for (int shift : {24, 16, 8, 0})
        f.push_back(uint8_t(n >> shift));
    f.insert(f.end(), events.begin(), events.end());
    return f;
}

size_t firstSound(const Samples& s, size_t from = 0) {
    for (size_t i = 2 * from; i < s.size(); ++i)
        if (s[i] > 2 || s[i] < -2) return i / 2;
    return SIZE_MAX;
}

// The recorder runs on a thread of its own while the test plays.
struct Recording {
    double seconds;
    std::string name;
    Samples samples;
    HANDLE thread = nullptr;

    static DWORD WINAPI run(void* self) {
        auto* r = static_cast<Recording*>(self);
        r->samples = recordMonitor(r->seconds, r->name, 2);
        return 0;
    }
    // Frames taken before start() returned, which the song cannot be in: the monitor's
    // first data can be sound from before (of an earlier recording).
    size_t before = 0;
    // Returns once the recorder has taken its first tenth of a second and a second more has
    // passed: the monitor's first data may come well before it holds what plays now.
    bool start() {
        // A file of an earlier run would pass for this one's.
        const std::string raw =
            "Z:" + std::string(std::getenv("VOK_E2E_DIR")) + "/" + name + ".raw";
        DeleteFileA(raw.c_str());
        thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
        for (int i = 0; i < 1000; ++i) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (GetFileAttributesExA(raw.c_str(), GetFileExInfoStandard, &data) &&
                data.nFileSizeLow > kRecordRate * 4 / 10) {
                Sleep(1000);
                if (GetFileAttributesExA(raw.c_str(), GetFileExInfoStandard, &data))
                    before = data.nFileSizeLow / 4;
                return true;
            }
            Sleep(10);
        }
        return false;
    }
    Samples wait() {
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
            thread = nullptr;
        }
        return samples;
    }
};

class Synth : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!recorderAvailable()) GTEST_SKIP() << "no parec or VOK_E2E_DIR";
        ASSERT_TRUE(lib.complete());
        writeBytes("e2e_tiny.sf2", tinyFont());
        writeBytes("e2e_silence.mid", song({0xE0, 0x00})); // 12 s of nothing
    }
    Library lib;
};

TEST_F(Synth, RenderResultsAndErrors) {
    writeBytes("e2e_notes.mid", song({0x00, 0x90, 69, 100, 0x81, 0x00, 0x80, 69, 0}));
    DeleteFileA("e2e_none.wav");
    EXPECT_EQ(lib.msf(text("e2e_missing.sf2"), 0, 0, 0), -1);
    EXPECT_EQ(lib.msf(text("e2e_notes.mid"), 0, 0, 0), -1);
    ASSERT_EQ(lib.msf(text("e2e_tiny.sf2"), 0, 0, 0), 0);
    const int32_t ms = lib.mrender(text("e2e_notes.mid"), text("e2e_notes.wav"), 0, 0);
    EXPECT_GE(ms, 129);
    EXPECT_LE(ms, 129 + 10000);
    const Bytes wav = readBytes("e2e_notes.wav");
    ASSERT_EQ(wav.size(), 44 + size_t(uint64_t(ms) * 44100 / 1000) * 4);
    EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
    for (const char* bad : {"e2e_missing.mid", ""}) {
        DeleteFileA("e2e_fail.wav");
        EXPECT_EQ(lib.mrender(text(bad), text("e2e_fail.wav"), 0, 0), -1) << bad;
        EXPECT_FALSE(fileExists("e2e_fail.wav"));
    }
    EXPECT_EQ(lib.mrender(text("e2e_notes.mid"), text("no_such_dir\\x.wav"), 0, 0), -1);
    EXPECT_EQ(lib.mrender(0, 0, 0, 0), -1);
}

// How a recording holds the render, the first sounds aligned: the samples that differ,
// and where some do, the render's blocks of 256 frames found in it exactly. On a loaded
// machine the recorder drops single samples and repeats its 50 ms fragments, and a late
// refill leaves a gap: the blocks after one are found at another alignment. The sound
// server, behind on a stream, plays silence in its place and keeps the alignment. A block
// not found between two found at the same alignment is a fault unless every frame of it
// that differs is silent; so is one before the first or after the last found.
struct Comparison {
    size_t differ = SIZE_MAX, blocks = 0, found = 0, shifts = 0, silenced = 0, faults = 0;
    bool onlyDropouts() const { return blocks > 0 && faults == 0 && found * 4 >= blocks * 3; }
    void print(int attempt) const {
        std::printf("recording %d: %zu samples differ; %zu of %zu blocks found, %zu shifts "
                    "(dropouts or repeats), %zu blocks silenced in place, %zu unexplained\n",
                    attempt, differ, found, blocks, shifts, silenced, faults);
    }
};

Comparison compare(const Samples& rendered, size_t r0, const Samples& live, size_t l0) {
    Comparison c;
    const size_t frames = rendered.size() / 2 - r0;
    c.differ = 0;
    for (size_t i = 0; i < 2 * frames; ++i)
        c.differ += 2 * l0 + i >= live.size() || rendered[2 * r0 + i] != live[2 * l0 + i];
    if (c.differ == 0) return c;
    constexpr size_t kBlock = 256;
    constexpr long kSearch = 22050; // half a second either way
    auto at = [&](size_t block, long offset) {
        const long from = long(r0 + block * kBlock) + offset;
        if (from < 0 || size_t(from + long(kBlock)) * 2 > live.size()) return false;
        return std::memcmp(&rendered[2 * (r0 + block * kBlock)], &live[2 * size_t(from)],
                           kBlock * 4) == 0;
    };
    c.blocks = frames / kBlock;
    std::vector<long> offsets(c.blocks, LONG_MIN); // LONG_MIN: not found
    long offset = long(l0) - long(r0);
    for (size_t b = 0; b < c.blocks; ++b) {
        for (long d = 0; d <= kSearch && offsets[b] == LONG_MIN; ++d)
            for (long o : {offset + d, offset - d})
                if (offsets[b] == LONG_MIN && at(b, o)) offsets[b] = o;
        if (offsets[b] != LONG_MIN) {
            ++c.found;
            c.shifts += offsets[b] != offset;
            offset = offsets[b];
        }
    }
    for (size_t b = 0; b < c.blocks;) {
        if (offsets[b] != LONG_MIN) {
            ++b;
            continue;
        }
        size_t e = b;
        while (e < c.blocks && offsets[e] == LONG_MIN)
            ++e;
        if (b == 0 || e == c.blocks) {
            c.faults += e - b;
        } else if (offsets[b - 1] == offsets[e]) {
            bool silenced = true;
            for (size_t f = (r0 + b * kBlock) * 2; f < (r0 + e * kBlock) * 2; ++f) {
                const size_t l = size_t(long(f) + 2 * offsets[e]);
                silenced = silenced && (rendered[f] == live[l] || live[l] == 0);
            }
            (silenced ? c.silenced : c.faults) += e - b;
        }
        b = e;
    }
    return c;
}

// Plays `song` live, recorded from the monitor, against vok_mrender's file of it.
// `chooseSynth`: by vok_mout 1, else the library picks it itself. A recording that differs
// only at dropouts is taken again once; a second one like it passes, and says so.
Comparison liveAgainstRender(Library& lib, const char* songFile, bool chooseSynth) {
    const int32_t ms = lib.mrender(text(songFile), text("e2e_song.wav"), 0, 0);
    EXPECT_GT(ms, 0);
    const Samples rendered = wavSamples("e2e_song.wav");
    Comparison c;
    for (int attempt = 0; attempt < 2 && c.differ != 0; ++attempt) {
        // The wave output already plays (silence) before the recorder starts: a stream that
        // joins the sink later makes it rewind, and its monitor then gives some data twice.
        if (chooseSynth) {
            EXPECT_EQ(lib.mout(1, 0, 0, 0), 0);
        }
        EXPECT_EQ(lib.mplay(0, text("e2e_silence.mid"), 0, 0), 0);
        Recording rec{4.0, "synth-live", {}, nullptr};
        if (!rec.start()) return c;
        EXPECT_EQ(lib.mplay(0, text(songFile), 0, 0), 0); // over it, without a reset
        Sleep(1500);
        EXPECT_EQ(lib.mstat(0, 0, 0, 0), 3) << "ended";
        const Samples live = rec.wait();
        lib.mstop(0, 0, 0, 0);
        if (chooseSynth) lib.mout(0, -1, 0, 0);
        const size_t r0 = firstSound(rendered), l0 = firstSound(live, rec.before);
        if (r0 == SIZE_MAX || l0 == SIZE_MAX) {
            ADD_FAILURE() << "the song was heard: render " << r0 << ", live " << l0;
            return c;
        }
        c = compare(rendered, r0, live, l0);
        if (c.differ) c.print(attempt + 1);
    }
    return c;
}

void expectTheRender(const Comparison& c) {
    EXPECT_TRUE(c.differ == 0 || c.onlyDropouts())
        << "the play differs from the render (recordings above)";
}

// Both presets, notes at odd milliseconds, overlapping.
const Bytes kLiveSong = song({0x00, 0xC1, 1,    0x07, 0x90, 69,   100,  0x81, 0x13, 0x91,
                              57,   90,   0x40, 0x90, 76,   80,   0x82, 0x21, 0x80, 69,
                              0,    0x00, 0x80, 76,   0,    0x33, 0x81, 57,   0});

TEST_F(Synth, LivePlayMatchesTheRenderSampleForSample) {
    ASSERT_EQ(lib.msf(text("e2e_tiny.sf2"), 0, 0, 0), 0);
    writeBytes("e2e_song.mid", kLiveSong);
    expectTheRender(liveAgainstRender(lib, "e2e_song.mid", true));
}

// Where the distribution ships a General MIDI SoundFont, under Wine with no MIDI device (no
// capture driver here) a script that only plays is heard, through the synthesizer with
// that SoundFont, exactly as vok_mrender renders the song.
TEST_F(Synth, DefaultSoundWithNoChangeToTheScript) {
    bool installed = false;
    for (const char* p : {"Z:\\usr\\share\\sounds\\sf2\\default-GM.sf2",
                          "Z:\\usr\\share\\soundfonts\\default.sf2",
                          "Z:\\usr\\share\\sounds\\sf2\\FluidR3_GM.sf2"})
        installed = installed || fileExists(p);
    if (!installed) GTEST_SKIP() << "no distribution SoundFont: install timgm6mb-soundfont";
    ASSERT_EQ(midiOutGetNumDevs(), 0u);
    writeBytes("e2e_song.mid", kLiveSong);
    expectTheRender(liveAgainstRender(lib, "e2e_song.mid", false));
    EXPECT_EQ(lib.msf(text(""), 0, 0, 0), 0) << "the default sound, asked for now";
    EXPECT_EQ(lib.mout(1, 0, 0, 0), 0);
}

// Notes every 100 ms: pause silences them, resume brings them back, a seek moves to the
// higher notes, and a change to the MIDI mapper silences the synthesizer. Each stretch is
// cut from the recording at the times the commands were really given, so a late wake-up
// on a loaded machine moves the stretch with it; a recording that still misses a step
// (the recorder drops and repeats whole fragments under load) is taken again once.
TEST_F(Synth, PauseSeekAndAChangeOfOutputAreHeard) {
    ASSERT_EQ(lib.msf(text("e2e_tiny.sf2"), 0, 0, 0), 0);
    // Key 69 (440 Hz) from 0 to 8 s, key 81 (880 Hz) from 9 s to 12 s.
    std::vector<uint8_t> events;
    auto notes = [&](uint8_t key, int count, uint8_t leadHigh, uint8_t leadLow) {
        for (int i = 0; i < count; ++i) {
            if (i == 0 && leadHigh) {
                events.insert(events.end(), {leadHigh, leadLow});
            } else {
                events.push_back(i == 0 ? 0 : 20);
            }
            events.insert(events.end(), {0x90, key, 100, 80, 0x80, key, 0});
        }
    };
    notes(69, 80, 0, 0);
    notes(81, 30, 0x87, 0x7C); // 1020 ms after the last note-off, at 9000 ms
    writeBytes("e2e_steps.mid", song(events));

    struct Heard {
        double a440 = 0, paused = 0, resumed = 0, seeked880 = 0, seeked440 = 0, mapper = 0;
        // A dropout in the recording can only lower a level: the louder of the two
        // stretches that play the same notes is the measure.
        double full() const { return std::max(a440, resumed); }
        bool right() const {
            return a440 > full() / 2 && full() > 300 && paused < full() / 50 &&
                   resumed > full() / 2 && seeked880 > full() / 4 && seeked440 < full() / 20 &&
                   mapper < full() / 50;
        }
    } heard;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_EQ(lib.mout(1, 0, 0, 0), 0);
        ASSERT_EQ(lib.mplay(0, text("e2e_silence.mid"), 0, 0), 0);
        Recording rec{6.5, "synth-controls", {}, nullptr};
        ASSERT_TRUE(rec.start());
        // at[i]: seconds from the song's start to the i-th step.
        LARGE_INTEGER frequency, t0, now;
        QueryPerformanceFrequency(&frequency);
        double at[6] = {};
        auto step = [&](int i) {
            QueryPerformanceCounter(&now);
            at[i] = double(now.QuadPart - t0.QuadPart) / double(frequency.QuadPart);
        };
        QueryPerformanceCounter(&t0);
        ASSERT_EQ(lib.mplay(0, text("e2e_steps.mid"), 0, 0), 0); // 440 Hz
        Sleep(600);
        step(1);
        lib.mpause(0, 0, 0, 0); // silence
        Sleep(600);
        step(2);
        lib.mresume(0, 0, 0, 0); // 440 Hz again
        Sleep(600);
        step(3);
        lib.mseek(8990, 0, 0, 0); // 880 Hz
        Sleep(600);
        step(4);
        ASSERT_EQ(lib.mout(0, -1, 0, 0), 0); // to the MIDI mapper: silence
        Sleep(600);
        step(5);
        const Samples live = rec.wait();
        lib.mstop(0, 0, 0, 0);
        const size_t start = firstSound(live, rec.before);
        ASSERT_NE(start, SIZE_MAX) << "the song was heard";
        // The left channel of stretch i, 50 ms in from each end, from the first sound on.
        auto stretch = [&](int i) {
            Samples left;
            for (size_t f = start + size_t((at[i] + 0.05) * kRecordRate);
                 f < start + size_t((at[i + 1] - 0.05) * kRecordRate) && 2 * f < live.size();
                 ++f)
                left.push_back(live[2 * f]);
            return left;
        };
        heard.a440 = toneAmplitude(stretch(0), 440);
        heard.paused = rms(stretch(1));
        heard.resumed = toneAmplitude(stretch(2), 440);
        heard.seeked880 = toneAmplitude(stretch(3), 880);
        heard.seeked440 = toneAmplitude(stretch(3), 440);
        heard.mapper = rms(stretch(4));
        std::printf("recording %d: steps at %.3f %.3f %.3f %.3f %.3f s; 440 Hz %.0f, paused "
                    "%.1f, resumed %.0f, seeked 880 Hz %.0f and 440 Hz %.1f, mapper %.1f\n",
                    attempt + 1, at[1], at[2], at[3], at[4], at[5], heard.a440, heard.paused,
                    heard.resumed, heard.seeked880, heard.seeked440, heard.mapper);
        if (heard.right()) break;
    }
    const double full = heard.full();
    EXPECT_GT(full, 300) << "playing";
    EXPECT_GT(heard.a440, full / 2) << "playing";
    EXPECT_LT(heard.paused, full / 50) << "paused";
    EXPECT_GT(heard.resumed, full / 2) << "resumed";
    EXPECT_GT(heard.seeked880, full / 4) << "seeked to the high notes";
    EXPECT_LT(heard.seeked440, full / 20);
    EXPECT_LT(heard.mapper, full / 50) << "on the MIDI mapper";
}

// Unloading the library while the synthesizer plays stops the render loop and closes the
// wave output before the code goes: FreeLibrary returns, and the process goes on.
TEST_F(Synth, UnloadWhilePlaying) {
    // A copy of its own: the fixture's library stays loaded under the first name.
    const char* path = std::getenv("VOK_SYNTH_DLL");
    ASSERT_TRUE(CopyFileA(path, "unload_copy.dll", FALSE));
    HMODULE copy = LoadLibraryA("unload_copy.dll");
    ASSERT_NE(copy, nullptr);
    auto command = [&](const char* name) {
        return reinterpret_cast<Command>(reinterpret_cast<void*>(GetProcAddress(copy, name)));
    };
    ASSERT_EQ(command("_vok_msf@16")(text("e2e_tiny.sf2"), 0, 0, 0), 0);
    ASSERT_EQ(command("_vok_mout@16")(1, 0, 0, 0), 0);
    writeBytes("e2e_long.mid", song({0x00, 0x90, 69, 100, 0xBE, 0x40, 0x80, 69, 0}));
    ASSERT_EQ(command("_vok_mplay@16")(1, text("e2e_long.mid"), 0, 0), 0);
    Sleep(300);
    const DWORD start = GetTickCount();
    EXPECT_TRUE(FreeLibrary(copy));
    EXPECT_LT(GetTickCount() - start, 2000u) << "the unload does not hang";
    Sleep(200); // a render loop left behind would now run in unmapped code
    DeleteFileA("unload_copy.dll");
}

} // namespace
} // namespace vok::test
