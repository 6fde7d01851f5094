// The synthesizer as the player's output, through the commands: vok_msf, vok_mout 1,
// vok_mrender, live play into the native wave device, and the render to a file giving the
// same samples as the live play.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <csignal>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>

#include "host/error_command.h"
#include "midi/midi_commands.h"
#include "midi/output_commands.h"
#include "platform/native_wave_device.h"
#include "synth_out/song_render.h"
#include "synth_out/synth_commands.h"
#include "synth_out/live_output.h"
#include "synth_out/synth_output.h"
#include "tests/host/sentence.h"
#include "tests/midi/midi_test_util.h"
#include "tests/midi/song_gen.h"
#include "tests/synth/sf2_builder.h"
#include "tests/synth/synth_test_util.h"

namespace vok::test {
namespace {

using namespace std::chrono_literals;
using Samples = std::vector<int16_t>;

std::string temp(const char* name) {
    return ::testing::TempDir() + name;
}

std::string writeFile(const char* name, const Bytes& bytes) {
    const std::string path = temp(name);
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), long(bytes.size()));
    return path;
}

bool exists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// The samples of a WAV file this library wrote, after checking its header.
Samples readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(b.size(), 44u);
    if (b.size() < 44) return {};
    auto le32 = [&](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(4), b.size() - 8);
    EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(16), 16u);
    EXPECT_EQ(le32(20), 0x00020001u) << "PCM, stereo";
    EXPECT_EQ(le32(24), 44100u);
    EXPECT_EQ(le32(28), 44100u * 4);
    EXPECT_EQ(le32(32), 0x00100004u) << "4-byte frames of 16-bit samples";
    EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
    EXPECT_EQ(le32(40), b.size() - 44);
    Samples s((b.size() - 44) / 2);
    std::memcpy(s.data(), b.data() + 44, s.size() * 2);
    return s;
}

size_t firstSound(const Samples& s, size_t from = 0) {
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] != 0) return i / 2;
    return SIZE_MAX;
}

