// The controls for music that follows a game: song time, channel volume, mute,
// transposition, volume slides, loop markers and counts, bar, beat and text, tick by tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "controls_util.h"
#include "song_gen.h"

namespace vok::test {
namespace {

// Events at absolute ticks, turned into a track with its deltas and end.
struct Ev {
    uint32_t at;
    Bytes bytes;
};
Bytes track(std::vector<Ev> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const Ev& a, const Ev& b) { return a.at < b.at; });
    Bytes out;
    uint32_t last = 0;
    for (const Ev& e : events) {
        putVarLen(out, e.at - last);
        last = e.at;
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    out.insert(out.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    return out;
}
Bytes metaText(uint8_t type, const std::string& text) {
    Bytes b = {0xFF, type, uint8_t(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}
Bytes tempoEvent(uint32_t us) {
    return {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)};
}
Bytes signature(uint8_t nn, uint8_t dd) {
    return {0xFF, 0x58, 0x04, nn, dd, 24, 8};
}
Bytes on(int ch, int key, int velocity = 100) {
    return {uint8_t(0x90 | ch), uint8_t(key), uint8_t(velocity)};
}
Bytes off(int ch, int key) {
    return {uint8_t(0x80 | ch), uint8_t(key), 0};
}

std::vector<uint32_t> shortsOf(const Log& log) {
    std::vector<uint32_t> out;
    for (const auto& e : log)
        if (e.kind == native::MidiEventKind::Short) out.push_back(e.message);
    return out;
}

// The 1-based tick in which each note on went out, in order.
std::vector<int> noteOnTicks(SmfPlayer& p, int ticksToPlay) {
    std::vector<int> out;
    for (int k = 1; k <= ticksToPlay; ++k) {
        p.onTick();
        for (uint32_t m : shortsOf(takeLog()))
            if ((m & 0xF0) == 0x90 && (m >> 16) != 0) out.push_back(k);
    }
    return out;
}

class Adaptive : public Controls {};

// A seek as the host makes it on a paused song, so that it starts no timer: the test keeps
// the ticks in its hand.
int seekByHand(SmfPlayer& p, int32_t ms) {
    p.playState = kPaused;
    const int done = p.seek(ms);
    p.playState = kPlaying;
    return done;
}

// ---- song time

TEST_F(Adaptive, EventsFallDueBySongTimeAtEveryTempo) {
    constexpr uint32_t kDivision = 96;
    const std::vector<Ev> events = {
        {0, tempoEvent(500000)}, {0, on(0, 60)},   {96, on(0, 61)},  {104, tempoEvent(250000)},
        {200, on(0, 62)},        {333, on(0, 63)}, {1000, on(0, 64)}};
    const Bytes song = smf(kDivision, {track(events)});
    for (const int32_t percent : {10, 50, 100, 150, 1000}) {
        // Song time on its own terms: a tick plays percent x 10 us, a tempo event folds
        // the position reached into the base.
        std::vector<int> expected;
        uint64_t base = 0, us = 0;
        uint32_t tempo = kInitialTempo;
        size_t next = 0;
        for (int k = 1; next < events.size(); ++k) {
            const uint64_t now = base + kDivision * us / tempo;
            for (; next < events.size() && events[next].at <= now; ++next) {
                const Bytes& b = events[next].bytes;
                if (b[0] == 0xFF) {
                    base = now;
                    us = 0;
                    tempo = uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5];
                } else {
                    expected.push_back(k);
                }
            }
            us += uint64_t(percent) * 10;
        }
        auto p = handDriven(song);
        p->setTempo(percent);
        EXPECT_EQ(noteOnTicks(*p, expected.back() + 2), expected) << percent;
        const int played = expected.back() + 2;
        EXPECT_EQ(p->status(1), std::min<int64_t>(int64_t(played) * percent * 10 / 1000,
                                                  p->status(2)))
            << "positions count song milliseconds at " << percent;
        EXPECT_EQ(p->status(2), handDriven(song)->status(2)) << "the length is song time";
    }
}

TEST_F(Adaptive, SeekStandsWhereAPlayAtNormalSpeedStands) {
    const Bytes song = randomSong(7, 4, 300);
    for (const int32_t percent : {10, 50, 150, 1000}) {
        for (const int32_t target : {0, 333, 1500, 4700}) {
            auto fast = handDriven(song);
            fast->setTempo(percent);
            ticks(*fast, 211);
            ASSERT_EQ(seekByHand(*fast, target), 1);
            auto normal = handDriven(song);
            ticks(*normal, target);
            EXPECT_EQ(songState(*fast), songState(*normal)) << percent << " " << target;
            // From there both play the same events in the same song time.
            fast->setTempo(100);
            takeLog();
            EXPECT_TRUE(sameLog(tickLogs(*fast, 50).back(), tickLogs(*normal, 50).back()));
        }
    }
}

// ---- shaping: mute, transposition, channel volume

const Bytes kChord = smf(kOnePerMs, {track({{0, on(0, 60)},
                                            {0, on(0, 64)},
                                            {0, on(9, 36)},
                                            {10, on(0, 67)},
                                            {20, {0xB0, 1, 5}},
                                            {20, on(0, 72)},
                                            {100, off(0, 60)},
                                            {100, off(0, 64)},
                                            {100, off(0, 67)},
                                            {100, off(0, 72)},
                                            {100, off(9, 36)}})});

TEST_F(Adaptive, MuteEndsTheSentNotesAndTranspositionKeepsTheirKeys) {
    auto p = handDriven(kChord);
    p->onTick();
    EXPECT_EQ(shortsOf(takeLog()),
              (std::vector<uint32_t>{msg(0x90, 60, 100), msg(0x90, 64, 100), msg(0x99, 36, 100)}));
    p->setKey(3);
    ticks(*p, 10);
    EXPECT_EQ(shortsOf(takeLog()), (std::vector<uint32_t>{msg(0x90, 70, 100)}))
        << "shifted from the next note on";
    p->setMute(0, true);
    p->onTick();
    EXPECT_EQ(shortsOf(takeLog()),
              (std::vector<uint32_t>{msg(0x80, 60, 0), msg(0x80, 64, 0), msg(0x80, 70, 0)}))
        << "each note off on the key its note went out with, keys ascending";
    ticks(*p, 10);
    EXPECT_EQ(shortsOf(takeLog()), (std::vector<uint32_t>{msg(0xB0, 1, 5)}))
        << "a muted channel's notes stay silent, its controllers go out";
    p->setMute(0, false);
    p->onTick();
    EXPECT_EQ(kinds(), "") << "unmuting sends nothing";
    ticks(*p, 80);
    EXPECT_EQ(shortsOf(takeLog()),
              (std::vector<uint32_t>{msg(0x80, 63, 0), msg(0x80, 67, 0), msg(0x80, 70, 0),
                                     msg(0x80, 75, 0), msg(0x89, 36, 0)}))
        << "notes the record does not hold end on their shifted key; channel 10 unshifted";
}

TEST_F(Adaptive, KeysOutOfRangeAreNotSentAndAResetEmptiesTheRecord) {
    const Bytes song = smf(kOnePerMs, {track({{0, on(1, 120)},
                                              {0, on(1, 2)},
                                              {5, {0xA1, 2, 50}},
                                              {10, off(1, 120)},
                                              {10, off(1, 2)}})});
    auto p = handDriven(song);
    p->setKey(-5);
    p->onTick();
    EXPECT_EQ(shortsOf(takeLog()), (std::vector<uint32_t>{msg(0x91, 115, 100)}))
        << "key 2 shifted below 0 is not sent";
    p->setKey(0);
    ticks(*p, 5);
    EXPECT_EQ(shortsOf(takeLog()), (std::vector<uint32_t>{msg(0xA1, 2, 50)}))
        << "pressure for a note the record does not hold takes the shifted key";
    ASSERT_EQ(seekByHand(*p, 8), 1);
    takeLog();
    ticks(*p, 3);
    EXPECT_EQ(shortsOf(takeLog()), (std::vector<uint32_t>{msg(0x81, 120, 0), msg(0x81, 2, 0)}))
        << "after the reset the record is empty: 115 is not sent again";
}

// Well-formed notes on a few channels of each track, none of one key overlapping itself.
Bytes noteSong(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Bytes> tracks;
    for (int t = 0; t < 3; ++t) {
        std::vector<Ev> evs;
        std::map<std::pair<int, int>, uint32_t> busyUntil;
        for (int i = 0; i < 120; ++i) {
            const int ch = t == 2 ? 9 : t * 4 + int(rng() % 3);
            const int key = 30 + int(rng() % 60);
            const uint32_t at = rng() % 2000;
            uint32_t& busy = busyUntil[{ch, key}];
            if (at < busy) continue;
            const uint32_t end = at + 1 + rng() % 300;
            busy = end + 1;
            evs.push_back({at, on(ch, key, 1 + int(rng() % 127))});
            evs.push_back({end, rng() % 2 ? off(ch, key) : on(ch, key, 0)});
        }
        tracks.push_back(track(evs));
    }
    return smf(kOnePerMs, tracks);
}

// Mutes, unmutes and transpositions at random while notes sound: once the song's own note
// offs have played, nothing sounds.
TEST_F(Adaptive, NoNoteHangsAcrossMutesAndTranspositions) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        auto p = handDriven(noteSong(seed));
        std::mt19937 rng(seed * 31);
        std::map<std::pair<int, int>, int> sounding;
        for (int k = 0; k < 2400; ++k) {
            if (rng() % 40 == 0) p->setKey(int32_t(rng() % 49) - 24);
            if (rng() % 60 == 0) p->setMute(int(rng() % 16), rng() % 2);
            p->onTick();
            for (uint32_t m : shortsOf(takeLog())) {
                const int kind = m & 0xF0, ch = m & 15, key = m >> 8 & 0x7F;
                if (kind == 0x90 && (m >> 16) != 0) {
                    ++sounding[{ch, key}];
                } else if (kind == 0x80 || kind == 0x90) {
                    // None sounds for a note begun while muted that ends after the unmute.
                    int& n = sounding[{ch, key}];
                    if (n > 0) --n;
                }
            }
        }
        for (const auto& [note, n] : sounding)
            EXPECT_EQ(n, 0) << "seed " << seed << " channel " << note.first << " key "
                            << note.second;
    }
}

