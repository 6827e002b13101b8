#!/usr/bin/env bash
# Installs what is missing (what run.sh installs, and the test and packaging tools), builds the
# preset (debug by default) and runs the whole test suite, then compares the tests that skipped
# with tests/expected_skips/PRESET.txt (fatal in CI, see scripts/check_skips.py).
# Usage: ./test.sh [PRESET]   (default, release, asan, tsan or windows)
# windows cross-builds with MinGW-w64 and runs the suites under Wine, headless.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
preset=${1:-default}
pondmark_setup "$preset"
results="$PWD/build/$preset/ctest-results.xml"
if [ "$preset" = windows ]; then
  pondmark_wine_server_start
  trap pondmark_wine_server_stop EXIT
fi
ctest --preset "$preset" --output-junit "$results"
scripts/check_skips.py "$preset" "$results"
