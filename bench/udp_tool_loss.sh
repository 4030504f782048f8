#!/bin/sh
# The whole velmora tool receiving UDP at a high rate: velmora extract on
# udp://127.0.0.1:PORT while bench/udp_file_sender sends a real multiplex (FFmpeg's
# mux of tests/data/gst-sd-dvbsub.ts, looped so that it lasts SECONDS at the
# rate) in order from one thread, PACKETS (default 7) packets a datagram;
# the tool is interrupted (Ctrl+C) 3 s after the sender ends. Beside it the same
# tool on the same file, whose subtitles are what the run should give.
# Prints, per rate, the subtitles received against the file's (ratios
# first), the subtitles lost, the kernel's drops for a full socket buffer,
# the tool's CPU per Gbit/s and peak memory, and the cores it could run on.
#
#   bench/udp_tool_loss.sh BUILD_DIR [SECONDS] [RATES_MBIT...]
#   SECONDS defaults to 4; RATES to 2000. MUX=FILE reuses a multiplex;
#   PACKETS=N sends N packets a datagram (one thread on loopback reaches
#   about 1.1-1.8 Gbit/s with 7, depending on the load).
set -eu
build=${1:?build directory}
seconds=${2:-4}
shift 2 2>/dev/null || shift $#
rates=${*:-2000}
repo=$(cd "$(dirname "$0")/.." && pwd)
tool=$build/tools/velmora/velmora
sender=$build/bench/udp_file_sender
for need in "$tool" "$sender"; do
  [ -x "$need" ] || { echo "udp_tool_loss: $need is not built" >&2; exit 1; }
done
command -v ffmpeg > /dev/null || { echo "udp_tool_loss: ffmpeg is missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "udp_tool_loss: GNU time is missing (apt-get install time)" >&2; exit 1; }
work=$(mktemp -d /dev/shm/udp_tool_loss.XXXXXX)
trap 'rm -rf "$work"' EXIT
port=$((41000 + $$ % 20000))
packets=${PACKETS:-7}
cores=$(nproc)

rcvbuf_errors() { awk '/^Udp:/ { if (!h) { for (i = 1; i <= NF; i++) if ($i == "RcvbufErrors") c = i; h = 1 } else print $c }' /proc/net/snmp; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" "$2" | head -n 1; }
# Subtitles the tool wrote, all streams together.
subtitles() { cat "$1"/pid*/subtitles.json 2> /dev/null | sed -n 's/^  "count": \([0-9]*\),*$/\1/p' | awk '{ n += $1 } END { print n + 0 }'; }

largest=0
for rate in $rates; do [ "$rate" -gt "$largest" ] && largest=$rate; done
mux=${MUX:-}
if [ -z "$mux" ]; then
  # The file's 12.2 MB repeated until it lasts SECONDS at the highest rate.
  loops=$((largest * seconds / 8 * 1000000 / 12215300 + 1))
  mux=$work/mux.ts
  echo "making the multiplex: tests/data/gst-sd-dvbsub.ts looped $loops times"
  ffmpeg -v error -y -stream_loop $((loops - 1)) -i "$repo/tests/data/gst-sd-dvbsub.ts" -map 0 \
    -c copy -f mpegts "$mux"
fi
size=$(stat -c %s "$mux")
"$tool" extract "$mux" -o "$work/file" --quiet > /dev/null
expected=$(subtitles "$work/file")
[ "$expected" -gt 0 ] || { echo "udp_tool_loss: the file gave no subtitle: nothing to measure" >&2; exit 1; }
echo "$cores cores ($(nproc --all) on the machine), load $(cut -d' ' -f1-3 /proc/loadavg); multiplex $size bytes, $expected subtitles; $packets packets a datagram"
printf '%-9s %-9s %-10s %-9s %-10s %-12s %-14s %s\n' asked reached "x file" lost "kernel" "core/Gbit/s" "peak memory" "subtitles"
for rate in $rates; do
  port=$((port + 1))
  rm -rf "$work/live"
  before=$(rcvbuf_errors)
  # The tool listens first, and is interrupted 3 s after the sender ends.
  /usr/bin/time -f "%U %S %M" -o "$work/tool.time" "$tool" extract "udp://127.0.0.1:$port" \
    -o "$work/live" --quiet > "$work/tool.out" 2> "$work/tool.err" &
  pid=$!
  sleep 1
  "$sender" "$mux" "$port" "$rate" "$packets" > "$work/send.out"
  sleep 3
  # GNU time passes no SIGINT on: the tool, its child, gets it.
  child=$(pgrep -P "$pid" || true)
  [ -n "$child" ] && kill -INT "$child"
  wait "$pid" || true
  drops=$(($(rcvbuf_errors) - before))
  got=$(subtitles "$work/live")
  if [ "$got" -eq 0 ]; then
    echo "udp_tool_loss: no subtitle at $rate Mbit/s: nothing measured" >&2
    cat "$work/tool.err" >&2
    exit 1
  fi
  mbit=$(field achieved_mbit "$work/send.out")
  set -- $(cat "$work/tool.time")
  awk -v asked="$rate" -v mbit="$mbit" -v got="$got" -v want="$expected" -v drops="$drops" \
    -v u="$1" -v s="$2" -v kb="$3" -v bytes="$size" 'BEGIN {
      printf "%-9s %-9.0f %-10.4f %-9d %-10d %-12.2f %-14s %d of %d\n", asked, mbit, got / want,
        want - got, drops, (u + s) / (bytes * 8 / 1e9), sprintf("%.1f MB", kb / 1024), got, want }'
done
