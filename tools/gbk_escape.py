#!/usr/bin/env python3
"""Writes a copy of a UTF-8 C++ source whose non-ASCII characters are their GBK bytes as octal
escapes, for compilers without a GBK execution character set (clang, in the fuzz build): the
copy's literals are the same bytes GCC makes of the original with -fexec-charset=GBK.

Usage: gbk_escape.py SOURCE COPY
"""
import pathlib
import sys


def escaped(text: str) -> str:
    # Octal escapes take at most three digits, so a digit after one is never taken into it.
    return "".join(c if ord(c) < 128 else "".join(f"\\{b:03o}" for b in c.encode("gbk"))
                   for c in text)


def main() -> None:
    source, copy = map(pathlib.Path, sys.argv[1:3])
    copy.parent.mkdir(parents=True, exist_ok=True)
    copy.write_text(escaped(source.read_text(encoding="utf-8")), encoding="ascii")


if __name__ == "__main__":
    main()