template <class F> bool waitFor(F done, int ms = 10000) {
    for (int i = 0; i < ms; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

// Channel 0 plays preset 0 (a looped sine), channel 1 preset 1 (a decaying cosine); notes
// at odd milliseconds, at division 1000 one MIDI tick each.
Bytes songWithNotesAt(int first, int second) {
    Bytes t = {0x00, 0xC1, 1};
    putVarLen(t, uint32_t(first));
    t.insert(t.end(), {0x90, 69, 100, 0x40, 0x91, 57, 90});
    putVarLen(t, uint32_t(second - first - 64));
    t.insert(t.end(), {0x90, 76, 80, 0x50, 0x80, 69, 0, 0x00, 0x80, 76, 0, 0x00, 0x81, 57, 0});
    t.insert(t.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    return smf(1000, {t});
}

class SynthOut : public ::testing::Test {
  protected:
    void SetUp() override {
        vok_mstop(0, 0, 0, 0);
        vok_mout(0, -1, 0, 0);
        native::midiDeviceRestart();
        native::waveDeviceRestart();
        font = writeFile("vok_synth_font.sf2", tinyFont());
        // Dry, as these tests of the render loop were written; EffectLevels sets its own.
        vok_mfx(0, 0, 0, 0);
    }
    void TearDown() override {
        vok_mstop(0, 0, 0, 0);
        vok_mout(0, -1, 0, 0);
        vok_mvol(100, 0, 0, 0);
        vok_mmute(-1, 0, 0, 0);
        vok_mkey(0, 0, 0, 0);
        vok_mtempo(100, 0, 0, 0);
        vok_mfx(100, 100, 0, 0);
        EXPECT_EQ(native::waveDeviceMisuse(), 0);
        EXPECT_EQ(native::waveDeviceOpenHandles(), 0) << "the device closes with the output";
        EXPECT_EQ(native::midiDeviceMisuse(), 0);
    }
    // Plays `song` through the synthesizer to its end, then stops; the recording.
    Samples playLive(const std::string& song) {
        EXPECT_EQ(vok_mout(1, 0, 0, 0), 0);
        native::waveDeviceRestart();
        native::waveDeviceSetPace(native::WavePace::AtOnce);
        EXPECT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
        EXPECT_TRUE(waitFor([] { return vok_mstat(0, 0, 0, 0) == kEnded; }));
        // The release after the last note-off, and more.
        const size_t until = native::waveDeviceFrames() + 44100;
        EXPECT_TRUE(waitFor([&] { return native::waveDeviceFrames() > until; }));
        vok_mstop(0, 0, 0, 0);
        return native::waveDeviceRecording();
    }
    std::string font;
};

// First in the file: no command has made the synthesizer yet.
TEST_F(SynthOut, NothingWithoutASoundFont) {
    const std::string song = writeFile("vok_synth_none.mid", songWithNotesAt(3, 100));
    const std::string wav = temp("vok_synth_none.wav");
    std::remove(wav.c_str());
    EXPECT_EQ(vok_mout(1, 0, 0, 0), -1);
    EXPECT_EQ(lastSentence(), "vok_mout: no SoundFont for the synthesizer; load one with vok_msf");
    EXPECT_EQ(vok_mrender(song.c_str(), wav.c_str(), 0, 0), -1);
    EXPECT_EQ(lastSentence(), "vok_mrender: no SoundFont; load one with vok_msf first");
    EXPECT_FALSE(exists(wav));
    const std::string missing = temp("vok_no_such.sf2");
    EXPECT_EQ(vok_msf(missing.c_str(), 0, 0, 0), -1);
    EXPECT_EQ(lastSentence(), "vok_msf: \"" + missing + "\" cannot be opened");
    EXPECT_EQ(vok_msf(song.c_str(), 0, 0, 0), -1) << "not a SoundFont";
    EXPECT_EQ(lastSentence(),
              "vok_msf: \"" + song + "\" is not a SoundFont 2 or DLS file, or does not fit in memory");
    EXPECT_EQ(vok_msf(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(lastSentence(), "vok_msf: no file name");
    EXPECT_EQ(vok_mout(1, 0, 0, 0), -1) << "still none";
}

TEST_F(SynthOut, RenderResultsAndErrors) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    const std::string song = writeFile("vok_synth_song.mid", songWithNotesAt(7, 300));
    const std::string wav = temp("vok_synth_song.wav");
    const int32_t ms = vok_mrender(song.c_str(), wav.c_str(), 0, 0);
    // The song's last track ends in its 381st tick; the tail runs until the release is over.
    EXPECT_GE(ms, 381);
    EXPECT_LT(ms, 381 + 1000);
    const Samples s = readWav(wav);
    EXPECT_EQ(s.size(), size_t(uint64_t(ms) * 44100 / 1000) * 2);
    EXPECT_EQ(s[s.size() - 1], 0) << "rendered until silent";

    // A failed render leaves no file, and says why.
    const std::string endless =
        // Division 0: the clock stands still before the note's end.
        writeFile("vok_endless.mid", smf(0, {{0x00, 0x90, 60, 1, 0x10, 0x80, 60, 0}}));
    // A PNG's signature and header: lengths that a MIDI loader would read as an empty song.
    const std::string png =
        writeFile("vok_picture.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,    0,   0,
                                      13,   'I', 'H', 'D', 'R',  0,    0,    0,    1,    0,   0,
                                      0,    1,   8,   2,   0,    0,    0,    0x90, 0x77, 0x53});
    const std::string riff =
        writeFile("vok_riff.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    const std::string noDir = temp("vok_no_such_dir/out.wav");
    struct Case {
        const char* what;
        std::string midi, wav, why;
    } cases[] = {
        {"no MIDI file", temp("vok_no_such.mid"), temp("vok_render_fail1.wav"),
         "vok_mrender: \"" + temp("vok_no_such.mid") + "\" cannot be opened"},
        {"no folder for the WAV", song, noDir,
         "vok_mrender: \"" + noDir + "\" cannot be written (no file can be made beside it)"},
        {"a song that never ends", endless, temp("vok_render_fail2.wav"),
         "vok_mrender: \"" + endless + "\" never ends, so it cannot be rendered"},
        {"a picture", png, temp("vok_render_fail3.wav"),
         "vok_mrender: \"" + png +
             "\" is not a MIDI file (it starts with neither MThd nor a "
             "RIFF RMID form holding a song)"},
        {"a RIFF file of another form", riff, temp("vok_render_fail4.wav"),
         "vok_mrender: \"" + riff +
             "\" is not a MIDI file (it starts with neither MThd nor a "
             "RIFF RMID form holding a song)"},
        {"no file names", "", "", "vok_mrender: \"\" cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(c.wav.c_str());
        EXPECT_EQ(vok_mrender(c.midi.c_str(), c.wav.c_str(), 0, 0), -1);
        EXPECT_EQ(lastSentence(), c.why);
        if (!c.wav.empty()) {
            EXPECT_FALSE(exists(c.wav));
        }
    }
    EXPECT_EQ(vok_mrender(nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(lastSentence(), "vok_mrender: no MIDI file name");
    EXPECT_EQ(vok_mrender(song.c_str(), nullptr, 0, 0), -1);
    EXPECT_EQ(lastSentence(), "vok_mrender: no WAV file name");
    EXPECT_EQ(vok_mrender(song.c_str(), wav.c_str(), 0, 0), ms) << "the same again";
    EXPECT_EQ(lastSentence(), "");
}

// A render holds the command lock only while it takes the settings and the font: with one
// render waiting for its song (a pipe nobody writes yet), the other commands answer, a
// second render runs to its end, and a new SoundFont leaves the waiting render's font alive.
TEST_F(SynthOut, ARenderLeavesTheOtherCommandsFree) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    const Bytes songBytes = songWithNotesAt(5, 300);
    const std::string song = writeFile("vok_free_song.mid", songBytes);
    const std::string expected = temp("vok_free_expected.wav");
    const int32_t ms = vok_mrender(song.c_str(), expected.c_str(), 0, 0);
    ASSERT_GT(ms, 0);
    const std::string pipe = temp("vok_free_pipe.mid");
    std::remove(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string waited = temp("vok_free_waited.wav");
    std::future<int32_t> render = std::async(
        std::launch::async, [&] { return vok_mrender(pipe.c_str(), waited.c_str(), 0, 0); });
    // The render stands in its open of the pipe. Every command answers meanwhile; were the
    // lock held, none would until the pipe is written, which the test does only after.
    std::future<int32_t> status =
        std::async(std::launch::async, [] { return vok_mstat(0, 0, 0, 0); });
    const bool answered = status.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "vok_mstat waited for the render";
    const std::string other = temp("vok_free_other.wav");
    std::future<int32_t> second = std::async(
        std::launch::async, [&] { return vok_mrender(song.c_str(), other.c_str(), 0, 0); });
    if (second.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
        EXPECT_EQ(second.get(), ms) << "a second render beside the waiting one";
        EXPECT_EQ(readWav(other), readWav(expected));
    } else {
        ADD_FAILURE() << "the second render waited for the first";
    }
    // Another SoundFont: the waiting render keeps the one it took.
    const std::string louder = writeFile("vok_free_font2.sf2", tinyFont());
    ASSERT_EQ(vok_msf(louder.c_str(), 0, 0, 0), 0);
    {
        std::ofstream writer(pipe, std::ios::binary);
        writer.write((const char*)songBytes.data(), long(songBytes.size()));
    }
    EXPECT_EQ(render.get(), ms);
    EXPECT_EQ(readWav(waited), readWav(expected));
    if (answered) status.get();
    std::remove(pipe.c_str());
}

// A render whose writing fails (here: a file size limit, as a full disk) keeps the file it
// would have replaced, and leaves nothing of its own beside it.
TEST_F(SynthOut, AFailedRenderKeepsTheFileItWouldHaveReplaced) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    const std::string dir = temp("vok_full_disk");
    mkdir(dir.c_str(), 0755);
    const std::string wav = dir + "/music.wav";
    const Bytes old = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};
    std::ofstream(wav, std::ios::binary).write((const char*)old.data(), long(old.size()));
    // Two seconds of song: some 350 KB of samples, past the limit.
    const std::string song = writeFile("vok_long.mid", songWithNotesAt(5, 2000));
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 64 * 1024;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t result = vok_mrender(song.c_str(), wav.c_str(), 0, 0);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(lastSentence(), "vok_mrender: writing \"" + wav +
                                  "\" failed (a full disk?); a file of that name stays as it was");
    std::ifstream in(wav, std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), old);
    // The same render with room for it replaces the file.
    EXPECT_GT(vok_mrender(song.c_str(), wav.c_str(), 0, 0), 0);
    EXPECT_FALSE(readWav(wav).empty());
    std::remove(wav.c_str());
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "no temporary file left beside the target";
}

// Tick n of a render plays at sample floor(n * 44100 / 1000): the first note's onset moves
// by the difference of those floors, and a song shifted by whole tens of milliseconds (441
// frames each) renders the very same samples, shifted.
TEST_F(SynthOut, EventsLandOnTheirTicksSample) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    auto render = [&](int first, int second) {
        const std::string midi = writeFile("vok_onset.mid", songWithNotesAt(first, second));
        EXPECT_GT(vok_mrender(midi.c_str(), temp("vok_onset.wav").c_str(), 0, 0), 0);
        return readWav(temp("vok_onset.wav"));
    };
    const Samples base = render(1, 200);
    const size_t onset = firstSound(base);
    for (int first : {2, 3, 7, 11, 23, 99}) {
        SCOPED_TRACE(first);
        EXPECT_EQ(firstSound(render(first, 300)) - onset,
                  size_t(first) * 44100 / 1000 - 44100 / 1000);
    }
    for (int tens : {1, 2, 7}) {
        SCOPED_TRACE(tens);
        const Samples shifted = render(1 + 10 * tens, 200 + 10 * tens);
        const size_t shift = size_t(tens) * 441;
        ASSERT_EQ(shifted.size(), base.size() + 2 * shift);
        EXPECT_TRUE(std::equal(base.begin(), base.end(), shifted.begin() + long(2 * shift)));
    }
}

// The same song played live through the wave device and rendered to a file: the same
// samples, after one alignment of their start.
TEST_F(SynthOut, LivePlayEqualsTheRender) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    vok_mvol(70, 0, 0, 0);
    const std::string song = writeFile("vok_live.mid", songWithNotesAt(5, 250));
    const std::string wav = temp("vok_live.wav");
    ASSERT_GT(vok_mrender(song.c_str(), wav.c_str(), 0, 0), 0);
    const Samples rendered = readWav(wav);
    const Samples live = playLive(song);
    const size_t r0 = firstSound(rendered), l0 = firstSound(live);
    ASSERT_NE(l0, SIZE_MAX);
    ASSERT_GE(live.size(), 2 * (l0 - r0) + rendered.size());
    EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), live.begin() + long(2 * (l0 - r0))));
    // The live play's tick origin is a block's start.
    EXPECT_EQ((l0 - r0) % LiveOutput::kBlockFrames, 0u);
}

