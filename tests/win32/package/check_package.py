#!/usr/bin/env python3
"""Checks the release archive's file list, and that what it holds is the release's: the
user README names the version, the header is the repository's.

usage: check_package.py ZIP VERSION HEADER
"""
import sys
import zipfile

DLLS = ["vok_tune", "vok_pix", "vok_duo", "vok_dx"]
EXPECTED = sorted(
    ["README.txt", "MANUAL.md", "CHANGELOG.md", "LICENSE", "include/vok.h",
     "examples/play_song.c", "bin/vokhost.exe"]
    + [f"bin/{d}.dll" for d in DLLS]
    + [f"lib/{d}.lib" for d in DLLS])


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    path, version, header = argv[1:]
    top = f"vok-{version}-win32"
    problems = []
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        outside = [n for n in names if not n.startswith(top + "/")]
        if outside:
            problems.append(f"entries outside {top}/: {outside}")
        inside = sorted(n[len(top) + 1:] for n in names if n.startswith(top + "/"))
        for n in sorted(set(EXPECTED) - set(inside)):
            problems.append(f"missing: {n}")
        for n in sorted(set(inside) - set(EXPECTED)):
            problems.append(f"not expected: {n}")
        if len(inside) != len(set(inside)):
            problems.append("an entry is stored twice")
        if f"{top}/README.txt" in names:
            readme = z.read(f"{top}/README.txt").decode("utf-8")
            if version not in readme:
                problems.append(f"README.txt does not name version {version}")
        if f"{top}/include/vok.h" in names:
            with open(header, "rb") as f:
                if z.read(f"{top}/include/vok.h") != f.read():
                    problems.append("include/vok.h differs from the repository's")
        bad = z.testzip()
        if bad:
            problems.append(f"{bad} is damaged")
    if problems:
        print("\n".join("FAIL: " + p for p in problems))
        return 1
    print(f"ok: {path}: {len(inside)} files under {top}/")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
