#!/usr/bin/env python3
"""The manual writer: marked README sections land where the template names them, with the
archive's paths and without their notes for developers, and a broken or unused mark stops
the build instead of dropping a section from the manual.

usage: check_make_manual.py MAKE_MANUAL_PY
"""
import importlib.util
import sys

GOOD_README = """# dev notes
<!-- manual:a -->
## A
load "dist/vok_pix.dll"
<!-- /manual:a -->
not for users
<!-- manual:b -->
`<!-- manual:x -->` in a sentence is no mark
### For developers
sh scripts/build.sh
#### deeper still
build/native
### For users again
<!-- /manual:b -->
"""
GOOD_TEMPLATE = ("# vok @VERSION@\n@MANUAL:a@\nmiddle: @COMMANDS:vok_x@ and @COMMANDS:vok_y@\n"
                 "@MANUAL:b@\n")
COUNTS = {"vok_x": 12, "vok_y": 3}
EXPECTED = ("# vok 9.8.7\n## A\nload \"bin/vok_pix.dll\"\nmiddle: 12 and 3\n"
            "`<!-- manual:x -->` in a sentence is no mark\n### For users again\n")

# (README, template, part of the error)
BROKEN = [
    ("<!-- manual:a -->\nx\n", "@MANUAL:a@\n", "never closed"),
    ("<!-- manual:a -->\n<!-- manual:b -->\n<!-- /manual:b -->\n", "@MANUAL:a@\n", "opens inside a"),
    ("<!-- manual:a -->\n<!-- /manual:b -->\n", "@MANUAL:a@\n", "end of b"),
    ("<!-- manual:a -->\n<!-- /manual:a -->\n<!-- manual:a -->\n<!-- /manual:a -->\n",
     "@MANUAL:a@\n", "marked twice"),
    ("<!-- manual:a -->\n<!-- /manual:a -->\n", "@MANUAL:a@\n@MANUAL:c@\n", "no section c"),
    ("<!-- manual:a -->\n<!-- /manual:a -->\n<!-- manual:b -->\n<!-- /manual:b -->\n",
     "@MANUAL:a@\n", "leaves out: b"),
    ("<!-- manual:a -->\n<!-- /manual:a -->\n", "@MANUAL:a@\n@COMMANDS:vok_z@\n",
     "no export list for vok_z"),
]


def main(argv):
    module_spec = importlib.util.spec_from_file_location("make_manual", argv[1])
    tool = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(tool)
    problems = []
    got = tool.manual(GOOD_TEMPLATE, GOOD_README, "9.8.7", COUNTS)
    if got != EXPECTED:
        problems.append(f"manual:\n{got!r}\nexpected:\n{EXPECTED!r}")
    for readme, template, error in BROKEN:
        try:
            tool.manual(template, readme, "1.0.0", COUNTS)
            problems.append(f"no error for {readme!r} with {template!r}")
        except ValueError as e:
            if error not in str(e):
                problems.append(f"{readme!r}: error {e!r}, expected one about {error!r}")
    for p in problems:
        print("FAIL:", p)
    if not problems:
        print(f"ok: the manual writer, and {len(BROKEN)} broken marks refused")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
