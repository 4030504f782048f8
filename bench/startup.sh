#!/bin/bash
# Start-up of whole processes, side by side: `true`, `velmora --version`,
# `velmora probe` and `ffprobe` on the same small file, run in interleaved
# rounds so that every command meets the same machine. Each round runs each
# command RUNS times in a row; the median of the rounds' means is given, with
# its ratio to `true`, and the shared libraries each loads (LD_DEBUG=libs).
#
#   bench/startup.sh TOOL [FILE] [ROUNDS] [RUNS]
#   (default FILE: samples/subtitles-eng-deu.ts; 7 rounds of 100 runs)
set -euo pipefail
tool=${1:?usage: startup.sh TOOL [FILE] [ROUNDS] [RUNS]}
file=${2:-$(dirname "$0")/../samples/subtitles-eng-deu.ts}
rounds=${3:-7}
runs=${4:-100}
command -v ffprobe >/dev/null || { echo "ffprobe is missing (install ffmpeg)" >&2; exit 1; }
"$tool" probe "$file" >/dev/null || { echo "$tool probe $file failed: no work done" >&2; exit 1; }

names=("true" "velmora --version" "velmora probe" "ffprobe")
run_one() {
  case $1 in
    0) /bin/true ;;
    1) "$tool" --version >/dev/null ;;
    2) "$tool" probe "$file" >/dev/null ;;
    3) ffprobe -v error -show_streams "$file" >/dev/null ;;
  esac
}
declare -A means
for ((r = 0; r < rounds; r++)); do
  for i in 0 1 2 3; do
    start=$(date +%s%N)
    for ((n = 0; n < runs; n++)); do run_one "$i"; done
    end=$(date +%s%N)
    means[$i,$r]=$(((end - start) / runs))
  done
done
median() {
  local i=$1
  for ((r = 0; r < rounds; r++)); do echo "${means[$i,$r]}"; done | sort -n | sed -n "$(((rounds + 1) / 2))p"
}
base=$(median 0)
libraries() {
  case $1 in
    0) LD_DEBUG=libs /bin/true 2>&1 ;;
    1) LD_DEBUG=libs "$tool" --version 2>&1 >/dev/null ;;
    2) LD_DEBUG=libs "$tool" probe "$file" 2>&1 >/dev/null ;;
    3) LD_DEBUG=libs ffprobe -v error -show_streams "$file" 2>&1 >/dev/null ;;
  esac | grep -c "calling init" || true
}
echo "cores: $(nproc); $rounds rounds of $runs runs each, interleaved; file: $(basename "$file")"
printf "%-20s %10s %8s %10s %10s\n" command "ms each" "x true" "+ms true" libraries
for i in 0 1 2 3; do
  m=$(median "$i")
  printf "%-20s %10.2f %8.2f %10.2f %10s\n" "${names[$i]}" "$(echo "$m/1000000" | bc -l)" \
    "$(echo "$m/$base" | bc -l)" "$(echo "($m-$base)/1000000" | bc -l)" "$(libraries "$i")"
done
