#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the benchmarks: the socket
# component against plain epoll and Qt's sockets, the router, LocalIP and the start-up, on
# loopback and on a private Xvfb. Prints a table of figures (medians with their spread) and of
# ratios taken in this one run.
# Usage: ./bench.sh [--rounds N] [--quick] [--only bulk,trips,connections,dispatch,address,startup]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
pondmark_setup release
exec build/release/bench/pondmark_bench "$@"