// A song that starts on a synthesizer opened for it finds every channel as a General MIDI
// device powers on, whatever the last song set: it sounds as its render. Played over a
// song that still plays, it keeps that song's state, as a device would.
TEST_F(SynthOut, ASongOnAFreshSynthesizerStartsClean) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    // Channel 0 quiet, panned and on preset 1, then a note.
    const std::string loud =
        writeFile("vok_clean_first.mid",
                  smf(1000, {{0x00, 0xB0, 7,   20,   0x00, 0xB0, 10, 0,    0x00, 0xC0, 1,   0x00,
                              0x90, 60,   100, 0x40, 0x80, 60,   0,  0x00, 0xFF, 0x2F, 0x00}}));
    const std::string plain = writeFile("vok_clean_second.mid", songWithNotesAt(5, 250));
    const std::string wav = temp("vok_clean.wav");
    ASSERT_GT(vok_mrender(plain.c_str(), wav.c_str(), 0, 0), 0);
    const Samples rendered = readWav(wav);
    playLive(loud);
    const Samples live = playLive(plain); // vok_mplay after vok_mstop
    const size_t r0 = firstSound(rendered), l0 = firstSound(live);
    ASSERT_NE(l0, SIZE_MAX);
    ASSERT_GE(live.size(), 2 * (l0 - r0) + rendered.size());
    EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), live.begin() + long(2 * (l0 - r0))))
        << "the second song at full volume, centred, on preset 0";

    // vok_mchg opens the synthesizer afresh; vok_mplay over a playing song does not.
    SmfPlayer& p = midiPlayer();
    const std::string held =
        writeFile("vok_clean_held.mid", smf(1000, {{0x00, 0xB0, 7, 20, 0x00, 0x90, 60, 100, 0x87,
                                                    0x68, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}}));
    native::waveDeviceSetPace(native::WavePace::RealTime);
    ASSERT_EQ(vok_mplay(0, held.c_str(), 0, 0), 0);
    ASSERT_TRUE(waitFor([&] { return p.channels[0].volume == 20; }));
    ASSERT_EQ(vok_mplay(0, plain.c_str(), 0, 0), 0);
    EXPECT_EQ(p.channels[0].volume, 20) << "over a playing song";
    ASSERT_EQ(vok_mchg(0, plain.c_str(), 0, 0), 0);
    EXPECT_EQ(p.channels[0].volume, 100) << "vok_mchg starts clean";
    EXPECT_EQ(p.channels[0].pan, 64);
    vok_mstop(0, 0, 0, 0);
}

