#!/usr/bin/env python3
"""Writes a C program that names every command of one DLL's .def list through vok.h and
calls one of them. Built against the header and the DLL's import library alone, it shows
that each declaration links to the DLL's export (a wrong argument size is a link error)
and that the loader finds every import in the DLL.

With --bare the program uses no C runtime at all: its entry point is probe_entry and its
exit code is the result, for a link as MSVC's linker does it without the MSVC libraries.

usage: gen_link_probe.py [--bare] DEF OUT COMMAND EXPECTED
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools", "implib"))
import def_list  # noqa: E402


def main(argv):
    bare = len(argv) > 1 and argv[1] == "--bare"
    if bare:
        argv = argv[:1] + argv[2:]
    if len(argv) != 5:
        raise SystemExit(__doc__)
    def_path, out, command, expected = argv[1:]
    names = [name for name, _ in def_list.commands(def_path)]
    dll = os.path.splitext(os.path.basename(def_path))[0]
    # Each a load of the import through a volatile, so none is optimised away.
    entries = "".join(f"    named = (vok_any){name};\n" for name in names)
    if bare:
        say_result = ""
        entry = "int __cdecl probe_entry(void)"
    else:
        say_result = (f'    printf("{dll}: {len(names)} commands, {command} gives %d\\n", '
                      '(int)result);\n')
        entry = "int main(void)"
    text = f"""/* Generated from {os.path.basename(def_path)}: every command of {dll}.dll through vok.h. */
{"" if bare else "#include <stdio.h>"}
#include "vok.h"

typedef void (*vok_any)(void);

{entry} {{
    vok_any volatile named;
    int32_t result;
{entries}    (void)named;
    result = {command}(0, 0, 0, 0);
{say_result}    return result == {expected} ? 0 : 1;
}}
"""
    with open(out, "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
