#!/usr/bin/env bash
# Installs what is missing (what run.sh installs, and the test and packaging tools), builds the
# debug preset and runs the whole test suite, then compares the tests that skipped with
# tests/expected_skips/PRESET.txt (fatal in CI, see scripts/check_skips.py).
# Usage: ./test.sh [PRESET]   (default, release, asan or tsan)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
preset=${1:-default}
pondmark_setup "$preset"
results="$PWD/build/$preset/ctest-results.xml"
ctest --preset "$preset" --output-junit "$results"
scripts/check_skips.py "$preset" "$results"