// One note on channel 0 (key `key0`, preset 0) and, unless `key1` is 0, one on channel 1
// (preset 1), from song millisecond `at` to 200.
Bytes twoChannelSong(uint8_t key0, uint8_t key1, int at = 5) {
    Bytes t = {0x00, 0xC1, 1};
    putVarLen(t, uint32_t(at));
    t.insert(t.end(), {0x90, key0, 100});
    if (key1) t.insert(t.end(), {0x00, 0x91, key1, 90});
    putVarLen(t, uint32_t(200 - at));
    t.insert(t.end(), {0x80, key0, 0});
    if (key1) t.insert(t.end(), {0x00, 0x81, key1, 0});
    t.insert(t.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    return smf(1000, {t});
}

// The render plays with the shaping settings and the speed as they stand: a muted channel's
// notes are absent, a transposed song sounds as the song written a few keys higher, and at
// half speed a note starts at twice its song time.
TEST_F(SynthOut, RenderTakesTheShapingSettings) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    auto render = [&](const Bytes& song) {
        const std::string midi = writeFile("vok_shaped.mid", song);
        const std::string wav = temp("vok_shaped.wav");
        EXPECT_GT(vok_mrender(midi.c_str(), wav.c_str(), 0, 0), 0);
        return readWav(wav);
    };
    const Samples both = render(twoChannelSong(69, 57));
    const Samples first = render(twoChannelSong(69, 0));
    ASSERT_NE(both, first) << "channel 1's note sounds";

    ASSERT_EQ(vok_mmute(1, 1, 0, 0), 0);
    EXPECT_EQ(render(twoChannelSong(69, 57)), first) << "channel 1 muted";
    ASSERT_EQ(vok_mmute(1, 0, 0, 0), 0);
    EXPECT_EQ(render(twoChannelSong(69, 57)), both) << "unmuted";

    ASSERT_EQ(vok_mkey(3, 0, 0, 0), 0);
    const Samples shifted = render(twoChannelSong(69, 57));
    ASSERT_EQ(vok_mkey(0, 0, 0, 0), 0);
    EXPECT_NE(shifted, both);
    EXPECT_EQ(shifted, render(twoChannelSong(72, 60))) << "three keys up";

    ASSERT_EQ(vok_mmute(-1, 1, 0, 0), 0);
    const Samples muted = render(twoChannelSong(69, 57));
    ASSERT_EQ(vok_mmute(-1, 0, 0, 0), 0);
    EXPECT_EQ(firstSound(muted), SIZE_MAX) << "every channel muted";

    const Samples atFull = render(twoChannelSong(69, 0, 50));
    ASSERT_EQ(vok_mtempo(50, 0, 0, 0), 0);
    const Samples atHalf = render(twoChannelSong(69, 0, 50));
    ASSERT_EQ(vok_mtempo(100, 0, 0, 0), 0);
    EXPECT_EQ(firstSound(atHalf) - firstSound(atFull), size_t(100 - 50) * 44100 / 1000);
    EXPECT_GT(atHalf.size(), atFull.size() + 2 * size_t(190) * 44100 / 1000)
        << "the song lasts twice as long";
}

