#!/usr/bin/env bash
# Screen capture with the application's main window shown and with it gone, each against
# `ffmpeg -f x11grab` in the same run (capture_bench on a private Xvfb + openbox of
# 1920 × 1080 with changing content): share of expected frames written and CPU ratio
# ours / ffmpeg. A root capture records every window, so the recording hides ours first; this
# shows what a window left on screen costs.
# Usage: bench/capture_windows_bench.sh [build folder]   (default: build/test)
# VELMO_BENCH_SECONDS sets the length of each recording (default 20).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/test}"
for tool in Xvfb openbox ffmpeg xdotool; do
  command -v "$tool" >/dev/null || { echo "capture_windows_bench: $tool is missing" >&2; exit 1; }
done
cmake --build "$build" --target capture_bench velmo >/dev/null
work=$(mktemp -d /tmp/velmo-capture-windows.XXXXXX)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pids=()
trap 'kill "${pids[@]}" $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)

summary() {
  awk -v label="$1" '/^BM_/ {
    for (i = 1; i <= NF; i++) {
      if ($i ~ /^written=/) { sub(/^written=/, "", $i); w = $i }
      if ($i ~ /^ffmpeg_written=/) { sub(/^ffmpeg_written=/, "", $i); fw = $i }
      if ($i ~ /^ratio=/) { sub(/^ratio=/, "", $i); r = $i }
    }
    printf "%-22s frames written: ours %s, ffmpeg %s of expected; CPU ours/ffmpeg %s\n",
           label, w, fw, r
  }'
}

HOME="$work" VELMO_LIBRARY="$work/library" VELMO_CONFIG_DIR="$work/config" QT_QPA_PLATFORM= \
  "$build/src/velmo" >/dev/null 2>&1 &
velmo=$!
pids+=($velmo)
xdotool search --sync --onlyvisible --name '^Brisora Recorder$' >/dev/null
"$build/bench/capture_bench" 2>/dev/null | summary "main window shown:"
kill "$velmo"; wait "$velmo" 2>/dev/null || true
"$build/bench/capture_bench" 2>/dev/null | summary "our windows gone:"
