#!/usr/bin/env python3
"""Writes the import library of a vok DLL from its .def list.

The library is in the short import form that the Microsoft librarian writes: an archive
with both linker members, the three import descriptor objects and one short import record
per export. Both MSVC's linker and the MinGW linker read it.

Every export of a vok DLL is a decorated stdcall name such as _vok_mplay@16, which is also
the symbol that a C caller's declaration refers to; so each record imports by the symbol's
name unchanged (no prefix stripped, nothing undecorated).

usage: make_implib.py DEF DLLNAME OUT
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import def_list  # noqa: E402

MACHINE_I386 = 0x14C
FILE_32BIT_MACHINE = 0x0100
SYM_CLASS_EXTERNAL = 2
SYM_CLASS_STATIC = 3
SYM_CLASS_SECTION = 0x68
REL_I386_DIR32NB = 7
# Initialised data, read and write, aligned to 4 or 2 bytes.
SCN_DATA_ALIGN4 = 0xC0300040
SCN_DATA_ALIGN2 = 0xC0200040
IMPORT_CODE = 0
IMPORT_NAME = 1  # the symbol's name is the exported name


class CoffObject:
    """A small i386 COFF object: sections with relocations, symbols and a string table."""

    def __init__(self):
        self.sections = []  # (name, data, characteristics, [(offset, symbol index)])
        self.symbols = []  # (name, value, section number, storage class)

    def section(self, name, data, characteristics, relocations=()):
        self.sections.append((name, data, characteristics, list(relocations)))
        return len(self.sections)

    def symbol(self, name, section, storage_class):
        self.symbols.append((name, 0, section, storage_class))
        return len(self.symbols) - 1

    def bytes(self):
        strings = bytearray()

        def short_name(name):
            raw = name.encode("ascii")
            if len(raw) <= 8:
                return raw.ljust(8, b"\0")
            offset = 4 + len(strings)
            strings.extend(raw + b"\0")
            return struct.pack("<II", 0, offset)

        header_size = 20 + 40 * len(self.sections)
        body = bytearray()
        headers = bytearray()
        for name, data, characteristics, relocations in self.sections:
            data_at = header_size + len(body)
            body.extend(data)
            reloc_at = header_size + len(body) if relocations else 0
            for offset, symbol in relocations:
                body.extend(struct.pack("<IIH", offset, symbol, REL_I386_DIR32NB))
            headers.extend(struct.pack("<8sIIIIIIHHI", name.encode("ascii").ljust(8, b"\0"), 0, 0,
                                       len(data), data_at, reloc_at, 0, len(relocations), 0,
                                       characteristics))
        symbol_table = bytearray()
        for name, value, section, storage_class in self.symbols:
            symbol_table.extend(short_name(name))
            symbol_table.extend(struct.pack("<IhHBB", value, section, 0, storage_class, 0))
        file_header = struct.pack("<HHIIIHH", MACHINE_I386, len(self.sections), 0,
                                  header_size + len(body), len(self.symbols), 0, FILE_32BIT_MACHINE)
        return (file_header + headers + body + symbol_table + struct.pack("<I", 4 + len(strings)) +
                strings)


def import_descriptor(dll, stem):
    obj = CoffObject()
    name = dll.encode("ascii") + b"\0"
    if len(name) % 2:
        name += b"\0"
    # Symbol indices are fixed by the order below: .idata$6 is 2, .idata$4 3, .idata$5 4.
    obj.section(".idata$2", bytes(20), SCN_DATA_ALIGN4, [(12, 2), (0, 3), (16, 4)])
    obj.section(".idata$6", name, SCN_DATA_ALIGN2)
    obj.symbol("__IMPORT_DESCRIPTOR_" + stem, 1, SYM_CLASS_EXTERNAL)
    obj.symbol(".idata$2", 1, SYM_CLASS_SECTION)
    obj.symbol(".idata$6", 2, SYM_CLASS_STATIC)
    obj.symbol(".idata$4", 0, SYM_CLASS_SECTION)
    obj.symbol(".idata$5", 0, SYM_CLASS_SECTION)
    obj.symbol("__NULL_IMPORT_DESCRIPTOR", 0, SYM_CLASS_EXTERNAL)
    obj.symbol("\x7f" + stem + "_NULL_THUNK_DATA", 0, SYM_CLASS_EXTERNAL)
    return obj.bytes()


def null_import_descriptor():
    obj = CoffObject()
    obj.section(".idata$3", bytes(20), SCN_DATA_ALIGN4)
    obj.symbol("__NULL_IMPORT_DESCRIPTOR", 1, SYM_CLASS_EXTERNAL)
    return obj.bytes()


def null_thunk(stem):
    obj = CoffObject()
    obj.section(".idata$5", bytes(4), SCN_DATA_ALIGN4)
    obj.section(".idata$4", bytes(4), SCN_DATA_ALIGN4)
    obj.symbol("\x7f" + stem + "_NULL_THUNK_DATA", 1, SYM_CLASS_EXTERNAL)
    return obj.bytes()


def short_import(symbol, dll):
    data = symbol.encode("ascii") + b"\0" + dll.encode("ascii") + b"\0"
    kind = IMPORT_CODE | (IMPORT_NAME << 2)
    return struct.pack("<HHHHIIHH", 0, 0xFFFF, 0, MACHINE_I386, 0, len(data), 0, kind) + data


def member_header(name, size):
    return (name.ljust(16).encode("ascii") + b"0".ljust(12) + b"".ljust(6) + b"".ljust(6) +
            b"0".ljust(8) + str(size).encode("ascii").ljust(10) + b"`\n")


def archive(dll, members):
    """members: (data, [symbols it defines]). Member names are the DLL's, as lib.exe has it."""
    member_name = dll + "/"
    if len(member_name) > 16:
        raise SystemExit(f"{dll}: name too long for an archive member name")
    symbols = [(s, i) for i, (_, defined) in enumerate(members) for s in defined]
    sorted_symbols = sorted(symbols, key=lambda e: e[0].encode("ascii"))

    def strings(entries):
        return b"".join(s.encode("ascii") + b"\0" for s, _ in entries)

    first_size = 4 + 4 * len(symbols) + len(strings(symbols))
    second_size = 4 + 4 * len(members) + 4 + 2 * len(symbols) + len(strings(sorted_symbols))

    def padded(n):
        return n + (n & 1)

    offset = 8 + 60 + padded(first_size) + 60 + padded(second_size)
    offsets = []
    for data, _ in members:
        offsets.append(offset)
        offset += 60 + padded(len(data))

    first = struct.pack(">I", len(symbols)) + b"".join(struct.pack(">I", offsets[i]) for _, i in symbols)
    first += strings(symbols)
    second = struct.pack("<I", len(members)) + b"".join(struct.pack("<I", o) for o in offsets)
    second += struct.pack("<I", len(symbols)) + b"".join(struct.pack("<H", i + 1) for _, i in sorted_symbols)
    second += strings(sorted_symbols)

    out = bytearray(b"!<arch>\n")
    for name, data in [("/", first), ("/", second)] + [(member_name, d) for d, _ in members]:
        out += member_header(name, len(data)) + data
        if len(data) & 1:
            out += b"\n"
    return bytes(out)


def main(argv):
    if len(argv) != 4:
        raise SystemExit(__doc__)
    def_path, dll, out = argv[1:]
    stem = dll.rsplit(".", 1)[0]
    # Each must be a decorated stdcall name, which is also its C symbol (see above).
    exports = [f"_{name}@{size}" for name, size in def_list.commands(def_path)]
    if not exports:
        raise SystemExit(f"{def_path}: no exports")
    members = [
        (import_descriptor(dll, stem), ["__IMPORT_DESCRIPTOR_" + stem]),
        (null_import_descriptor(), ["__NULL_IMPORT_DESCRIPTOR"]),
        (null_thunk(stem), ["\x7f" + stem + "_NULL_THUNK_DATA"]),
    ]
    for name in exports:
        members.append((short_import(name, dll), ["__imp_" + name, name]))
    with open(out, "wb") as f:
        f.write(archive(dll, members))


if __name__ == "__main__":
    main(sys.argv)