// A change to the synthesizer in the middle of a song gives it the chase: the note after
// the change plays the program chosen before it, as in the render. A loaded machine may
// make the change only after the note has gone to the old output: such a run says
// nothing of the chase, and is tried again.
TEST_F(SynthOut, SwitchToTheSynthMidSongChasesThePrograms) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    // Program 1 on channel 1 at the start, a note on it at 400 ms; nothing sounds between.
    // The note lasts 130 ms, a whole number of frames: its length in frames is the same
    // wherever the switch puts the run's first step.
    constexpr int32_t kNoteMs = 400;
    const std::string song =
        writeFile("vok_switch.mid", smf(1000, {{0x00, 0xC1, 1, 0x83, 0x10, 0x91, 57, 90, 0x81, 0x02,
                                                0x81, 57, 0, 0x00, 0xFF, 0x2F, 0x00}}));
    ASSERT_GT(vok_mrender(song.c_str(), temp("vok_switch.wav").c_str(), 0, 0), 0);
    const Samples rendered = readWav(temp("vok_switch.wav"));
    const size_t r0 = firstSound(rendered);
    const size_t n = rendered.size() - 2 * r0;
    std::vector<int32_t> lateSwitches;
    for (int attempt = 0; attempt < 5; ++attempt) {
        vok_mstop(0, 0, 0, 0);
        vok_mout(0, -1, 0, 0);
        native::waveDeviceRestart();
        native::waveDeviceSetPace(native::WavePace::RealTime);
        ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
        std::this_thread::sleep_for(50ms);
        ASSERT_EQ(vok_mout(1, 0, 0, 0), 0);
        // Where the song stood once the change was made: the note is still to come well
        // before 400 ms.
        const int32_t switchedAt = vok_mstat(1, 0, 0, 0);
        if (switchedAt >= kNoteMs - 50) {
            lateSwitches.push_back(switchedAt);
            continue;
        }
        EXPECT_EQ(vok_mstat(0, 0, 0, 0), kPlaying);
        const size_t dryBefore = native::waveDeviceDryStarts();
        ASSERT_TRUE(waitFor([] { return vok_mstat(0, 0, 0, 0) == kEnded; }));
        // The stop's quick release must not cut into the tail as rendered: wait until the
        // device has played all of it, however far the render thread runs ahead.
        ASSERT_TRUE(waitFor([&] {
            const Samples now = native::waveDeviceRecording();
            const size_t l = firstSound(now);
            return l != SIZE_MAX && now.size() >= 2 * l + n;
        })) << "the note sounds on the synthesizer, tail and all";
        vok_mstop(0, 0, 0, 0);
        // The machine let the device run dry: the live play has a gap (and the block after
        // it fades in), which says nothing of the chase.
        if (native::waveDeviceDryStarts() != dryBefore) {
            lateSwitches.push_back(switchedAt);
            continue;
        }
        const Samples live = native::waveDeviceRecording();
        const size_t l0 = firstSound(live);
        EXPECT_TRUE(std::equal(rendered.begin() + long(2 * r0), rendered.end(),
                               live.begin() + long(2 * l0)))
            << "preset 1's note, as rendered (switched at " << switchedAt << " ms; first frame "
            << "that differs: " <<
            [&] {
                size_t i = 0;
                while (2 * r0 + i < rendered.size() && rendered[2 * r0 + i] == live[2 * l0 + i])
                    ++i;
                return i / 2;
            }()
            << " of " << (rendered.size() / 2 - r0) << ")";
        return;
    }
    ::testing::Message at;
    for (int32_t ms : lateSwitches)
        at << " " << ms;
    GTEST_SKIP() << "the machine was too slow in every run (a switch after the note, or a "
                    "device run dry); switched at (ms):"
                 << at;
}

// Pause, stop and a new SoundFont release every voice within 10 ms, to silence.
TEST_F(SynthOut, ResetsFadeOutWithin10Ms) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    // A looped sine held for seconds.
    const std::string song = writeFile(
        "vok_held.mid",
        smf(1000, {{0x00, 0x90, 69, 127, 0x9F, 0x00, 0x80, 69, 0, 0x00, 0xFF, 0x2F, 0x00}}));
    ASSERT_EQ(vok_mout(1, 0, 0, 0), 0);
    native::waveDeviceSetPace(native::WavePace::RealTime);
    auto lastSound = [] {
        const Samples s = native::waveDeviceRecording();
        size_t last = 0;
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] != 0) last = i / 2;
        return last;
    };
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        native::waveDeviceRestart();
        native::waveDeviceSetPace(native::WavePace::RealTime);
        ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
        std::this_thread::sleep_for(60ms);
        // The frames queued when the reset came: at most the blocks in the queue.
        const size_t before =
            native::waveDeviceFrames() + native::waveDeviceQueued() * LiveOutput::kBlockFrames;
        if (step == 0) vok_mpause(0, 0, 0, 0);
        if (step == 1) vok_mstop(0, 0, 0, 0);
        if (step == 2) {
            ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
        }
        std::this_thread::sleep_for(60ms);
        // After a new SoundFont the chase follows, and nothing sounds until the next note.
        const size_t last = lastSound();
        EXPECT_LE(last, before + LiveOutput::kBlockFrames + 441);
        EXPECT_GT(last + 1000, before) << "it sounded up to the reset";
        vok_mstop(0, 0, 0, 0);
    }
}

