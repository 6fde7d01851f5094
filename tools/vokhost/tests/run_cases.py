#!/usr/bin/env python3
"""Runs host scripts through vokhost.exe under Wine and checks exit codes and output.

usage: run_cases.py VOKHOST_EXE PROBE_DLL WORK_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

# name, script (PROBE stands for the probe library), exit code, patterns the output must hold
CASES = [
    ("arguments in their places", """
load PROBE
call probe_sum 1 2 3 4 expect 30
call probe_sum 1 expect 1
call probe_sum -1 0x10 expect 31
call probe_sum 0xFFFFFFFF expect -1
call _probe_sum@16 0 0 0 1 expect 4
""", 0, [r"line 3: probe_sum\(1, 2, 3, 4\) = 30"]),
    ("texts and null", r"""
load PROBE
call probe_len "a \"b\" \\c" expect 8
call probe_len "" expect 0
call probe_len null expect -1
call probe_len "# not a comment" expect 15   # a comment
call probe_len "music\game.sf2" expect 14
call probe_len "\n\\" expect 3
""", 0, [r'probe_len\("music\\game\.sf2", 0, 0, 0\) = 14', r'probe_len\("\\n\\", 0, 0, 0\) = 3']),
    ("screen record filled and passed by @name", """
load PROBE
screen s 64 32 10 20
expect field s width 64
expect field s height 32
expect field s windowLeft 10
expect field s windowTop 20
expect rect s 10 20 64 32
call probe_screen @s -5 7 expect 100640032
expect field s windowLeft -5
expect field s windowTop 7
buffer b 3 2
call probe_screen @b 0 0 expect 30002
""", 0, []),
    ("a mismatch is reported with its line and the script goes on", """
load PROBE
call probe_sum 1 expect 2
call probe_sum 2 expect 2
print still running
""", 1, [r"line 3: FAILED: probe_sum\(1, 0, 0, 0\) = 1, expected 2", "still running",
         r"1 expectation\(s\) failed"]),
    ("pixels: fill, a command's write, and checks", """
load PROBE
buffer b 5 3
fill b 1 2 3
fill b 200 100 50 1 1 2 1
call probe_dot @b 4 0
expect pixel b 0 0 1 2 3
expect pixel b 1 1 200 100 50
expect pixel b 2 1 200 100 50
expect pixel b 3 1 1 2 3
expect pixel b 4 0 255 0 0
expect pixel b 4 2 1 2 3
""", 0, []),
    ("a wrong pixel fails", """
buffer b 2 2
fill b 9 9 9
expect pixel b 1 1 9 9 8
""", 1, [r"line 4: FAILED: pixel 1,1 of b is 9 9 9, expected 9 9 8"]),
    (".bmp round trip with padded rows, and a buffer takes the file's size", """
buffer a 5 3
fill a 10 20 30
fill a 40 50 60 0 0 1 1
savebmp a WORK/a.bmp
buffer b 1 1
loadbmp b WORK/a.bmp
expect field b width 5
expect field b height 3
expect pixel b 0 0 40 50 60
expect pixel b 4 2 10 20 30
expect bmp b WORK/a.bmp
fill b 0 0 0 4 2 1 1
expect bmp b WORK/a.bmp
""", 1, [r"line 14: FAILED: pixel 4,2 of b is 0 0 0, WORK/a.bmp has 10 20 30"]),
    ("draw into the window and read it back", """
screen w 33 17 40 40
fill w 12 34 56
draw w
fill w 0 0 0
grab w
expect pixel w 0 0 12 34 56
expect pixel w 32 16 12 34 56
""", 0, []),
    ("a buffer too large for memory is an error, not a crash", """
buffer a 16384 16384
buffer b 16384 16384
buffer c 16384 16384
buffer d 16384 16384
""", 2, [r"line [2-5]: ERROR: out of resources"]),
    ("time, cpu and print", """
time start
cpu here
print hello  world
print 50%
  print 3, 2, 1
print "open and \\x # as written
""", 0, [r"time start \d+", r"cpu here \d+ \d+", "hello  world", r"(?m)^50%\r?$", r"(?m)^3, 2, 1\r?$",
          r'(?m)^"open and \\x # as written\r?$']),
    ("unload, and a call after it", """
load PROBE
unload
call probe_sum 1
""", 2, [r"line 4: ERROR: no library is loaded"]),
    ("the wrong convention is caught", """
load PROBE
call probe_cdecl 1 2 3 4
""", 3, [r"line 3: CRASH: _probe_cdecl@16 removed 0 bytes of arguments, not 16"]),
    ("a crash in the library ends the run with its line", """
