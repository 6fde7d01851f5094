#!/usr/bin/python3
"""Compares vok's render of a short song with a peer's (FluidSynth) render of the same.

Usage: compare_peer.py VOK.wav PEER.wav NOTES.json [--levels]

Both WAVs are 16-bit stereo at 44,100 Hz. NOTES.json lists the song's notes, one at a time
with silence between them, each as {"on": sample, "off": sample, "end": sample, "key": k,
"vel": v, "ch": c, "program": p, "drum": bool}: "on" is floor(ms * 44.1) of its note on,
"off" of its note off, "end" where its window ends (the next note's "on").

For every note it measures the onset, the pitch, the level and the envelope times in each
render, then checks:
  - vok's onset on its exact sample: silence before "on", sound within ONSET_SLACK frames
    after it, and its waveform aligned with the peer's, whose onsets lie on 64-frame
    blocks (one phase and latency fit to the song, each note within LAG_SLACK frames);
  - pitch within 5 cents of the peer's (pitched notes only);
  - level within 3 dB (or the note's "level_db") of the peer's after one gain offset
    common to the song;
  - attack, decay (until it stays 6 dB down) and release times within 10 % of the
    peer's (or 2 ms, the resolution);
  - for a note marked "vibrato": the depth of its pitch's swing within 20 % of the peer's.
Prints one line per note and a summary; exits 1 when a check fails. With --levels only
the levels are checked (a reproducer of a level fault); the rest is printed as notes.
"""
import json
import sys
import wave

import numpy as np

RATE = 44100
BLOCK = 64
# The first 16-bit step of a quiet, filtered note's shortest (1 ms) attack can come a few
# ms late; the note's exact frame shows in its waveform's alignment with the peer's block.
ONSET_SLACK = 128
PITCH_CENTS = 5.0
LEVEL_DB = 3.0          # unless a note gives its own "level_db"
# Both players hold a note at least this long (10 ms): a note-off in its note-on's tick
# takes effect then.
MIN_NOTE = 441
TIME_SHARE = 0.10
TIME_FLOOR_MS = 2.0
ENV_MIN_WINDOW = 128    # sliding RMS window for the envelope: two periods, at least this
VIBRATO_SHARE = 0.20
VIBRATO_WINDOW = 2048   # frames a pitch is measured over; both renders are smoothed alike
VIBRATO_HOP = 256
VIBRATO_MIN_CENTS = 3.0 # a swing below this is no vibrato
# A release is timed on an envelope smoothed over 50 ms: the dips of a noisy sound (a
# cymbal's) would otherwise cross its -20 dB mark early in one render and late in the other.
RELEASE_WINDOW = 2205
# A low-pass delays a waveform by a few frames; where the two cutoffs differ (vok applies
# the velocity-to-cutoff modulator, the peer does not) the waveforms shift by that much.
LAG_SLACK = 8


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getnchannels() != 2 or w.getsampwidth() != 2 or w.getframerate() != RATE:
            raise SystemExit(f"{path}: not 16-bit stereo at {RATE} Hz")
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    return data.reshape(-1, 2)


def envelope(x, window):
    """Sliding RMS of the mono signal over `window` frames, centred, one value per frame."""
    sq = np.concatenate(([0.0], np.cumsum(x * x)))
    n = len(x)
    half = window // 2
    lo = np.clip(np.arange(n) - half, 0, n)
    hi = np.clip(np.arange(n) + half, 0, n)
    return np.sqrt((sq[hi] - sq[lo]) / np.maximum(hi - lo, 1))


def first_sound(stereo, start, stop):
    """The first frame in [start, stop) where either channel is not zero; -1 if none."""
    seg = np.abs(stereo[start:stop]).max(axis=1)
    idx = np.nonzero(seg > 0)[0]
    return start + int(idx[0]) if len(idx) else -1


def correlation(a, b, on, k, before=256, after=2048):
    """Normalised correlation of a's note start with b shifted by k frames (b later)."""
    lo, hi = max(on - before, 0), on + after
    if lo + k < 0 or hi + k > len(b) or hi > len(a):
        return -1.0
    x, y = a[lo:hi], b[lo + k:hi + k]
    d = np.sqrt(np.dot(x, x) * np.dot(y, y))
    return float(np.dot(x, y) / d) if d > 0 else -1.0


def block_lags(a, b, notes):
    """The peer's lag for each note, on the hypothesis that it starts every note at a
    block boundary plus one latency: the phase and latency that fit all notes best, then
    each note's own best lag near its predicted one (within half a period of the note,
    so that a periodic waveform cannot slip)."""
    best, best_pred = -np.inf, None
    for phase in range(BLOCK):
        for latency in (0, BLOCK):
            pred = [(phase - n["on"]) % BLOCK + latency for n in notes]
            score = sum(correlation(a, b, n["on"], k) for n, k in zip(notes, pred))
            if score > best:
                best, best_pred = score, pred
    lags = []
    for n, k in zip(notes, best_pred):
        half = int(RATE / key_hz(n["key"]) / 2) - 1 if not n.get("drum") else 8
        w = max(1, min(8, half))
        lags.append(max(range(k - w, k + w + 1), key=lambda j: correlation(a, b, n["on"], j)))
    return best_pred, lags


