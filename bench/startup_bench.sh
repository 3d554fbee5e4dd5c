#!/usr/bin/env bash
# Start-up of the window application, with a library of 1,000 takes and with an empty one: the
# time from starting velmo until its main window is mapped, against a reference program that
# reads the same library with Project::all and maps one empty window. Both are timed in the same
# run, turn about, on a private Xvfb display; map_watch sees the server's map event, so the
# figures carry no polling delay. Medians of the runs are printed with the machine's load.
# Both run on a private session bus, as on any desktop: without one, the first D-Bus use would
# start a bus of its own (dbus-launch) on every start, which no desktop user pays for.
# Usage: bench/startup_bench.sh [build folder] [runs]   (default: build/test, 9), after building
# velmo, startup_reference, map_watch and library_bench.
set -euo pipefail
# The bus and the portals it starts are chatty: only the bench's own errors are shown (fd 4).
if [[ -z "${VELMO_BENCH_BUS:-}" ]] && command -v dbus-run-session >/dev/null; then
  exec 4>&2
  VELMO_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@" 2>/dev/null
fi
[[ -n "${VELMO_BENCH_BUS:-}" && -e /proc/self/fd/4 ]] && exec 2>&4 4>&-
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/test}"
runs="${2:-9}"
work=$(mktemp -d /tmp/velmo-startup-bench.XXXXXX)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
# The library bench writes its 1,000 takes to this folder and keeps them.
VELMO_BENCH_LIBRARY="$work/full" "$build/bench/library_bench" --benchmark_filter=BM_ProjectAll \
  --benchmark_min_time=0.01 >/dev/null 2>&1
mkdir -p "$work/empty"

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for library in empty full; do
  lib="$work/$library"
  : >"$work/ref"; : >"$work/ours"
  for _ in $(seq "$runs"); do
    "$build/bench/map_watch" 'Startup reference' "$build/bench/startup_reference" "$lib" \
      >>"$work/ref" 2>/dev/null
    rm -rf "$work/config"
    VELMO_LIBRARY="$lib" VELMO_CONFIG_DIR="$work/config" QT_QPA_PLATFORM= \
      "$build/bench/map_watch" 'Brisora Recorder' "$build/src/velmo" >>"$work/ours" 2>/dev/null
  done
  r=$(median <"$work/ref"); o=$(median <"$work/ours")
  printf '%-5s library: reference %6.1f ms, velmo %6.1f ms, ratio %4.2f (aim: at most 1.5)\n' \
    "$library" "$r" "$o" "$(echo "$o / $r" | bc -l)"
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