load PROBE
call probe_crash
print not reached
""", 3, [r"line 3: CRASH: exception 0xC0000005"]),
]

# Lines that are script errors: each stops the run with exit code 2 and names line 2.
ERRORS = [
    ("frobnicate 1", "unknown command frobnicate"),
    ("call probe_sum 1", "no library is loaded"),
    ('call probe_len "open', "text without its closing quote"),
    ('call probe_len "a"b', "a text must be followed by a space"),
    ("call probe_sum 12x", "not a number: 12x"),
    ("call probe_sum 0x", "not a number: 0x"),
    ("call probe_sum 99999999999999999999", "not a number"),
    ("call probe_sum 0x100000000", "does not fit in 32 bits"),
    ("call probe_sum 1 2 3 4 5", "usage: call"),
    ("call probe_sum 1 expect", "usage: call"),
    ("call probe_sum 1 expect 2 3", "usage: call"),
    ("call probe_sum @nope", "no screen named nope"),
    ("call probe_sum @", "@ must be followed by a screen name"),
    ("call probe_sum maybe", "unknown argument maybe"),
    ("call 5", "usage: call"),
    ("wait -1", "wait out of range"),
    ("wait", "usage: wait"),
    ("screen s 0 10", "width out of range"),
    ("screen s 10 10 5", "usage: screen"),
    ("buffer s 10 99999", "height out of range"),
    ("fill nope 1 2 3", "no screen named nope"),
    ("load WORK/missing.dll", "cannot load"),
    ("loadbmp nope x.bmp", "no screen named nope"),
    ("unload", "no library is loaded"),
    ("expect pixel", "usage: expect"),
    ("expect colour b 1", "usage: expect"),
    ("42", "a line starts with a command word"),
]

# Errors that need a screen b (4x4 buffer) or the probe first; the failing line is line 3.
ERRORS_AFTER_SETUP = [
    ("buffer b 4 4", "fill b 1 2 3 3 3 2 2", "the rectangle must lie inside the buffer"),
    ("buffer b 4 4", "fill b 256 0 0", "red out of range"),
    ("buffer b 4 4", "buffer b 4 4", "a screen named b exists already"),
    ("buffer b 4 4", "expect pixel b 4 0 0 0 0", "x out of range"),
    ("buffer b 4 4", "draw b", "b has no window"),
    ("buffer b 4 4", "grab b", "b has no window"),
    ("buffer b 4 4", "loadbmp b WORK/missing.bmp", "cannot open"),
    ("buffer b 4 4", "loadbmp b WORK/notbmp.bmp", "not a .bmp file"),
    ("buffer b 4 4", "expect field b colour 1", "fields: width height windowLeft windowTop"),
    ("load PROBE", "load PROBE", "a library is loaded already"),
    ("load PROBE", "call probe_nothing", "exports no _probe_nothing@16"),
    ("screen w 4 4", "loadbmp w WORK/a2.bmp", "the window's buffer 4x4"),
]


def run(host, script_path):
    # Output into a file, not a pipe: Wine's helper processes inherit the pipe and keep it
    # open for seconds after the program has ended.
    with tempfile.TemporaryFile() as out:
        proc = subprocess.run(["wine", host, script_path], stdout=out, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, timeout=60)
        out.seek(0)
        return proc.returncode, out.read().decode("utf-8", "replace")


def main():
    host, probe, work = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "notbmp.bmp"), "wb") as f:
        f.write(b"not a picture")
    # A 2x2 picture for the size mismatch of a window's buffer.
    with open(os.path.join(work, "a2.bmp"), "wb") as f:
        row = b"\x01\x02\x03" * 2 + b"\0\0"
        f.write(b"BM" + (54 + 16).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little"))
        f.write((40).to_bytes(4, "little") + (2).to_bytes(4, "little") + (2).to_bytes(4, "little"))
        f.write((1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(24))
        f.write(row * 2)

    cases = list(CASES)
    for line, message in ERRORS:
        cases.append(("error: " + line, "\n" + line + "\nprint not reached\n", 2,
                      [r"line 2: ERROR: .*" + re.escape(message)]))
    for setup, line, message in ERRORS_AFTER_SETUP:
        cases.append(("error: " + line, "\n" + setup + "\n" + line + "\nprint not reached\n", 2,
                      [r"line 3: ERROR: .*" + re.escape(message)]))

    failed = 0
    for i, (name, script, want_code, patterns) in enumerate(cases):
        text = script.replace("PROBE", probe).replace("WORK", work)
        path = os.path.join(work, "case%02d.vok" % i)
        with open(path, "w") as f:
            f.write(text)
        try:
            code, output = run(host, path)
        except subprocess.TimeoutExpired:
            code, output = None, "(timed out)"
        problems = []
        if code != want_code:
            problems.append("exit code %s, expected %d" % (code, want_code))
        for p in patterns:
            if not re.search(p.replace("WORK", re.escape(work)), output):
                problems.append("output lacks /%s/" % p)
        if "not reached" in output and "print not reached" in script:
            problems.append("the run went on past the line that should have stopped it")
        if problems:
            failed += 1
            print("FAIL %s: %s\n--- output:\n%s---" % (name, "; ".join(problems), output))
        else:
            print("ok   %s" % name)
    print("%d of %d cases failed" % (failed, len(cases)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
