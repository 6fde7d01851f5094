#!/usr/bin/env python3
"""Writes the songs of the MIDI tests, the demo and the benchmark as Standard MIDI Files, and
beside each the timeline a player must produce: every message's bytes and when it is due.

    gen_song.py SONG OUT.mid [--timeline FILE] [--loop-ms N] [--max-ms N] [--tempo-percent P]
    SONG: mixed | loop | dense | demo | looppoint | held | markers

Timeline lines:  <tick_ms> <ideal_ms> short|long <hex bytes>
  tick_ms   the timer tick (counted from 0, the first tick after start) in which a sequencer
            plays the message that starts at tempo 1,000,000 us per quarter note, counts each
            timer tick as one millisecond, and plays an event in the first tick whose song
            position, computed at the start of the tick, has reached the event. The position
            is the ticks reached at the last tempo change plus the song time since then
            converted at the current tempo, truncated (a tick plays P x 10 us of song time,
            1000 us at the normal speed, P = --tempo-percent); a tempo change folds the position
            reached so far; a looping song rewinds on the tick after its last end of track,
            keeping its tempo.
  ideal_ms  the exact time from the file's tempo map (a player with continuous time).
Header lines start with '#': "# end_tick_ms N" is the tick in which the last track ended
(the first pass for a looping song).

The timeline is worked out here from the events this script chose, by the rule above; it
shares no code with any player.
"""
import argparse
import random
import sys
from fractions import Fraction

DEFAULT_TEMPO = 1_000_000


# ---- song model: per track a list of (tick, kind, payload)
#   kind 'ch': channel message bytes (status, data...); 'sysex': the bytes to send, F0..F7;
#   'tempo': microseconds per quarter; 'text': a meta text event; 'eot': end of track.

class Track:
    def __init__(self):
        self.events = []

    def ch(self, tick, *msg):
        self.events.append((tick, "ch", bytes(msg)))

    def note(self, tick, length, channel, key, velocity, off_as_note_on=True):
        self.ch(tick, 0x90 | channel, key, velocity)
        if off_as_note_on:
            self.ch(tick + length, 0x90 | channel, key, 0)
        else:
            self.ch(tick + length, 0x80 | channel, key, 64)

    def sysex(self, tick, data):
        assert data[0] == 0xF0 and data[-1] == 0xF7
        self.events.append((tick, "sysex", bytes(data)))

    def tempo(self, tick, us):
        self.events.append((tick, "tempo", us))

    def text(self, tick, s):
        self.events.append((tick, "text", s.encode("ascii")))

    def meta(self, tick, kind, data):
        """Any other meta event: lyric 5, marker 6, time signature 0x58 ..."""
        self.events.append((tick, "meta", (kind, bytes(data))))

    def end(self, tick):
        self.events.append((tick, "eot", None))

    def sorted(self):
        # Stable by tick: events of one tick stay in the order they were added, and the
        # end of track comes last.
        evs = sorted(self.events, key=lambda e: (e[0], e[1] == "eot"))
        assert evs and evs[-1][1] == "eot", "every track ends with its end of track"
        return evs


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track_bytes(track):
    out = bytearray()
    last_tick = 0
    running = None
    for tick, kind, payload in track.sorted():
        out += vlq(tick - last_tick)
        last_tick = tick
        if kind == "ch":
            status = payload[0]
            # Running status between channel messages only: after a meta or system-exclusive
            # event the status is written again.
            if status != running:
                out.append(status)
            out += payload[1:]
            running = status
        elif kind == "sysex":
            out.append(0xF0)
            out += vlq(len(payload) - 1) + payload[1:]
            running = None
        elif kind == "tempo":
            out += bytes([0xFF, 0x51, 0x03]) + payload.to_bytes(3, "big")
            running = None
        elif kind == "text":
            out += bytes([0xFF, 0x01]) + vlq(len(payload)) + payload
            running = None
        elif kind == "meta":
            out += bytes([0xFF, payload[0]]) + vlq(len(payload[1])) + payload[1]
            running = None
        elif kind == "eot":
            out += bytes([0xFF, 0x2F, 0x00])
    return bytes(out)


def smf_bytes(division, tracks):
    out = bytearray(b"MThd" + (6).to_bytes(4, "big"))
    out += (1).to_bytes(2, "big") + len(tracks).to_bytes(2, "big") + division.to_bytes(2, "big")
    for t in tracks:
        data = track_bytes(t)
        out += b"MTrk" + len(data).to_bytes(4, "big") + data
    return bytes(out)


# ---- the timeline

