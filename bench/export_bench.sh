#!/usr/bin/env bash
# Export speed and memory against ffmpeg doing the same job: builds export_bench and runs it.
# Usage: bench/export_bench.sh [build folder]   (default: build/test); VELMO_BENCH_SECONDS
# sets the generated takes' length (default 20 s).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/test}"
cmake --build "$build" --target export_bench >/dev/null
"$build/bench/export_bench"
