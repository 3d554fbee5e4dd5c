#!/usr/bin/env bash
# Screen capture against `ffmpeg -f x11grab` on a private Xvfb of 1920 × 1080 with one moving
# window and 6, then 30, still ones: builds capture_bench and prints the share of expected frames
# written (aim ≥ 0.99) and the CPU time ratio, ours / ffmpeg (aim ≤ 1.3), without and with the
# X server's own time.
# VELMO_BENCH_SECONDS sets the length of each recording (default 20); VELMO_BENCH_BUILD the build
# folder (default build/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMO_BENCH_BUILD:-$root/build/bench}"
for tool in Xvfb ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "capture_compare: $tool is not installed" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_BUILD_BENCH=ON >/dev/null
log=$(cmake --build "$build" --target capture_bench 2>&1) || { echo "$log" >&2; exit 1; }

# Xvfb picks a free display and writes its number once it accepts connections.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r number <"$fifo"
out=$(DISPLAY=":$number" VELMO_BENCH_SERVER_PID=$xvfb "$build/bench/capture_bench" 2>/dev/null)
echo "$out" | grep '^BM_'
echo "$out" | awk '/^BM_/ {
  for (i = 1; i <= NF; i++) {
    if ($i ~ /^written=/) { sub(/^written=/, "", $i); w = $i }
    if ($i ~ /^ffmpeg_written=/) { sub(/^ffmpeg_written=/, "", $i); fw = $i }
    if ($i ~ /^ratio=/) { sub(/^ratio=/, "", $i); r = $i }
    if ($i ~ /^ratio_with_server=/) { sub(/^ratio_with_server=/, "", $i); rs = $i }
  }
  split($1, name, "/")
  printf "%s still windows: frames written ours %s, ffmpeg %s of expected; CPU ours/ffmpeg %s (with the X server %s)\n", name[2], w, fw, r, rs
}'