def peak_hz(x, f0):
    """The strongest spectral peak within 70 cents of f0, to a fraction of a bin."""
    n = len(x)
    size = 1 << int(np.ceil(np.log2(n * 8)))
    spectrum = np.abs(np.fft.rfft(x * np.hanning(n), size))
    lo = int(f0 * 2 ** (-70 / 1200) * size / RATE)
    hi = int(f0 * 2 ** (70 / 1200) * size / RATE) + 2
    if hi >= len(spectrum) - 1 or lo < 1:
        return None, 0.0
    k = lo + int(np.argmax(spectrum[lo:hi]))
    a, b, c = np.log(spectrum[k - 1] + 1e-12), np.log(spectrum[k] + 1e-12), np.log(spectrum[k + 1] + 1e-12)
    d = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return (k + d) * RATE / size, float(spectrum[k])


def key_hz(key):
    return 440.0 * 2 ** ((key - 69) / 12)


def harmonic_for(x, f0):
    """The harmonic (1-4) of f0 that carries the most energy in x."""
    best_h, best_mag = 1, -1.0
    for h in range(1, 5):
        f, mag = peak_hz(x, f0 * h)
        if f is not None and mag > best_mag:
            best_h, best_mag = h, mag
    return best_h


def vibrato(x, f0):
    """x's median pitch (Hz) and the RMS swing of its pitch about it (cents), tracked on
    the harmonic of f0 that carries the most energy."""
    h = harmonic_for(x, f0)
    track = []
    for at in range(0, len(x) - VIBRATO_WINDOW, VIBRATO_HOP):
        f, _ = peak_hz(x[at:at + VIBRATO_WINDOW], f0 * h)
        if f:
            track.append(f)
    if len(track) < 4:
        return None, 0.0
    mid = float(np.median(track))
    c = 1200 * np.log2(np.array(track) / mid)
    return mid / h, float(np.sqrt(np.mean((c - c.mean()) ** 2)))


def measure(mono, env, slow, note, onset):
    """Level (dB), attack, decay and release times (ms) of one note from its onset."""
    off, end = max(note["off"], onset + MIN_NOTE), note["end"]
    held = env[onset:off]
    m = {"level": None, "attack": None, "decay": None, "release": None}
    if len(held) < 8 or held.max() <= 0:
        return m
    top = held.max()
    top_at = int(np.argmax(held))
    m["attack"] = int(np.argmax(held >= 0.9 * top)) / RATE * 1000
    body = mono[onset + top_at:off]
    if len(body) == 0:
        body = mono[onset:off]
    m["level"] = 10 * np.log10(np.mean(body * body) + 1e-12)
    after = held[top_at:]
    fall = np.nonzero(after <= top * 10 ** (-6 / 20))[0]
    if len(fall):
        # The last frame above the mark: a drum's bumpy fall crosses it more than once,
        # and which crossing is first can turn on a tenth of a dB.
        above = np.nonzero(after > top * 10 ** (-6 / 20))[0]
        m["decay"] = int(above[-1] + 1) / RATE * 1000
    at_off = slow[off]
    if at_off > top * 10 ** (-40 / 20):
        tail = slow[off:end]
        drop = np.nonzero(tail <= at_off * 0.1)[0]
        if len(drop):
            m["release"] = int(drop[0]) / RATE * 1000
    return m


