#!/usr/bin/env python3
"""The version is written once, in the top CMakeLists.txt's project() line: every version
the README names (its "Version X.Y.Z" and the archive's name vok-X.Y.Z-win32.zip) must be
that one, and the changelog must have a section for it.

usage: check_versions.py CMAKELISTS README CHANGELOG
"""
import re
import sys

PROJECT = re.compile(r"^project\(vok VERSION (\d+\.\d+\.\d+)\b", re.M)
NAMED = [re.compile(r"\bVersion (\d+\.\d+\.\d+)"), re.compile(r"\bvok-(\d+\.\d+\.\d+)-win32\.zip")]


def problems(cmakelists, readme, changelog):
    found = PROJECT.search(cmakelists)
    if not found:
        return ["CMakeLists.txt has no project(vok VERSION X.Y.Z) line"]
    version = found.group(1)
    out = []
    for pattern in NAMED:
        for m in pattern.finditer(readme):
            if m.group(1) != version:
                out.append(f"README.md names {m.group(0)!r}, the project's version is {version}")
    if not re.search(rf"^## {re.escape(version)}\s*$", changelog, re.M):
        out.append(f"CHANGELOG.md has no section '## {version}'")
    return out


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    texts = []
    for path in argv[1:]:
        with open(path, encoding="utf-8") as f:
            texts.append(f.read())
    found = problems(*texts)
    for p in found:
        print("FAIL:", p)
    if not found:
        print("ok: the documents name the project's version")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
