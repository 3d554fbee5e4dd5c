#!/usr/bin/env bash
# Sound and picture in step over a long recording: records a private Xvfb display while the
# screen flashes white and the system sound and a microphone beep at the same moments every 2 s
# (the capture test's helper and analysis, run for longer), then prints for each sound track the
# offset against the picture at the start and at the end and the drift per hour (aim: at most
# 16 ms per hour). The reference is measured in the same run: the helper notes when each flash
# was drawn and when each beep was played.
# Argument: seconds to record (default 1800). VELMO_BENCH_BUILD sets the build folder (default
# build/test, configured with tests on).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELMO_BENCH_BUILD:-$root/build/test}"
seconds="${1:-1800}"
for tool in Xvfb pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "sync_bench: $tool is not installed" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_BUILD_TESTS=ON \
  >/dev/null
log=$(cmake --build "$build" --target capture_tests 2>&1) || { echo "$log" >&2; exit 1; }

echo "recording ${seconds} s; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
log=$(mktemp /tmp/sync_bench.XXXXXX)
out=$(VELMO_SYNC_SECONDS="$seconds" "$build/tests/capture_tests" \
  --gtest_filter='SoundPictureSync.FlashesAndBeepsStayWithinAFrameWithoutDrifting' 2>"$log") || true
echo "$out" >>"$log"
echo "every mark: $log"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$out" | grep -E '^(system sound|microphone|flash times)'
echo "$out" | awk '
  /^(system sound|microphone):/ {
    name = $1 == "system" ? "system sound" : "microphone"
    for (i = 1; i <= NF; i++) if ($i == "drift") d = $(i + 1)
    a = d < 0 ? -d : d
    printf "%s: drift %s ms per hour (aim <= 16): %s\n", name, d, a <= 16 ? "met" : "missed"
  }'
echo "$out" | grep -qE '^\[  PASSED  \]' || { echo "$out" | grep -E 'Failure|Expected|actual' | head -20; exit 1; }
