#!/usr/bin/env python3
"""The C host example under Wine: play_song.exe, built against vok.h and vok_tune.lib,
plays a generated song for two seconds and fades it out into the MIDI capture driver.

The capture must show the song playing, then the fade (every channel's volume sent again,
never higher, and lowered step by step where the song set one), then the reset and close that end playback, with nothing after them.

usage: run_play_song.py --program PLAY_SONG_EXE --dll-dir DIR_OF_VOK_TUNE --work DIR
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TUNE_TESTS = os.path.join(HERE, "..", "tune")
sys.path.insert(0, TUNE_TESTS)
import capture_log  # noqa: E402

PLAY_SECONDS = 2
CONTROL_CHANGE = 0xB0
CHANNEL_VOLUME = 7


def volumes(entries):
    """(time, channel, value) of every channel volume message."""
    out = []
    for e in entries:
        d = e.data
        if e.kind == "short" and len(d) >= 3 and d[0] & 0xF0 == CONTROL_CHANGE and d[1] == CHANNEL_VOLUME:
            out.append((e.us, d[0] & 0x0F, d[2]))
    return out


def check(entries):
    problems = []
    kinds = [e.kind for e in entries]
    if not kinds or kinds[0] != "open":
        return ["the device was not opened first: %s" % kinds[:3]]
    if kinds[-2:] != ["reset", "close"]:
        problems.append("playback did not end with a reset and a close: %s" % kinds[-3:])
    if kinds.count("open") != 1 or kinds.count("close") != 1:
        problems.append("%d opens and %d closes, expected one each" % (kinds.count("open"), kinds.count("close")))
    if not any(k == "short" for k in kinds):
        problems.append("no message of the song reached the device")
    start = entries[0].us
    # The fade's steps: every channel's volume goes down over the last two seconds.
    fade = [v for v in volumes(entries) if v[0] - start > (PLAY_SECONDS - 0.5) * 1e6]
    channels = {c for _, c, _ in fade}
    if len(channels) < 16:
        problems.append("the fade lowered the volume of %d channels, not all 16" % len(channels))
    lowered = 0
    for c in sorted(channels):
        values = [v for _, ch, v in fade if ch == c]
        if any(b > a for a, b in zip(values, values[1:])):
            problems.append("channel %d: volume goes up during the fade: %s" % (c, values))
        lowered += values[-1] < values[0]
    # Channels the song never gave a volume stay at 0; the others go down.
    if lowered == 0:
        problems.append("no channel's volume went down during the fade")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--dll-dir", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    song = os.path.join(a.work, "demo.mid")
    subprocess.run([sys.executable, os.path.join(TUNE_TESTS, "gen_song.py"), "demo", song], check=True)
    log = os.path.join(a.work, "capture.log")
    # The loader finds vok_tune.dll in the current folder.
    _, entries, problems = capture_log.run_captured(
        [os.path.abspath(a.program), song, str(PLAY_SECONDS)], a.dll_dir, log, 60)
    if entries is not None:
        problems += check(entries)
    for p in problems:
        print("FAIL:", p)
    if problems:
        return 1
    print("ok: %d messages, faded out and closed" % len(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main())
