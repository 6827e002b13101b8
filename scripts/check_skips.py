#!/usr/bin/env python3
"""Compares the tests that ctest skipped with the ones the preset is expected to skip.

Usage: scripts/check_skips.py PRESET JUNIT_FILE

The expected skips of a preset are in tests/expected_skips/PRESET.txt: each entry is one line
with the reason ("# ..."), then one line with the test's name exactly as ctest names it.
A skip that is not listed is a check that quietly went missing; an entry that ran is a list
out of date that would hide the next skip of that test. Both fail when PONDMARK_STRICT_SKIPS
is 1 (CI); otherwise they are reported and the run stays green, so that ./test.sh can be run
by hand on a machine that lacks, say, the rights to make network namespaces.
"""

import os
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path


def expected_skips(path):
    """The listed names with their reasons; exits on an entry without a reason."""
    entries = {}
    reason = None
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        line = raw.rstrip()
        if not line:
            reason = None
            continue
        if line.startswith("#"):
            reason = line.lstrip("#").strip() or None
            continue
        if reason is None:
            sys.exit(f"{path}:{number}: '{line}' has no reason on the line above it")
        entries[line] = reason
        reason = None
    return entries


def skip_message(case):
    """What the test said when it skipped (the line after GoogleTest's 'Skipped'), if anything."""
    output = case.findtext("system-out") or ""
    lines = output.splitlines()
    for index, line in enumerate(lines):
        if line.endswith(": Skipped") and index + 1 < len(lines):
            return lines[index + 1].strip()
    return ""


def run_results(path):
    """Every test of the run: name -> (ran, message when it did not)."""
    results = {}
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = case.get("name", "")
        not_run = case.get("status") in ("notrun", "disabled") or case.find("skipped") is not None
        results[name] = (not not_run, skip_message(case) if not_run else "")
    return results


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    preset, junit = sys.argv[1], Path(sys.argv[2])
    listing = Path(__file__).resolve().parent.parent / "tests" / "expected_skips" / f"{preset}.txt"
    if not listing.is_file():
        sys.exit(f"{listing} is missing: every preset lists its expected skips, even when there are none")
    expected = expected_skips(listing)
    results = run_results(junit)
    strict = os.environ.get("PONDMARK_STRICT_SKIPS") == "1"

    unexpected = sorted((name, message) for name, (ran, message) in results.items() if not ran and name not in expected)
    stale = sorted(name for name in expected if results.get(name, (True, ""))[0])
    skipped = sum(1 for ran, _ in results.values() if not ran)

    for name, message in unexpected:
        print(f"unexpected skip: {name}" + (f" ({message})" if message else ""))
    for name in stale:
        state = "ran" if name in results else "is not in this run"
        print(f"expected to skip but {state}: {name} (listed in {listing.name}: {expected[name]})")
    print(f"skips: {skipped} in {preset}, {len(expected)} expected, {len(unexpected)} unexpected, {len(stale)} out of date")
    if (unexpected or stale) and strict:
        return 1
    if unexpected or stale:
        print("(not failing: PONDMARK_STRICT_SKIPS is not 1)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
