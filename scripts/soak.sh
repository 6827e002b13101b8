#!/usr/bin/env bash
# The reliability tests at full length: a thousand clients each echoing 1 MiB through
# pondmark-echo in both pump modes, four hundred rounds of connection churn, and every fuzz
# target for longer. Takes tens of minutes; CI runs the reduced forms (ctest -L reliability)
# and scripts/fuzz.sh with its short default.
# Usage: scripts/soak.sh [FUZZ_SECONDS_PER_TARGET]   (default 1800)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/setup.sh
pondmark_install_packages

fuzz_seconds=${1:-1800}

cmake --preset default -B build/soak >/dev/null
cmake --build build/soak
PONDMARK_SOAK=1 ctest --test-dir build/soak -L reliability --output-on-failure -j2 --timeout 3600

scripts/fuzz.sh "$fuzz_seconds"
