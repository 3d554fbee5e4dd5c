#!/usr/bin/env bash
# Does the capture keep every change on screen? A window on a private Xvfb of 1920 × 1080 with
# openbox shows 60 numbered pictures a second (bench/picture_source: 960 × 540, a moving pattern,
# each picture's number in boxes across its top), while the whole application records the display
# and `ffmpeg -f x11grab` records it at the same time, once with the capture's own x264 settings
# and once with ultrafast; at 0, 1, 2 and 3 busy loops per core. The source runs at a higher
# priority where the user may set one (root) and counts the pictures it really put on screen, so
# a starved source shows as such. For each pair, over the stretch of the source both caught, it
# prints the source's pictures a second, the changes each recorder caught a second (distinct
# picture numbers), each against the source and ours against x11grab (aim: ≥ 0.99 when quiet,
# ≥ 1 under load), the CPU time each spent per picture caught, the bytes each wrote a second, and
# the mean SSIM of the pictures each caught against the source's own. Beneath each pair come the
# CPU per caught picture of our busiest threads and the capture's own counts of that take (from
# its log): ticks, late ticks, pictures read, unchanged ticks, pictures the relay let go, the
# read's cost, and what the writer queued, found full or refused and what was encoded (fast: with
# the faster settings). The machine's load average is printed before and after each pair, as
# other work may share the machine.
# Usage: bench/capture_changes.sh [build folder]   (default: build/test, configured with bench
# on). VELMO_BENCH_SECONDS sets the length of each recording (default 20), VELMO_BENCH_REPEATS
# how often each pair is recorded (default 2), VELMO_BENCH_LOADS the loads (default "0 1 2 3"),
# VELMO_BENCH_PRESETS which pairs (default "own ultrafast").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/test}"
seconds="${VELMO_BENCH_SECONDS:-20}"
repeats="${VELMO_BENCH_REPEATS:-2}"
loads="${VELMO_BENCH_LOADS:-0 1 2 3}"
presets="${VELMO_BENCH_PRESETS:-own ultrafast}"
for tool in Xvfb openbox ffmpeg ffprobe xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "capture_changes: $tool is missing" >&2; exit 1; }
done
cmake --build "$build" --parallel 2 --target velmo picture_marks picture_source >/dev/null
marks="$build/bench/picture_marks"
source="$build/bench/picture_source"
# The source keeps its rate under load where it may be given a higher priority.
priority=()
if nice -n -15 true 2>/dev/null; then priority=(nice -n -15); fi

work=$(mktemp -d /tmp/velmo-capture-changes.XXXXXX)
pids=()
busy=()
stop_busy() {
  if [ ${#busy[@]} -gt 0 ]; then kill "${busy[@]}" 2>/dev/null || true; fi
  busy=()
}
cleanup() {
  stop_busy
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null
    wait "${pids[@]}" 2>/dev/null
  fi
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)

# Waits until a window of that name shows. xdotool and xwininfo give up with BadWindow when a
# window vanishes while they walk the tree (a player or an application closing): they ask again.
wait_window() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -q . && return 0
    sleep 0.1
  done
  echo "capture_changes: no window named $1 showed" >&2
  return 1
}
# "<x> <y>" of the window of that name, in root pixels.
window_origin() {
  local info
  for _ in $(seq 50); do
    if info=$(xwininfo -name "$1" 2>/dev/null); then
      awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}' \
        <<<"$info"
      return 0
    fi
    sleep 0.1
  done
  echo "capture_changes: cannot read where $1 is" >&2
  return 1
}

