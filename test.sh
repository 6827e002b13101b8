#!/usr/bin/env bash
# Installs what is missing, builds the debug preset and runs the whole test suite.
# Usage: ./test.sh [PRESET]   (default, release, asan or tsan)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
preset=${1:-default}
pondmark_setup "$preset"
ctest --preset "$preset"
