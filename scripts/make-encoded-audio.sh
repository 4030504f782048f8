#!/usr/bin/env bash
# Makes short transport streams of E-AC-3 and DTS audio with FFmpeg's own
# encoders (Debian's ffmpeg encodes both; DTS needs -strict -2) and writes
# ffprobe's expectation for each beside it (scripts/make-expected-json.py).
# Usage: scripts/make-encoded-audio.sh OUTPUT_FOLDER
set -euo pipefail

out=${1:?usage: make-encoded-audio.sh OUTPUT_FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
for tool in ffmpeg ffprobe python3; do
  command -v "$tool" > /dev/null || { echo "$tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
mkdir -p "$out"
rm -f "$out"/*.ts "$out"/*.expected.json

# A tone per channel, so that no encoder folds channels away as silent.
tones() { # channels layout rate
  local inputs="" maps="" i
  for ((i = 0; i < $1; ++i)); do
    inputs+=" -f lavfi -i sine=frequency=$((220 + 110 * i)):sample_rate=$3:duration=1"
    maps+="[$i:a]"
  done
  echo "$inputs -filter_complex ${maps}join=inputs=$1:channel_layout=$2[a] -map [a]"
}

encode() { # name channels layout rate codec bitrate extra...
  local name=$1 channels=$2 layout=$3 rate=$4 codec=$5 bitrate=$6
  shift 6
  # shellcheck disable=SC2046
  ffmpeg -hide_banner -loglevel error -y $(tones "$channels" "$layout" "$rate") \
    -c:a "$codec" -b:a "$bitrate" "$@" "$out/$name.ts"
}

# stream_type 0x87; and 0x06 with the enhanced AC-3 descriptor (DVB, system B).
encode eac3-5.1-48k 6 5.1 48000 eac3 384k
encode eac3-stereo-44k-dvb 2 stereo 44100 eac3 192k -mpegts_flags system_b
encode eac3-mono-32k 1 mono 32000 eac3 96k
# stream_type 0x82.
encode dts-5.1-48k 6 5.1 48000 dca 1411k -strict -2
encode dts-stereo-44k 2 stereo 44100 dca 1411k -strict -2

python3 "$here/make-expected-json.py" "$out"/*.ts > /dev/null
echo "made $(ls "$out"/*.ts | wc -l) streams in $out"
