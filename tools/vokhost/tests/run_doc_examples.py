#!/usr/bin/env python3
"""Runs every vokhost script example of the README through vokhost under Wine, so the
examples stay true: each must end with exit code 0.

usage: run_doc_examples.py VOKHOST_EXE README_MD DIST_DIR WORK_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "..", "..", "..", "tests", "win32", "tune", "gen_song.py")
SPRITES = os.path.join(HERE, "..", "..", "..", "tests", "win32", "screen", "make_sprites.py")


def main():
    host, readme, dist, work = (os.path.abspath(p) for p in sys.argv[1:5])
    os.makedirs(work, exist_ok=True)
    # The MIDI example plays song.mid.
    subprocess.run([sys.executable, GEN, "mixed", os.path.join(work, "song.mid")], check=True)
    # The image examples draw sprite.png and sheet.png.
    subprocess.run([sys.executable, SPRITES, work], check=True)
    with open(readme) as f:
        blocks = re.findall(r"```[a-z]*\n(.*?)```", f.read(), re.S)
    scripts = [b for b in blocks if b.startswith("load ")]
    failed = 0
    for i, script in enumerate(scripts):
        path = os.path.join(work, "example%d.vok" % i)
        with open(path, "w") as f:
            f.write(script.replace('"dist/', '"%s/' % dist))
        with tempfile.TemporaryFile() as out:
            proc = subprocess.run(["wine", host, os.path.basename(path)], cwd=work, stdout=out,
                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=60)
            out.seek(0)
            text = out.read().decode("utf-8", "replace")
        first = script.splitlines()[0]
        if proc.returncode != 0:
            failed += 1
            print("FAIL example %d (%s): exit %d\n%s" % (i, first, proc.returncode, text))
        else:
            print("ok   example %d (%s)" % (i, first))
    if not scripts:
        print("FAIL: no examples found in %s" % readme)
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
