#!/usr/bin/env bash
# Transcription, voice cleanup and waveform peaks against pocketsphinx_continuous and ffmpeg on the
# same audio, with our peak memory for a short and a six times longer track.
# Usage: bench/speech_bench.sh [build folder]   (default: build/test); VELMO_BENCH_MINUTES sets
# the short track (default 1; the aims are judged on 10 and 60 minutes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/test}"
cmake --build "$build" --target speech_bench >/dev/null
"$build/bench/speech_bench"
rm -rf "${TMPDIR:-/tmp}"/velmo-speech-bench-*
