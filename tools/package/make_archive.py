#!/usr/bin/env python3
"""Writes a release archive: the named files under one top folder, in a fixed order and
with fixed times, so that the same files give the same archive on any machine.

usage: make_archive.py OUT.zip TOP ENTRY=FILE...
  ENTRY is the path inside TOP; FILE the file to store there. Files stored under bin/
  are marked executable. SOURCE_DATE_EPOCH, if set, gives the entries' time.
"""
import os
import sys
import time
import zipfile

# The earliest time a zip entry can hold.
DEFAULT_TIME = (1980, 1, 1, 0, 0, 0)


def entry_time():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        return DEFAULT_TIME
    return max(DEFAULT_TIME, time.gmtime(int(epoch))[:6])


def main(argv):
    if len(argv) < 4:
        raise SystemExit(__doc__)
    out, top, pairs = argv[1], argv[2], argv[3:]
    entries = {}
    for pair in pairs:
        name, sep, path = pair.partition("=")
        if not sep or not name or name.startswith("/") or ".." in name.split("/"):
            raise SystemExit(f"make_archive: bad entry {pair!r}")
        if name in entries:
            raise SystemExit(f"make_archive: {name} named twice")
        entries[name] = path
    stamp = entry_time()
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(entries):
            info = zipfile.ZipInfo(f"{top}/{name}", stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the modes below count
            info.external_attr = (0o100755 if name.startswith("bin/") else 0o100644) << 16
            with open(entries[name], "rb") as f:
                z.writestr(info, f.read())
    os.replace(tmp, out)


if __name__ == "__main__":
    main(sys.argv)
