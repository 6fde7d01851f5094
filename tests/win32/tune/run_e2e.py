#!/usr/bin/env python3
"""End to end: vokhost loads the MIDI library through its decorated exports and plays
generated songs into the capture driver under Wine; the capture log is checked against the
songs' expected timelines and against the times the host printed around its calls.

usage: run_e2e.py SCENARIO --host VOKHOST_EXE --dll LIBRARY --work DIR
"""
import argparse
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import capture_log  # noqa: E402
import player_model as model  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# Times are compared after aligning at the first message of a playback. The bound is wide
# enough for a loaded machine; the benchmark measures the real figures.
TOLERANCE_MS = 40.0
# From a host call to the first message it causes.
LATENCY_MS = 100.0


class Run:
    def __init__(self, entries, times, output):
        self.entries = entries  # collapsed capture log
        self.times = times  # label -> us, from the host's "time" lines
        self.output = output
        self.problems = []

    def fail(self, text):
        self.problems.append(text)

    def t(self, label):
        return self.times[label]

    def between(self, a, b):
        """Entries logged after time label a and before label b (None: open end)."""
        lo = self.t(a) if a else -1
        hi = self.t(b) if b else float("inf")
        return [e for e in self.entries if lo < e.us < hi]


def sessions(run):
    """Splits the log into playbacks: open, messages, reset, close."""
    out, cur = [], None
    for e in run.entries:
        if e.kind == "open":
            if cur is not None:
                run.fail("open at %d us while the device was open" % e.us)
            cur = {"open": e.us, "msgs": [], "reset": None, "close": None}
            out.append(cur)
        elif cur is None:
            run.fail("'%s' at %d us while the device was closed" % (e.kind, e.us))
        elif e.kind == "reset":
            if cur["reset"] is not None:
                run.fail("a second reset at %d us" % e.us)
            cur["reset"] = e.us
        elif e.kind == "close":
            if cur["reset"] is None:
                run.fail("close at %d us without a reset before it" % e.us)
            cur["close"] = e.us
            cur = None
        else:
            if cur["reset"] is not None:
                run.fail("'%s' after the reset, at %d us" % (e.kind, e.us))
            cur["msgs"].append(e)
    return out


def compare(run, what, msgs, expected, complete):
    """The captured messages are the expected ones in order (all of them, or the first ones
    when the playback was cut short), each on time within the tolerance."""
    if complete and len(msgs) != len(expected):
        run.fail("%s: %d messages, expected %d" % (what, len(msgs), len(expected)))
    if len(msgs) > len(expected):
        run.fail("%s: %d messages, more than the %d expected" % (what, len(msgs), len(expected)))
    worst, worst_at = 0.0, None
    for i, (m, x) in enumerate(zip(msgs, expected)):
        if (m.kind, m.data) != (x[2], x[3]):
            run.fail("%s: message %d is '%s %s', expected '%s %s' (tick %d ms)"
                     % (what, i, m.kind, m.data.hex(" "), x[2], x[3].hex(" "), x[0]))
            return
        err = (m.us - msgs[0].us) / 1000.0 - (x[0] - expected[0][0])
        if abs(err) > abs(worst):
            worst, worst_at = err, i
    if abs(worst) > TOLERANCE_MS:
        run.fail("%s: message %d is %.1f ms off its time (tolerance %.0f ms)"
                 % (what, worst_at, worst, TOLERANCE_MS))
    print("%s: %d messages, worst timing %.2f ms" % (what, len(msgs), worst))


def within(run, what, us, lo_label, hi_label):
    if us is None:
        run.fail("%s: did not happen" % what)
    elif not run.t(lo_label) <= us <= run.t(hi_label):
        run.fail("%s at %d us, not between '%s' (%d) and '%s' (%d)"
                 % (what, us, lo_label, run.t(lo_label), hi_label, run.t(hi_label)))


def first_within(run, what, session, label):
    """The playback opened after the call at label and its first message came promptly."""
    if session["open"] < run.t(label):
        run.fail("%s: opened before '%s'" % (what, label))
    if session["msgs"]:
        delay = (session["msgs"][0].us - run.t(label)) / 1000.0
        if not 0 <= delay <= LATENCY_MS:
            run.fail("%s: first message %.1f ms after '%s'" % (what, delay, label))


def count_sessions(run, ss, n):
    if len(ss) != n:
        run.fail("%d playbacks (open to close) in the log, expected %d" % (len(ss), n))
        return False
    return True


# ---- scenarios: a host script and its checks

def check_play(run, songs):
    ss = sessions(run)
    if not count_sessions(run, ss, 1):
        return
    s = ss[0]
    first_within(run, "playback", s, "start")
    compare(run, "song", s["msgs"], songs["mixed"], complete=True)
    # A song that ended without looping leaves the device open until the stop.
    within(run, "reset", s["reset"], "stop", "stopped")
    within(run, "close", s["close"], "stop", "stopped")


