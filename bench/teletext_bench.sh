#!/usr/bin/env bash
# Whole-process teletext decoding beside FFmpeg's teletext decoder (libzvbi):
# the real live capture (tests/data/teletext-live-p801.ts, page 801) joined
# COPIES times into one long stream, each side writing SRT of page 801.
#
#   bench/teletext_bench.sh [BUILD_DIR] [COPIES] [ROUNDS]
#
# BUILD_DIR (default build-rel, preferably Release) holds bench/teletext_srt.
# Rounds interleave the two commands so they share whatever load the machine
# has; medians over the rounds are reported, the ratio first. Fails when
# either side writes no cue. Files go to a new folder under /tmp, removed at
# the end.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build-rel}
copies=${2:-40}
rounds=${3:-5}
die() {
  echo "teletext_bench: FAILED: $*" >&2
  exit 1
}
ours="$build/bench/teletext_srt"
[[ -x $ours ]] || die "$ours is missing: build $build first"
[[ $(ffmpeg -hide_banner -decoders 2> /dev/null) == *libzvbi_teletextdec* ]] ||
  die "ffmpeg with libzvbi is missing (scripts/install-deps.sh installs it)"
capture="$repo/tests/data/teletext-live-p801.ts"
[[ -r $capture ]] || die "$capture is missing"

work=$(mktemp -d /tmp/teletext-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
for ((i = 0; i < copies; i++)); do cat "$capture"; done > "$work/long.ts"
size_mb=$(($(stat -c %s "$work/long.ts") / 1000000))

now() { date +%s%N; }
ours_ms=()
ffmpeg_ms=()
for ((round = 0; round < rounds; round++)); do
  start=$(now)
  ours_cues=$("$ours" "$work/long.ts" 163 801 "$work/ours.srt")
  ours_ms+=($((($(now) - start) / 1000000)))
  start=$(now)
  ffmpeg -nostdin -hide_banner -loglevel error -fix_teletext_pts 0 -txt_format text -txt_page 801 \
    -i "$work/long.ts" -map 0:s:0 -f srt -y "$work/ffmpeg.srt"
  ffmpeg_ms+=($((($(now) - start) / 1000000)))
done
ffmpeg_cues=$(grep -c -- ' --> ' "$work/ffmpeg.srt" || true)
((ours_cues > 0)) || die "teletext_srt wrote no cue"
((ffmpeg_cues > 0)) || die "FFmpeg wrote no cue"

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ours_median=$(median "${ours_ms[@]}")
ffmpeg_median=$(median "${ffmpeg_ms[@]}")
ratio=$(awk -v a="$ffmpeg_median" -v b="$ours_median" 'BEGIN { printf "%.1f", a / (b > 0 ? b : 1) }')
echo "FFmpeg takes ${ratio}x the time of teletext_srt (whole process, median of $rounds rounds)"
echo "machine: $(nproc) cores; both sides decode on one thread"
echo "stream: ${size_mb} MB, the live capture joined $copies times"
echo "teletext_srt: ${ours_median} ms, $ours_cues cues"
echo "ffmpeg:       ${ffmpeg_median} ms, $ffmpeg_cues cues (one per transmission; the same text sent again is one cue for us)"