// A key struck again while it sounds, with a transposition between the two: each note
// off ends its own note, on the key that note went out with, oldest first; a mute ends
// both.
TEST_F(Adaptive, AReStruckKeyNeverHangs) {
    const Bytes song = smf(kOnePerMs, {track({{0, on(0, 60)},
                                              {10, on(0, 60, 90)},
                                              {20, off(0, 60)},
                                              {30, off(0, 60)},
                                              {40, on(1, 50)},
                                              {50, on(1, 50, 90)},
                                              {1000, off(1, 50)}})});
    auto p = handDriven(song);
    std::vector<uint32_t> sent;
    auto play = [&](int n) {
        for (int k = 0; k < n; ++k) {
            p->onTick();
            for (uint32_t m : shortsOf(takeLog())) sent.push_back(m);
        }
    };
    play(5);
    p->setKey(2);
    play(35); // up to the 40th step
    EXPECT_EQ(sent, (std::vector<uint32_t>{msg(0x90, 60, 100), msg(0x90, 62, 90), msg(0x80, 60, 0),
                                           msg(0x80, 62, 0)}));
    sent.clear();
    play(10); // both notes of channel 1: 52, then 54 after the key changes again
    p->setKey(4);
    play(10);
    sent.clear();
    p->setMute(1, true);
    play(1);
    EXPECT_EQ(sent, (std::vector<uint32_t>{msg(0x81, 52, 0), msg(0x81, 54, 0)}))
        << "the mute ends each note on its own key";
}

