#!/usr/bin/env bash
# Times `velmo --cli list` and `velmo --cli info latest` on a library of 1,000 small takes: first
# in-process (Google Benchmark), then as whole processes the way a user runs them.
# Usage: bench/library_bench.sh [build folder]   (default: build/test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/test}"
cmake --build "$build" --target library_bench velmo >/dev/null
lib=$(mktemp -d /tmp/velmo-library-bench.XXXXXX)
trap 'rm -rf "$lib"' EXIT
VELMO_BENCH_LIBRARY="$lib" "$build/bench/library_bench"
for args in "list" "info latest"; do
  runs=10
  start=$(date +%s.%N)
  for _ in $(seq $runs); do
    # shellcheck disable=SC2086
    VELMO_LIBRARY="$lib" "$build/src/velmo" --cli $args >/dev/null
  done
  end=$(date +%s.%N)
  printf 'velmo --cli %-12s %6.1f ms per run (whole process, %d runs)\n' "$args" \
    "$(echo "($end - $start) * 1000 / $runs" | bc -l)" "$runs"
done
