#!/usr/bin/env bash
# Measures subtitle retrieval from a large file beside `cat` and ffmpeg.
# Usage: bench/compare_retrieval.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
build=${1:-build}
megabytes=${2:-1024}
bench="$build/bench/retrieval_bench"
file=$(mktemp --suffix=.ts)
trap 'rm -f "$file"' EXIT

"$bench" --generate="$file" --megabytes="$megabytes"
cat "$file" > /dev/null  # warm the page cache

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -n 1; }
echo "file: $megabytes MB"
echo "cat:            $(seconds cat "$file") s"
if command -v ffmpeg > /dev/null; then
  echo "ffmpeg:         $(/usr/bin/time -f %e ffmpeg -v error -i "$file" -map 0:s:0 -c:s dvbsub -f null - 2>&1 | tail -n 1) s"
fi
"$bench" --file="$file" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "peak memory of one retrieval run (KB): $(/usr/bin/time -f %M "$bench" --file="$file" \
  --benchmark_filter=GetNextSubtitle --benchmark_min_time=0.01 2>&1 >/dev/null | tail -n 1)"