TEST_F(Adaptive, ChannelVolumeScalesController7WithMusicVolumeAndFade) {
    // controller 7 of 100 on channels 0 and 1 at tick 0, of 90 on channel 0 at tick 50.
    const Bytes song = smf(kOnePerMs, {track({{0, {0xB0, 7, 100}},
                                              {0, {0xB1, 7, 100}},
                                              {50, {0xB0, 7, 90}},
                                              {400, off(0, 1)}})});
    auto p = handDriven(song);
    p->setChannelVolume(0, 50);
    p->setVolume(80);
    p->onTick();
    // The music volume changed: all 16 resent, then the song's own at 100 x 80 x 50 / 10000.
    std::vector<uint32_t> sent = shortsOf(takeLog());
    ASSERT_EQ(sent.size(), 18u);
    EXPECT_EQ(sent[16], msg(0xB0, 7, 40));
    EXPECT_EQ(sent[17], msg(0xB1, 7, 80));
    p->setChannelVolume(1, 25);
    p->onTick();
    EXPECT_EQ(shortsOf(takeLog()), (std::vector<uint32_t>{msg(0xB1, 7, 20)}))
        << "only the channel that changed";
    p->beginFade(90); // one unit a tick
    ticks(*p, 48);
    takeLog();
    p->onTick(); // tick 51: offset -50 on the file's 90: 40 x 80 x 50 / 10000
    const std::vector<uint32_t> atFifty = shortsOf(takeLog());
    ASSERT_FALSE(atFifty.empty());
    EXPECT_EQ(atFifty.back(), msg(0xB0, 7, 16));
    EXPECT_EQ(p->channels[0].sentVolume, 16);
}

