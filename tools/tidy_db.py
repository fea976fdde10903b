#!/usr/bin/env python3
"""The compile commands clang-tidy reads, for tools/tidy.sh.

usage: tidy_db.py BUILD_DIR PATTERN OUT_DIR

Writes OUT_DIR/compile_commands.json and prints the sources matching PATTERN.
Commands of a MinGW-w64 cross compiler are made into clang's: the target
given, GCC's C++ and MinGW header folders named (clang does not find those of
Debian's -posix compilers), and GCC-only flags left out.
"""
import json
import os
import re
import shlex
import subprocess
import sys

GCC_ONLY = {"-fno-keep-inline-dllexport"}


def search_folders(compiler, language):
    """The compiler's own #include <...> folders, in its order."""
    run = subprocess.run([compiler, "-x", language, "-E", "-v", "-"], input="",
                         capture_output=True, text=True, check=True)
    lines = run.stderr.splitlines()
    first = lines.index("#include <...> search starts here:") + 1
    return [os.path.normpath(line.strip()) for line in lines[first:lines.index("End of search list.")]]


def for_clang(entry, folders):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    compiler = args[0]
    mingw = re.match(r"(.*-w64-mingw32)-", os.path.basename(compiler))
    if not mingw:
        return entry
    triple = mingw.group(1)
    cxx = "++" in os.path.basename(compiler)
    if compiler not in folders:
        folders[compiler] = search_folders(compiler, "c++" if cxx else "c")
    system = [arg for folder in folders[compiler]
              if "/c++" in folder or folder.endswith(f"/{triple}/include")
              for arg in ("-isystem", folder)]
    clang = ["clang++" if cxx else "clang", f"--target={triple}", *system]
    entry = {key: value for key, value in entry.items() if key not in ("command", "arguments")}
    entry["command"] = shlex.join(clang + [arg for arg in args[1:] if arg not in GCC_ONLY])
    return entry


def main():
    build, pattern, out = sys.argv[1:4]
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    folders = {}
    entries = [for_clang(entry, folders) for entry in entries]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "compile_commands.json"), "w") as f:
        json.dump(entries, f, indent=1)
    match = re.compile(pattern)
    print("\n".join(sorted({e["file"] for e in entries if match.match(e["file"])})))


if __name__ == "__main__":
    main()
