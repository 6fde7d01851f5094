"""Reading the MIDI capture driver's log and a song's expected timeline.

Log lines:      <us> open | short <hex> | long <hex> | reset | close
Timeline lines: <tick_ms> <ideal_ms> short|long <hex>   ('#' lines are headers)
"""
import math
import os
import subprocess
import tempfile

# The system's MIDI mapper hands each long message and each reset to the device once per
# channel.
MAPPER_REPEATS = 16


class Entry:
    __slots__ = ("us", "kind", "data", "count")

    def __init__(self, us, kind, data, count=1):
        self.us, self.kind, self.data, self.count = us, kind, data, count

    def key(self):
        return (self.kind, self.data)

    def __repr__(self):
        return "%d %s %s" % (self.us, self.kind, self.data.hex(" "))


def read_log(path):
    entries = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            entries.append(Entry(int(parts[0]), parts[1], bytes(int(x, 16) for x in parts[2:])))
    return entries


def collapse(entries):
    """Folds the mapper's repeats: a run of identical long messages or resets counts once per
    MAPPER_REPEATS copies, timed at its first copy. Returns (entries, problems)."""
    out, problems = [], []
    i = 0
    while i < len(entries):
        e = entries[i]
        j = i + 1
        if e.kind in ("long", "reset"):
            while j < len(entries) and entries[j].key() == e.key():
                j += 1
            n = j - i
            if n % MAPPER_REPEATS:
                problems.append("%d copies of '%s %s' at %d us, not a multiple of %d"
                                % (n, e.kind, e.data.hex(" "), e.us, MAPPER_REPEATS))
            for r in range(max(1, n // MAPPER_REPEATS)):
                out.append(Entry(entries[i + r * MAPPER_REPEATS].us, e.kind, e.data, 1))
        else:
            out.append(e)
        i = j
    return out, problems


def read_timeline(path):
    """Returns (messages, headers): messages as (tick_ms, ideal_ms, kind, bytes)."""
    msgs, headers = [], {}
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                parts = line[1:].split()
                if len(parts) >= 2:
                    headers[parts[0]] = parts[1]
                continue
            parts = line.split()
            if len(parts) < 3:
                continue
            msgs.append((int(parts[0]), float(parts[1]), parts[2],
                         bytes(int(x, 16) for x in parts[3:])))
    return msgs, headers


def percentile(values, p):
    if not values:
        return math.nan
    s = sorted(values)
    i = min(len(s) - 1, max(0, int(math.ceil(p / 100.0 * len(s))) - 1))
    return s[i]


def run_captured(argv, cwd, log, timeout):
    """Runs a Wine program with the capture driver enabled and logging to log (removed
    first), and prints its output. Returns (output, entries with the repeats folded,
    problems); entries is None when the program failed or the driver was not reached."""
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ)
    env["VOK_MIDICAP_LOG"] = log
    env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "mscoree,mshtml=") + ";winealsa.drv=n"
    # Output into a file, not a pipe: Wine's helper processes inherit the pipe and keep it
    # open for seconds after the program has ended.
    with tempfile.TemporaryFile() as out:
        proc = subprocess.run(["wine"] + argv, cwd=cwd, env=env, stdout=out,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=timeout)
        out.seek(0)
        output = out.read().decode("utf-8", "replace")
    print(output, end="")
    name = os.path.basename(argv[0])
    if proc.returncode != 0:
        return output, None, ["%s exited with %d" % (name, proc.returncode)]
    if not os.path.exists(log):
        return output, None, ["no capture log: the capture driver was not reached"]
    entries, problems = collapse(read_log(log))
    return output, entries, problems
