#!/usr/bin/env bash
# Whole-process timings of subtitle extraction beside cat, FFmpeg and ffprobe,
# on a realistic mux and on a dense subtitle stream, in the same run.
#
#   bench/compare_extract.sh [BUILD_DIR] [MUX] [ROUNDS]
#
# BUILD_DIR (default build-rel) holds bench/pull_loop, bench/dense_stream and
# tools/velmora/velmora, preferably a Release build. MUX defaults to a 1 GB
# file that FFmpeg's muxer makes from tests/data/gst-sd-dvbsub.ts (a real
# encoder's subtitles beside MPEG-2 video and MP2 audio), looped with
# continuous time stamps. The dense stream (bench/dense_stream: a display set
# every 40 ms for ten minutes) is made here too.
#
# Each round runs every command once through hyperfine, so the commands
# interleave and share whatever load the machine has; medians over the rounds
# are reported as ratios to cat first, seconds second, then each command's
# peak memory. The subtitle PID comes from the catalogue (the first stream
# with a subtitling entry, which FFmpeg and ffprobe also take as s:0); the
# run fails when any command decodes no display set. Files go to BENCH_DIR
# (default: a new folder under /tmp), removed at the end.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build-rel}
mux=${2:-}
rounds=${3:-7}
die() {
  echo "compare_extract: FAILED: $*" >&2
  exit 1
}

for tool in hyperfine ffmpeg ffprobe /usr/bin/time; do
  command -v "$tool" > /dev/null || die "$tool is missing (apt-get install hyperfine ffmpeg time)"
done
pull="$build/bench/pull_loop"
dense_maker="$build/bench/dense_stream"
velmora="$build/tools/velmora/velmora"
for program in "$pull" "$dense_maker" "$velmora"; do
  [[ -x $program ]] || die "$program is missing: build $build first"
done

work=${BENCH_DIR:-$(mktemp -d /tmp/velmora-bench.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

if [[ -z $mux ]]; then
  mux="$work/mux.ts"
  echo "making a 1 GB mux from tests/data/gst-sd-dvbsub.ts"
  ffmpeg -v error -y -stream_loop 84 -i "$repo/tests/data/gst-sd-dvbsub.ts" -map 0 -c copy \
    -f mpegts "$mux"
fi
dense="$work/dense.ts"
echo "making the dense stream"
"$dense_maker" "$dense" 15000

# The PID the catalogue lists first; pull_loop fails when it decodes nothing.
pid_of() { "$pull" "$1" | sed -n 's/^pid=\([0-9]*\) .*/\1/p'; }

check() {
  local file=$1 pid=$2 out=$3
  local line sets frames pngs kib
  line=$("$pull" "$file" "$pid") || die "pull_loop decoded nothing in $file"
  sets=$(sed -n 's/.*display_sets=\([0-9]*\).*/\1/p' <<< "$line")
  frames=$(ffprobe -v error -select_streams s:0 -show_frames "$file" | grep -c '^\[SUBTITLE\]' || true)
  kib=$(ffmpeg -v info -nostats -i "$file" -map 0:s:0 -c:s dvbsub -f null - 2>&1 |
    sed -n 's/.*subtitle:\([0-9]*\)[kK].*/\1/p' | tail -n 1)
  rm -rf "$out"
  "$velmora" extract "$file" -o "$out" --pid "$pid" --quiet > /dev/null ||
    die "velmora extract failed on $file"
  pngs=$(find "$out" -name '*.png' | wc -l)
  echo "  $(basename "$file"): PID $pid, $(stat -c %s "$file") bytes; display sets: pull loop $sets," \
    "ffprobe $frames; FFmpeg wrote ${kib:-0} KiB of subtitles; extract wrote $pngs PNGs" \
    "($(du -sk "$out" | cut -f1) KiB)"
  [[ $sets -gt 0 && $frames -gt 0 && ${kib:-0} -gt 0 && $pngs -gt 0 ]] ||
    die "a command did no work on $file"
}

measure() {
  local label=$1 file=$2 pid=$3
  local out="$work/out-$label"
  local names=(cat pull_loop "velmora extract" "ffmpeg decode" "ffprobe -show_frames")
  local commands=(
    "cat $file"
    "$pull $file $pid"
    "$velmora extract $file -o $out --pid $pid --quiet"
    "ffmpeg -v error -nostdin -i $file -map 0:s:0 -c:s dvbsub -f null -"
    "ffprobe -v error -select_streams s:0 -show_frames $file"
  )
  echo
  echo "== $label: $(basename "$file"), $rounds rounds"
  check "$file" "$pid" "$out"
  cat "$file" > /dev/null  # page cache
  local csv="$work/$label.csv"
  : > "$csv"
  for ((round = 0; round <= rounds; round++)); do
    hyperfine -N --runs 1 --style none --prepare "rm -rf $out" \
      --export-csv "$work/round.csv" "${commands[@]}" > /dev/null 2>&1 ||
      die "hyperfine failed in round $round (a command exited non-zero)"
    # Round 0 only warms up.
    if ((round > 0)); then tail -n +2 "$work/round.csv" >> "$csv"; fi
  done
  local peaks=()
  for command in "${commands[@]}"; do
    rm -rf "$out"
    # shellcheck disable=SC2086
    peaks+=("$(/usr/bin/time -f %M $command 2>&1 > /dev/null | tail -n 1)")
  done
  printf '%-22s %10s %10s %12s\n' command "x cat" "median s" "peak memory"
  local i=0
  local cat_median
  cat_median=$(median "$csv" "${commands[0]}")
  for command in "${commands[@]}"; do
    local m
    m=$(median "$csv" "$command")
    printf '%-22s %10s %10s %9s MB\n' "${names[$i]}" "$(awk -v a="$m" -v b="$cat_median" \
      'BEGIN{printf "%.2f", a/b}')" "$m" "$(awk -v k="${peaks[$i]}" 'BEGIN{printf "%.1f", k/1024}')"
    i=$((i + 1))
  done
}

# Median of the mean column (one run each) of one command's rows.
median() {
  awk -F, -v want="$2" '$1 == want {print $2}' "$1" | sort -g |
    awk '{v[NR] = $1} END {if (NR == 0) exit 1; printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
measure mux "$mux" "$(pid_of "$mux")"
measure dense "$dense" "$(pid_of "$dense")"
echo
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