# The whole application, recording the display at once when asked, without sound.
mkdir -p "$work/config" "$work/library" "$work/home"
start_velmo() {
  HOME="$work/home" VELMO_LIBRARY="$work/library" VELMO_CONFIG_DIR="$work/config" \
    VELMO_LOG_STDERR=1 QT_QPA_PLATFORM= "$build/src/velmo" >>"$work/velmo.log" 2>&1 &
  velmo=$!
  pids+=($velmo)
  wait_window '^Brisora Recorder$'
}
# Xvfb's one monitor is named "screen": the display's id is that name's atom, which exists once
# a client has asked for the monitors.
start_velmo
display_id=$(xlsatoms -name screen | awk '{print $1}')
kill $velmo
wait $velmo 2>/dev/null || true
echo '{"velmo.lastCapture":{"source":{"display":{"_0":'"$display_id"'}},"mic":false,"systemAudio":false,"camera":false,"countdown":false}}' >"$work/config/settings.json"
start_velmo

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# "<thread name> <CPU ticks>" for each thread of a process (spaces in a name become _); a
# thread that ends meanwhile is left out.
thread_ticks() {
  local stat line name fields
  for stat in /proc/"$1"/task/*/stat; do
    line=$(cat "$stat" 2>/dev/null) || continue
    name=${line#*(}
    name=${name%)*}
    read -r -a fields <<<"${line##*) }"
    echo "${name// /_} $((fields[11] + fields[12]))"
  done
}

# Reads the numbered pictures of a movie: "<number> <ssim>" a line.
read_marks() {
  local movie=$1 x=$2 y=$3
  mkfifo "$work/reference"
  "$source" --reference 960 540 >"$work/reference" 2>/dev/null &
  local reference=$!
  ffmpeg -v error -i "$movie" -vf "crop=960:540:$x:$y" -fps_mode passthrough -f rawvideo \
    -pix_fmt rgb24 - 2>/dev/null | "$marks" 960 540 "$work/reference"
  kill $reference 2>/dev/null || true
  wait $reference 2>/dev/null || true
  rm -f "$work/reference"
}

# One pair: ours and x11grab with the given x264 options, at the same time.
record_pair() {
  local label=$1
  shift
  local takes before take x y ours_cpu0 ours_cpu1 tick
  tick=$(getconf CLK_TCK)
  "${priority[@]}" "$source" 960 540 60 velmo-bench-video 480 270 >"$work/source.marks" &
  local player=$!
  wait_window '^velmo-bench-video$'
  local origin
  origin=$(window_origin velmo-bench-video)
  read -r x y <<<"$origin"
  before=$(find "$work/library" -mindepth 1 -maxdepth 1 -type d | wc -l)
  xdotool key super+shift+r
  for _ in $(seq 600); do
    take=$(find "$work/library" -mindepth 1 -maxdepth 1 -type d | sort | tail -n1)
    takes=$(find "$work/library" -mindepth 1 -maxdepth 1 -type d | wc -l)
    [ "$takes" -gt "$before" ] && [ "$(stat -c %s "$take/screen.mov" 2>/dev/null || echo 0)" -gt 2000 ] && break
    sleep 0.1
  done
  ours_cpu0=$(cpu_ticks $velmo)
  thread_ticks $velmo >"$work/threads0"
  local load0
  load0=$(cut -d' ' -f1 /proc/loadavg)
  local times
  times=$( { TIMEFORMAT='%U %S'; time ffmpeg -v error -y -f x11grab -draw_mouse 0 -framerate 60 \
    -video_size 1920x1080 -i "$DISPLAY" -t "$seconds" -fps_mode passthrough -c:v libx264 "$@" \
    -pix_fmt yuv420p "$work/x11grab.mkv" >/dev/null 2>&1; } 2>&1 | tail -n1)
  ours_cpu1=$(cpu_ticks $velmo)
  thread_ticks $velmo >"$work/threads1"
  local load1
  load1=$(cut -d' ' -f1 /proc/loadavg)
  local logged
  logged=$(wc -l <"$work/velmo.log")
  xdotool key super+shift+s
  for _ in $(seq 600); do [ -f "$take/project.json" ] && break; sleep 0.1; done
  # The capture's own counts of this take: what its ticks found and what reached the encoder.
  local counts=""
  for _ in $(seq 100); do
    counts=$(tail -n +"$((logged + 1))" "$work/velmo.log" | grep -o '\(screen\|take\) counts: .*' || true)
    [ "$(grep -c . <<<"$counts")" -ge 2 ] && break
    sleep 0.1
  done
  kill $player 2>/dev/null || true
  wait $player 2>/dev/null || true

  read_marks "$take/screen.mov" "$x" "$y" >"$work/ours.marks"
  read_marks "$work/x11grab.mkv" "$x" "$y" >"$work/theirs.marks"
  local ours_size theirs_size ours_duration
  ours_size=$(stat -c %s "$take/screen.mov")
  theirs_size=$(stat -c %s "$work/x11grab.mkv")
  ours_duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$take/screen.mov")
  awk -v label="$label" -v load="$load0-$load1" -v tick="$tick" \
      -v ours_cpu=$((ours_cpu1 - ours_cpu0)) -v theirs_times="$times" \
      -v ours_bytes="$ours_size" -v ours_seconds="$ours_duration" \
      -v theirs_bytes="$theirs_size" -v seconds="$seconds" -v out="$work/caught" '
    FNR == 1 { file++ }
    $1 == "-" { next }
    file == 2 {
      n = $1 + 0
      if (!(n in theirs)) { theirs[n] = $2; tc++; if ($2 != "-") { ts += $2; tn++ } }
      if (first == "" || n < first) first = n
      if (last == "" || n > last) last = n
      next
    }
    file == 1 { if (!(($1 + 0) in ours)) ours[$1 + 0] = $2; next }
    file == 3 { drawn[$1 + 0] = 1 }
    END {
      for (k in ours) {
        n = k + 0
        if (n >= first && n <= last) { oc++; if (ours[k] != "-") { os += ours[k]; on++ } }
      }
      for (k in drawn) if (k + 0 >= first && k + 0 <= last) sc++
      span = (last - first + 1) / 60
      split(theirs_times, t, " ")
      theirs_cpu = t[1] + t[2]
      printf "%-22s load %-11s pictures/s source %5.1f ours %5.1f (%.3f) x11grab %5.1f (%.3f) ours/x11grab %.3f  CPU ms per picture ours %.2f x11grab %.2f  MB/s ours %.2f x11grab %.2f  SSIM ours %.4f x11grab %.4f\n",
        label, load, sc / span, oc / span, sc ? oc / sc : 0, tc / span, sc ? tc / sc : 0,
        tc ? oc / tc : 0, oc ? ours_cpu / tick * 1000 / oc : 0, tc ? theirs_cpu * 1000 / tc : 0,
        ours_bytes / ours_seconds / 1e6, theirs_bytes / seconds / 1e6,
        on ? os / on : 0, tn ? ts / tn : 0
      print oc > out
    }' "$work/ours.marks" "$work/theirs.marks" "$work/source.marks"
  # Where our CPU went, by thread name: milliseconds per picture caught.
  awk -v tick="$tick" -v caught="$(cat "$work/caught")" '
    FNR == 1 { file++ }
    file == 1 { before[$1] += $2; next }
    { after[$1] += $2 }
    END {
      line = "    threads, CPU ms per picture:"
      for (name in after) {
        ms = caught ? (after[name] - before[name]) / tick * 1000 / caught : 0
        if (ms >= 0.05) line = line sprintf(" %s %.2f", name, ms)
      }
      print line
    }' "$work/threads0" "$work/threads1"
  sed 's/^/    /' <<<"$counts"
}

# The capture's own encoder settings for 1920 × 1080 at 60 fps (CaptureSink::videoSettings and
# the real-time H.264 options of the video encoder).
threads=$(( $(nproc) < 2 ? 2 : ($(nproc) > 5 ? 5 : $(nproc)) ))
own=(-preset veryfast -x264-params rc-lookahead=3:sync-lookahead=0 -bf 0 -b:v 8709120 -g 30
     -keyint_min 25 -threads $((threads - 1)))
fast=(-preset ultrafast)

echo "machine: $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for per_core in $loads; do
  stop_busy
  for _ in $(seq $((per_core * $(nproc)))); do
    yes >/dev/null &
    busy+=($!)
  done
  for repeat in $(seq "$repeats"); do
    for preset in $presets; do
      case $preset in
        own) record_pair "$per_core/core own x264" "${own[@]}" ;;
        ultrafast) record_pair "$per_core/core ultrafast" "${fast[@]}" ;;
      esac
    done
  done
done
stop_busy
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
