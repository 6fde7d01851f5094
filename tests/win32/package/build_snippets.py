#!/usr/bin/env python3
"""The release archive as a newcomer uses it: unzipped into a fresh folder, every C
snippet of its documents is built with each command the document gives, from the
archive's top folder, and run under Wine with the DLL beside it; the manual's first
script runs in bin/vokhost.exe. The snippets are the manual's C programs (each built by
the commands of the sh block that follows it) and the examples, one per DLL (by the
commands in each one's opening comment).

MinGW commands run as written. No MSVC is installed here, so a `cl` line is carried out
by clang for the MSVC target and lld-link, with its own /I folders, sources and import
libraries; the system headers and the C runtime's import library come from MinGW, and
msvc_crt_entry.c stands in for the runtime's start-up.

usage: build_snippets.py --zip ZIP --version V --gen-song GEN_SONG_PY --work DIR
                         [--clang CLANG --lld-link LLD_LINK --mingw-root /usr/i686-w64-mingw32]
"""
import argparse
import glob
import math
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import wave
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from wine_limit import run_limited  # noqa: E402

TIME_LIMIT = 60  # seconds for one program: the manual's host plays for 7.5 s
# The archive's C examples, one per DLL, and what each is run with.
EXAMPLES = [("play_song.c", ["song.mid", "1"]), ("stamp_sprite.c", []),
            ("music_and_sprite.c", ["song.mid"]), ("play_sound.c", ["tone.wav"])]
FENCE = re.compile(r"^```(\w*)\s*$")
COMPILERS = ("i686-w64-mingw32-gcc", "i686-w64-mingw32-g++", "cl")


def fenced_blocks(text):
    """[(info, heading, lines)] of the fenced blocks, each with the heading it stands under."""
    blocks, heading, current = [], "", None
    for line in text.splitlines():
        if current is not None:
            if line.startswith("```"):
                blocks.append(current)
                current = None
            else:
                current[2].append(line)
        elif (m := FENCE.match(line)):
            current = (m.group(1), heading, [])
        elif line.startswith("#"):
            heading = line.lstrip("#").strip()
    return blocks


def build_commands(lines):
    """The compiler command lines of a block, without their trailing comments."""
    out = []
    for line in lines:
        words = shlex.split(line.replace("\\", "\\\\"), comments=True)
        if words and words[0] in COMPILERS:
            out.append(words)
    return out


def manual_snippets(manual):
    """[(C source, [command])]: each C block with the commands of the sh block after it."""
    blocks = fenced_blocks(manual)
    out = []
    for i, (info, _, lines) in enumerate(blocks):
        if info != "c":
            continue
        following = [b for b in blocks[i + 1:] if b[0] == "sh"][:1]
        commands = build_commands(following[0][2]) if following else []
        out.append(("\n".join(lines) + "\n", commands))
    return out


def comment_commands(source):
    """The build commands in a C file's opening comment ("MinGW: ...", "MSVC: ...")."""
    head = source.split("*/", 1)[0]
    return [shlex.split(m.group(1).replace("\\", "\\\\"))
            for m in re.finditer(r"^\s*\*\s+(?:MinGW|MSVC):\s+(.+)$", head, re.M)]


def write_tone(path):
    """A WAV file for the sound example: 0.3 s of 440 Hz, 16-bit mono at 22050 Hz."""
    rate, count = 22050, 6615
    frames = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate)))
                      for i in range(count))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


def first_script(manual):
    for _, heading, lines in fenced_blocks(manual):
        if heading == "A first script":
            return "\n".join(lines) + "\n"
    return None


def sources_of(command):
    return [w for w in command if w.endswith((".c", ".cpp"))]


def run_cl(command, top, tools, work):
    """A `cl` line through clang and lld-link; the program it names (first source, .exe)."""
    includes = [w[2:] for w in command[1:] if w.startswith("/I")]
    libraries = [system_library(w.replace("\\", "/"), top, tools)
                 for w in command[1:] if w.lower().endswith(".lib")]
    sources = [w.replace("\\", "/") for w in sources_of(command)]
    objects = []
    resource = subprocess.run([tools.clang, "-print-resource-dir"], capture_output=True,
                              text=True, check=True).stdout.strip()
    flags = ["--target=i686-pc-windows-msvc", "-fgnuc-version=4.2.1", "-nostdinc",
             "-isystem", os.path.join(resource, "include"),
             "-isystem", os.path.join(tools.mingw_root, "include"),
             "-D_X86_=1", "-D__USE_MINGW_ANSI_STDIO=0"]
    for source in sources + [os.path.join(HERE, "msvc_crt_entry.c")]:
        obj = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + ".obj")
        run([tools.clang] + flags + [f"-I{d}" for d in includes] + ["-c", source, "-o", obj], top)
        objects.append(obj)
    program = os.path.splitext(os.path.basename(sources[0]))[0] + ".exe"
    lib = os.path.join(tools.mingw_root, "lib")
    run([tools.lld_link, "/nologo", "/subsystem:console", "/safeseh:no",
         "/entry:mainCRTStartup", "/nodefaultlib", f"/out:{program}"] + objects + libraries
        + [os.path.join(lib, "libmsvcrt.a"), os.path.join(lib, "libkernel32.a")], top)
    return program


