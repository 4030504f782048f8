#!/usr/bin/env bash
# Makes DVB subtitle streams with FFmpeg's dvbsub encoder at 720x576 and
# 1920x1080, and beside each what FFmpeg's own decoder shows of it.
#
# Twelve text frames in three colour schemes (so CLUTs change between display
# sets) are drawn by FFmpeg's drawtext, turned into DVB subtitles by
# GStreamer's dvbsubenc, decoded and encoded again by FFmpeg's dvbsub encoder
# (which numbers every CLUT 0, marks every display set a mode change and
# writes no display definition at 1920x1080), beside a video of the same size
# that carries the PCR. For NAME in sd, hd the folder gets:
#   NAME.ts          the stream
#   NAME-joined.ts   the stream twice, joined with cat
#   NAME.shows       the PTS of each display set that shows a subtitle
#   NAME.rgba        per line of NAME.shows, FFmpeg's decoder overlaid on a
#                    transparent WIDTHxHEIGHT canvas 300 ms into the subtitle
# Usage: scripts/make-ffmpeg-dvbsub.sh OUTPUT_FOLDER
set -euo pipefail

out=${1:?usage: make-ffmpeg-dvbsub.sh OUTPUT_FOLDER}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
frames=12
for tool in ffmpeg ffprobe gst-launch-1.0 gst-inspect-1.0; do
  command -v "$tool" > /dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
for element in dvbsubenc mpegtsmux rawvideoparse videoconvert; do
  gst-inspect-1.0 "$element" > /dev/null 2>&1 ||
    { echo "GStreamer element $element is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[[ -r $font ]] || { echo "$font is missing (fonts-dejavu-core)" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.ts "$out"/*.shows "$out"/*.rgba

make() { # name width height
  local name=$1 width=$2 height=$3 size=$2x$3 filter k
  local schemes=("white:black" "yellow:blue" "cyan:red")
  filter="color=c=black@0.0:s=$size:r=1:d=$frames,format=rgba"
  for k in 0 1 2; do
    filter+=",drawtext=fontfile=$font:text='LINE %{eif\\:n+1\\:d\\:2}'"
    filter+=":fontcolor=${schemes[k]%:*}:bordercolor=${schemes[k]#*:}:borderw=3"
    filter+=":fontsize=$((height / 12)):x=(w-tw)/2:y=h-th-$((height / 10))"
    filter+=":enable='eq(mod(n\\,3)\\,$k)'"
  done
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "$filter" -f rawvideo -pix_fmt rgba \
    "$out/$name.frames"
  gst-launch-1.0 -q filesrc location="$out/$name.frames" \
    ! rawvideoparse format=rgba width="$width" height="$height" framerate=1/1 ! videoconvert \
    ! video/x-raw,format=AYUV ! dvbsubenc ! mpegtsmux ! filesink location="$out/$name.gst.ts"
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$out/$name.gst.ts" \
    -f lavfi -i "color=c=black:s=$size:r=25:d=$((frames + 2))" -map 1:v -map 0:s \
    -c:v mpeg2video -b:v 100k -c:s dvbsub -metadata:s:s:0 language=eng "$out/$name.ts"
  rm -f "$out/$name.frames" "$out/$name.gst.ts"
  cat "$out/$name.ts" "$out/$name.ts" > "$out/$name-joined.ts"

  # A subtitle's packet is large; the clear after it holds a few bytes.
  ffprobe -v error -select_streams s -show_entries packet=pts,size -of csv=p=0 "$out/$name.ts" |
    awk -F, '$2 > 64 { print $1 }' > "$out/$name.shows"
  [[ -s $out/$name.shows ]] || { echo "no subtitle in $out/$name.ts" >&2; exit 1; }
  # Ten frames a second, on the stream's own time stamps.
  local select="" pts seconds
  while read -r pts; do
    select+="${select:++}eq(n\\,$((pts / 9000 + 3)))"
    seconds=$((pts / 90000 + 2))
  done < "$out/$name.shows"
  # FFmpeg's decoder complains that its own encoder's objects reach a line past
  # their region, and draws them all the same.
  ffmpeg -nostdin -hide_banner -loglevel fatal -y -copyts -canvas_size "$size" -i "$out/$name.ts" \
    -filter_complex "color=c=black@0.0:s=$size:r=10:d=$seconds,format=rgba[base];[base][0:s:0]overlay=eof_action=pass:format=rgb,format=rgba,select='$select'[out]" \
    -map '[out]' -vsync passthrough -f rawvideo "$out/$name.rgba"
}

make sd 720 576
make hd 1920 1080

# The broadcast captures of tests/data: every picture FFmpeg's decoder makes,
# one per subtitle it decodes, as it overlays them (its sub2video canvas).
# Where a region's CLUT never came, the decoder is told to use the default
# CLUT of ETSI EN 300 743 rather than make up a palette from the pixels.
#   NAME/NNNNN.tga   the pictures in order, BGRA, run-length coded
#   NAME.frames      per picture, its PTS (90 kHz)
broadcast() { # name width height
  local name=$1 size=$2x$3 data
  data=$(cd "$(dirname "$0")/../tests/data" && pwd)
  [[ -r $data/$name.ts ]] || { echo "$data/$name.ts is missing" >&2; exit 1; }
  rm -rf "${out:?}/$name"
  mkdir -p "$out/$name"
  ffmpeg -nostdin -nostats -hide_banner -loglevel info -y -copyts -compute_clut 0 -canvas_size "$size" -i "$data/$name.ts" \
    -filter_complex "[0:s:0]showinfo[out]" -map '[out]' -fps_mode passthrough -c:v targa \
    -f image2 "$out/$name/%05d.tga" 2> "$out/$name.log"
  sed -n 's/.*Parsed_showinfo.* pts: *\([0-9-]*\) .*/\1/p' "$out/$name.log" > "$out/$name.frames"
  [[ -s $out/$name.frames ]] || { echo "FFmpeg drew nothing of $name (see $out/$name.log)" >&2; exit 1; }
  [[ $(wc -l < "$out/$name.frames") -eq $(find "$out/$name" -name '*.tga' | wc -l) ]] ||
    { echo "FFmpeg's pictures of $name and their times differ in number" >&2; exit 1; }
}

broadcast broadcast-fr-490mhz-pid205 720 576
broadcast broadcast-fr-514mhz-pid1631 720 576
broadcast broadcast-fr-paris-pid3035 1920 1080
