#!/usr/bin/env bash
# Builds the libFuzzer targets in a separate clang configuration (build/fuzz) and runs each for
# a bounded time: no crash, no sanitizer report, no hang (an input that runs longer than 30 s
# counts as one). New inputs go to a temporary corpus; fuzz/corpus/ holds the small seeds.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 50; e.g. 3600 for a long run)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-50}
targets=(fuzz_inet_addr fuzz_host_text fuzz_get_data fuzz_operations)

cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DPONDMARK_FUZZ=ON -DPONDMARK_WARNINGS_AS_ERRORS=ON -DPONDMARK_BUILD_TESTS=OFF -DPONDMARK_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz --target pondmark_fuzzers

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
for target in "${targets[@]}"; do
  echo "=== $target (${seconds} s)"
  mkdir -p "$work/$target"
  log="$work/$target.log"
  # The first corpus directory takes the new inputs; the seeds are only read.
  if build/fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
      "$work/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "ok: ${runs:-?} inputs run"
  else
    tail -n 60 "$log"
    echo "FAILED: $target (the input is in $artifacts/)"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
echo "fuzzing passed"