TEST_F(Adaptive, SlideStepsTheMusicVolumeTickByTick) {
    const Bytes song = smf(kOnePerMs, {track({{0, {0xB0, 7, 100}}, {5000, off(0, 1)}})});
    auto p = handDriven(song);
    p->onTick();
    takeLog();
    struct Step {
        int32_t to, ms;
        std::vector<int> volumes; // controller 7 of channel 0 in each tick, -1 for none
    } steps[] = {
        {0, 3, {67, 34, 0, -1}},
        {100, 4, {25, 50, 75, 100, -1}},
        {95, 10, {-1, 99, -1, 98, -1, 97, -1, 96, -1, 95, -1}}, // only changed values resend
        {40, 0, {40, -1}},                                       // 0 ms: at once
    };
    for (const Step& s : steps) {
        p->slideVolume(s.to, s.ms);
        for (size_t k = 0; k < s.volumes.size(); ++k) {
            p->onTick();
            const std::vector<uint32_t> sent = shortsOf(takeLog());
            if (s.volumes[k] < 0) {
                EXPECT_TRUE(sent.empty()) << s.to << " tick " << k + 1;
                continue;
            }
            ASSERT_EQ(sent.size(), 16u) << s.to << " tick " << k + 1;
            EXPECT_EQ(sent[0], msg(0xB0, 7, uint32_t(s.volumes[k]))) << s.to << " tick " << k + 1;
        }
    }
    // A volume ends a slide under way; a slide while stopped takes its target at once.
    p->slideVolume(100, 1000);
    ticks(*p, 2);
    p->setVolume(10);
    takeLog();
    p->onTick();
    EXPECT_EQ(shortsOf(takeLog())[0], msg(0xB0, 7, 10));
    ticks(*p, 3);
    EXPECT_EQ(kinds(), "") << "the slide ended";
    p->stop();
    p->slideVolume(70, 1000);
    EXPECT_EQ(p->settings().volume, 70);
    p->setVolume(100);
}

