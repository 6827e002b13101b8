#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the benchmarks: the socket
# component against plain epoll and Qt's sockets, on one connection and at scale (5,000 idle
# connections, ping-pong of 10 to 1,000 clients, storms of connections), the router, LocalIP
# and the start-up, on loopback and on a private Xvfb. Prints a table of figures (medians with
# their spread) and of ratios taken in this one run. Takes about three minutes once built,
# --quick about half a minute.
# Usage: ./bench.sh [--rounds N] [--quick]
#                   [--only bulk,trips,connections,requests,idle,pingpong,storm,dispatch,address,startup]
#                   [--contender "component, thread mode,epoll"] [--cpus N,N|all]
#                   [--idle N] [--clients N,N,...] [--storm N]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
if ! pondmark_setup release; then
  # A target that the benchmarks do not run (a test, say) must not keep them from running.
  echo "bench.sh: the full release build failed; building only what the benchmarks run" >&2
  cmake --build --preset release --target pondmark pondmark_bench pondmark_bare_window
fi
exec build/release/bench/pondmark_bench "$@"
