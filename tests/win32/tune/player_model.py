"""What the player's controls must send, worked out from a song's timeline on its own terms
(it shares no code with the player): the chase of the state at a position, volumes at a
music volume, RMID wrapping, and the pieces of a playback split at its resets."""
import re
import struct

NOT_IN_ORDER = {6, 32, 38} | set(range(96, 102))


def played_before(timeline, position):
    """The messages an uninterrupted pass plays in its first `position` ticks."""
    return [m for m in timeline if m[0] < position]


def played_from(timeline, position):
    return [m for m in timeline if m[0] >= position]


def chase(messages, percent=100):
    """(kind, bytes) of the state the messages set up, in the order the player sends it:
    system exclusive as played; then per channel bank, program, controllers 1..119 but the
    parameter ones, parameters (registered first, each by number: select pair, 6, 38), the
    selection as it last stood, pitch bend."""
    out = [("long", m[3]) for m in messages if m[2] == "long"]
    chans = {}
    for _, _, kind, b in messages:
        if kind != "short" or b[0] < 0x80 or b[0] >= 0xF0:
            continue
        c = chans.setdefault(b[0] & 15, {"cc": {}, "program": None, "bend": None,
                                         "sel": None, "params": {}})
        hi = b[0] & 0xF0
        if hi == 0xB0 and b[1] <= 119:
            n, v = b[1], b[2]
            if n in (6, 38):
                pair = {"r": (101, 100), "n": (99, 98)}.get(c["sel"])
                if pair and pair[0] in c["cc"] and pair[1] in c["cc"]:
                    key = (c["sel"] == "n", c["cc"][pair[0]], c["cc"][pair[1]])
                    c["params"].setdefault(key, {})[n] = v
                continue
            if n in (101, 100):
                c["sel"] = "r"
            if n in (99, 98):
                c["sel"] = "n"
            c["cc"][n] = v
        elif hi == 0xC0:
            c["program"] = b[1]
        elif hi == 0xE0:
            c["bend"] = (b[1], b[2])
    for ch in sorted(chans):
        c, st = chans[ch], 0xB0 | ch

        def cc(n, v):
            if n == 7:
                v = v * percent // 100
            out.append(("short", bytes([st, n, v])))

        for n in (0, 32):
            if n in c["cc"]:
                cc(n, c["cc"][n])
        if c["program"] is not None:
            out.append(("short", bytes([0xC0 | ch, c["program"]])))
        for n in range(1, 120):
            if n in c["cc"] and n not in NOT_IN_ORDER:
                cc(n, c["cc"][n])
        for (nrpn, msb, lsb) in sorted(c["params"]):
            data = c["params"][(nrpn, msb, lsb)]
            cc(99 if nrpn else 101, msb)
            cc(98 if nrpn else 100, lsb)
            for n in (6, 38):
                if n in data:
                    cc(n, data[n])
        if c["sel"]:
            for n in ((101, 100) if c["sel"] == "r" else (99, 98)):
                if n in c["cc"]:
                    cc(n, c["cc"][n])
        if c["bend"] is not None:
            out.append(("short", bytes([0xE0 | ch, c["bend"][0], c["bend"][1]])))
    return out


def at_volume(timeline, percent):
    """The timeline with every controller 7 at the music volume."""
    out = []
    for k, ideal, kind, b in timeline:
        if kind == "short" and b[0] & 0xF0 == 0xB0 and b[1] == 7:
            b = bytes([b[0], 7, b[2] * percent // 100])
        out.append((k, ideal, kind, b))
    return out


def rmid(smf, before=b"DISP\x03\x00\x00\x00abc\x00", after=b"LIST\x04\x00\x00\x00INFO"):
    """An RMID file holding the song in its data chunk, between two other chunks (the first
    of odd size, with its pad byte)."""
    data = b"data" + struct.pack("<I", len(smf)) + smf + (b"\x00" if len(smf) % 2 else b"")
    body = b"RMID" + before + data + after
    return b"RIFF" + struct.pack("<I", len(body)) + body


def results(output, command, first=None):
    """The results the host printed for each call of a command (with this first argument),
    in order."""
    return [int(m.group(2)) for m in
            re.finditer(r"%s\((-?\d+)[^)]*\) = (-?\d+)" % re.escape(command), output)
            if first is None or int(m.group(1)) == first]


def split_at_resets(entries):
    """One playback (open .. close) as its message runs between resets: (runs, reset times,
    problems). A pause or a seek resets the device and keeps it open."""
    runs, resets, problems, opened, closed = [[]], [], [], 0, 0
    for e in entries:
        if e.kind == "open":
            opened += 1
        elif e.kind == "close":
            closed += 1
        elif e.kind == "reset":
            resets.append(e.us)
            runs.append([])
        else:
            if closed:
                problems.append("'%s' after the close, at %d us" % (e.kind, e.us))
            runs[-1].append(e)
    if opened != 1 or closed != 1:
        problems.append("%d opens and %d closes, expected one playback" % (opened, closed))
    return runs, resets, problems