// ---- volumes a song never set, at the start and in slides and chases

// A song that never sets controller 7 plays at the General MIDI default of 100: the start's
// first step sends the volumes the settings lower before the song's own events, and a
// channel volume set while the song plays scales that 100.
TEST_F(Adaptive, VolumesStandAtTheStartOfASongWithoutController7) {
    const Bytes song = smf(kOnePerMs, {track({{0, on(0, 60)}, {50, off(0, 60)}})});
    struct Case {
        const char* what;
        int32_t music, channel, channelPercent;
        std::vector<uint32_t> first; // the first step's messages
    };
    std::vector<uint32_t> allAtHalf;
    for (uint32_t ch = 0; ch < 16; ++ch)
        allAtHalf.push_back(msg(0xB0 + ch, 7, 50));
    allAtHalf.push_back(msg(0x90, 60, 100));
    const Case cases[] = {
        {"every setting at 100: nothing more", 100, -1, 100, {msg(0x90, 60, 100)}},
        {"music volume 50: every channel", 50, -1, 100, allAtHalf},
        {"channel 3 at 30: that channel alone", 100, 3, 30,
         {msg(0xB3, 7, 30), msg(0x90, 60, 100)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = std::make_unique<SmfPlayer>();
        ASSERT_EQ(p->loadMemory(song.data(), song.size()), 1);
        // Set while stopped, as a script sets them before it plays.
        p->setVolume(c.music);
        if (c.channel >= 0) p->setChannelVolume(c.channel, c.channelPercent);
        p->start();
        native::midiDeviceClearLog();
        p->onTick();
        EXPECT_EQ(shortsOf(takeLog()), c.first);
        p->stop();
    }
    // While it plays: the channel's 100 at 30 %, not silence.
    auto p = handDriven(song);
    p->onTick();
    takeLog();
    p->setChannelVolume(0, 30);
    p->onTick();
    EXPECT_EQ(shortsOf(takeLog()), (std::vector<uint32_t>{msg(0xB0, 7, 30)}));
}

// A volume set and a slide asked for before a step runs between them are taken in their
// order: the slide starts from the volume set. A chase sends the volume as it stands.
TEST_F(Adaptive, VolumeRequestsKeepTheirOrder) {
    const Bytes song = smf(kOnePerMs, {track({{0, {0xB0, 7, 100}}, {5000, off(0, 1)}})});
    auto p = handDriven(song);
    p->onTick();
    takeLog();
    // The fade-in of the README: silent first, then up over 2 s.
    p->setVolume(0);
    p->slideVolume(100, 2000);
    std::vector<uint32_t> channel0;
    for (int k = 0; k < 1000; ++k) {
        p->onTick();
        for (uint32_t m : shortsOf(takeLog()))
            if ((m & 0xFFFF) == 0x07B0) channel0.push_back(m >> 16);
    }
    ASSERT_FALSE(channel0.empty());
    EXPECT_EQ(channel0.front(), 0u) << "the slide starts from the volume set just before";
    EXPECT_EQ(channel0.back(), 50u) << "half way after 1 s";

    // A slide under way, paused, a new volume, a seek: the chase sends the new volume.
    p->slideVolume(0, 100);
    ticks(*p, 8);
    p->pause();
    p->setVolume(80);
    takeLog();
    ASSERT_EQ(p->seek(100), 1);
    std::vector<uint32_t> chased;
    for (uint32_t m : shortsOf(takeLog()))
        if ((m & 0xFFFF) == 0x07B0) chased.push_back(m >> 16);
    EXPECT_EQ(chased, (std::vector<uint32_t>{80}));
    p->playState = kPlaying;
    p->onTick();
    for (uint32_t m : shortsOf(takeLog()))
        EXPECT_NE(m & 0xFFFF, 0x07B0u) << "nothing more to resend: the chase sent it";
}

// ---- loop markers and counts

// A note across the loop end, markers on two tracks: the intro is 0..99, the loop 100..299.
Bytes markerSong(const char* start, const char* end, uint32_t endAt = 300) {
    return smf(kOnePerMs, {track({{0, on(0, 40)},
                                  {100, metaText(0x06, start)},
                                  {100, on(0, 50)},
                                  {250, on(0, 55)},
                                  {500, off(0, 40)},
                                  {500, off(0, 50)},
                                  {500, off(0, 55)}}),
                           track({{endAt, metaText(0x01, end)}, {400, {0xB1, 1, 9}}})});
}

TEST_F(Adaptive, MarkersLoopBetweenThemInAnyCase) {
    auto p = handDriven(markerSong("LoopSTART", "loopend"), 1);
    p->setLoopMode(kLoopMarkers);
    std::vector<Log> log = tickLogs(*p, 302);
    // loopEnd plays in tick 301; tick 302 ends the sounding notes and jumps.
    EXPECT_EQ(shortsOf(log[301]),
              (std::vector<uint32_t>{msg(0x80, 40, 0), msg(0x80, 50, 0), msg(0x80, 55, 0)}));
    EXPECT_EQ(p->status(1), 100) << "at the loop start, as mode 1 stands at its loop point";
    EXPECT_EQ(p->status(3), 1);
    log = tickLogs(*p, 1);
    EXPECT_EQ(shortsOf(log[0]), (std::vector<uint32_t>{msg(0x90, 50, 100)}))
        << "the next tick plays the loop start's tick";
}

TEST_F(Adaptive, MarkersThatCountAsNone) {
    struct Case {
        const char* what;
        Bytes song;
        int jumpTick;     // the tick that jumps
        int32_t landsAt;  // status(1) after it
    } cases[] = {
        {"loopEnd without loopStart loops from the start",
         markerSong("noStart", "loopEnd"), 302, 0},
        {"loopEnd in the loop start's tick: the song's end",
         markerSong("loopStart", "loopEnd", 100), 502, 100},
        {"no markers: the song's end, from the start", markerSong("x", "y"), 502, 0},
    };
    for (const Case& c : cases) {
        auto p = handDriven(c.song, 1);
        p->setLoopMode(kLoopMarkers);
        ticks(*p, c.jumpTick - 1);
        EXPECT_EQ(p->status(3), 0) << c.what;
        p->onTick();
        EXPECT_EQ(p->status(3), 1) << c.what;
        EXPECT_EQ(p->status(1), c.landsAt) << c.what;
    }
}

TEST_F(Adaptive, LoopCountPlaysAnIntroLoopsAndAnEnding) {
    for (const int32_t mode : {0, 1, kLoopMarkers}) {
        auto p = handDriven(markerSong("loopStart", "loopEnd"), 1);
        p->setLoopMode(mode);
        p->setLoopCount(2);
        int ticksPlayed = 0;
        while (p->status(0) != kEnded && ticksPlayed < 5000) {
            p->onTick();
            ++ticksPlayed;
        }
        EXPECT_EQ(p->status(0), kEnded) << mode;
        EXPECT_EQ(p->status(3), 2) << mode;
        // Mode 2: the intro and loop to the first jump, the loop and its jump again, then the
        // loop start to the song's end; modes 0 and 1 (no controller 111) play three passes.
        const int expected = mode == kLoopMarkers ? 302 + 202 + 401 : 3 * 502 - 1;
        EXPECT_EQ(ticksPlayed, expected) << mode;
    }
}

// ---- tempo, position, bar and beat, text

TEST_F(Adaptive, BarAndBeatFollowSignaturesAndTempo) {
    constexpr uint32_t kDivision = 100;
    // 4/4 until 3/4 at 1000 (bar 2.5: a new bar 3 starts there), 6/8 at 1900, a tempo
    // change between.
    const Bytes song = smf(kDivision, {track({{0, tempoEvent(100000)},
                                             {1000, signature(3, 2)},
                                             {1300, tempoEvent(50000)},
                                             {1900, signature(6, 3)},
                                             {3000, off(0, 1)}})});
    auto p = handDriven(song);
    struct At {
        int32_t position, bar, beat;
    } expected[] = {{0, 0, 0},      {99, 0, 0},     {100, 0, 1},    {399, 0, 3},
                    {400, 1, 0},    {999, 2, 1},    {1000, 3, 0},   {1299, 3, 2},
                    {1300, 4, 0},   {1898, 5, 2},   {1900, 6, 0},   {1948, 6, 0},
                    {1950, 6, 1},   {2200, 7, 0},   {2998, 9, 3}};
    // The 4/4 before the first signature counts its bars from tick 0, and the signature
    // starts the next bar: the bar never goes back within the pass. From the tempo change
    // on a step plays two MIDI ticks.
    std::map<int32_t, std::pair<int32_t, int32_t>> seen;
    int32_t lastBar = 0;
    for (int k = 0; k < 2160; ++k) {
        p->onTick();
        seen[p->status(5)] = {p->status(6), p->status(7)};
        EXPECT_GE(p->status(6), lastBar) << p->status(5);
        lastBar = p->status(6);
        EXPECT_EQ(p->status(4), p->status(5) < 1300 ? 100000 : 50000) << p->status(5);
    }
    for (const At& a : expected) {
        ASSERT_TRUE(seen.count(a.position)) << a.position;
        EXPECT_EQ(seen[a.position], std::make_pair(a.bar, a.beat)) << a.position;
    }
}

TEST_F(Adaptive, TempoBeyond31BitsIsCapped) {
    // A tempo event of four bytes: more than the clock's 31 bits.
    const Bytes song = smf(kOnePerMs, {track({{0, {0xFF, 0x51, 0x04, 0x80, 0x00, 0x00, 0x01}},
                                              {10, off(0, 1)}})});
    auto p = handDriven(song);
    EXPECT_EQ(p->status(4), kInitialTempo);
    p->onTick();
    EXPECT_EQ(p->status(4), 0x7FFFFFFF);
}

TEST_F(Adaptive, TextSerialsAcrossSeekAndLoop) {
    const Bytes song = smf(kOnePerMs, {track({{10, metaText(0x05, "la")},
                                              {20, metaText(0x01, "loopStart")},
                                              {30, metaText(0x07, "cue")},
                                              {60, metaText(0x06, "loopEnd")},
                                              {90, off(0, 1)}})});
    auto p = handDriven(song, 1);
    p->setLoopMode(kLoopMarkers);
    char text[16];
    auto read = [&] {
        const int32_t serial = p->text(text, sizeof text);
        return std::make_pair(serial, std::string(text));
    };
    using Seen = std::pair<int32_t, std::string>;
    EXPECT_EQ(read(), Seen(1, "")) << "the seek to 0 that started the hand-driven play";
    ticks(*p, 11);
    EXPECT_EQ(read(), Seen(2, "la"));
    ticks(*p, 20);
    EXPECT_EQ(read(), Seen(4, "cue"));
    ASSERT_EQ(seekByHand(*p, 25), 1);
    EXPECT_EQ(read(), Seen(5, "loopStart")) << "a seek shows the last text up to its target";
    ticks(*p, 36);
    EXPECT_EQ(read(), Seen(7, "loopEnd"));
    p->onTick(); // the jump to the loop start, position 20
    EXPECT_EQ(read(), Seen(8, "la"));
    EXPECT_EQ(p->text(text, 2), 8);
    EXPECT_STREQ(text, "l") << "cut to fit";
    p->setLoopMode(0);
    ticks(*p, 80);
    EXPECT_EQ(read().second, "") << "a rewind to the start shows no text";
}

} // namespace
} // namespace vok::test
