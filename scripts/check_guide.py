#!/usr/bin/env python3
"""Checks that the code in docs/guide.md is code that is compiled.

Every ```cpp and ```cmake block of the guide is preceded by a line <!-- from: PATH --> that names
the file it is taken from (a path from the repository's root), and its lines appear in that file
as they stand, in one run. The files are compiled: examples/ with the project, tests/consumer/ by
scripts/check_consumer.sh. So a block cannot fall behind the code.

Usage: scripts/check_guide.py [GUIDE]   (default docs/guide.md)
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECKED = {"cpp", "cmake"}
SOURCE_LINE = re.compile(r"^<!--\s*from:\s*(\S+)\s*-->$")


def blocks(lines):
    """Yields (line number, language, source path or None, block lines) for each fenced block."""
    index = 0
    while index < len(lines):
        fence = re.match(r"^```(\w*)\s*$", lines[index])
        if not fence:
            index += 1
            continue
        start = index
        language = fence.group(1)
        previous = next((line for line in reversed(lines[:start]) if line.strip()), "")
        source = SOURCE_LINE.match(previous.strip())
        index += 1
        body = []
        while index < len(lines) and lines[index].rstrip() != "```":
            body.append(lines[index])
            index += 1
        index += 1
        yield start + 1, language, source.group(1) if source else None, body


ELISION = re.compile(r"^\s*(//|#) \.\.\.$")


def find_run(haystack, needle, start):
    """The index just past the first run of `needle` in `haystack` from `start`, or None."""
    for offset in range(start, len(haystack) - len(needle) + 1):
        if haystack[offset:offset + len(needle)] == needle:
            return offset + len(needle)
    return None


def contains_excerpt(text, body):
    pieces = [[]]
    for line in body:
        if ELISION.match(line):
            pieces.append([])
        else:
            pieces[-1].append(line)
    pieces = [piece for piece in pieces if piece]
    if not pieces:
        return False
    position = 0
    for piece in pieces:
        position = find_run(text, piece, position)
        if position is None:
            return False
    return True


def main():
    guide = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "docs" / "guide.md"
    lines = [line.rstrip() for line in guide.read_text(encoding="utf-8").splitlines()]
    failures = []
    for number, language, source, body in blocks(lines):
        if language not in CHECKED:
            continue
        where = f"{guide.name}:{number}"
        if source is None:
            failures.append(f"{where}: a {language} block without <!-- from: PATH --> before it")
            continue
        path = ROOT / source
        if not path.is_file():
            failures.append(f"{where}: {source} does not exist")
            continue
        text = [line.rstrip() for line in path.read_text(encoding="utf-8").splitlines()]
        if not contains_excerpt(text, body):
            failures.append(f"{where}: the block is not in {source} as it stands (first line: {body[0] if body else ''!r})")
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print(f"{guide.name}: every code block is taken from a compiled file")
    return 0


if __name__ == "__main__":
    sys.exit(main())