TEST_F(SynthOut, FadeEndsOnTheRenderThreadAndPlayAgain) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    const std::string song = writeFile("vok_fade.mid", songWithNotesAt(5, 250));
    ASSERT_EQ(vok_mout(1, 0, 0, 0), 0);
    native::waveDeviceSetPace(native::WavePace::RealTime);
    ASSERT_EQ(vok_mplay(1, song.c_str(), 0, 0), 0);
    vok_mfout(30, 0, 0, 0);
    ASSERT_TRUE(waitFor([] { return vok_mstat(0, 0, 0, 0) == kStopped; }));
    ASSERT_EQ(vok_mplay(1, song.c_str(), 0, 0), 0);
    EXPECT_EQ(vok_mstat(0, 0, 0, 0), kPlaying);
    const size_t frames = native::waveDeviceFrames();
    EXPECT_TRUE(waitFor([&] { return native::waveDeviceFrames() > frames + 4410; }))
        << "the device plays again";
    vok_mout(0, -1, 0, 0);
    EXPECT_EQ(native::waveDeviceOpenHandles(), 0);
    EXPECT_EQ(vok_mstat(0, 0, 0, 0), kPlaying) << "and on through the MIDI device";
}

// The device a fade's end leaves playing out its tail is closed by the host's next stop or
// change of output, not left open until the next song or the unload.
TEST_F(SynthOut, AFadesEndThenStopOrAnotherOutputClosesTheDevice) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    const std::string song = writeFile("vok_fade.mid", songWithNotesAt(5, 250));
    for (int byChange = 0; byChange < 2; ++byChange) {
        ASSERT_EQ(vok_mout(1, 0, 0, 0), 0);
        native::waveDeviceSetPace(native::WavePace::RealTime);
        ASSERT_EQ(vok_mplay(1, song.c_str(), 0, 0), 0);
        vok_mfout(30, 0, 0, 0);
        ASSERT_TRUE(waitFor([] { return vok_mstat(0, 0, 0, 0) == kStopped; }));
        if (byChange)
            EXPECT_EQ(vok_mout(0, -1, 0, 0), 0);
        else
            EXPECT_EQ(vok_mstop(0, 0, 0, 0), 0);
        EXPECT_EQ(native::waveDeviceOpenHandles(), 0) << (byChange ? "vok_mout" : "vok_mstop");
    }
}

TEST_F(SynthOut, DeviceThatCannotOpenPlaysSilentlyOnTheTimer) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    ASSERT_EQ(vok_mout(1, 0, 0, 0), 0);
    native::waveDeviceRefuseOpen(true);
    const std::string song = writeFile("vok_refused.mid", songWithNotesAt(5, 250));
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    ASSERT_TRUE(waitFor([] { return vok_mstat(1, 0, 0, 0) > 20; })) << "the clock runs";
    EXPECT_EQ(native::waveDeviceFrames(), 0u);
    native::waveDeviceRefuseOpen(false);
}

// The sound server stops mid-song: the device marks no block done any more. After 100 ms
// without one the song's clock runs on the refill timer: a song played once ends, a loop
// loops, and the next play tries the device again.
TEST_F(SynthOut, ADeviceThatGoesAwayLeavesTheClockRunning) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    ASSERT_EQ(vok_mout(1, 0, 0, 0), 0);
    const std::string song = writeFile("vok_gone.mid", songWithNotesAt(5, 250));
    native::waveDeviceSetPace(native::WavePace::RealTime);
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    ASSERT_TRUE(waitFor([] { return vok_mstat(1, 0, 0, 0) > 20; }));
    native::waveDeviceSetPace(native::WavePace::Stalled);
    EXPECT_TRUE(waitFor([] { return vok_mstat(0, 0, 0, 0) == kEnded; }))
        << "stood at " << vok_mstat(1, 0, 0, 0) << " ms";
    ASSERT_EQ(vok_mplay(1, song.c_str(), 0, 0), 0);
    EXPECT_TRUE(waitFor([] { return vok_mstat(3, 0, 0, 0) >= 2; })) << "the loop loops";
    vok_mstop(0, 0, 0, 0);
    // A new play on a device that plays again.
    native::waveDeviceRestart();
    native::waveDeviceSetPace(native::WavePace::RealTime);
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    EXPECT_TRUE(waitFor([] { return native::waveDeviceFrames() > 44100 / 10; }))
        << "the device is used again";
    vok_mstop(0, 0, 0, 0);
}

