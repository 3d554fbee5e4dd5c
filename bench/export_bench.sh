#!/usr/bin/env bash
# Export speed against the ffmpeg command and our peak memory: builds export_bench and runs it.
# Usage: bench/export_bench.sh [build folder]   (default: build/test); VELMO_BENCH_SECONDS
# shortens the generated take (default 20 s).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/test}"
cmake --build "$build" --target export_bench >/dev/null
"$build/bench/export_bench"