def message_of(kind, payload):
    if kind == "ch":
        return ("short", payload)
    return ("long", payload)


def tempo_map(division, tracks):
    """Returns ms_at(tick): the exact time of a tick of one pass from the file's tempo map."""
    changes = sorted((tick, payload) for t in tracks for tick, kind, payload in t.sorted()
                     if kind == "tempo")

    def ms_at(tick):
        t_ms = Fraction(0)
        last_tick, tempo = 0, DEFAULT_TEMPO
        for ct, new_tempo in changes:
            if ct >= tick:
                break
            t_ms += Fraction(ct - last_tick) * tempo / (division * 1000)
            last_tick, tempo = ct, new_tempo
        return float(t_ms + Fraction(tick - last_tick) * tempo / (division * 1000))

    return ms_at


def tick_timeline(division, tracks, loop, max_ms, percent=100):
    """Messages in the order and timer tick a 1 ms sequencer plays them (see the docstring),
    each with its ideal time (first pass only; later passes of a loop get nan)."""
    evs = [t.sorted() for t in tracks]
    ms_at = tempo_map(division, tracks)
    tempo = DEFAULT_TEMPO
    tick_base = 0
    elapsed = 0
    cursors = [[0, True] for _ in evs]  # index of the next event, active
    out = []
    first_end = None
    k = 0
    while k < max_ms:
        now = tick_base + division * elapsed // tempo
        any_active = False
        for ti, cur in enumerate(cursors):
            if not cur[1]:
                continue
            any_active = True
            while cur[1] and evs[ti][cur[0]][0] <= now:
                tick, kind, payload = evs[ti][cur[0]]
                if kind == "eot":
                    cur[1] = False
                    break
                if kind in ("ch", "sysex"):
                    ideal = ms_at(tick) if first_end is None else float("nan")
                    out.append((k, ideal) + message_of(kind, payload))
                elif kind == "tempo":
                    tick_base += division * elapsed // tempo
                    elapsed = 0
                    tempo = payload
                cur[0] += 1
        elapsed += 10 * percent  # song time in microseconds
        if not any_active:
            if first_end is None:
                first_end = k - 1
            if not loop:
                break
            tick_base = 0
            elapsed = 0
            for cur in cursors:
                cur[0], cur[1] = 0, True
        k += 1
    return out, first_end


# ---- the songs

def song_mixed():
    """A few seconds over four tracks: the default tempo until the first tempo event, tempo
    changes on the conductor and inside an instrument track, running status, note-offs both
    ways, two system-exclusive messages, controllers 7 and 10, pressure and pitch bend."""
    division = 96
    conductor, piano, bass, drums = Track(), Track(), Track(), Track()
    conductor.text(0, "conductor")
    conductor.sysex(0, [0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7])
    conductor.tempo(48, 500_000)
    conductor.tempo(240, 750_000)
    conductor.end(480)

    piano.ch(0, 0xC0, 0)
    piano.ch(0, 0xB0, 7, 100)
    piano.ch(0, 0xB0, 10, 40)
    melody = [60, 64, 67, 72, 71, 67, 64, 62, 60, 65, 69, 72, 74, 72, 69, 65, 67, 64, 60]
    for i, key in enumerate(melody):
        piano.note(i * 24, 20, 0, key, 90 + (i % 3) * 10)
    piano.ch(200, 0xA0, 64, 30)
    piano.ch(336, 0xB0, 7, 90)
    piano.note(456, 20, 0, 72, 100)
    piano.end(478)

    bass.ch(0, 0xC1, 33)
    bass.ch(0, 0xB1, 7, 80)
    for i, key in enumerate([36, 41, 43, 36, 38, 43, 41, 36, 36, 43]):
        bass.note(i * 48, 40, 1, key, 100, off_as_note_on=False)
    bass.ch(300, 0xE1, 0x00, 0x50)
    bass.ch(320, 0xE1, 0x00, 0x40)
    bass.tempo(336, 400_000)  # a tempo change in the middle of a tick's tracks
    bass.ch(400, 0xD1, 70)
    bass.end(480)

    drums.ch(0, 0xB9, 7, 110)
    for i in range(20):
        drums.note(i * 24, 6, 9, 42 if i % 2 else 36, 70 + (i % 4) * 10)
    drums.sysex(240, [0xF0, 0x7D, 0x01, 0x02, 0x03, 0x04, 0xF7])
    drums.note(336, 6, 9, 49, 110)
    drums.end(480)
    return division, [conductor, piano, bass, drums]


