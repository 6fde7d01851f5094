// Pause, resume, music volume, seek with its chase, loop points, the song's length and
// RMID files, driven tick by tick.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "controls_util.h"
#include "song_gen.h"

namespace vok::test {
namespace {

using namespace std::chrono_literals;

// A note from tick 0 to 10: the last track ends in the 11th tick.
const Bytes kShort = smf(kOnePerMs, {{0x00, 0x90, 60, 100, 0x0A, 0x80, 60, 0, 0x00, 0xFF, 0x2F,
                                      0x00}});

TEST_F(Controls, StatusFollowsPlayEndLoopPauseFadeAndStop) {
    SmfPlayer idle;
    for (int what : {0, 1, 2, 3, 4, 5, 6, 7})
        EXPECT_EQ(idle.status(what), 0) << what;
    for (int what : {-1, 8, 1000})
        EXPECT_EQ(idle.status(what), -1) << what;

    auto p = handDriven(kShort);
    EXPECT_EQ(p->status(0), kPlaying);
    EXPECT_EQ(p->status(2), 11);
    ticks(*p, 5);
    EXPECT_EQ(p->status(1), 5);
    ticks(*p, 5);
    EXPECT_EQ(p->status(0), kPlaying);
    p->onTick();
    EXPECT_EQ(p->status(0), kEnded) << "the last track ended in this tick";
    ticks(*p, 20);
    EXPECT_EQ(p->status(1), 11) << "the position stops at the length";
    p->playState = kPlaying;
    p->pause();
    EXPECT_EQ(p->status(0), kPaused);
    EXPECT_EQ(p->status(1), 11);
    p->stop();
    EXPECT_EQ(p->status(0), kStopped);
    EXPECT_EQ(p->status(1), 0);
    EXPECT_EQ(p->status(2), 11) << "the song stays loaded";

    auto loop = handDriven(kShort, 1);
    ticks(*loop, 11);
    EXPECT_EQ(loop->status(0), kPlaying) << "a looping song never ends";
    loop->onTick(); // rewinds
    EXPECT_EQ(loop->status(1), 0);
    EXPECT_EQ(loop->status(3), 1);
    ticks(*loop, 12 * 3 + 3);
    EXPECT_EQ(loop->status(3), 4);
    EXPECT_EQ(loop->status(1), 3);
    loop->beginFade(0);
    loop->onTick();
    EXPECT_EQ(loop->status(0), kStopped) << "a fade's end stops playback";
    EXPECT_EQ(loop->status(1), 0);
}

// A song with an event in every tick, a tempo change and system exclusive.
Bytes busySong() {
    Bytes t = {0x00, 0xF0, 0x02, 0x41, 0xF7};
    for (int i = 0; i < 200; ++i) {
        t.insert(t.end(), {0x01, uint8_t(0x90 | (i % 3)), uint8_t(40 + i % 50), 100});
        if (i == 60) t.insert(t.end(), {0x00, 0xFF, 0x51, 0x03, 0x03, 0x0D, 0x40});
    }
    t.insert(t.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    return smf(kOnePerMs, {t, {0x00, 0xB0, 7, 100, 0x00, 0xB1, 7, 64, 0x00, 0xFF, 0x2F, 0x00}});
}

TEST_F(Controls, PauseAndResumeGoOnWithTheVeryNextTick) {
    const Bytes song = busySong();
    const int before = 40, total = 160;
    auto ref = handDriven(song);
    ticks(*ref, 5);
    ref->beginFade(300); // a fade goes on from its step
    ticks(*ref, before - 5);
    const Log refFirst = takeLog();
    ticks(*ref, total - before);
    const Log refRest = takeLog();

    auto p = handDriven(song);
    ticks(*p, 5);
    p->beginFade(300);
    ticks(*p, before - 5);
    EXPECT_TRUE(sameLog(takeLog(), refFirst));
    p->pause();
    EXPECT_EQ(kinds(), "R") << "silenced, and the device stays open";
    EXPECT_TRUE(p->output.isOpen());
    native::midiDeviceClearLog();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(kinds(), "") << "nothing while paused";
    EXPECT_EQ(p->status(1), before);

    p->resume();
    EXPECT_EQ(p->status(0), kPlaying);
    while (p->status(1) < before + 3)
        std::this_thread::sleep_for(1ms);
    p->stopTimer(); // the timer played some ticks; the test plays the rest
    ASSERT_LE(p->status(1), total);
    ticks(*p, total - p->status(1));
    EXPECT_TRUE(sameLog(takeLog(), refRest)) << describe(refRest);
    EXPECT_EQ(songState(*p), songState(*ref));
    EXPECT_EQ(p->fadeCount, ref->fadeCount);
}

TEST_F(Controls, PauseOutsidePlayAndResumeOutsidePauseDoNothing) {
    SmfPlayer idle;
    idle.pause();
    idle.resume();
    EXPECT_EQ(idle.status(0), kStopped);
    EXPECT_EQ(native::nativeTimerEvents(), 0);
    EXPECT_EQ(kinds(), "");

    auto p = handDriven(kShort);
    p->resume(); // playing: no second timer, no change
    EXPECT_EQ(native::nativeTimerEvents(), 0);
    p->playState = kPaused;
    p->pause();
    EXPECT_EQ(kinds(), "") << "a paused song is not reset again";
}

TEST_F(Controls, VolumeScalesEveryController7WithTheFade) {
    // Channel 0 at 100 from the start, channel 1 at 81 in tick 21.
    auto p = handDriven(smf(kOnePerMs, {{0x00, 0xB0, 7, 100, 0x14, 0xB1, 7, 81, 0x7F, 0xFF, 0x2F,
                                         0x00}}));
    p->setVolume(50);
    p->onTick();
    std::vector<uint32_t> first;
    for (uint32_t ch = 0; ch < 16; ++ch)
        first.push_back(msg(0xB0 | ch, 7, 50)); // the recorded volumes, 100 that no song set
    first.push_back(msg(0xB0, 7, 50));
    EXPECT_EQ(shorts(), first);
    EXPECT_EQ(p->channels[0].volume, 100);
    EXPECT_EQ(p->channels[0].sentVolume, 50);
    native::midiDeviceClearLog();

    p->beginFade(90); // one unit down per tick
    ticks(*p, 3);
    // Each step resends at 99, 98, 97, then halved.
    const std::vector<uint32_t> fade = shorts();
    ASSERT_EQ(fade.size(), 48u);
    EXPECT_EQ(fade[0], msg(0xB0, 7, 49));
    EXPECT_EQ(fade[16], msg(0xB0, 7, 49)) << "98 * 50 / 100";
    EXPECT_EQ(fade[32], msg(0xB0, 7, 48));
    native::midiDeviceClearLog();
    ticks(*p, 17); // tick 21: channel 1's own controller 7, faded by 20 then halved
    EXPECT_EQ(shorts().back(), msg(0xB1, 7, (81 - 20) * 50 / 100));

    native::midiDeviceClearLog();
    p->setVolume(100);
    p->onTick();
    const std::vector<uint32_t> back = shorts();
    ASSERT_GE(back.size(), 16u);
    EXPECT_EQ(back[0], msg(0xB0, 7, 100 - 20)) << "resent at once at the new value";
}

// Seek from wherever the play stands to a target, against the same number of ticks played
// from the pass's start.
TEST_F(Controls, SeekStandsWhereUninterruptedPlayStands) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        const Bytes song = randomSong(seed, 3, 120, seed % 2 ? 96 : 480);
        auto ref = handDriven(song);
        const int32_t length = ref->status(2);
        ASSERT_GT(length, 10) << seed;
        const std::vector<Log> refTicks = tickLogs(*ref, length + 1);
        for (int32_t target : {0, 1, length / 3, length / 2, length - 1, length, length + 50, -7}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " target " << target);
            const int32_t at = target < 0 ? 0 : target > length ? length : target;
            auto want = handDriven(song);
            ticks(*want, at);
            auto p = handDriven(song);
            ticks(*p, int(seed * 37) % length); // seek back and forth from somewhere
            p->playState = kPaused;
            takeLog();
            ASSERT_EQ(p->seek(target), 1);
            EXPECT_EQ(p->status(0), kPaused) << "a paused song stays paused";
            const Log sent = takeLog();
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.front().kind, native::MidiEventKind::Reset) << describe(sent);
            EXPECT_EQ(songState(*p), songState(*want));
            p->playState = kPlaying;
            EXPECT_EQ(p->status(0), want->status(0));
            if (at < length) {
                p->onTick();
                EXPECT_TRUE(sameLog(takeLog(), refTicks[size_t(at)])) << "the next tick";
            }
        }
    }
}

