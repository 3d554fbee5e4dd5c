#!/usr/bin/env bash
# Screen capture against `ffmpeg -f x11grab` on a private Xvfb of 1920 × 1080 with one moving
# window and 6, then 30, still ones: builds capture_bench and prints the share of expected frames
# written (aim ≥ 0.99) and the CPU time ratio, ours / ffmpeg (aim ≤ 1.3), without and with the
# X server's own time, and the peak memory of each recording (and, when pulseaudio is installed, once more
# recording the sound of a private PulseAudio null sink too).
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
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
xvfb=$!
pulse_pid=""
sound=$(mktemp -d)
cleanup() {
  kill $xvfb $pulse_pid 2>/dev/null
  rm -rf "$fifo" "$sound"
}
trap cleanup EXIT
read -r number <"$fifo"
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
out=$(PULSE_SERVER=$pulse DISPLAY=":$number" VELMO_BENCH_SERVER_PID=$xvfb "$build/bench/capture_bench" 2>/dev/null)
echo "$out" | grep '^BM_'
echo "$out" | awk '/^BM_/ {
  for (i = 1; i <= NF; i++) {
    if ($i ~ /^written=/) { sub(/^written=/, "", $i); w = $i }
    if ($i ~ /^ffmpeg_written=/) { sub(/^ffmpeg_written=/, "", $i); fw = $i }
    if ($i ~ /^ratio=/) { sub(/^ratio=/, "", $i); r = $i }
    if ($i ~ /^ratio_with_server=/) { sub(/^ratio_with_server=/, "", $i); rs = $i }
    if ($i ~ /^memory_mb=/) { sub(/^memory_mb=/, "", $i); m = $i }
    if ($i ~ /^ffmpeg_memory_mb=/) { sub(/^ffmpeg_memory_mb=/, "", $i); fm = $i }
  }
  split($1, name, "/")
  printf "%s still windows%s: frames written ours %s, ffmpeg %s of expected; CPU ours/ffmpeg %s (with the X server %s); peak memory ours %s MB, ffmpeg %s MB\n", name[2], name[3] == "1" ? " with sound" : "", w, fw, r, rs, m, fm
}'