def song_loop():
    """Under a second, ending at another tempo than it starts with: the second pass keeps the
    tempo the first one ended with."""
    division = 96
    a, b = Track(), Track()
    a.ch(0, 0xB0, 7, 100)
    for i, key in enumerate([60, 62, 64, 65]):
        a.note(i * 24, 12, 0, key, 100)
    a.tempo(48, 500_000)
    a.end(96)
    b.note(0, 60, 1, 48, 80)
    b.end(90)
    return division, [a, b]


def song_dense():
    """Four minutes on twelve tracks, about 300 messages a second. Every event and tempo
    change falls on a whole millisecond of the ideal timeline (a 64th-note grid, tempos in
    multiples of 16000 us, changes on bar lines), so a player's error is its own timing."""
    division = 480
    rng = random.Random(20261222)
    bars = 120
    bar = 4 * division
    grid = division // 8  # a 32nd note
    tempos = [480_000, 512_000, 544_000, 448_000, 576_000, 496_000, 528_000, 464_000]
    conductor = Track()
    conductor.text(0, "dense")
    for i in range(0, bars, 8):
        conductor.tempo(i * bar, tempos[(i // 8) % len(tempos)])
    for i in range(0, bars, 16):
        conductor.sysex(i * bar, [0xF0, 0x7D, 0x10, i & 0x7F, 0xF7])
    conductor.end(bars * bar)
    tracks = [conductor]
    for n in range(11):
        channel = 9 if n == 10 else n
        t = Track()
        t.ch(0, 0xC0 | channel, (n * 8) & 0x7F)
        t.ch(0, 0xB0 | channel, 7, 90 + n)
        step = grid if n % 3 else 2 * grid
        base = 36 + 5 * n
        tick = 0
        while tick + step <= bars * bar - step:
            key = base + rng.randrange(0, 24)
            t.note(tick, step - grid // 2, channel, key, rng.randrange(40, 120),
                   off_as_note_on=(n % 2 == 0))
            if tick % (2 * division) == 0:
                t.ch(tick, 0xB0 | channel, 11, rng.randrange(60, 127))
            if n == 4 and tick % division == 0:
                t.ch(tick, 0xE0 | channel, 0, rng.randrange(0x30, 0x50))
            tick += step
        t.end(bars * bar)
        tracks.append(t)
    return division, tracks


def song_demo():
    """About ten seconds: a melody over four chords, bass and a light beat."""
    division = 480
    q = division
    melody_t, chords_t, bass_t, drums_t, conductor = Track(), Track(), Track(), Track(), Track()
    conductor.text(0, "vok demo")
    conductor.tempo(0, 545_455)  # 110 beats a minute
    melody_t.ch(0, 0xC0, 73)  # flute
    melody_t.ch(0, 0xB0, 7, 100)
    chords_t.ch(0, 0xC1, 48)  # strings
    chords_t.ch(0, 0xB1, 7, 70)
    bass_t.ch(0, 0xC2, 33)
    bass_t.ch(0, 0xB2, 7, 95)
    drums_t.ch(0, 0xB9, 7, 80)
    progression = [(60, 64, 67, 48), (57, 60, 64, 45), (53, 57, 60, 41), (55, 59, 62, 43)]
    tune = [[(0, 72, 1), (1, 71, 0.5), (1.5, 72, 0.5), (2, 76, 1), (3, 74, 1)],
            [(0, 72, 1.5), (1.5, 69, 0.5), (2, 71, 1), (3, 72, 1)],
            [(0, 69, 1), (1, 72, 1), (2, 77, 1), (3, 76, 0.5), (3.5, 74, 0.5)],
            [(0, 74, 1.5), (1.5, 71, 0.5), (2, 67, 1), (3, 71, 1)]]
    for rep in range(1):
        for b, (c1, c2, c3, root) in enumerate(progression):
            start = (rep * 4 + b) * 4 * q
            for key in (c1, c2, c3):
                chords_t.note(start, 4 * q - 30, 1, key, 60)
            for beat in range(4):
                bass_t.note(start + beat * q, q - 60, 2, root if beat % 2 == 0 else root + 7, 90)
                drums_t.note(start + beat * q, 60, 9, 36 if beat % 2 == 0 else 38, 90)
                drums_t.note(start + beat * q + q // 2, 60, 9, 42, 50)
            for at, key, length in tune[b]:
                melody_t.note(start + int(at * q), int(length * q) - 40, 0, key, 100)
    end = 16 * q
    for key in (60, 64, 67, 72):
        chords_t.note(end, 2 * q, 1, key, 70)
    melody_t.note(end, 2 * q, 0, 84, 100)
    bass_t.note(end, 2 * q, 2, 36, 100)
    drums_t.note(end, 60, 9, 49, 100)
    for t in (melody_t, chords_t, bass_t, drums_t, conductor):
        t.end(end + 2 * q + 10)
    return division, [conductor, melody_t, chords_t, bass_t, drums_t]


def song_looppoint():
    """A game tune with a loop point: controller 111 at tick 192, after a bank, program,
    a registered parameter, volumes, a pitch bend and system exclusive that a jump back to it
    must restore. The tempo is set in the first tick, so every pass runs alike."""
    division = 96
    a, b = Track(), Track()
    a.tempo(0, 600_000)
    a.ch(0, 0xB0, 0, 1)
    a.ch(0, 0xB0, 32, 2)
    a.ch(0, 0xC0, 5)
    a.ch(0, 0xB0, 101, 0)
    a.ch(0, 0xB0, 100, 0)
    a.ch(0, 0xB0, 6, 12)
    a.ch(0, 0xB0, 7, 100)
    for i in range(16):
        a.note(i * 24, 12, 0, 60 + i % 12, 100)
    a.ch(96, 0xB0, 7, 90)
    a.ch(192, 0xB0, 111, 0)
    a.end(384)
    b.sysex(0, [0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7])
    b.ch(0, 0xC1, 33)
    for i in range(8):
        b.note(i * 48, 40, 1, 36 + i, 90)
    b.ch(150, 0xE1, 0x00, 0x50)
    b.end(380)
    return division, [a, b]


def song_held():
    """A note held on channel 1 for three seconds, a second note on it at 1.2 s, and short
    notes on channel 2 every 100 ms: for mutes and transposition while notes sound."""
    division = 1000  # a MIDI tick a millisecond at the default tempo
    a, b = Track(), Track()
    a.ch(0, 0xB0, 7, 100)
    a.note(0, 3000, 0, 60, 100, off_as_note_on=False)
    a.note(1200, 200, 0, 64, 100, off_as_note_on=False)
    a.end(3000)
    for i in range(30):
        b.note(i * 100, 50, 1, 48 + i % 5, 80)
    b.end(3000)
    return division, [a, b]


def song_markers():
    """An intro of a second, a loop between a loopStart marker and a loopEnd text a second
    later, and half a second of ending; a note held across the loop end; lyrics; 4/4, then
    3/4 from the loop start. A MIDI tick a millisecond."""
    division = 500
    conductor, lead, pad = Track(), Track(), Track()
    conductor.tempo(0, 500_000)
    conductor.meta(0, 0x58, [4, 2, 24, 8])
    conductor.meta(250, 0x05, b"one")
    conductor.meta(1000, 0x58, [3, 2, 24, 8])
    conductor.meta(1000, 0x06, b"loopStart")
    conductor.meta(1500, 0x05, b"two")
    conductor.text(2000, "loopEnd")
    conductor.end(2500)
    lead.ch(0, 0xC0, 5)
    lead.ch(0, 0xB0, 7, 100)
    for i in range(10):
        lead.note(i * 250, 100, 0, 60 + i % 8, 100)
    lead.end(2500)
    pad.ch(0, 0xC1, 33)
    pad.note(1900, 500, 1, 40, 90, off_as_note_on=False)
    pad.end(2500)
    return division, [conductor, lead, pad]


SONGS = {"mixed": song_mixed, "loop": song_loop, "dense": song_dense, "demo": song_demo,
         "looppoint": song_looppoint, "held": song_held, "markers": song_markers}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("song", choices=sorted(SONGS))
    ap.add_argument("out")
    ap.add_argument("--timeline")
    ap.add_argument("--loop-ms", type=int, help="follow a looping song for this many ticks")
    ap.add_argument("--max-ms", type=int, default=24 * 3600 * 1000)
    ap.add_argument("--tempo-percent", type=int, default=100)
    a = ap.parse_args()
    division, tracks = SONGS[a.song]()
    with open(a.out, "wb") as f:
        f.write(smf_bytes(division, tracks))
    if a.timeline:
        loop = a.loop_ms is not None
        max_ms = a.loop_ms if loop else a.max_ms
        ticked, first_end = tick_timeline(division, tracks, loop, max_ms, a.tempo_percent)
        with open(a.timeline, "w") as f:
            f.write("# song %s division %d\n" % (a.song, division))
            f.write("# end_tick_ms %d\n" % (first_end if first_end is not None else -1))
            for k, ideal_ms, kind, payload in ticked:
                f.write("%d %.3f %s %s\n" % (k, ideal_ms, kind, payload.hex(" ")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
