#!/usr/bin/env bash
# Makes a DVB subtitle stream from timed text, drawn as broadcasts draw it:
# GStreamer's subparse reads a SAMI file (<i>, <font color>, <br>), textrender
# draws each cue with Pango (white or coloured, dark outline) at the bottom of
# a WIDTHxHEIGHT canvas, dvbsubenc encodes it and FFmpeg muxes it beside an
# MPEG-2 video that carries the clock, with the stream's ISO 639-2 language.
# Usage: scripts/make-text-subtitles.sh SAMI_FILE LANGUAGE WIDTHxHEIGHT FONT OUTPUT.ts [SECONDS]
#   FONT: a Pango family and style, e.g. "DejaVu Sans Bold" (its size follows the height)
set -euo pipefail

sami=${1:?usage: make-text-subtitles.sh SAMI_FILE LANGUAGE WIDTHxHEIGHT FONT OUTPUT.ts [SECONDS]}
language=${2:?language}
size=${3:?WIDTHxHEIGHT}
font=${4:?font}
out=${5:?output}
seconds=${6:-}
width=${size%x*}
height=${size#*x}
for tool in ffmpeg gst-launch-1.0 gst-inspect-1.0; do
  command -v "$tool" > /dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
for element in subparse textrender dvbsubenc mpegtsmux; do
  gst-inspect-1.0 "$element" > /dev/null 2>&1 ||
    { echo "GStreamer element $element is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
if [[ -z $seconds ]]; then
  # The last cue's start, plus some.
  last=$(grep -o -i 'start=[0-9]*' "$sami" | tail -1 | cut -d= -f2)
  seconds=$(((last + 999) / 1000 + 4))
fi
tmp=$(mktemp "${out}.XXXXXX.gst.ts")
trap 'rm -f "$tmp"' EXIT
# Subtitle text is about a twentieth of the picture high (textrender does not
# break lines: one wider than the canvas wraps round).
gst-launch-1.0 -q filesrc location="$sami" ! subparse \
  ! textrender font-desc="$font $((height / 24))" valignment=bottom halignment=center \
    line-alignment=center ypad=$((height / 14)) \
  ! "video/x-raw,width=$width,height=$height,format=AYUV" ! dvbsubenc ! mpegtsmux \
  ! filesink location="$tmp"
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$tmp" \
  -f lavfi -i "color=c=black:s=${width}x${height}:r=25:d=$seconds" -map 1:v -map 0:s \
  -c:v mpeg2video -b:v 100k -c:s copy -metadata:s:s:0 "language=$language" -f mpegts "$out"
