#!/usr/bin/env python3
"""Every sentence a command leaves for vok_error stands in the README's troubleshooting
table: each text piece of each vok::fail(...) call, of the sentence endings the commands
share (constants that start with ": "), every literal that starts a sentence ("vok_x: ")
and every end that follows a file name ('" cannot be opened') is found in the table, with
file names written FILE.

usage: check_sentences.py README SOURCE_DIR...
"""
import os
import re
import sys

LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
FAIL_CALL = re.compile(r"\bfail\s*\(")
ENDING = re.compile(r'constexpr\s+const\s+char\s*\*\s*\w+\s*=\s*((?:\s*"(?:[^"\\]|\\.)*")+)\s*;')


def call_text(source, start):
    """The argument text of the call whose "(" is at start - 1."""
    depth, i = 1, start
    while i < len(source) and depth:
        c = source[i]
        if c == '"':
            i += 1
            while source[i] != '"':
                i += 2 if source[i] == "\\" else 1
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        i += 1
    return source[start:i - 1]


def pieces(text):
    """The literal pieces of an argument list, adjacent literals joined."""
    out, last_end, current = [], None, None
    for m in LITERAL.finditer(text):
        value = m.group(1).replace('\\"', '"').replace("\\\\", "\\")
        between = text[last_end:m.start()] if last_end is not None else ""
        if current is not None and between.strip() == "":
            current += value
        else:
            if current is not None:
                out.append(current)
            current = value
        last_end = m.end()
    if current is not None:
        out.append(current)
    return out


def words(piece):
    """What of a piece the table must hold: without the command's name and the quotes
    around a file name."""
    piece = re.sub(r"^vok_\w+", "", piece)
    piece = piece.replace('"', "").strip(" :")
    return piece


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    with open(argv[1], encoding="utf-8") as f:
        readme = f.read()
    m = re.search(r"<!-- troubleshooting-table -->(.*)<!-- /troubleshooting-table -->", readme,
                  re.S)
    if not m:
        print("FAIL: the README has no troubleshooting table")
        return 1
    table = m.group(1).replace("\\|", "|").replace('"FILE"', "FILE").replace("FILE", "")
    problems, seen = [], 0
    for folder in argv[2:]:
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".cpp", ".h")):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                # Comments quote sentences as examples.
                source = re.sub(r"//[^\n]*", "", f.read())
            found = [p for c in FAIL_CALL.finditer(source) for p in pieces(call_text(source, c.end()))]
            found += [p for e in ENDING.finditer(source) for p in pieces(e.group(1))
                      if p.startswith(": ")]
            # Whole sentences and the ends that follow a file name, wherever they stand.
            found += [p for p in pieces(source)
                      if re.match(r"vok_\w+: ", p) or (p.startswith('" ') and "fail" in source)]
            for piece in found:
                w = words(piece)
                if not w:
                    continue
                seen += 1
                if w not in table:
                    problems.append(f"{name}: {piece!r} is not in the troubleshooting table")
    for p in problems:
        print("FAIL:", p)
    if not problems:
        print(f"ok: {seen} sentence pieces, each in the troubleshooting table")
    return 1 if problems or seen == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
