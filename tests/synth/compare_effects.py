#!/usr/bin/python3
"""Compares vok's reverb or chorus with FluidSynth's default one on the same note.

Usage: compare_effects.py reverb|chorus DIR

DIR holds four renders of one note as raw 32-bit float stereo at 44,100 Hz: vok_wet.f32 and
vok_dry.f32 (vok's core with the effect at 100 % and off), peer_wet.f32 and peer_dry.f32
(the peer with the effect on and off). Each effect's return is its wet render less its dry
one. Checks, for the reverb:
  - the decay time T30 (from the return's energy decay curve, -5 to -35 dB, doubled) within
    30 % of the peer's;
  - the return's energy against the dry note's within 3 dB of the peer's;
  - vok's decay curve within 3 dB of a straight line from -5 to -35 dB (no wobble);
and for the chorus:
  - the return's energy against the dry note's within 3 dB of the peer's;
  - the partials of the wet render waver: the strongest partial's level over the held note
    spans at least 3 dB more than in the dry render.
Prints the figures; exits 1 when a check fails.
"""
import sys

import numpy as np

RATE = 44100
T30_SHARE = 0.30
LEVEL_DB = 3.0
SMOOTH_DB = 3.0
WAVER_DB = 3.0


def read(path):
    return np.fromfile(path, dtype="<f4").astype(np.float64).reshape(-1, 2)


def db(x):
    return 10 * np.log10(x + 1e-300)


def energy_ratio_db(ret, dry):
    return db(np.sum(ret ** 2)) - db(np.sum(dry ** 2))


def decay_curve(ret):
    """The energy decay curve (backward integral, Schroeder) of a return in dB, from its
    first sound."""
    e = np.sum(ret ** 2, axis=1)
    start = int(np.argmax(e > 0))
    edc = np.cumsum(e[start:][::-1])[::-1]
    return db(edc / edc[0])


def t30(edc):
    """T30 in seconds and the largest departure (dB) from the straight line fitted between
    -5 and -35 dB."""
    i5, i35 = int(np.argmax(edc < -5)), int(np.argmax(edc < -35))
    if i35 <= i5:
        return None, None
    t = np.arange(len(edc)) / RATE
    seg = slice(i5, i35)
    fit = np.polyfit(t[seg], edc[seg], 1)
    return (i35 - i5) / RATE * 2, float(np.max(np.abs(edc[seg] - np.polyval(fit, t[seg]))))


def partial_span_db(x, start, stop):
    """How far the strongest partial's level moves over [start, stop), in dB, from
    4096-frame windows every 1024 frames."""
    mono = x[start:stop].sum(axis=1)
    win = np.hanning(4096)
    frames = [np.abs(np.fft.rfft(mono[i:i + 4096] * win)) for i in range(0, len(mono) - 4096, 1024)]
    spectrum = np.array(frames)
    k = int(np.argmax(spectrum.mean(axis=0)))
    level = 20 * np.log10(spectrum[:, k] + 1e-12)
    return float(level.max() - level.min())


def main():
    effect, d = sys.argv[1], sys.argv[2]
    vw, vd = read(d + "/vok_wet.f32"), read(d + "/vok_dry.f32")
    pw, pd = read(d + "/peer_wet.f32"), read(d + "/peer_dry.f32")
    n = min(len(pw), len(pd))
    pw, pd = pw[:n], pd[:n]
    vr, pr = vw - vd, pw - pd
    ok = True
    lv, lp = energy_ratio_db(vr, vd), energy_ratio_db(pr, pd)
    good = abs(lv - lp) <= LEVEL_DB
    ok &= good
    print(f"{effect} return against the dry note: vok {lv:.1f} dB, peer {lp:.1f} dB"
          f" {'ok' if good else 'FAIL'}")
    if effect == "reverb":
        tv, dev = t30(decay_curve(vr))
        tp, devp = t30(decay_curve(pr))
        if tv is None or tp is None:
            print("no decay from -5 to -35 dB FAIL")
            return 1
        good = abs(tv - tp) <= T30_SHARE * tp
        ok &= good
        print(f"T30: vok {tv:.3f} s, peer {tp:.3f} s {'ok' if good else 'FAIL'}")
        good = dev <= SMOOTH_DB
        ok &= good
        print(f"decay curve off its line by at most: vok {dev:.2f} dB, peer {devp:.2f} dB"
              f" {'ok' if good else 'FAIL'}")
    else:
        # The held note, clear of its attack and its release.
        start, stop = int(0.4 * RATE), int(2.5 * RATE)
        for name, wet, dry in (("vok", vw, vd), ("peer", pw, pd)):
            sw, sd = partial_span_db(wet, start, stop), partial_span_db(dry, start, stop)
            good = sw >= sd + WAVER_DB
            if name == "vok":
                ok &= good
            print(f"{name}: strongest partial spans {sw:.1f} dB wet, {sd:.1f} dB dry"
                  f" {'ok' if good else ('FAIL' if name == 'vok' else '')}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
