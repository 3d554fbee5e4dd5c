#!/usr/bin/env bash
# Memory of the whole application recording 1080p60 for three minutes with two busy loops per
# core, against `ffmpeg -f x11grab` recording the same screen beside it (ratios in the counters).
# Usage: bench/recording_memory.sh [build folder]   (default: build/test, configured with bench
# on). VELMO_BENCH_LOAD sets the busy loops per core (default 2), VELMO_BENCH_SECONDS the length
# (default 180).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/test}"
cmake --build "$build" --parallel 2 --target velmo recording_memory_bench >/dev/null
echo "machine: $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
VELMO_BENCH_LOAD="${VELMO_BENCH_LOAD:-2}" "$build/bench/recording_memory_bench"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