def check_loop(run, songs):
    ss = sessions(run)
    if not count_sessions(run, ss, 1):
        return
    s = ss[0]
    expected = songs["loop-looped"]
    compare(run, "looping song", s["msgs"], expected, complete=False)
    # The capture reaches into the third pass; the timeline's second pass is shorter than the
    # first, since it keeps the tempo the first one ended with.
    per_pass = len(songs["loop-once"])
    if len(s["msgs"]) <= 2 * per_pass:
        run.fail("looping song: %d messages, fewer than three passes of %d"
                 % (len(s["msgs"]), per_pass))
    within(run, "reset", s["reset"], "stop", "stopped")


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def fade_resends(length):
    """(step, whole part) of every step of a fade at which the volumes are resent: the
    offset falls by 90/length per step in single precision; a change of its whole part,
    truncated toward zero, resends. The first fade after loading starts from whole part 0."""
    step, offset, whole, out = f32(f32(90.0) / f32(length)), 0.0, 0, []
    for k in range(1, length + 1):
        offset = f32(offset - step)
        w = int(offset)
        if w != whole:
            out.append((k, w))
        whole = w
    return out


def is_volume_group(msgs):
    """Sixteen controller 7 messages, channels 0 to 15 in order."""
    return len(msgs) == 16 and all(m.kind == "short" and m.data[0] == 0xB0 + c and
                                   m.data[1] == 7 for c, m in enumerate(msgs))


def without_start_volumes(run, what, msgs, percent):
    """A play at a music volume below 100 starts with controller 7 on every channel, before
    the song's own first events: checked and taken off."""
    if percent >= 100:
        return msgs
    if not is_volume_group(msgs[:16]):
        run.fail("%s: no controller 7 on every channel at the start" % what)
        return msgs
    return msgs[16:]