def system_library(name, top, tools):
    """A library of the command as lld-link finds it: the archive's own, or a system
    library (user32.lib) as MinGW's import library."""
    if os.path.exists(os.path.join(top, name)):
        return name
    mingw = os.path.join(tools.mingw_root, "lib", "lib" + os.path.splitext(name)[0].lower() + ".a")
    return mingw if os.path.exists(mingw) else name


def run(argv, cwd):
    proc = subprocess.run(argv, cwd=cwd, capture_output=True, text=True)
    if proc.returncode != 0:
        raise RuntimeError(f"{shlex.join(argv)} failed:\n{proc.stdout}{proc.stderr}")


def build(command, top, tools, work):
    """Runs one documented command; the program it writes, relative to top."""
    if command[0] == "cl":
        return run_cl(command, top, tools, work)
    run(command, top)
    return command[command.index("-o") + 1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zip", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--gen-song", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--clang")
    ap.add_argument("--lld-link")
    ap.add_argument("--mingw-root", default="/usr/i686-w64-mingw32")
    tools = ap.parse_args()
    problems_early = []
    shutil.rmtree(tools.work, ignore_errors=True)
    os.makedirs(tools.work)
    with zipfile.ZipFile(tools.zip) as z:
        z.extractall(tools.work)
    top = os.path.join(tools.work, f"vok-{tools.version}-win32")
    objects = os.path.join(tools.work, "objects")
    os.makedirs(objects)
    # As the documents say: the DLLs beside the programs, a song where the programs look.
    for dll in glob.glob(os.path.join(top, "bin", "*.dll")):
        shutil.copy(dll, top)
    subprocess.run([sys.executable, tools.gen_song, "demo", os.path.join(top, "song.mid")], check=True)

    with open(os.path.join(top, "MANUAL.md"), encoding="utf-8") as f:
        manual = f.read()
    write_tone(os.path.join(top, "tone.wav"))
    # (source text or None when the file is already in the archive, commands, program args)
    jobs = [(text, commands, []) for text, commands in manual_snippets(manual)]
    for example, args in EXAMPLES:
        with open(os.path.join(top, "examples", example), encoding="utf-8") as f:
            commands = comment_commands(f.read())
        if not commands:
            problems_early.append(f"examples/{example} gives no build command")
        jobs.append((None, commands, args))

    problems, built = problems_early, 0
    if not manual_snippets(manual):
        problems.append("MANUAL.md holds no C snippet")
    for text, commands, args in jobs:
        if not commands:
            problems.append("a C snippet comes with no build command")
        for command in commands:
            if command[0] == "cl" and not (tools.clang and tools.lld_link):
                print(f"skipped (no clang and lld-link): {shlex.join(command)}")
                continue
            if text is not None:
                for source in sources_of(command):
                    with open(os.path.join(top, source), "w", encoding="utf-8") as f:
                        f.write(text)
            try:
                program = build(command, top, tools, objects)
            except RuntimeError as e:
                problems.append(str(e))
                continue
            code, output = run_limited([os.path.join(top, program)] + args, top, TIME_LIMIT)
            print(f"{shlex.join(command)}: {program} exited with {code}")
            if code != 0:
                problems.append(f"{program} from `{shlex.join(command)}` exited with {code}:\n{output}")
            built += 1
            os.remove(os.path.join(top, program))

    script = first_script(manual)
    if script is None:
        problems.append("MANUAL.md has no first script")
    else:
        with open(os.path.join(top, "first.vok"), "w", encoding="utf-8") as f:
            f.write(script)
        code, output = run_limited([os.path.join("bin", "vokhost.exe"), "first.vok"], top, TIME_LIMIT)
        print(f"first script: vokhost exited with {code}")
        if code != 0:
            problems.append(f"the first script: vokhost exited with {code}:\n{output}")

    for p in problems:
        print("FAIL:", p)
    if problems:
        return 1
    print(f"ok: {built} programs built and run from the archive, and the first script")
    return 0


if __name__ == "__main__":
    sys.exit(main())
