#!/usr/bin/env python3
"""MIDI timing under Wine: the same dense song played for a while by three players into the
capture driver, each compared with the file's ideal timeline.

  vok_tune  dist/vok_tune.dll, loaded and called by vokhost
  mci       the system's MCI sequencer ("open ... type sequencer", "play")
  timer     a bare 1 ms periodic timer whose callback does nothing (CPU floor; no messages)

For each: the timing error of every captured message against its ideal time, aligned at the
first message (p50, p99 and max of the absolute error, and the mean signed error), and the
process CPU time over the playing time (GetProcessTimes).

usage: run_bench.py CAPTURE_DIR LIBRARY WORK_DIR [SECONDS]
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TUNE = os.path.join(HERE, "..", "..", "tests", "win32", "tune")
sys.path.insert(0, TUNE)
import capture_log  # noqa: E402


def run_wine(exe, args, work, log):
    env = dict(os.environ)
    env["VOK_MIDICAP_LOG"] = log
    env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "mscoree,mshtml=") + ";winealsa.drv=n"
    if os.path.exists(log):
        os.remove(log)
    # Output into a file, not a pipe, which Wine's helper processes would keep open.
    with tempfile.TemporaryFile() as f:
        proc = subprocess.run(["wine", exe] + args, cwd=work, env=env, stdout=f,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        f.seek(0)
        out = f.read().decode("utf-8", "replace")
    cpu = {}
    for line in out.splitlines():
        p = line.split()
        if len(p) == 4 and p[0] == "cpu":
            cpu[p[1]] = (int(p[2]) + int(p[3])) / 1e6
    if proc.returncode != 0 or "start" not in cpu or "end" not in cpu:
        print(out)
        raise SystemExit("%s failed (exit %d)" % (os.path.basename(exe), proc.returncode))
    return cpu["end"] - cpu["start"]


def timing(log, expected):
    """Pairs the n-th capture of each distinct message with the n-th expected one (players
    may order messages of the same moment differently) and measures the error in ms."""
    if not os.path.exists(log):
        return None
    entries, _ = capture_log.collapse(capture_log.read_log(log))
    msgs = [e for e in entries if e.kind in ("short", "long")]
    if not msgs:
        return None
    want = {}
    for x in expected:
        want.setdefault((x[2], x[3]), []).append(x[1])
    seen = {}
    pairs = []
    for m in msgs:
        k = m.key()
        n = seen.get(k, 0)
        seen[k] = n + 1
        if k in want and n < len(want[k]):
            pairs.append((m.us / 1000.0, want[k][n]))
    unmatched = len(msgs) - len(pairs)
    t0, i0 = msgs[0].us / 1000.0, expected[0][1]
    errs = [(t - t0) - (i - i0) for t, i in pairs]
    absolute = [abs(e) for e in errs]
    # The same errors measured from their median instead: what remains is jitter, without
    # the offset that the first message's own lateness gives all the others.
    median = capture_log.percentile(errs, 50)
    jitter = [abs(e - median) for e in errs]
    return {
        "p99_median": capture_log.percentile(jitter, 99),
        "messages": len(msgs), "unmatched": unmatched,
        "p50": capture_log.percentile(absolute, 50), "p99": capture_log.percentile(absolute, 99),
        "max": max(absolute), "mean": sum(errs) / len(errs),
    }


def main():
    capture, library, work = (os.path.abspath(p) for p in sys.argv[1:4])
    seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 60
    os.makedirs(work, exist_ok=True)
    mid = os.path.join(work, "dense.mid")
    timeline = os.path.join(work, "dense.timeline")
    subprocess.run([sys.executable, os.path.join(TUNE, "gen_song.py"), "dense", mid, "--timeline",
                    timeline, "--max-ms", str((seconds + 5) * 1000)], check=True)
    expected, _ = capture_log.read_timeline(timeline)
    # The song's events lie on whole milliseconds of its tempo map, so the 1 ms tick rule
    # and the ideal timeline agree; a difference would be a fault of the generator.
    assert all(x[0] == round(x[1]) for x in expected), "dense song off the millisecond grid"

    script = os.path.join(work, "bench.vok")
    with open(script, "w") as f:
        f.write('load "%s"\ncall vok_mplay 0 "dense.mid" expect 0\ncpu start\nwait %d\n'
                'cpu end\ncall vok_mstop expect 0\nunload\n'
                % (os.path.abspath(library), seconds * 1000))
    results = []
    for name, exe, args in [
            ("vok_tune", "vokhost.exe", ["-q", "bench.vok"]),
            ("mci", "mci_play.exe", ["dense.mid", str(seconds)]),
            ("timer", "bare_timer.exe", [str(seconds)])]:
        log = os.path.join(work, name + ".log")
        cpu = run_wine(os.path.join(os.path.abspath(capture), exe), args, work, log)
        results.append((name, cpu, timing(log, expected) if name != "timer" else None))

    floor = results[-1][1]
    print("dense song, %d s per player, %d expected messages in that time"
          % (seconds, sum(1 for x in expected if x[1] <= seconds * 1000)))
    print("errors in ms against the ideal timeline, aligned at the first message; "
          "p99/median: p99 measured from the median error instead")
    print("%-9s %9s %9s %8s %8s %8s %9s %11s %8s %9s"
          % ("player", "messages", "unmatched", "p50 ms", "p99 ms", "max ms", "mean ms",
             "p99/median", "cpu s", "cpu/timer"))
    for name, cpu, t in results:
        ratio = cpu / floor if floor > 0 else float("nan")
        if t:
            print("%-9s %9d %9d %8.3f %8.3f %8.3f %9.3f %11.3f %8.3f %9.2f"
                  % (name, t["messages"], t["unmatched"], t["p50"], t["p99"], t["max"],
                     t["mean"], t["p99_median"], cpu, ratio))
        else:
            print("%-9s %9s %9s %8s %8s %8s %9s %11s %8.3f %9.2f"
                  % (name, "-", "-", "-", "-", "-", "-", "-", cpu, ratio))
    return 0


if __name__ == "__main__":
    sys.exit(main())
