#!/usr/bin/env bash
# The export with a user's whole look (background, frame art, grade, motion blur, pointer with
# ripples, border, crop) against ffmpeg's plain framed export of the same take, alternated round
# by round, for one build or several (say the build before a change and the one after, each
# configured with -DVELMO_BUILD_BENCH=ON): each round times ffmpeg first, then each build's
# export in turn (the order turning every round), each in a process of its own. Prints every
# round's wall and CPU ratios (ours / ffmpeg of that round) and, per build, their range and
# median, with the page faults; the machine may be shared, so rounds alternate and CPU time says
# more than wall time.
# Usage: bench/export_look_rounds.sh [build folder ...]   (default: build/test)
# VELMO_BENCH_SECONDS sets the take's length (default 20), VELMO_BENCH_ROUNDS the rounds
# (default 4), VELMO_BENCH_LOOK which of export_bench's looks (default 6: all of the look).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$root/build/test")
seconds="${VELMO_BENCH_SECONDS:-20}"
rounds="${VELMO_BENCH_ROUNDS:-4}"
look="${VELMO_BENCH_LOOK:-6}"
command -v ffmpeg >/dev/null || { echo "export_look_rounds: ffmpeg is missing" >&2; exit 1; }
for b in "${builds[@]}"; do
  [ -x "$b/bench/export_bench" ] || { echo "export_look_rounds: $b/bench/export_bench is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/velmo-export-rounds.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A 1080p60 take exported at 1080p30, as export_bench's looks are.
args=(1920 1080 60 1080 30 "$seconds" "$look")
"${builds[0]}/bench/export_bench" --make-take "$work" "$work/usage" "${args[@]}"

# usage file: wall cpu system faults switches peak before
for ((r = 1; r <= rounds; r++)); do
  "${builds[0]}/bench/export_bench" --reference-one "$work" "$work/usage" "${args[@]}" ||
    { echo "export_look_rounds: ffmpeg failed" >&2; exit 1; }
  read -r fwall fcpu _ <"$work/usage"
  line=$(printf "round %d: ffmpeg wall %.1f s CPU %.1f s" "$r" "$fwall" "$fcpu")
  n=${#builds[@]}
  for ((k = 0; k < n; k++)); do
    i=$(((k + r - 1) % n))
    "${builds[$i]}/bench/export_bench" --export-one "$work" "$work/usage" "${args[@]}" 2>/dev/null ||
      { echo "export_look_rounds: the export of ${builds[$i]} failed" >&2; exit 1; }
    read -r wall cpu _ faults _ <"$work/usage"
    echo "$i $wall $cpu $faults $fwall $fcpu" >>"$work/runs"
    line+=$(awk -v i="$i" -v w="$wall" -v c="$cpu" -v fw="$fwall" -v fc="$fcpu" \
      'BEGIN { printf "; build %d wall %.2f x CPU %.2f x", i + 1, w / fw, c / fc }')
  done
  echo "$line"
done

echo "ours with look $look against ffmpeg's plain framed export, ${seconds} s take, $rounds rounds:"
for ((i = 0; i < ${#builds[@]}; i++)); do
  awk -v i="$i" -v name="${builds[$i]}" '
    function median(a, n,   j, k, t) {
      for (j = 2; j <= n; j++) for (k = j; k > 1 && a[k - 1] > a[k]; k--) { t = a[k]; a[k] = a[k - 1]; a[k - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $1 == i { n++; w[n] = $2 / $5; c[n] = $3 / $6; f[n] = $4 }
    END {
      for (j = 1; j <= n; j++) { ws[j] = w[j]; cs[j] = c[j]; fs[j] = f[j] }
      mw = median(ws, n); mc = median(cs, n); mf = median(fs, n)
      printf "  build %d (%s): wall %.2f-%.2f x (median %.2f), CPU %.2f-%.2f x (median %.2f), %.0fk faults\n", i + 1, name, ws[1], ws[n], mw, cs[1], cs[n], mc, mf / 1000
    }' "$work/runs"
done
read -r l1 l5 l15 _ </proc/loadavg
echo "  load average $l1 $l5 $l15 on $(nproc) cores"