def main():
    if len(sys.argv) not in (4, 5) or (len(sys.argv) == 5 and sys.argv[4] != "--levels"):
        raise SystemExit(__doc__)
    levels_only = len(sys.argv) == 5
    vok, peer = read_wav(sys.argv[1]), read_wav(sys.argv[2])
    notes = json.load(open(sys.argv[3]))
    n = min(len(vok), len(peer))
    vok, peer = vok[:n], peer[:n]
    vmono, pmono = vok.sum(axis=1), peer.sum(axis=1)
    failures = []
    rows = []
    predicted, lags = block_lags(vmono, pmono, [x for x in notes if x["end"] <= n])
    for i, note in enumerate(notes):
        on = note["on"]
        if note["end"] > n:
            failures.append(f"note {i}: past the end of a render")
            continue
        # vok: exact silence up to its sample, sound within the shortest attack.
        start = notes[i - 1]["off"] if i else 0
        vfirst = first_sound(vok, on, note["end"])
        silent_before = first_sound(vok, max(start, on - 1024), on) < 0
        vonset_ok = silent_before and vfirst >= 0 and vfirst - on < ONSET_SLACK
        if not vonset_ok:
            failures.append(f"note {i}: vok onset {vfirst} for sample {on}"
                            f"{'' if silent_before else ' (sound before it)'}")
        k = lags[i]
        if abs(k - predicted[i]) > LAG_SLACK:
            failures.append(f"note {i}: peer onset {k} frames after vok's, not on its block"
                            f" ({predicted[i]})")
        ponset = on + max(k, 0)
        # Two periods of the note smooth its waveform out of the envelope.
        window = max(ENV_MIN_WINDOW, int(2 * RATE / key_hz(note["key"])))
        lo, hi = max(on - window, 0), min(note["end"] + window, n)
        venv = np.zeros(n)
        penv = np.zeros(n)
        venv[lo:hi] = envelope(vmono[lo:hi], window)
        penv[lo:hi] = envelope(pmono[lo:hi], window)
        vslow = np.zeros(n)
        pslow = np.zeros(n)
        vslow[lo:hi] = envelope(vmono[lo:hi], max(window, RELEASE_WINDOW))
        pslow[lo:hi] = envelope(pmono[lo:hi], max(window, RELEASE_WINDOW))
        vm = measure(vmono, venv, vslow, note, on)
        pm = measure(pmono, penv, pslow, note, ponset)
        cents = None
        if not note.get("drum") and note["off"] - on > RATE // 5:
            seg0 = on + RATE // 20
            vx, px = vmono[seg0:note["off"]], pmono[seg0 + k:note["off"] + k]
            f0 = key_hz(note["key"]) * 2 ** (note.get("cents", 0) / 1200)
            if note.get("vibrato"):
                # A swinging pitch has no one spectral peak: its median instead.
                (fv, vv), (fp, pv) = vibrato(vx, f0), vibrato(px, f0)
                print(f"note {i}: vibrato swing {vv:.1f} cents (RMS), peer {pv:.1f}")
                if pv < VIBRATO_MIN_CENTS or abs(vv - pv) > VIBRATO_SHARE * pv:
                    failures.append(f"note {i}: vibrato {vv:.1f} cents against the peer's {pv:.1f}")
            else:
                h = harmonic_for(vx, f0)
                fv, _ = peak_hz(vx, f0 * h)
                fp, _ = peak_hz(px, f0 * h)
            if fv and fp:
                cents = 1200 * np.log2(fv / fp)
                if abs(cents) > PITCH_CENTS:
                    failures.append(f"note {i}: pitch {cents:+.1f} cents from the peer's")
        rows.append((i, note, k, vfirst - on, cents, vm, pm))

    diffs = [vm["level"] - pm["level"] for (_, _, _, _, _, vm, pm) in rows
             if vm["level"] is not None and pm["level"] is not None]
    offset = float(np.median(diffs)) if diffs else 0.0
    print(f"{'note':>4} {'ch':>2} {'prg':>3} {'key':>3} {'vel':>3} {'peer lag':>8} {'vok +':>5}"
          f" {'cents':>6} {'dB':>6}  attack ms (vok/peer)  decay ms  release ms")
    for (i, note, k, vdelta, cents, vm, pm) in rows:
        level = None
        if vm["level"] is not None and pm["level"] is not None:
            level = vm["level"] - pm["level"] - offset
            if abs(level) > note.get("level_db", LEVEL_DB):
                failures.append(f"note {i}: level {level:+.1f} dB against the common offset")
        elif pm["level"] is not None:
            failures.append(f"note {i}: level none: vok is silent where the peer sounds")
        cells = []
        for name in ("attack", "decay", "release"):
            a, b = vm[name], pm[name]
            if a is None or b is None:
                cells.append("      -      ")
                continue
            cells.append(f"{a:6.1f}/{b:6.1f}")
            if note.get("times", True) and abs(a - b) > max(TIME_SHARE * b, TIME_FLOOR_MS):
                failures.append(f"note {i}: {name} {a:.1f} ms against the peer's {b:.1f} ms")
        c = f"{cents:+6.1f}" if cents is not None else "     -"
        lv = f"{level:+6.1f}" if level is not None else "     -"
        print(f"{i:4} {note['ch']:2} {note['program']:3} {note['key']:3} {note['vel']:3}"
              f" {k:8} {vdelta:5} {c} {lv}  {cells[0]}  {cells[1]}  {cells[2]}")
    print(f"peer onsets on {BLOCK}-frame blocks at phase {(notes[0]['on'] + predicted[0]) % BLOCK},"
          f" latency {predicted[0] // BLOCK} block(s)")
    vpeak = np.abs(vok).max() / 32768
    ppeak = np.abs(peer).max() / 32768
    print(f"common gain offset vok - peer: {offset:+.1f} dB; peak vok {20 * np.log10(vpeak + 1e-12):.1f}"
          f" dBFS, peer {20 * np.log10(ppeak + 1e-12):.1f} dBFS")
    if levels_only:
        for f in [f for f in failures if ": level " not in f]:
            print("note", f)
        failures = [f for f in failures if ": level " in f]
    for f in failures:
        print("FAIL", f)
    print(f"{len(rows)} notes, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
