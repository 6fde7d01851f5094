#!/usr/bin/env python3
"""Checks that include/vok.h declares exactly the commands that the .def lists export.

Every export must be declared once, with four parameters, under a group comment that
names each DLL exporting it ("/* vok_tune.dll and vok_duo.dll: ..."), and the header may
declare nothing that no DLL exports.

usage: check_header.py HEADER DEF...
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools", "implib"))
import def_list  # noqa: E402

DECLARATION = re.compile(r"^VOK_API\s+int32_t\s+VOK_CALL\s+(\w+)\s*\(([^)]*)\)\s*;")
GROUP = re.compile(r"^/\*\s*((?:vok_\w+\.dll)(?:(?:\s*,\s*|\s+and\s+)vok_\w+\.dll)*)\s*:")


def header_declarations(path):
    """(name, parameter count, DLLs of its group, line number) of every command line."""
    declarations = []
    group = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            g = GROUP.match(line.strip())
            if g:
                group = re.findall(r"vok_\w+(?=\.dll)", g.group(1))
                continue
            d = DECLARATION.match(line.strip())
            if d:
                params = [p for p in d.group(2).split(",") if p.strip()]
                declarations.append((d.group(1), len(params), group, number))
            elif re.search(r"\bvok_\w+\s*\(", line) and "VOK_API" in line:
                declarations.append((None, 0, group, number))
    return declarations


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    header, defs = argv[1], argv[2:]
    problems = []

    exported_by = {}  # command -> DLLs that export it
    for path in defs:
        dll = os.path.splitext(os.path.basename(path))[0]
        for name in def_list.exports(path):
            m = def_list.DECORATED.match(name)
            if not m or m.group(2) != "16":
                problems.append(f"{path}: {name} is not a four-argument stdcall export")
                continue
            exported_by.setdefault(m.group(1), set()).add(dll)

    declared = {}
    for name, params, group, line in header_declarations(header):
        where = f"{header}:{line}"
        if name is None:
            problems.append(f"{where}: a command line the check cannot read "
                            "(VOK_API int32_t VOK_CALL vok_name(...); on one line)")
            continue
        if name in declared:
            problems.append(f"{where}: {name} is declared again (first on line {declared[name][1]})")
            continue
        declared[name] = (set(group), line)
        if params != 4:
            problems.append(f"{where}: {name} has {params} parameters, not 4")
        if not group:
            problems.append(f"{where}: {name} is not under a group comment naming its DLLs")

    for name in sorted(set(exported_by) - set(declared)):
        problems.append(f"{header}: {name}, exported by {', '.join(sorted(exported_by[name]))}, "
                        "is not declared")
    for name in sorted(set(declared) - set(exported_by)):
        problems.append(f"{header}:{declared[name][1]}: {name} is exported by no .def list")
    for name in sorted(set(declared) & set(exported_by)):
        group, line = declared[name]
        if group and group != exported_by[name]:
            problems.append(f"{header}:{line}: {name} is under the group of "
                            f"{', '.join(sorted(group))} but exported by "
                            f"{', '.join(sorted(exported_by[name]))}")

    for p in problems:
        print("FAIL:", p)
    if problems:
        return 1
    print(f"ok: {len(declared)} commands declared, as exported by {len(defs)} .def lists")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
