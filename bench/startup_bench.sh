#!/usr/bin/env bash
# Start-up of the window application on a library of 1,000 takes: the time from starting velmo
# until its main window is mapped, against a reference program that reads the same library with
# Project::all and maps one empty window, measured in the same run on a private Xvfb display.
# Usage: bench/startup_bench.sh [build folder]   (default: build/test)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/test}"
cmake --build "$build" --target library_bench startup_reference velmo >/dev/null
work=$(mktemp -d /tmp/velmo-startup-bench.XXXXXX)
lib="$work/library"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
# The library bench writes its 1,000 takes to this folder and keeps them.
VELMO_BENCH_LIBRARY="$lib" "$build/bench/library_bench" --benchmark_filter=BM_ProjectAll \
  --benchmark_min_time=0.01 >/dev/null

# Milliseconds from start until a window titled $1 is mapped; the program is then ended.
time_to_window() {
  local title=$1; shift
  local start end pid
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  xdotool search --sync --onlyvisible --name "$title" >/dev/null
  end=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo $(( (end - start) / 1000000 ))
}

runs=5
ours=0; ref=0
for _ in $(seq $runs); do
  r=$(time_to_window '^Startup reference' "$build/bench/startup_reference" "$lib")
  o=$(VELMO_LIBRARY="$lib" VELMO_CONFIG_DIR="$work/config" QT_QPA_PLATFORM= \
      time_to_window '^Brisora Recorder$' "$build/src/velmo")
  ref=$((ref + r)); ours=$((ours + o))
done
printf 'reference (Project::all + empty window): %5d ms\n' $((ref / runs))
printf 'velmo main window:                       %5d ms (aim: at most 1000)\n' $((ours / runs))
printf 'ratio velmo / reference:                 %5.2f\n' "$(echo "$ours / $ref" | bc -l)"