// A gap (every queued block played before the refill came) grows the queue by a block, up
// to 20, and the first block after it fades in over 2 ms instead of starting with a step.
TEST_F(SynthOut, AGapGrowsTheQueueAndTheNextBlockFadesIn) {
    FontPtr tiny(synth::loadSoundFont(tinyFont().data(), tinyFont().size()));
    ASSERT_TRUE(tiny);
    LiveOutput out;
    out.setSoundFont(tiny.get());
    // A held, looped sine.
    const Bytes song =
        smf(1000, {{0x00, 0x90, 69, 127, 0x9F, 0x00, 0x80, 69, 0, 0x00, 0xFF, 0x2F, 0x00}});
    SmfPlayer player;
    ASSERT_EQ(player.loadMemory(song.data(), song.size()), 1);
    player.useSynth(&out);
    player.changeOutput(Output::kSynth, 0);
    native::waveDeviceSetPace(native::WavePace::RealTime);
    player.start();
    ASSERT_TRUE(waitFor([&] { return native::waveDeviceFrames() > 44100 / 20; }));
    // Each gap, made here or by a loaded machine, adds a block.
    auto grownByGaps = [&] {
        return std::min<int>(LiveOutput::kMaxBlocks, LiveOutput::kBlocks + int(out.underruns()));
    };
    EXPECT_EQ(out.queueBlocks(), grownByGaps());
    // Gaps made at will: the device holds its blocks a while, then plays them all at once,
    // as a device comes back from a dropout.
    for (int gap = 0; gap < 3; ++gap) {
        const uint32_t before = out.underruns();
        // Longer than the queue lasts, shorter than a device that has gone away.
        native::waveDeviceSetPace(native::WavePace::Stalled);
        std::this_thread::sleep_for(70ms);
        native::waveDeviceSetPace(native::WavePace::AtOnce);
        ASSERT_TRUE(waitFor([&] { return out.underruns() > before; }));
        native::waveDeviceSetPace(native::WavePace::RealTime);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(out.underruns(), 3u);
    EXPECT_EQ(out.queueBlocks(), grownByGaps());
    EXPECT_FALSE(out.deviceGone());
    player.stop();
    // In the recording, a block that starts from silence while the sine sounds, rising
    // over its first 2 ms: one after each gap.
    const Samples rec = native::waveDeviceRecording();
    int fadeIns = 0;
    for (size_t b = LiveOutput::kBlockFrames; b + LiveOutput::kBlockFrames < rec.size() / 2;
         b += LiveOutput::kBlockFrames) {
        auto peak = [&](size_t from, size_t frames) {
            int m = 0;
            for (size_t f = from; f < from + frames; ++f)
                m = std::max(m, std::abs(int(rec[2 * f])));
            return m;
        };
        const int before = peak(b - 40, 40), start = peak(b, 4), later = peak(b + 88, 40);
        if (before > 2000 && later > 2000 && start * 10 < later) ++fadeIns;
    }
    EXPECT_GE(fadeIns, 3);
}

// Notes every 100 ms go on sounding after a pause and a resume, and after a seek.
TEST_F(SynthOut, PlaysOnAfterPauseResumeAndSeek) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    // Its own volume: the synthesizer keeps what earlier songs and fades set, as a device.
    Bytes t = {0x00, 0xB0, 7, 100};
    for (int i = 0; i < 60; ++i)
        t.insert(t.end(), {uint8_t(i == 0 ? 0 : 20), 0x90, 69, 100, 80, 0x80, 69, 0});
    t.insert(t.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    const std::string song = writeFile("vok_steps.mid", smf(1000, {t}));
    ASSERT_EQ(vok_mout(1, 0, 0, 0), 0);
    native::waveDeviceSetPace(native::WavePace::RealTime);
    ASSERT_EQ(vok_mplay(0, song.c_str(), 0, 0), 0);
    auto soundsWithin = [](int ms) {
        const size_t from = native::waveDeviceFrames();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        const Samples s = native::waveDeviceRecording();
        for (size_t i = 2 * from; i < s.size(); ++i)
            if (s[i] != 0) return true;
        return false;
    };
    EXPECT_TRUE(soundsWithin(300));
    vok_mpause(0, 0, 0, 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(soundsWithin(200)) << "paused";
    vok_mresume(0, 0, 0, 0);
    EXPECT_TRUE(soundsWithin(300)) << "resumed";
    vok_mseek(1000, 0, 0, 0);
    EXPECT_TRUE(soundsWithin(300)) << "after a seek";
    EXPECT_EQ(vok_mstat(0, 0, 0, 0), kPlaying);
}

// A render while a song plays live leaves the live song, its state and its output alone.
TEST_F(SynthOut, RenderTouchesNothingThatPlays) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    const std::string live = writeFile("vok_beside.mid", songWithNotesAt(5, 2500));
    const std::string other = writeFile("vok_other.mid", songWithNotesAt(3, 100));
    ASSERT_EQ(vok_mout(1, 0, 0, 0), 0);
    native::waveDeviceSetPace(native::WavePace::RealTime);
    ASSERT_EQ(vok_mplay(0, live.c_str(), 0, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int32_t length = vok_mstat(2, 0, 0, 0), before = vok_mstat(1, 0, 0, 0);
    const size_t frames = native::waveDeviceFrames();
    EXPECT_GT(vok_mrender(other.c_str(), temp("vok_other.wav").c_str(), 0, 0), 0);
    EXPECT_EQ(vok_mstat(0, 0, 0, 0), kPlaying);
    EXPECT_EQ(vok_mstat(2, 0, 0, 0), length) << "the live song is still the one loaded";
    EXPECT_GE(vok_mstat(1, 0, 0, 0), before);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(native::waveDeviceFrames(), frames) << "the live output plays on";
    EXPECT_EQ(native::waveDeviceOpenHandles(), 1) << "the render opened no device";
}

// The effects' levels: each 0 to 200, anything else refused with nothing changed; both at 0
// the dry render, and a level heard in every later render and in live play.
TEST_F(SynthOut, EffectLevels) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    // A GM reset first: the live synthesizer's channels start as a fresh one's, whatever
    // the songs before left in them.
    Bytes track = {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xC1, 1,  0x05,
                   0x90, 69,   100,  0x40, 0x91, 57,   90,   0x40, 0x90, 76,   80, 0x50,
                   0x80, 69,   0,    0x00, 0x80, 76,   0,    0x00, 0x81, 57,   0};
    track.insert(track.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    const std::string song = writeFile("vok_fx_song.mid", smf(1000, {track}));
    const std::string wav = temp("vok_fx.wav");
    auto render = [&] {
        EXPECT_GT(vok_mrender(song.c_str(), wav.c_str(), 0, 0), 0);
        return readWav(wav);
    };
    ASSERT_EQ(vok_mfx(100, 100, 0, 0), 0);
    const Samples normal = render();
    const struct {
        int32_t reverb, chorus;
        const char* why;
    } refused[] = {{-1, 100, "reverb"},
                   {201, 100, "reverb"},
                   {100, -1, "chorus"},
                   {100, 201, "chorus"},
                   {INT32_MIN, INT32_MAX, "reverb"}};
    for (const auto& r : refused) {
        EXPECT_EQ(vok_mfx(r.reverb, r.chorus, 0, 0), -1) << r.reverb << ", " << r.chorus;
        char why[100];
        vok_error(why, sizeof why, 0, 0);
        EXPECT_EQ(std::string(why),
                  std::string("vok_mfx: the ") + r.why + " level is outside 0..200");
        EXPECT_EQ(render(), normal) << "nothing changed";
    }
    ASSERT_EQ(vok_mfx(0, 0, 0, 0), 0);
    const Samples dry = render();
    EXPECT_NE(dry, normal) << "a channel's reverb send is 40 from the start";
    // The tail of the reverb is gone: a dry render ends sooner.
    EXPECT_LT(dry.size(), normal.size());
    ASSERT_EQ(vok_mfx(200, 0, 0, 0), 0);
    const Samples loud = render();
    EXPECT_NE(loud, normal);
    EXPECT_NE(loud, dry);
    ASSERT_EQ(vok_mfx(100, 100, 0, 0), 0);
    EXPECT_EQ(render(), normal);
    // Live play at the levels: the same samples as the render, effects and all.
    const Samples live = playLive(song);
    const size_t r0 = firstSound(normal), l0 = firstSound(live);
    ASSERT_NE(l0, SIZE_MAX);
    // The live play stops a second after the song's end, in the reverb's tail.
    const size_t shift = 2 * (l0 - r0);
    ASSERT_GT(live.size(), shift + normal.size() / 2);
    const size_t n = std::min(normal.size(), live.size() - shift);
    EXPECT_TRUE(std::equal(normal.begin(), normal.begin() + long(n), live.begin() + long(shift)));
}

// The renders of three songs, byte for byte as this code makes them: changes to the rooms
// around the synthesizer must leave every sample where it was (a change to the sound itself
// sets new values here). Each song plays with other settings, which the render copies from
// the live player. With the effects off (as every test here sets them), the synthesizer
// renders as it does without any.
TEST_F(SynthOut, RendersStayByteForByte) {
    ASSERT_EQ(vok_msf(font.c_str(), 0, 0, 0), 0);
    ASSERT_EQ(vok_mfx(0, 0, 0, 0), 0);
    auto fnv1a = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        uint64_t h = 0xCBF29CE484222325u;
        for (std::istreambuf_iterator<char> i(in), end; i != end; ++i)
            h = (h ^ uint8_t(*i)) * 0x100000001B3u;
        return h;
    };
    // Programs, notes on both presets, a system-exclusive GM reset between two phrases, a
    // held pedal and a pitch bend.
    Bytes t = {0x00, 0xC1, 1, 0x00, 0x90, 69, 100, 0x00, 0x91, 57, 90, 0x00, 0xB0, 64, 127};
    t.insert(t.end(), {0x81, 0x00, 0x80, 69, 0, 0x00, 0xE1, 0x00, 0x50, 0x40, 0xB0, 64, 0});
    t.insert(t.end(), {0x20, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    t.insert(t.end(), {0x00, 0x91, 62, 110, 0x83, 0x00, 0x81, 62, 0});
    t.insert(t.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    struct Case {
        Bytes song;
        int32_t volume, tempo, key, quietChannel, mutedChannel;
        uint64_t hash;
    } cases[] = {
        {randomSong(11, 3, 80), 100, 100, 0, -1, -1, 0x270910d51178006eu},
        // At 70 % the start sends controller 7 on every channel before the song's own.
        {randomSong(12, 4, 60, 480), 70, 130, 2, 3, 4, 0xa9c3547ca561058cu},
        {smf(240, {t}), 100, 75, -3, -1, 0, 0x297b60e985c4bef2u},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(vok_mvol(c.volume, 0, 0, 0), 0);
        ASSERT_EQ(vok_mtempo(c.tempo, 0, 0, 0), 0);
        ASSERT_EQ(vok_mkey(c.key, 0, 0, 0), 0);
        // -1: every channel at full volume, none muted.
        ASSERT_EQ(vok_mchvol(-1, 100, 0, 0), 0);
        ASSERT_EQ(vok_mchvol(c.quietChannel, c.quietChannel < 0 ? 100 : 50, 0, 0), 0);
        ASSERT_EQ(vok_mmute(-1, 0, 0, 0), 0);
        ASSERT_EQ(vok_mmute(c.mutedChannel, c.mutedChannel < 0 ? 0 : 1, 0, 0), 0);
        const std::string midi = writeFile("vok_hashed.mid", c.song);
        const std::string wav = temp("vok_hashed.wav");
        EXPECT_GT(vok_mrender(midi.c_str(), wav.c_str(), 0, 0), 0);
        EXPECT_EQ(fnv1a(wav), c.hash) << std::hex << "0x" << fnv1a(wav);
    }
    vok_mchvol(-1, 100, 0, 0);
}

} // namespace
} // namespace vok::test
