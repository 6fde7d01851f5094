#!/usr/bin/env python3
"""Writes the archive's user manual: a template whose @MANUAL:NAME@ lines take the README
sections marked

    <!-- manual:NAME -->
    ...
    <!-- /manual:NAME -->

(each mark on a line of its own), whose @VERSION@ takes the release's version, and whose
@COMMANDS:DLL@ takes the number of commands that DLL's export list (DLL.def) holds. The
README stays the one source of every command's documentation. In the sections, `dist/`
(where a build puts the DLLs and vokhost.exe) reads `bin/`, where the archive holds them,
and a "For developers" heading with what stands under it is left out.

usage: make_manual.py TEMPLATE README VERSION OUT [DEF...]
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "implib"))
import def_list  # noqa: E402

BEGIN = re.compile(r"^<!-- manual:([a-z0-9-]+) -->$")
END = re.compile(r"^<!-- /manual:([a-z0-9-]+) -->$")
SLOT = re.compile(r"^@MANUAL:([a-z0-9-]+)@$")
COUNT = re.compile(r"@COMMANDS:(\w+)@")


def sections(readme):
    """{name: text} of the marked sections; raises ValueError on a broken mark."""
    found = {}
    name, lines = None, []
    for number, line in enumerate(readme.splitlines(), 1):
        begin, end = BEGIN.match(line), END.match(line)
        if begin:
            if name is not None:
                raise ValueError(f"line {number}: section {begin.group(1)} opens inside {name}")
            if begin.group(1) in found:
                raise ValueError(f"line {number}: section {begin.group(1)} marked twice")
            name, lines = begin.group(1), []
        elif end:
            if end.group(1) != name:
                raise ValueError(f"line {number}: end of {end.group(1)} where {name} is open")
            found[name] = "\n".join(lines).strip("\n")
            name = None
        elif name is not None:
            lines.append(line)
    if name is not None:
        raise ValueError(f"section {name} is never closed")
    return found


HEADING = re.compile(r"^(#+)\s+(.*)$")


def without_developer_notes(text):
    """The text without its "For developers" parts: each such heading up to the next
    heading of the same or a higher level."""
    out, skip_level = [], None
    for line in text.splitlines():
        heading = HEADING.match(line)
        if heading and skip_level is not None and len(heading.group(1)) <= skip_level:
            skip_level = None
        if heading and heading.group(2).strip() == "For developers":
            skip_level = len(heading.group(1))
        if skip_level is None:
            out.append(line)
    return "\n".join(out).strip("\n")


def for_archive(text):
    text = without_developer_notes(text)
    return text.replace('"dist/', '"bin/').replace("dist/vokhost.exe", "bin/vokhost.exe")


def with_counts(line, number, counts):
    """The line with each @COMMANDS:DLL@ replaced by DLL's number of commands."""
    def count(m):
        if m.group(1) not in counts:
            raise ValueError(f"template line {number}: no export list for {m.group(1)}")
        return str(counts[m.group(1)])
    return COUNT.sub(count, line)


def manual(template, readme, version, counts=None):
    """counts: {DLL name: number of commands}, for the template's @COMMANDS:DLL@."""
    found = sections(readme)
    used = set()
    out = []
    for number, line in enumerate(template.splitlines(), 1):
        slot = SLOT.match(line)
        if not slot:
            out.append(with_counts(line.replace("@VERSION@", version), number, counts or {}))
            continue
        name = slot.group(1)
        if name not in found:
            raise ValueError(f"template line {number}: the README has no section {name}")
        used.add(name)
        out.append(for_archive(found[name]))
    unused = sorted(set(found) - used)
    if unused:
        raise ValueError(f"README sections the template leaves out: {', '.join(unused)}")
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) < 5:
        raise SystemExit(__doc__)
    template_path, readme_path, version, out = argv[1:5]
    counts = {os.path.splitext(os.path.basename(d))[0]: len(def_list.exports(d))
              for d in argv[5:]}
    with open(template_path, encoding="utf-8") as f:
        template = f.read()
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    try:
        text = manual(template, readme, version, counts)
    except ValueError as e:
        raise SystemExit(f"make_manual: {e}")
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, out)


if __name__ == "__main__":
    main(sys.argv)
