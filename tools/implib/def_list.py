"""Reading the export lists (.def) of the vok DLLs, for the build's tools and tests."""
import re

# The decorated stdcall name of a command: _vok_mplay@16.
DECORATED = re.compile(r"^_(\w+)@(\d+)$")


def exports(path):
    """The exported names of a .def list, in order: the name left of any '=' on each line
    of its EXPORTS section. Comments start with ';'."""
    names = []
    in_exports = False
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.split(";", 1)[0].strip()
            if not line:
                continue
            word = line.split()[0].upper()
            if word == "EXPORTS":
                in_exports = True
            elif word in ("LIBRARY", "NAME", "DESCRIPTION", "VERSION", "SECTIONS", "HEAPSIZE",
                          "STACKSIZE"):
                in_exports = False
            elif in_exports:
                names.append(line.split("=", 1)[0].split()[0])
    return names


def commands(path):
    """The commands of a .def list as (C name, argument bytes): _vok_mplay@16 gives
    ("vok_mplay", 16). A name that is not a decorated stdcall name raises ValueError."""
    result = []
    for name in exports(path):
        m = DECORATED.match(name)
        if not m:
            raise ValueError(f"{path}: {name} is not a decorated stdcall name")
        result.append((m.group(1), int(m.group(2))))
    return result
