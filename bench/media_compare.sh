#!/usr/bin/env bash
# Decode and encode speed of the media layer against the ffmpeg command: builds media_bench, which
# times ffmpeg on the same input with the same thread count in the same run, and prints the ratios
# (ours / ffmpeg in frames per second; the aim is 0.9 or more).
# VELMO_BENCH_THREADS sets the codec threads (default 4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
command -v ffmpeg >/dev/null || { echo "media_compare: ffmpeg is not installed" >&2; exit 1; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_BUILD_BENCH=ON >/dev/null
log=$(cmake --build "$build" --target media_bench 2>&1) || { echo "$log" >&2; exit 1; }
out=$("$build/bench/media_bench" 2>/dev/null)
echo "$out" | grep '^BM_'
echo "threads: ${VELMO_BENCH_THREADS:-4}"
echo "$out" | awk '/^BM_/ {
  name = $1; sub(/\/.*/, "", name); sub(/^BM_/, "", name)
  for (i = 1; i <= NF; i++) if ($i ~ /^ratio=/) { sub(/^ratio=/, "", $i); printf "%-18s ratio %.2f\n", name, $i }
}'
