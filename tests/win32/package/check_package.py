#!/usr/bin/env python3
"""Checks the release archive's file list, and that what it holds is the release's: the
user README and the manual name the version, the changelog has a section for it, the
header is the repository's, and the manual documents every command that a DLL of the
archive exports, counts them right, in the archive's own terms (no build or clone paths).

usage: check_package.py ZIP VERSION HEADER OBJDUMP
"""
import re
import subprocess
import sys
import tempfile
import zipfile

DLLS = ["vok_tune", "vok_pix", "vok_duo", "vok_dx"]
EXPECTED = sorted(
    ["README.txt", "MANUAL.md", "CHANGELOG.md", "LICENSE", "include/vok.h",
     "bin/vokhost.exe"]
    + [f"examples/{e}.c" for e in ["play_song", "stamp_sprite", "music_and_sprite", "play_sound"]]
    + [f"bin/{d}.dll" for d in DLLS]
    + [f"lib/{d}.lib" for d in DLLS])
# Paths of a clone or a build tree, which a user of the archive does not have.
FOREIGN = ["dist/", "scripts/", "build/", "a clone"]
NAME_ROW = re.compile(r"^\s*\[\s*\d+\]\s+(\S+)\s*$")


def exported_commands(dll_bytes, objdump):
    """Every exported name, as a script calls it: _vok_mplay@16 is vok_mplay."""
    with tempfile.NamedTemporaryFile(suffix=".dll") as f:
        f.write(dll_bytes)
        f.flush()
        listing = subprocess.run([objdump, "-p", f.name], capture_output=True, text=True,
                                 check=True).stdout
    names, in_table = set(), False
    for line in listing.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_table = True
        elif in_table and (m := NAME_ROW.match(line)):
            names.add(re.sub(r"@\d+$", "", m.group(1)).removeprefix("_"))
        elif in_table:
            break
    return sorted(names)


def check_documents(z, top, version, objdump):
    problems = []
    manual = z.read(f"{top}/MANUAL.md").decode("utf-8")
    if f"vok {version}" not in manual.splitlines()[0]:
        problems.append(f"MANUAL.md does not start with version {version}")
    for foreign in FOREIGN:
        if foreign in manual:
            problems.append(f"MANUAL.md speaks of {foreign!r}, which the archive does not have")
    changelog = z.read(f"{top}/CHANGELOG.md").decode("utf-8")
    if not re.search(rf"^## {re.escape(version)}\s*$", changelog, re.M):
        problems.append(f"CHANGELOG.md has no section '## {version}'")
    for dll in DLLS:
        commands = exported_commands(z.read(f"{top}/bin/{dll}.dll"), objdump)
        if not commands:
            problems.append(f"bin/{dll}.dll: no command exported")
        # The manual's count of the DLL's commands is its export table's.
        count = re.search(rf"^\| `{dll}\.dll` \| (\d+)\b", manual, re.M)
        if not count or int(count.group(1)) != len(commands):
            stated = count.group(1) if count else "no number"
            problems.append(f"MANUAL.md gives {stated} commands for {dll}.dll, which exports "
                            f"{len(commands)}")
        for command in commands:
            # A row of a command table: its arguments and results.
            if f"| `{command}` |" not in manual:
                problems.append(f"MANUAL.md has no table row for {command} of {dll}.dll")
    return problems


def main(argv):
    if len(argv) != 5:
        raise SystemExit(__doc__)
    path, version, header, objdump = argv[1:]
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
        if not [n for n in EXPECTED if f"{top}/{n}" not in names]:
            problems += check_documents(z, top, version, objdump)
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
