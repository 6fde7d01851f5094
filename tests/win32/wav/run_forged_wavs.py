#!/usr/bin/env python3
"""Forged and malformed WAV files through the shipped vok_dx.dll under Wine, as a script
plays them: vokhost loads the DLL, sets up the sound slots on a real window and calls
vok_dsplay on each file. Every file runs in a host of its own with a time limit, so a
file that hangs the host or crashes it is named instead of stopping the whole run.

usage: run_forged_wavs.py --host VOKHOST_EXE --dll VOK_DX_DLL --work DIR
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_limit import run_limited  # noqa: E402

TIME_LIMIT = 30  # seconds for one host: start, one play, close


def chunk(cid, payload, declared=None):
    size = len(payload) if declared is None else declared
    pad = b"\xa5" if declared is None and len(payload) % 2 else b""
    return cid + struct.pack("<I", size) + payload + pad


def riff(body):
    return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body


def fmt(tag=1, channels=1, rate=8000, bits=16, align=None, avg=None):
    align = channels * (bits // 8) if align is None else align
    avg = rate * align if avg is None else avg
    return struct.pack("<HHIIHH", tag, channels, rate, avg & 0xFFFFFFFF, align & 0xFFFF, bits)


SAMPLES = bytes(range(256)) * 8

# name: (file bytes, result of vok_dsplay)
CASES = {
    "plain": (riff(chunk(b"fmt ", fmt()) + chunk(b"data", SAMPLES)), 0),
    # A chunk whose size steps back onto its own header: the platform's search never ended.
    "zero_step_before_data": (riff(chunk(b"fmt ", fmt()) + chunk(b"junk", b"", 0xFFFFFFF8)
                                   + chunk(b"data", SAMPLES)), -1),
    "zero_step_odd_before_fmt": (riff(chunk(b"junk", b"", 0xFFFFFFF7) + chunk(b"fmt ", fmt())
                                      + chunk(b"data", SAMPLES)), -1),
    "chunk_past_file_before_data": (riff(chunk(b"fmt ", fmt()) + chunk(b"junk", b"xx", 5000)
                                         + chunk(b"data", SAMPLES)), -1),
    # The format chunk is read as far as its fields go: this one plays, natively too.
    "fmt_past_2gib_after_data": (riff(chunk(b"data", SAMPLES) + chunk(b"fmt ", fmt(), 0x90000000)), 0),
    # Formats that crashed the platform's mixer, and others outside what it takes.
    "pcm_64_bits": (riff(chunk(b"fmt ", fmt(channels=2, rate=44100, bits=64)) + chunk(b"data", SAMPLES)), -1),
    "pcm_8_million_hz": (riff(chunk(b"fmt ", fmt(rate=8000000)) + chunk(b"data", SAMPLES)), -1),
    "pcm_max_rate": (riff(chunk(b"fmt ", fmt(rate=0xFFFFFFFF)) + chunk(b"data", SAMPLES)), -1),
    "pcm_no_channels": (riff(chunk(b"fmt ", fmt(channels=0)) + chunk(b"data", SAMPLES)), -1),
    "pcm_align_wrong": (riff(chunk(b"fmt ", fmt(channels=2, align=2)) + chunk(b"data", SAMPLES)), -1),
    "pcm_byte_rate_wrong": (riff(chunk(b"fmt ", fmt(avg=1)) + chunk(b"data", SAMPLES)), -1),
    "pcm_rate_200000": (riff(chunk(b"fmt ", fmt(rate=200000)) + chunk(b"data", SAMPLES)), 0),
    "float_64_bits": (riff(chunk(b"fmt ", fmt(tag=3, channels=2, rate=44100, bits=64) + b"\0\0")
                           + chunk(b"data", SAMPLES)), 0),
}


def script(dll, wav, expected):
    return "\n".join([
        f'load "{dll}"',
        "screen win 64 64",
        "call vok_dsinit @win expect 0",
        f'call vok_dsplay 0 "{wav}" 0 expect {expected}',
        "wait 200",
        "call vok_dsclose expect 0",
        "unload",
        ""])


def run_one(host, dll, work, name, data, expected):
    wav = os.path.join(work, name + ".wav")
    with open(wav, "wb") as f:
        f.write(data)
    path = os.path.join(work, name + ".vok")
    with open(path, "w") as f:
        f.write(script(dll, wav, expected))
    code, text = run_limited([host, "-q", path], work, TIME_LIMIT)
    if code is None:
        return f"{name}: the host did not return within {TIME_LIMIT} s"
    if code != 0:
        return f"{name}: vokhost exited with {code}:\n{text}"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--dll", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    problems = []
    for name, (data, expected) in CASES.items():
        problem = run_one(os.path.abspath(a.host), os.path.abspath(a.dll), a.work, name, data, expected)
        print(f"{name}: {'FAIL' if problem else 'ok'}")
        if problem:
            problems.append(problem)
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
