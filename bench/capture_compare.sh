#!/usr/bin/env bash
# Screen capture against `ffmpeg -f x11grab` on a private Xvfb of 1920 × 1080 with one moving
# window and 6, then 30, still ones: builds capture_bench and prints the share of expected frames
# written (aim ≥ 0.995) and the CPU time ratio, ours / ffmpeg, without and with the X server's own
# time and for each frame written, and the peak memory of each recording (and, when pulseaudio is installed, once more
# recording the sound of a private PulseAudio null sink too). It runs twice: on a server with
# Composite, where ours puts the picture together from the windows (aim ≤ 1.3), and on one
# without, where ours copies the root as x11grab does (aim ≤ 1.0).
# VELMO_BENCH_SECONDS sets the length of each recording (default 20); VELMO_BENCH_BUILD the build
# folder (default build/bench); VELMO_BENCH_BUILDER the command that builds, called with the
# folder and the target (default `cmake --build`; `none` uses the folder as it is);
# VELMO_BENCH_CAPTURE `composited` or `root` runs only that one. The moving window is drawn by a
# program of its own (bench/moving_window); a recording that misses it in any picture fails the
# run with status 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMO_BENCH_BUILD:-$root/build/bench}"
for tool in Xvfb ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "capture_compare: $tool is not installed" >&2; exit 1; }
done
builder="${VELMO_BENCH_BUILDER:-}"
if [ "$builder" != none ]; then
  [ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_BUILD_BENCH=ON >/dev/null
  if [ -n "$builder" ]; then
    log=$($builder "$build" capture_bench 2>&1) || { echo "$log" >&2; exit 1; }
  else
    log=$(cmake --build "$build" --target capture_bench moving_window 2>&1) || { echo "$log" >&2; exit 1; }
  fi
fi
[ -x "$build/bench/capture_bench" ] || { echo "capture_compare: $build/bench/capture_bench is missing" >&2; exit 1; }

pulse_pid=""
xvfb=""
sound=$(mktemp -d)
cleanup() {
  kill $xvfb $pulse_pid 2>/dev/null
  rm -rf "$sound"
}
trap cleanup EXIT
pulse=""
if command -v pulseaudio >/dev/null; then
  mkdir -m 700 "$sound/runtime"
  HOME=$sound XDG_RUNTIME_DIR=$sound/runtime PULSE_RUNTIME_PATH=$sound/runtime \
    pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --realtime=no --system=no \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$sound/runtime/native" \
    -L "module-null-sink sink_name=bench_null" -L "module-suspend-on-idle timeout=0" 2>/dev/null &
  pulse_pid=$!
  for _ in $(seq 100); do [ -S "$sound/runtime/native" ] && break; sleep 0.1; done
  pulse="unix:$sound/runtime/native"
fi

# Runs the benchmark on a private Xvfb started with the given options.
# Xvfb picks a free display and writes its number once it accepts connections.
measure() {
  local kind=$1 fifo number out
  shift
  fifo="$sound/display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset "$@" 3>"$fifo" 2>/dev/null &
  xvfb=$!
  read -r number <"$fifo"
  rm -f "$fifo"
  status=0
  out=$(PULSE_SERVER=$pulse DISPLAY=":$number" VELMO_BENCH_SERVER_PID=$xvfb "$build/bench/capture_bench" 2>/dev/null) || status=$?
  kill $xvfb
  wait $xvfb 2>/dev/null || true
  xvfb=""
  echo "$out" | grep '^BM_' | sed "s/^/$kind: /"
  if [ "$status" -ne 0 ]; then
    echo "capture_compare: $kind: the recording missed its moving window or the bench failed (status $status)" >&2
    failed=1
  fi
  echo "$out" | awk -v kind="$kind" '/^BM_/ && !/ERROR OCCURRED/ {
    for (i = 1; i <= NF; i++) {
      if ($i ~ /^written=/) { sub(/^written=/, "", $i); w = $i }
      if ($i ~ /^captured=/) { sub(/^captured=/, "", $i); c = $i }
      if ($i ~ /^ffmpeg_written=/) { sub(/^ffmpeg_written=/, "", $i); fw = $i }
      if ($i ~ /^ratio=/) { sub(/^ratio=/, "", $i); r = $i }
      if ($i ~ /^ratio_per_frame=/) { sub(/^ratio_per_frame=/, "", $i); rf = $i }
      if ($i ~ /^ratio_with_server=/) { sub(/^ratio_with_server=/, "", $i); rs = $i }
      if ($i ~ /^memory_mb=/) { sub(/^memory_mb=/, "", $i); m = $i }
      if ($i ~ /^ffmpeg_memory_mb=/) { sub(/^ffmpeg_memory_mb=/, "", $i); fm = $i }
    }
    split($1, name, "/")
    printf "%s, %s still windows%s: frames written ours %s (captured %s), ffmpeg %s of expected; CPU ours/ffmpeg %s (with the X server %s, per frame written %s); peak memory ours %s MB, ffmpeg %s MB\n", kind, name[2], name[3] == "1" ? " with sound" : "", w, c, fw, r, rs, rf, m, fm
  }'
}

failed=0
case "${VELMO_BENCH_CAPTURE:-both}" in
  composited) measure composited ;;
  root) measure root -extension Composite ;;
  *) measure composited; measure root -extension Composite ;;
esac
exit $failed
