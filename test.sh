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
jobs=()
if [ "$preset" = windows ]; then
  # Under Wine every test is a Windows process served by the one Wine server: more of them at
  # once than there are processors only starves the ones that wait on time (a lookup's
  # completion, a release during a send), and ends no sooner.
  processors=$(nproc)
  jobs=(-j "$((processors < 8 ? processors : 8))")
fi
ctest --preset "$preset" "${jobs[@]}" --output-junit "$results"
scripts/check_skips.py "$preset" "$results"