// A later pass starts with the tempo and running statuses the last one ended with: a seek
// there plays from that pass's own start, not from what the first pass went through.
TEST_F(Controls, SeekInALaterPassStandsWhereThatPassStands) {
    // Its first tempo comes after the start, so the second pass starts at another tempo.
    const Bytes later = randomSong(7, 2, 150, 96);
    // A track that begins with data bytes, which only a running status left by the last
    // pass turns into a note; the tempo set in the first tick.
    Bytes leaning = {0x00, 0x3C, 0x40, 0x00, 0x91, 60, 1};
    for (int i = 0; i < 60; ++i)
        leaning.insert(leaning.end(), {0x40, uint8_t(i), 90});
    leaning.insert(leaning.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    Bytes leans = cat({later, chunk("MTrk", leaning),
                       chunk("MTrk", {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF,
                                      0x2F, 0x00})});
    leans[11] = 4; // four tracks
    for (const Bytes& song : {later, leans}) {
        auto first = handDriven(song, 1);
        const int32_t length = first->status(2);
        ASSERT_GT(length, 2 * 4096) << "long enough to pass seek marks";
        for (int32_t target : {100, length / 2, length - 3000}) {
            SCOPED_TRACE(testing::Message() << song.size() << " bytes, to " << target);
            auto want = handDriven(song, 1);
            ticks(*want, length + 1); // into the second pass
            ASSERT_EQ(want->status(3), 1);
            ticks(*want, target);
            auto p = handDriven(song, 1);
            ticks(*p, length + 1 + 1234);
            p->playState = kPaused;
            ASSERT_EQ(p->seek(target), 1);
            EXPECT_EQ(songState(*p), songState(*want));
        }
    }
}

TEST_F(Controls, SeekChasesTheStateInItsOrder) {
    const Bytes track0 = {
        0x00, 0xF0, 0x03, 0x41, 0x10, 0xF7, // system exclusive
        0x00, 0xB0, 10, 30,                  // pan
        0x00, 0xB0, 101, 0,  0x00, 100, 2,  0x00, 6, 12, // registered 0/2 ...
        0x00, 0xB0, 99, 1,  0x00, 98, 5,  0x00, 6, 77, 0x00, 38, 3, // non-registered 1/5
        0x00, 0xB0, 101, 0, 0x00, 100, 0, 0x00, 6, 2, 0x00, 38, 50, // registered 0/0
        0x00, 0xB0, 96, 1,                   // data increment: not chased
        0x00, 0xC0, 5,                       // program
        0x00, 0xB0, 7, 90, 0x00, 0xB0, 0, 1, 0x00, 0xB0, 32, 2, // volume, bank
        0x00, 0xB0, 1, 9, 0x00, 0xB0, 1, 10, // modulation: the last value
        0x00, 0xB0, 121, 0,                  // a channel mode message: not chased
        0x00, 0xE0, 0x00, 0x50,              // pitch bend
        0x00, 0xF7, 0x02, 0x43, 0x44,        // an escape, played after the first message
        0x00, 0x92, 60, 100,                 // a channel with a note only
        0x00, 0xB0, 6, 13,                   // registered 0/0 again: its latest data
        0x0A, 0xB3, 7, 70,                   // after the target
        0x00, 0xFF, 0x2F, 0x00};
    auto p = handDriven(smf(kOnePerMs, {track0}));
    p->playState = kPaused;
    p->setVolume(50);
    ASSERT_EQ(p->seek(5), 1);
    EXPECT_EQ(kinds(), "RLL" + std::string(35, 'S'));
    EXPECT_EQ(longs(), (std::vector<Bytes>{{0xF0, 0x41, 0x10, 0xF7}, {0x43, 0x44}}));
    // Last, the music volume on the channels whose volume the song has not set: 100 at 50 %.
    std::vector<uint32_t> lowered;
    for (uint32_t ch = 1; ch < 16; ++ch)
        lowered.push_back(msg(0xB0 + ch, 7, 50));
    std::vector<uint32_t> chased = shorts();
    ASSERT_EQ(chased.size(), 35u);
    EXPECT_EQ(std::vector<uint32_t>(chased.begin() + 20, chased.end()), lowered);
    chased.resize(20);
    EXPECT_EQ(chased, (std::vector<uint32_t>{
                            msg(0xB0, 0, 1), msg(0xB0, 32, 2), msg(0xC0, 5), msg(0xB0, 1, 10),
                            msg(0xB0, 7, 45), msg(0xB0, 10, 30),
                            // registered 0/0 then 0/2, then non-registered 1/5
                            msg(0xB0, 101, 0), msg(0xB0, 100, 0), msg(0xB0, 6, 13),
                            msg(0xB0, 38, 50), msg(0xB0, 101, 0), msg(0xB0, 100, 2),
                            msg(0xB0, 6, 12), msg(0xB0, 99, 1), msg(0xB0, 98, 5), msg(0xB0, 6, 77),
                            msg(0xB0, 38, 3),
                            // the selection as it last stood
                            msg(0xB0, 101, 0), msg(0xB0, 100, 0), msg(0xE0, 0x00, 0x50)}));
    EXPECT_EQ(p->channels[0].sentVolume, 45);
    EXPECT_TRUE(noteOn(p->channels[2], 60)) << "the record follows the song; the device not";
}

TEST_F(Controls, SeekRightAfterANewFadeChasesItsVolume) {
    // Channel 0 at volume 100, then a note held for seconds.
    const Bytes song = smf(kOnePerMs, {{0x00, 0xB0, 7, 100, 0x00, 0x90, 60, 100, 0x83, 0xE8,
                                        0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00}});
    auto p = handDriven(song);
    p->beginFade(100);
    auto channel0Volumes = [] {
        std::vector<uint32_t> out;
        for (uint32_t m : shorts())
            if ((m & 0xFFFF) == msg(0xB0, 7)) out.push_back(m >> 16);
        return out;
    };
    ticks(*p, 50);
    EXPECT_EQ(channel0Volumes().back(), 55u) << "half way through the first fade";
    p->pause();
    p->beginFade(1000);
    takeLog();
    ASSERT_EQ(p->seek(10), 1);
    EXPECT_EQ(channel0Volumes(), std::vector<uint32_t>{100}) << "the new fade stands at 0";
    EXPECT_EQ(p->channels[0].sentVolume, 100);
    EXPECT_EQ(p->fadeLength, 1000) << "the posted fade is taken";
    EXPECT_EQ(p->fadeCount, 0);
    // The tick does not take it a second time: the fade goes on from its first step.
    p->playState = kPlaying;
    ticks(*p, 20);
    EXPECT_EQ(p->fadeCount, 20);
}

TEST_F(Controls, SongWithNoEventsHasEndedAtOnce) {
    struct Case {
        const char* what;
        Bytes song;
        int32_t loop;
        int32_t state, afterSeek;
    } cases[] = {
        {"one empty track", smf(96, {{}}), 0, kEnded, kEnded},
        {"two empty tracks", smf(96, {{}, {}}), 0, kEnded, kEnded},
        {"no tracks", smf(96, {}), 0, kEnded, kEnded},
        {"an empty track, looped", smf(96, {{}}), 1, kPlaying, kPlaying},
        // Its end is played by the first tick, which the seek plays to.
        {"an end of track at tick 0", smf(96, {kEndOfTrack}), 0, kPlaying, kEnded},
    };
    for (const Case& c : cases) {
        SmfPlayer p;
        ASSERT_EQ(p.loadMemory(c.song.data(), c.song.size()), 1) << c.what;
        p.loopFlag = c.loop;
        p.start();
        p.stopTimer(); // playing, with the ticks held back
        EXPECT_EQ(p.status(0), c.state) << c.what << ", right after play";
        ASSERT_EQ(p.seek(5), 1);
        p.stopTimer();
        EXPECT_EQ(p.status(0), c.afterSeek) << c.what << ", after a seek";
        p.stop();
    }
}

TEST_F(Controls, SeekNeedsASong) {
    SmfPlayer idle;
    EXPECT_EQ(idle.seek(10), 0);
    auto p = handDriven(kShort);
    p->stop();
    EXPECT_EQ(p->seek(0), 0);
    EXPECT_EQ(kinds(), "RC") << "only the stop's own reset and close";
}

// Track 0 sets a tempo only at tick 30, so later passes start faster than the first; the
// loop point sits at tick 60 in the middle of notes, after a program and a controller.
Bytes loopSong() {
    Bytes t0 = {0x00, 0xC0, 7, 0x00, 0xB0, 7, 99, 0x1E, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                0x81, 0x10, 0xFF, 0x2F, 0x00}; // ends at tick 30 + 144
    Bytes t1;
    uint32_t last = 0;
    auto at = [&](uint32_t tick, Bytes event) {
        putVarLen(t1, tick - last);
        last = tick;
        t1.insert(t1.end(), event.begin(), event.end());
    };
    for (uint32_t tick = 0; tick < 120; tick += 4) {
        at(tick, {0x91, uint8_t(tick), 90});
        if (tick == 60) {
            at(tick, {0xB1, 111, 0});
            at(tick, {0xB1, 10, 20});
        }
    }
    t1.insert(t1.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    return smf(48, {t0, t1});
}

TEST_F(Controls, LoopPointRepeatsItsTickInEveryPass) {
    const Bytes song = loopSong();
    // What a pass that starts from the song's end state plays, tick by tick.
    auto ref = handDriven(song, 1);
    const int32_t first = ref->status(2);
    ticks(*ref, first + 1); // to the rewind
    ASSERT_EQ(ref->status(3), 1) << first;
    takeLog();
    std::vector<Log> pass;
    int32_t loopTick = 0;
    while (ref->status(3) == 1) {
        ref->onTick();
        pass.push_back(takeLog());
        for (const auto& e : pass.back())
            if (e.kind == native::MidiEventKind::Short && (e.message & 0xFFF0) == 0x6FB0 &&
                !loopTick)
                loopTick = int32_t(pass.size());
    }
    ASSERT_GT(loopTick, 1) << describe(pass[0]);
    const int32_t passLength = int32_t(pass.size()) - 1; // the last is the rewind
    ASSERT_NE(passLength, first) << "the fixture's passes differ in length";

    auto p = handDriven(song, 1);
    p->setLoopMode(1);
    ticks(*p, first);
    takeLog();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        p->onTick(); // the tick that rewound: now the jump, with its chase
        EXPECT_EQ(p->status(3), n);
        EXPECT_EQ(p->status(1), loopTick - 1);
        const Log jump = takeLog();
        ASSERT_FALSE(jump.empty());
        EXPECT_NE(jump.front().kind, native::MidiEventKind::Reset) << "no reset at the jump";
        EXPECT_TRUE(std::find_if(jump.begin(), jump.end(), [](const auto& e) {
                        return e.message == msg(0xC0, 7);
                    }) != jump.end())
            << "the program is chased";
        for (int32_t k = loopTick; k <= passLength; ++k)
            ASSERT_TRUE(sameLog(tickLogs(*p, 1)[0], pass[size_t(k - 1)])) << "tick " << k;
    }
    p->setLoopMode(0); // the next loop goes to the start again
    p->onTick();
    EXPECT_EQ(p->status(1), 0);
    EXPECT_EQ(p->status(3), 4);
}

TEST_F(Controls, LoopPointInTheLastTickOrAbsentLoopsFromTheStart) {
    const Bytes cases[] = {
        smf(kOnePerMs, {{0x00, 0x90, 1, 1, 0x05, 0xB0, 111, 0, 0x00, 0xFF, 0x2F, 0x00}}),
        smf(kOnePerMs, {{0x00, 0x90, 1, 1, 0x05, 0xFF, 0x2F, 0x00}}),
    };
    for (const Bytes& song : cases) {
        auto p = handDriven(song, 1);
        p->setLoopMode(1);
        ticks(*p, 7);
        EXPECT_EQ(p->status(3), 1);
        EXPECT_EQ(p->status(1), 0);
        EXPECT_EQ(p->tracks[0].readPos, 1u) << "rewound to just after the first delta";
    }
}

// The length from load against the ticks a real play takes to end every track.
int32_t playedLength(const Bytes& song) {
    auto p = handDriven(song);
    for (int32_t tick = 1; tick <= 2000000; ++tick) {
        p->onTick();
        if (p->status(0) == kEnded) return tick;
    }
    return -1;
}

std::vector<Bytes> corpusSongs() {
    std::vector<Bytes> out;
    for (const char* name : {"notes.mid", "running_status_after_meta.mid", "tempo_sysex.mid",
                             "truncated.mid", "no_eot.mid"}) {
        std::ifstream f(std::string(VOK_MIDI_CORPUS) + "/" + name, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        EXPECT_FALSE(out.back().empty()) << name;
    }
    return out;
}

TEST_F(Controls, LengthIsTheTickInWhichTheLastTrackEnds) {
    std::vector<Bytes> songs = corpusSongs();
    for (uint32_t seed = 10; seed < 16; ++seed)
        songs.push_back(randomSong(seed, 1 + seed % 4, 80, uint16_t(24 << (seed % 4))));
    songs.push_back(kShort);
    for (size_t i = 0; i < songs.size(); ++i) {
        auto p = handDriven(songs[i]);
        const int32_t length = p->status(2);
        EXPECT_GT(length, 0) << i;
        EXPECT_EQ(length, playedLength(songs[i])) << "song " << i;
    }
}

// Text events 2^28 - 1 ticks apart, then the end.
Bytes farEnd(int gaps) {
    Bytes t = {0x00, 0x90, 1, 1};
    for (int i = 0; i < gaps; ++i)
        t.insert(t.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
    t.insert(t.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    return t;
}

TEST_F(Controls, LengthOfSongsThatNeverEnd) {
    struct Case {
        const char* what;
        Bytes song;
        int32_t length;
    } cases[] = {
        {"no tracks", smf(96, {}), 0},
        {"empty track", smf(96, {{}}), 0},
        {"division 0, an event after tick 0", smf(0, {{0x00, 0x90, 1, 1, 0x01, 0xFF, 0x2F, 0x00}}),
         -1},
        {"division 0, all at tick 0", smf(0, {{0x00, 0x90, 1, 1, 0x00, 0xFF, 0x2F, 0x00}}), 1},
        {"a tempo that stops the clock",
         smf(96, {{0x00, 0xFF, 0x51, 0x04, 0x80, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x2F, 0x00}}), -1},
        {"an end past 2^31 ticks", smf(kOnePerMs, {farEnd(9)}), -1},
        {"an end 2^28 ticks on", smf(kOnePerMs, {farEnd(1)}), 0x0FFFFFFF + 1},
    };
    for (const Case& c : cases) {
        SmfPlayer p;
        p.loadMemory(c.song.data(), c.song.size());
        EXPECT_EQ(p.status(2), c.length) << c.what;
    }
}

TEST_F(Controls, SilentPlayStopsWhenNothingPlaysAgain) {
    struct Case {
        const char* what;
        Bytes song;
        bool stalled;
    } cases[] = {
        {"division 0", smf(0, {{0x00, 0x90, 1, 1, 0x01, 0xFF, 0x2F, 0x00}}), true},
        {"a tempo that stops the clock",
         smf(96, {{0x00, 0xFF, 0x51, 0x04, 0x80, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x2F, 0x00}}), true},
        {"an end past 2^31 ticks", smf(kOnePerMs, {farEnd(9)}), true},
        {"an end 2^28 ticks on", smf(kOnePerMs, {farEnd(1)}), false},
        {"an end 2^28 seconds on", smf(1, {farEnd(1)}), true},
    };
    for (const Case& c : cases) {
        SmfPlayer p;
        p.loadMemory(c.song.data(), c.song.size());
        p.rewind();
        ChaseRecorder chase;
        const SmfPlayer::SilentRun run = p.playSilently(kMaxSongMs, chase);
        EXPECT_EQ(run.stalled, c.stalled) << c.what;
        EXPECT_EQ(run.ended, !c.stalled) << c.what;
        if (c.stalled) {
            EXPECT_EQ(run.ms, kMaxSongMs) << c.what << ": the clock is skipped to the end";
        }
    }
}

Bytes le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes riffChunk(const char* id, const Bytes& body) {
    Bytes out = cat({Bytes(id, id + 4), le32(uint32_t(body.size())), body});
    if (body.size() % 2) out.push_back(0);
    return out;
}

Bytes riff(const char* form, std::initializer_list<Bytes> chunks) {
    Bytes body(form, form + 4);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return cat({{'R', 'I', 'F', 'F'}, le32(uint32_t(body.size())), body});
}

TEST_F(Controls, RmidPlaysItsDataChunkAsTheFileItself) {
    const Bytes song = busySong();
    const Bytes rmid = riff("RMID", {riffChunk("DISP", {1, 2, 3}), riffChunk("data", song),
                                     riffChunk("LIST", {'I', 'N', 'F', 'O'})});
    auto a = handDriven(song);
    auto b = handDriven(rmid);
    EXPECT_EQ(b->status(2), a->status(2));
    EXPECT_EQ(b->trackCount, a->trackCount);
    const int n = a->status(2) + 1;
    for (int i = 0; i < n; ++i) {
        a->onTick();
        const Log la = takeLog();
        b->onTick();
        ASSERT_TRUE(sameLog(takeLog(), la)) << "tick " << i + 1;
    }

    const Bytes unplayable[] = {
        riff("RMID", {riffChunk("DISP", {1})}),
        riff("WAVE", {riffChunk("data", song)}),
        Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0},
    };
    for (const Bytes& f : unplayable) {
        SmfPlayer p;
        EXPECT_EQ(p.loadMemory(f.data(), f.size()), 0);
        EXPECT_EQ(p.trackCount, 0);
        EXPECT_EQ(p.status(2), 0);
    }
}

TEST(PlayerLifetime, DestroyedWhileAFadeEndsOnTheTimerThread) {
    native::midiDeviceRestart();
    // Were the tick to kill its own event, the code after the kill would run late, after
    // the player is gone: the address sanitizer sees the read.
    native::nativeTimerSetSelfKillDelay(std::chrono::microseconds(3000));
    const Bytes song = busySong();
    for (int round = 0; round < 200; ++round) {
        auto p = std::make_unique<SmfPlayer>();
        p->loadMemory(song.data(), song.size());
        p->start();
        p->beginFade(0);
        if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(round * 7 % 1500));
        p.reset(); // the tick may be ending playback right now
    }
    native::nativeTimerSetSelfKillDelay(std::chrono::microseconds(0));
    EXPECT_EQ(native::nativeTimerEvents(), 0);
    EXPECT_EQ(native::midiDeviceOpenHandles(), 0);
    EXPECT_EQ(native::midiDeviceMisuse(), 0);
}

} // namespace
} // namespace vok::test
