#!/usr/bin/env bash
# The subtitle decoder beside FFmpeg's, decoding against decoding, on dense
# streams of three encoders made here: the project's (bench/dense_stream),
# GStreamer's dvbsubenc (4-bit, text drawn by FFmpeg and changed every frame)
# and FFmpeg's dvbsub encoder (GStreamer's stream decoded and encoded again).
#
#   bench/compare_decoder.sh [BUILD_DIR] [ROUNDS] [BASE_BUILD_DIR]
#
# Per stream, interleaved whole processes (bench/interleave.py): ffprobe
# -count_frames (demultiplexing and decoding every subtitle), ffprobe
# -count_packets (demultiplexing only) and bench/pull_loop (the library's
# GetNextSubtitle loop: reading, demultiplexing, decoding, composing). Then
# FFmpeg's decoding alone per display set, (count_frames - count_packets) /
# sets, beside bench/decode_loop (our decoder alone in process, each set
# composed on the canvas). Fails when a command decodes nothing. With
# BASE_BUILD_DIR (another build, e.g. of main), its pull_loop runs in the
# same rounds and its decode_loop beside this one's, each set of rounds of
# the two interleaved.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build-rel}
rounds=${2:-5}
base=${3:-}
die() {
  echo "compare_decoder: FAILED: $*" >&2
  exit 1
}
for tool in ffmpeg ffprobe gst-launch-1.0 /usr/bin/time; do
  command -v "$tool" > /dev/null || die "$tool is missing (scripts/install-deps.sh)"
done
gst-inspect-1.0 dvbsubenc > /dev/null 2>&1 || die "GStreamer's dvbsubenc is missing"
for program in pull_loop decode_loop dense_stream; do
  [[ -x $build/bench/$program ]] || die "$build/bench/$program is missing: build $build first"
  [[ -z $base || -x $base/bench/$program ]] || die "$base/bench/$program is missing: build $base first"
done
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
[[ -r $font ]] || die "$font is missing (fonts-dejavu-core)"

work=${BENCH_DIR:-$(mktemp -d /tmp/velmora-decoder.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
echo "making the streams in $work"
"$build/bench/dense_stream" "$work/ours.ts" 15000 > /dev/null
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
  -i "color=c=black@0.0:s=720x576:r=25:d=120,format=rgba,drawtext=fontfile=$font:text='Subtitle %{eif\\:n\\:d} changes every frame':fontcolor=white:bordercolor=black:borderw=3:fontsize=40:x=(w-tw)/2:y=h-th-60" \
  -f rawvideo -pix_fmt rgba - |
  gst-launch-1.0 -q fdsrc fd=0 ! rawvideoparse format=rgba width=720 height=576 framerate=25/1 \
    ! videoconvert ! video/x-raw,format=AYUV ! dvbsubenc ! mpegtsmux \
    ! filesink location="$work/gstreamer.ts"
# FFmpeg's decoder warns about GStreamer's object positions; it decodes them.
ffmpeg -nostdin -hide_banner -loglevel fatal -y -i "$work/gstreamer.ts" -map 0:s -c:s dvbsub \
  -f mpegts "$work/ffmpeg.ts"

echo "cores: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
summary=()
for name in ours gstreamer ffmpeg; do
  file="$work/$name.ts"
  line=$("$build/bench/pull_loop" "$file") || die "pull_loop decoded nothing in $name.ts"
  pid=$(sed -n 's/^pid=\([0-9]*\) .*/\1/p' <<< "$line")
  sets=$(sed -n 's/.*display_sets=\([0-9]*\).*/\1/p' <<< "$line")
  frames=$(ffprobe -v quiet -select_streams s:0 -count_frames -show_entries stream=nb_read_frames \
    -of csv=p=0 "$file" | awk 'NF { last = $0 } END { print last }')
  [[ $sets -gt 0 && ${frames:-0} -gt 0 ]] || die "no display set decoded in $name.ts"
  echo
  echo "$name.ts: PID $pid, display sets: ours $sets, FFmpeg $frames"
  table=$("$repo/bench/interleave.py" "$rounds" \
    "ffprobe -count_frames=ffprobe -v quiet -select_streams s:0 -count_frames -show_entries stream=nb_read_frames -of csv $file" \
    "ffprobe -count_packets=ffprobe -v quiet -select_streams s:0 -count_packets -show_entries stream=nb_read_packets -of csv $file" \
    "pull_loop=$build/bench/pull_loop $file $pid" \
    ${base:+"pull_loop, base=$base/bench/pull_loop $file $pid"})
  echo "$table"
  # Ours and the base build's decode loops alternate, one round each.
  ours_runs=() base_runs=()
  for ((round = 0; round < rounds; ++round)); do
    decode=$("$build/bench/decode_loop" "$file" "$pid" 1)
    ours_runs+=("$(sed -n 's/.*ms_per_set=\([0-9.]*\).*/\1/p' <<< "$decode")")
    if [[ -n $base ]]; then
      decode=$("$base/bench/decode_loop" "$file" "$pid" 1)
      base_runs+=("$(sed -n 's/.*ms_per_set=\([0-9.]*\).*/\1/p' <<< "$decode")")
    fi
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  ours=$(median "${ours_runs[@]}")
  wall() { awk -F'|' -v n="$1" '$2 ~ n { gsub(/[ s]/, "", $4); print $4 }' <<< "$table"; }
  theirs=$(awk -v a="$(wall count_frames)" -v b="$(wall count_packets)" -v n="$frames" \
    'BEGIN { printf "%.4f", (a - b) * 1000 / n }')
  if [[ -n $base ]]; then
    before=$(median "${base_runs[@]}")
    summary+=("$(awk -v n="$name" -v o="$ours" -v t="$theirs" -v b="$before" \
      'BEGIN { printf "| %s | %.2f | %.2f | %.4f ms | %.4f ms | %.4f ms |", n, o / t, b / t, o, b, t }')")
  else
    summary+=("$(awk -v n="$name" -v o="$ours" -v t="$theirs" \
      'BEGIN { printf "| %s | %.2f | %.4f ms | %.4f ms |", n, o / t, o, t }')")
  fi
done
echo
echo "decoding alone, per display set"
if [[ -n $base ]]; then
  echo "| stream | ours / FFmpeg | base / FFmpeg | ours (decode_loop) | base | FFmpeg (count_frames - count_packets) |"
  echo "|---|---|---|---|---|---|"
else
  echo "| stream | ours / FFmpeg | ours (decode_loop) | FFmpeg (count_frames - count_packets) |"
  echo "|---|---|---|---|"
fi
printf '%s\n' "${summary[@]}"
