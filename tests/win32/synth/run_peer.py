#!/usr/bin/env python3
"""Against a peer, through the built DLL: short songs rendered by vok_mrender (vokhost under
Wine, with TimGM6mb) and by FluidSynth (`fluidsynth -F`), both with reverb and chorus off,
compared note by note by tests/synth/compare_peer.py. Skipped (exit 0 with a note) where the peer, the
SoundFont or numpy is missing.

usage: run_peer.py --host VOKHOST_EXE --dll LIBRARY --work DIR
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
COMPARE = os.path.join(HERE, "..", "..", "synth", "compare_peer.py")
PEER = "/usr/bin/fluidsynth"
PYTHON = "/usr/bin/python3"  # the system's, with Debian's numpy
FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
RATE = 44100
TAIL_MS = 2500  # after each note off: the release, then silence before the next note

# (channel, program, key, velocity, milliseconds held)
SONGS = {
    "instruments": [(0, 0, 60, 100, 700), (0, 0, 72, 100, 700), (0, 0, 60, 50, 700),
                    (1, 19, 60, 100, 700), (3, 73, 72, 100, 700), (4, 56, 65, 100, 700),
                    (5, 33, 40, 100, 700), (7, 40, 67, 100, 700)],
    # The hi-hat at velocity 127, where the peer's missing velocity-to-cutoff modulator
    # changes nothing; the kick's envelope wavers about its -6 dB mark, which puts its
    # decay time anywhere between 28 and 34 ms on a tenth of a dB: its times stay out.
    "drums": [(9, 0, 36, 110, 200), (9, 0, 38, 110, 200), (9, 0, 42, 127, 200)],
}
UNTIMED = {(9, 36)}


def frame(ms):
    return ms * RATE // 1000


def varlen(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)


def song(notes):
    """A format 0 file at one MIDI tick per millisecond, and the notes as compare_peer.py
    reads them."""
    # The tempo stated: a file without one plays at 60 quarter notes a minute here and at
    # 120 in the peer.
    events, rows, ms, last = [bytes([0, 0xFF, 0x51, 3, 0x0F, 0x42, 0x40])], [], 100, 0
    for i, (ch, program, key, vel, held) in enumerate(notes):
        on, off = ms, ms + held
        end = off + TAIL_MS
        for at, data in ((on, [0xC0 | ch, program]), (on, [0x90 | ch, key, vel]),
                         (off, [0x80 | ch, key, 0])):
            events.append(varlen(at - last) + bytes(data))
            last = at
        rows.append({"on": frame(on), "off": frame(off), "end": frame(end), "key": key,
                     "vel": vel, "ch": ch, "program": program, "drum": ch == 9, "cents": 0,
                     "times": (ch, key) not in UNTIMED})
        ms = end
    events.append(varlen(ms - last) + bytes([0xFF, 0x2F, 0x00]))
    track = b"".join(events)
    smf = (b"MThd" + (6).to_bytes(4, "big") + bytes([0, 0, 0, 1, 0x03, 0xE8]) + b"MTrk" +
           len(track).to_bytes(4, "big") + track)
    return smf, rows


def wine(argv, cwd):
    with tempfile.TemporaryFile() as out:
        proc = subprocess.run(["wine"] + argv, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, timeout=120)
        out.seek(0)
        return proc.returncode, out.read().decode("utf-8", "replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--dll", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    missing = [p for p in (PEER, FONT, PYTHON) if not os.path.exists(p)]
    if missing or subprocess.run([PYTHON, "-c", "import numpy"]).returncode:
        print("skipped: fluidsynth, TimGM6mb or numpy missing (scripts/setup.sh installs them)")
        return 0
    os.makedirs(a.work, exist_ok=True)
    failed = []
    for name, notes in SONGS.items():
        smf, rows = song(notes)
        for file, data in ((name + ".mid", smf), (name + ".json", json.dumps(rows).encode())):
            with open(os.path.join(a.work, file), "wb") as f:
                f.write(data)
        script = os.path.join(a.work, name + ".vok")
        with open(script, "w") as f:
            # Dry, as the peer's render.
            f.write('load "%s"\ncall vok_msf "%s" expect 0\ncall vok_mfx 0 0 expect 0\n'
                    'call vok_mrender "%s.mid" "%s-vok.wav"\nunload\n'
                    % (os.path.abspath(a.dll), FONT, name, name))
        code, output = wine([os.path.abspath(a.host), os.path.basename(script)], a.work)
        print(output, end="")
        if code != 0 or not os.path.exists(os.path.join(a.work, name + "-vok.wav")):
            failed.append(name + ": vok_mrender")
            continue
        peer = [PEER, "-ni", "-q", "-R", "0", "-C", "0", "-o", "synth.polyphony=256", "-r",
                str(RATE), "-T", "wav", "-O", "s16", "-F", name + "-peer.wav", FONT, name + ".mid"]
        if subprocess.run(peer, cwd=a.work, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode:
            failed.append(name + ": fluidsynth")
            continue
        print("== %s" % name)
        cmp = [PYTHON, COMPARE, name + "-vok.wav", name + "-peer.wav", name + ".json"]
        if subprocess.run(cmp, cwd=a.work).returncode:
            failed.append(name)
    if failed:
        print("FAIL:", ", ".join(failed))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