def check_fade(run, songs, percent=100):
    """A fade of 1000 ms, then a fade of 0; with a music volume below 100 every controller 7,
    the song's and the resends, carries it."""
    ss = sessions(run)
    if not count_sessions(run, ss, 2):
        return
    mixed = model.at_volume(songs["mixed"], percent)
    second = dict(ss[1], msgs=without_start_volumes(run, "second play", ss[1]["msgs"], percent))
    check_fade_zero(run, mixed, second)
    s = ss[0]
    msgs = without_start_volumes(run, "first play", s["msgs"], percent)
    fade_us = run.t("fade")
    before = [m for m in msgs if m.us < fade_us]
    after = [m for m in msgs if m.us >= fade_us]
    # Channel volumes as the song set them before the fade; channels it never set hold the
    # General MIDI default of 100.
    volume = [100] * 16
    for m in songs["mixed"][:len(before)]:
        if m[2] == "short" and m[3][0] & 0xF0 == 0xB0 and m[3][1] == 7:
            volume[m[3][0] & 15] = m[3][2]
    groups, song = [], []
    i = 0
    while i < len(after):
        window = after[i:i + 16]
        if len(window) == 16 and all(m.kind == "short" and m.data[0] == 0xB0 + c and
                                     m.data[1] == 7 for c, m in enumerate(window)):
            groups.append(window)
            i += 16
        else:
            song.append(after[i])
            i += 1
    compare(run, "song under the fade", before + song, mixed, complete=False)
    want = fade_resends(1000)
    if len(groups) != len(want):
        run.fail("%d volume resends, expected %d" % (len(groups), len(want)))
    if not groups:
        return
    first_ms = (groups[0][0].us - fade_us) / 1000.0
    # Step 12 is the 12th tick after the call, so between 11 and 12 ms after it, give or take
    # the timer's jitter of about a millisecond, plus delay.
    if not want[0][0] - 3 <= first_ms <= want[0][0] + TOLERANCE_MS:
        run.fail("first volume resend %.1f ms after the fade began, expected about %d"
                 % (first_ms, want[0][0]))
    worst = 0.0
    for g, (group, (stepno, whole)) in enumerate(zip(groups, want)):
        values = [m.data[2] for m in group]
        expect = [min(127, max(0, volume[c] + whole)) * percent // 100 for c in range(16)]
        if values != expect:
            run.fail("resend %d (step %d): volumes %s, expected %s" % (g, stepno, values, expect))
            break
        err = (group[0].us - groups[0][0].us) / 1000.0 - (stepno - want[0][0])
        worst = max(worst, abs(err))
    if worst > TOLERANCE_MS:
        run.fail("volume resends up to %.1f ms off their steps" % worst)
    print("fade: %d resends, first %.1f ms after the call, worst step timing %.2f ms"
          % (len(groups), first_ms, worst))
    # Tick 1001 after the call stops playback: reset and close.
    if s["reset"] is None:
        run.fail("the fade did not stop playback")
        return
    stop_ms = (s["reset"] - fade_us) / 1000.0
    if not 1001 - 3 <= stop_ms <= 1001 + TOLERANCE_MS:
        run.fail("reset %.1f ms after the fade began, expected about 1001" % stop_ms)
    if s["close"] is None or s["close"] > run.t("end"):
        run.fail("no close after the fade's reset")
    last = max((m.us for m in s["msgs"]), default=0)
    if last > s["reset"]:
        run.fail("messages after the fade's reset")
    print("fade: reset %.1f ms after the call" % stop_ms)


def check_fade_zero(run, mixed, s):
    """A fade of length 0 while playing stops playback on the next tick, with no volume
    change."""
    compare(run, "song before the zero fade", s["msgs"], mixed, complete=False)
    late = [m for m in s["msgs"] if m.us > run.t("zero")]
    if any(m.kind == "short" and m.data[0] & 0xF0 == 0xB0 and m.data[1] == 7 for m in late):
        run.fail("a fade of length 0 sent volumes")
    if s["reset"] is None:
        run.fail("a fade of length 0 did not stop playback")
    elif not 0 <= (s["reset"] - run.t("zero")) / 1000.0 <= LATENCY_MS:
        run.fail("a fade of length 0 stopped playback %.1f ms after the call"
                 % ((s["reset"] - run.t("zero")) / 1000.0))


def check_change(run, songs):
    ss = sessions(run)
    if not count_sessions(run, ss, 2):
        return
    a, b = ss
    compare(run, "first song", a["msgs"], songs["mixed"], complete=False)
    within(run, "first song's reset", a["reset"], "change", "changed")
    within(run, "first song's close", a["close"], "change", "changed")
    within(run, "second song's open", b["open"], "change", "changed")
    first_within(run, "second song", b, "change")
    compare(run, "second song", b["msgs"], songs["loop-once"], complete=True)
    within(run, "second song's reset", b["reset"], "stop", "stopped")


def check_replay(run, songs):
    ss = sessions(run)
    if not count_sessions(run, ss, 1):
        return
    s = ss[0]
    # Played again while playing: the device stays open, without a reset, and the song starts
    # over from its beginning, so the log ends with the whole song. The split is taken from
    # the log, not from the host's clock: the old song may send on while the host is between
    # its time line and the call.
    whole = len(songs["mixed"])
    if len(s["msgs"]) < whole:
        run.fail("%d messages, fewer than one whole song" % len(s["msgs"]))
        return
    first, second = s["msgs"][:-whole], s["msgs"][-whole:]
    compare(run, "first start", first, songs["mixed"], complete=False)
    compare(run, "second start", second, songs["mixed"], complete=True)
    if first and first[-1].us > run.t("again_done"):
        run.fail("the first start still played after the second call returned")
    delay = (second[0].us - run.t("again")) / 1000.0
    if not 0 <= delay <= LATENCY_MS:
        run.fail("the song started over %.1f ms after the call" % delay)
    within(run, "reset", s["reset"], "stop", "stopped")


def check_stop(run, songs):
    if run.between(None, "a"):
        run.fail("a stop while nothing played reached the device: %s" % run.between(None, "a"))
    ss = sessions(run)
    if not count_sessions(run, ss, 3):
        return
    one, two, three = ss
    first_within(run, "first playback", one, "a")
    compare(run, "first playback", one["msgs"], songs["mixed"], complete=False)
    within(run, "stop's reset", one["reset"], "stop", "stopped")
    within(run, "stop's close", one["close"], "stop", "stopped")
    if run.between("stopped", "b"):
        run.fail("the device heard from between the stop and the next play: %s"
                 % run.between("stopped", "b"))
    first_within(run, "second playback", two, "b")
    compare(run, "second playback", two["msgs"], songs["mixed"], complete=False)
    # A song change to a file that cannot be opened still stops the song.
    within(run, "failed change's reset", two["reset"], "chg", "chgd")
    within(run, "failed change's close", two["close"], "chg", "chgd")
    if run.between("chgd", "c"):
        run.fail("the device heard from after the failed change: %s" % run.between("chgd", "c"))
    first_within(run, "third playback", three, "c")
    compare(run, "third playback", three["msgs"], songs["mixed"], complete=False)
    # A play of a file that cannot be opened leaves nothing playing.
    late = [m for m in three["msgs"] if m.us > run.t("missed")]
    if late:
        run.fail("%d messages after a play of a missing file returned, first %s"
                 % (len(late), late[0]))
    # Whether the failed play stops the device at once (so that nothing is left sounding) or
    # leaves it open for the next stop is the library's choice; either way it is reset and
    # closed by one of the two calls.
    r = three["reset"]
    if r is None or not (run.t("miss") <= r <= run.t("missed") or
                         run.t("stop2") <= r <= run.t("stopped2")):
        run.fail("third playback's reset at %s us, neither during the failed play nor during "
                 "the stop after it" % r)


def check_unload(run, songs):
    ss = sessions(run)
    if not count_sessions(run, ss, 1):
        return
    s = ss[0]
    compare(run, "song", s["msgs"], songs["mixed-looped"], complete=False)
    # Unloading while playing: the device is reset and closed before the unload returns.
    within(run, "reset", s["reset"], "unload", "unloaded")
    within(run, "close", s["close"], "unload", "unloaded")
    if run.between("unloaded", None):
        run.fail("the device heard from after the unload: %s" % run.between("unloaded", None))



# ---- the player's controls

def same_messages(run, what, msgs, expected):
    """The captured messages are exactly the expected (kind, bytes), in order."""
    got = [(m.kind, m.data) for m in msgs]
    if got != expected:
        run.fail("%s: sent %s, expected %s" % (what, [(k, d.hex(" ")) for k, d in got],
                                              [(k, d.hex(" ")) for k, d in expected]))
        return False
    print("%s: %d messages as expected" % (what, len(msgs)))
    return True


def playback_runs(run, nresets):
    runs, resets, problems = model.split_at_resets(run.entries)
    for p in problems:
        run.fail(p)
    if len(resets) != nresets:
        run.fail("%d resets, expected %d" % (len(resets), nresets))
        return None, None
    return runs, resets


def check_pause(run, songs):
    runs, resets = playback_runs(run, 2)
    if runs is None:
        return
    before, after, _ = runs
    mixed = songs["mixed"]
    within(run, "the pause's reset", resets[0], "pause", "paused")
    within(run, "the stop's reset", resets[1], "stop", "stopped")
    compare(run, "before the pause", before, mixed, complete=False)
    if any(m.us < run.t("resume") for m in after):
        run.fail("the device heard from while paused")
    rest = mixed[len(before):]
    compare(run, "after the resume", after, rest, complete=True)
    # The first tick after the resume is the tick after the paused position.
    position = model.results(run.output, "vok_mstat", first=1)[0]
    if after and rest:
        late_ms = (after[0].us - run.t("resume")) / 1000.0
        due_ms = rest[0][0] + 1 - position
        if not due_ms - 3 <= late_ms <= due_ms + TOLERANCE_MS:
            run.fail("first message %.1f ms after the resume, due %d ms after it"
                     % (late_ms, due_ms))
        print("pause: paused at %d ms; first message %.1f ms after the resume (due %d)"
              % (position, late_ms, due_ms))


def check_seek(run, songs):
    runs, resets = playback_runs(run, 3)
    if runs is None:
        return
    mixed = songs["mixed"]
    compare(run, "before the seeks", runs[0], mixed, complete=False)
    for n, (target, label) in enumerate([(SEEK_FORWARD, "seek1"), (SEEK_BACK, "seek2")]):
        within(run, "seek to %d: reset" % target, resets[n], label, label + "_done")
        state = model.chase(model.played_before(mixed, target))
        got = runs[n + 1]
        if not same_messages(run, "seek to %d: chase" % target, got[:len(state)], state):
            continue
        late = [m for m in got[:len(state)] if m.us > run.t(label + "_done")]
        if late:
            run.fail("seek to %d: the chase went on after the call returned" % target)
        compare(run, "seek to %d: the song on" % target, got[len(state):],
                model.played_from(mixed, target), complete=False)
    within(run, "the stop's reset", resets[2], "stop", "stopped")


def check_looppoint(run, songs):
    runs, resets = playback_runs(run, 1)
    if runs is None:
        return
    once = songs["looppoint"]
    msgs = runs[0]
    compare(run, "first pass", msgs[:len(once)], once, complete=True)
    loop_at = next(m[0] for m in once if m[2] == "short" and m[3][0] & 0xF0 == 0xB0 and
                   m[3][1] == 111)
    state = model.chase(model.played_before(once, loop_at))
    segment = model.played_from(once, loop_at)
    rest, jumps = msgs[len(once):], 0
    while len(rest) >= len(state) + len(segment):
        jumps += 1
        if not same_messages(run, "jump %d: chase" % jumps, rest[:len(state)], state):
            return
        compare(run, "jump %d: the pass from the loop point" % jumps,
                rest[len(state):len(state) + len(segment)], segment, complete=True)
        rest = rest[len(state) + len(segment):]
    if jumps < 3:
        run.fail("%d whole passes from the loop point, expected 3" % jumps)
    passes = model.results(run.output, "vok_mstat", first=3)
    if not passes or passes[-1] < 3:
        run.fail("vok_mstat 3 said %s passes" % passes)
    print("loop point at tick %d ms: %d whole passes from it" % (loop_at, jumps))


def check_status(run, songs):
    # The script's expects hold the exact figures; here the positions, which move.
    got = model.results(run.output, "vok_mstat", first=1)
    if len(got) < 3:
        run.fail("vok_mstat printed %s" % got)
        return
    playing, paused, later = got[:3]
    if not 1000 - TOLERANCE_MS <= playing <= 1000 + LATENCY_MS:
        run.fail("position %d after 1000 ms of play" % playing)
    if paused != later:
        run.fail("the position moved while paused: %d then %d" % (paused, later))
    print("status: position %d after 1 s, %d while paused" % (playing, paused))


# ---- adaptive music: song time, mute, transposition, slides, loop markers, sync figures

def shorts(msgs, channel=None):
    return [m for m in msgs if m.kind == "short" and (channel is None or m.data[0] & 15 == channel)]


def is_on(b):
    return b[0] & 0xF0 == 0x90 and b[2] != 0


def is_off(b):
    return b[0] & 0xF0 == 0x80 or (b[0] & 0xF0 == 0x90 and b[2] == 0)


def one_session(run):
    ss = sessions(run)
    return ss[0] if count_sessions(run, ss, 1) else None


def check_tempo(run, songs):
    ss = sessions(run)
    if not count_sessions(run, ss, 2):
        return
    compare(run, "at tempo 50", ss[0]["msgs"], songs["mixed-t50"], complete=True)
    compare(run, "at tempo 200", ss[1]["msgs"], songs["mixed-t200"], complete=True)
    first_within(run, "at tempo 200", ss[1], "change")


def check_mute(run, songs):
    s = one_session(run)
    if s is None:
        return
    timeline = songs["held"]
    compare(run, "channel 2", shorts(s["msgs"], 1), [m for m in timeline if m[3][0] & 15 == 1],
            complete=True)
    got = [(m.data, m.us) for m in shorts(s["msgs"], 0)]
    # The held note ends at the mute; the note in the muted second is not heard; the held
    # note's own note off, after the unmute, goes out as a stray one, on its key.
    want = [bytes([0xB0, 7, 100]), bytes([0x90, 60, 100]), bytes([0x80, 60, 0]),
            bytes([0x80, 60, 64])]
    if [d for d, _ in got] != want:
        run.fail("channel 1 heard %s, expected %s" % ([d.hex(" ") for d, _ in got],
                                                      [d.hex(" ") for d in want]))
        return
    delay = (got[2][1] - run.t("mute")) / 1000.0
    if not 0 <= delay <= LATENCY_MS:
        run.fail("mute: the held note ended %.1f ms after the call" % delay)
    print("mute: the held note ended %.1f ms after the call" % ((got[2][1] - run.t("mute")) / 1000))


def check_key(run, songs):
    s = one_session(run)
    if s is None:
        return
    sounding, problems = {}, []
    for m in shorts(s["msgs"]):
        b, ch = m.data, m.data[0] & 15
        if is_on(b):
            sounding[(ch, b[1])] = sounding.get((ch, b[1]), 0) + 1
        elif is_off(b):
            if not sounding.get((ch, b[1])):
                problems.append("a note off for %d on channel %d, which did not sound" % (b[1], ch + 1))
            else:
                sounding[(ch, b[1])] -= 1
    left = [k for k, n in sounding.items() if n]
    if left:
        problems.append("still sounding before the stop: %s" % left)
    ch0 = [m.data for m in shorts(s["msgs"], 0)]
    # Then channel 1's volume at 50 % and back: the volume resent on that channel alone.
    want = [bytes([0xB0, 7, 100]), bytes([0x90, 60, 100]), bytes([0x90, 67, 100]),
            bytes([0x80, 67, 64]), bytes([0x80, 60, 64]), bytes([0xB0, 7, 50]),
            bytes([0xB0, 7, 100])]
    if [m for m in shorts(s["msgs"]) if m.data[0] & 0xF0 == 0xB0 and m.data[0] & 15]:
        problems.append("a volume on another channel than 1")
    if ch0 != want:
        problems.append("channel 1 heard %s, expected %s" % ([d.hex(" ") for d in ch0],
                                                            [d.hex(" ") for d in want]))
    shifted = [m for m in shorts(s["msgs"], 1) if is_on(m.data) and
               m.us > run.t("key") + LATENCY_MS * 1000]
    if not shifted or any(not 51 <= m.data[1] <= 55 for m in shifted):
        problems.append("channel 2's notes after the change: %s" % [m.data.hex(" ") for m in shifted])
    for p in problems:
        run.fail("key: %s" % p)
    print("key: %d notes shifted by 3 after the change, every note off on its note's key"
          % len(shifted))


def check_slide(run, songs):
    s = one_session(run)
    if s is None:
        return
    # Played at volume 0: every channel's controller 7 at 0 first.
    msgs = without_start_volumes(run, "slide", shorts(s["msgs"]), 0)
    volumes = [m for m in msgs if m.data[0] & 0xF0 == 0xB0 and m.data[1] == 7]
    ch0 = [m for m in volumes if m.data[0] == 0xB0]
    # The song's own controller 7 at volume 0, then a resend of all 16 at each new value.
    values = [m.data[2] for m in ch0]
    if values != list(range(0, 101)):
        run.fail("slide: channel 1's volumes %s, expected 0 to 100 one by one" % values)
        return
    if len(volumes) != 1 + 16 * 100:
        run.fail("slide: %d volume messages, expected 1 + 16 x 100" % len(volumes))
    # Value v comes in the tick 20 v after the first.
    expected = [(20 * v, 20.0 * v, "short", m.data) for v, m in enumerate(ch0) if v]
    compare(run, "slide", ch0[1:], expected, complete=True)
    delay = (ch0[1].us - run.t("slide")) / 1000.0
    if not 0 <= delay <= 20 + LATENCY_MS:
        run.fail("slide: its first step %.1f ms after the call, due 20" % delay)


def jump_offs(timeline, last_tick):
    """Note offs for the notes the record holds after the ticks up to last_tick."""
    sounding = {}
    for k, _, kind, b in timeline:
        if k > last_tick or kind != "short":
            continue
        if is_on(b):
            sounding[(b[0] & 15, b[1])] = 1
        elif is_off(b):
            sounding.pop((b[0] & 15, b[1]), None)
    return [("short", bytes([0x80 | ch, key, 0])) for ch, key in sorted(sounding)]


def check_markers(run, songs):
    s = one_session(run)
    if s is None:
        return
    timeline, start, end = songs["markers"], 1000, 2000
    jump = jump_offs(timeline, end) + model.chase(model.played_before(timeline, start))
    intro = [m for m in timeline if m[0] <= end]
    body = [m for m in timeline if start <= m[0] <= end]
    ending = [m for m in timeline if m[0] >= start]
    pieces = [("intro and first loop", intro), ("jump 1", jump), ("second loop", body),
              ("jump 2", jump), ("third loop and ending", ending)]
    msgs = s["msgs"]
    for what, piece in pieces:
        got, msgs = msgs[:len(piece)], msgs[len(piece):]
        if piece and isinstance(piece[0][0], str):
            if not same_messages(run, what, got, piece):
                return
        else:
            compare(run, what, got, piece, complete=True)
    if msgs:
        run.fail("%d messages after the ending" % len(msgs))


def check_sync(run, songs):
    """vok_mstat 4 to 7 and vok_mtext, polled: each poll's figures agree with its position."""
    out = run.output
    positions = model.results(out, "vok_mstat", first=5)[:-1]  # the last: 0 after the stop
    bars = model.results(out, "vok_mstat", first=6)
    beats = model.results(out, "vok_mstat", first=7)
    tempos = model.results(out, "vok_mstat", first=4)
    texts = re.findall(r'vok_mtext\("([^"]*)", \d+, 0, 0\) = (-?\d+)', out)
    polls = [600, 1250, 1750, 2300]  # as the script waits; a loaded machine wakes it later
    if not (len(positions) == len(bars) == len(beats) == len(tempos) == len(texts) == len(polls)):
        run.fail("sync: polls printed %s %s %s %s %s" % (positions, bars, beats, tempos, texts))
        return
    # 4/4 to the loop start at 1000, 3/4 from there (a new bar); a MIDI tick a millisecond.
    def bar_beat(p):
        if p < 1000:
            return 0, (p * 4 // 2000) % 4
        return 1 + (p - 1000) * 4 // 6000, ((p - 1000) * 4 // 2000) % 3
    wants = [("one", 1), ("loopStart", 2), ("two", 3), ("loopStart", 6)]
    s = one_session(run)
    if s is None or not s["msgs"]:
        run.fail("sync: no playback captured")
        return
    # When each poll really ran, from the song's first message.
    ats = [round((run.t("poll%d" % (i + 1)) - s["msgs"][0].us) / 1000.0) for i in range(len(polls))]
    for i, at in enumerate(ats):
        # The song's position: that time, and after the loop jump at 2001 the loop start.
        expected_p = at if at < 2001 else at - 1001
        p = positions[i]
        if abs(p - expected_p) > TOLERANCE_MS + LATENCY_MS:
            run.fail("sync: position %d at %d ms, expected about %d" % (p, at, expected_p))
        if (bars[i], beats[i]) != bar_beat(p):
            run.fail("sync: bar %d beat %d at position %d, expected %s" % (bars[i], beats[i], p, bar_beat(p)))
        if tempos[i] != 500000:
            run.fail("sync: tempo %d" % tempos[i])
        if (texts[i][0], int(texts[i][1])) != wants[i]:
            run.fail("sync: text %s at %d ms, expected %s" % (texts[i], at, wants[i]))
    print("sync: %d polls, positions %s at %s ms (the script's waits: %s)"
          % (len(polls), positions, ats, polls))


SYNC_POLL = """call vok_mstat 4
call vok_mstat 5
call vok_mstat 6
call vok_mstat 7
call vok_mtext "                " 17
"""

SEEK_FORWARD, SEEK_BACK = 2500, 700

# A fade of 1000 ms while playing, then one of 0.
FADES = """call vok_mplay 0 "mixed.mid" expect 0
wait 500
time fade
call vok_mfout 1000 expect 0
wait 1400
time end
call vok_mplay 0 "mixed.mid" expect 0
wait 300
time zero
call vok_mfout 0 expect 0
wait 300
unload
"""

SCENARIOS = {
    "play": ("""
load DLL
time start
call vok_mplay 0 "mixed.mid" expect 0
wait 3300
time stop
call vok_mstop expect 0
time stopped
unload
""", check_play),
    "loop": ("""
load DLL
time start
call vok_mplay 2 "loop.mid" expect 0
wait 1900
time stop
call vok_mstop expect 0
time stopped
unload
""", check_loop),
    "fade": ("load DLL\n" + FADES, check_fade),
    "change": ("""
load DLL
call vok_mplay 0 "mixed.mid" expect 0
wait 700
time change
call vok_mchg 0 "loop.mid" expect 0
time changed
wait 1200
time stop
call vok_mstop expect 0
time stopped
unload
""", check_change),
    "replay": ("""
load DLL
call vok_mplay 0 "mixed.mid" expect 0
wait 700
time again
call vok_mplay 0 "mixed.mid" expect 0
time again_done
wait 3300
time stop
call vok_mstop expect 0
time stopped
unload
""", check_replay),
    "stop": ("""
load DLL
call vok_mstop expect 0
time a
call vok_mplay 0 "mixed.mid" expect 0
wait 500
time stop
call vok_mstop expect 0
time stopped
wait 200
call vok_mstop expect 0
call vok_mplay 0 "missing.mid" expect -1
wait 200
time b
call vok_mplay 0 "mixed.mid" expect 0
wait 400
time chg
call vok_mchg 0 "missing.mid" expect -1
time chgd
wait 300
time c
call vok_mplay 0 "mixed.mid" expect 0
wait 400
time miss
call vok_mplay 0 "missing.mid" expect -1
time missed
wait 300
time stop2
call vok_mstop expect 0
time stopped2
unload
""", check_stop),
    "unload": ("""
load DLL
call vok_mplay 1 "mixed.mid" expect 0
wait 600
time unload
unload
time unloaded
wait 300
""", check_unload),
    "pause": ("""
load DLL
call vok_mplay 0 "mixed.mid" expect 0
wait 800
time pause
call vok_mpause expect 0
time paused
call vok_mstat 1
wait 1000
time resume
call vok_mresume expect 0
wait 3300
time stop
call vok_mstop expect 0
time stopped
unload
""", check_pause),
    "volfade": ("load DLL\ncall vok_mvol 50 expect 0\ncall vok_mvol 101 expect -1\n" + FADES,
                lambda run, songs: check_fade(run, songs, 50)),
    "seek": ("""
load DLL
call vok_mseek 100 expect -1
call vok_mplay 0 "mixed.mid" expect 0
wait 400
time seek1
call vok_mseek %d expect 0
time seek1_done
wait 400
time seek2
call vok_mseek %d expect 0
time seek2_done
wait 600
time stop
call vok_mstop expect 0
time stopped
unload
""" % (SEEK_FORWARD, SEEK_BACK), check_seek),
    "looppoint": ("""
load DLL
call vok_mloop 3 expect -1
call vok_mloop 1 expect 0
call vok_mplay 1 "looppoint.mid" expect 0
wait 6500
call vok_mstat 3
time stop
call vok_mstop expect 0
time stopped
unload
""", check_looppoint),
    "rmid": ("""
load DLL
call vok_mplay 0 "nodata.rmi" expect -1
call vok_mplay 0 "wave.rmi" expect -1
time start
call vok_mplay 0 "mixed.rmi" expect 0
wait 3300
time stop
call vok_mstop expect 0
time stopped
unload
""", check_play),
    "status": ("""
load DLL
call vok_mstat 0 expect 0
call vok_mstat 2 expect 0
call vok_mstat 8 expect -1
call vok_mstat 4 expect 0
call vok_mplay 0 "mixed.mid" expect 0
call vok_mstat 0 expect 1
call vok_mstat 2 expect MIXED_LENGTH
wait 1000
call vok_mstat 1
call vok_mpause expect 0
call vok_mstat 0 expect 2
call vok_mstat 1
wait 300
call vok_mstat 1
call vok_mresume expect 0
wait 2500
call vok_mstat 0 expect 3
call vok_mstat 1 expect MIXED_LENGTH
call vok_mstat 3 expect 0
call vok_mstop expect 0
call vok_mstat 0 expect 0
call vok_mstat 1 expect 0
call vok_mplay 1 "loop.mid" expect 0
wait 2000
call vok_mstat 0 expect 1
call vok_mfout 0 expect 0
wait 100
call vok_mstat 0 expect 0
unload
""", check_status),
    "tempo": ("""
load DLL
call vok_mtempo 9 expect -1
call vok_mtempo 50 expect 0
time start
call vok_mplay 0 "mixed.mid" expect 0
wait 7200
call vok_mtempo 200 expect 0
time change
call vok_mchg 0 "mixed.mid" expect 0
wait 2000
call vok_mstop expect 0
unload
""", check_tempo),
    "mute": ("""
load DLL
call vok_mmute 16 1 expect -1
call vok_mplay 0 "held.mid" expect 0
wait 500
time mute
call vok_mmute 0 1 expect 0
wait 1000
call vok_mmute 0 0 expect 0
wait 1800
call vok_mstop expect 0
unload
""", check_mute),
    "key": ("""
load DLL
call vok_mkey 25 expect -1
call vok_mplay 0 "held.mid" expect 0
wait 500
time key
call vok_mkey 3 expect 0
wait 2800
call vok_mchvol 16 50 expect -1
call vok_mchvol 0 50 expect 0
wait 100
call vok_mchvol -1 100 expect 0
wait 100
call vok_mstop expect 0
unload
""", check_key),
    "slide": ("""
load DLL
call vok_mvol 0 expect 0
call vok_mplay 0 "held.mid" expect 0
time slide
call vok_mslide 100 2000 expect 0
wait 2500
call vok_mstop expect 0
unload
""", check_slide),
    "markers": ("""
load DLL
call vok_mloop 2 expect 0
call vok_mloops 2 expect 0
call vok_mplay 1 "markers.mid" expect 0
wait 6000
call vok_mstat 0 expect 3
call vok_mstat 3 expect 2
call vok_mstop expect 0
unload
""", check_markers),
    "sync": ("""
load DLL
call vok_mloop 2 expect 0
call vok_mtext null 16 expect -1
call vok_mplay 1 "markers.mid" expect 0
wait 600
""" + "time poll1\n" + SYNC_POLL + "wait 650\ntime poll2\n" + SYNC_POLL + "wait 500\ntime poll3\n" + \
        SYNC_POLL + "wait 550\ntime poll4\n" + SYNC_POLL + """
call vok_mstop expect 0
call vok_mstat 5 expect 0
unload
""", check_sync),
}


def generate(work):
    songs = {}
    gen = os.path.join(HERE, "gen_song.py")
    headers = {}
    for name, song, extra in [("mixed", "mixed", []), ("mixed-looped", "mixed", ["--loop-ms", "9000"]),
                              ("loop-once", "loop", []), ("loop-looped", "loop", ["--loop-ms", "6000"]),
                              ("looppoint", "looppoint", []),
                              ("mixed-t50", "mixed", ["--tempo-percent", "50"]),
                              ("mixed-t200", "mixed", ["--tempo-percent", "200"]),
                              ("held", "held", []), ("markers", "markers", [])]:
        mid = os.path.join(work, song + ".mid")
        timeline = os.path.join(work, name + ".timeline")
        subprocess.run([sys.executable, gen, song, mid, "--timeline", timeline] + extra, check=True)
        songs[name], headers[name] = capture_log.read_timeline(timeline)
    # The same song as RMID, and two RIFF files that hold none.
    with open(os.path.join(work, "mixed.mid"), "rb") as f:
        smf = f.read()
    for name, data in [("mixed.rmi", model.rmid(smf)),
                       ("nodata.rmi", model.rmid(b"", after=b"")[:12] + b"DISP\x01\x00\x00\x00x\x00"),
                       ("wave.rmi", b"RIFF" + model.rmid(smf)[4:8] + b"WAVE" + model.rmid(smf)[12:])]:
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    # The length: ticks up to and with the one in which the last track ends.
    songs["lengths"] = {n: int(h["end_tick_ms"]) + 1 for n, h in headers.items()}
    return songs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("scenario", choices=sorted(SCENARIOS))
    ap.add_argument("--host", required=True)
    ap.add_argument("--dll", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    songs = generate(a.work)
    template, check = SCENARIOS[a.scenario]
    script = os.path.join(a.work, a.scenario + ".vok")
    with open(script, "w") as f:
        f.write(template.replace("DLL", '"%s"' % os.path.abspath(a.dll))
                .replace("MIXED_LENGTH", str(songs["lengths"]["mixed"])))
    log = os.path.join(a.work, "capture.log")
    output, entries, problems = capture_log.run_captured(
        [os.path.abspath(a.host), os.path.basename(script)], a.work, log, 90)
    if entries is None:
        print("FAIL:", problems[0])
        return 1
    times = {}
    for line in output.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "time":
            times[parts[1]] = int(parts[2])
    run = Run(entries, times, output)
    run.problems += problems
    check(run, songs)
    if run.problems:
        print("FAIL %s:" % a.scenario)
        for p in run.problems:
            print("  " + p)
        print("capture log (repeats folded):")
        for e in entries[:400]:
            print("  %r" % e)
        return 1
    print("ok %s" % a.scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
