#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the benchmarks: the socket
# component against plain epoll and Qt's sockets, the router, LocalIP and the start-up, on
# loopback and on a private Xvfb. Prints a table of figures (medians with their spread) and of
# ratios taken in this one run. Takes about a minute once built.
# Usage: ./bench.sh [--rounds N] [--quick] [--only bulk,trips,connections,requests,dispatch,address,startup]
#                   [--contender "component, thread mode,epoll"] [--cpus N,N|all]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
if ! pondmark_setup release; then
  # A target that the benchmarks do not run (a test, say) must not keep them from running.
  echo "bench.sh: the full release build failed; building only what the benchmarks run" >&2
  cmake --build --preset release --target pondmark pondmark_bench pondmark_bare_window
fi
exec build/release/bench/pondmark_bench "$@"
