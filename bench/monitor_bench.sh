#!/bin/sh
# CPU per monitored channel at broadcast rates: CHANNELS FFmpeg senders on
# loopback, each looping tests/data/gst-sd-dvbsub.ts (two DVB subtitle
# streams) padded to RATE Mbit/s, received in the same run first by one
# velmora monitor for all of them and then by as many FFmpeg readers that
# copy every stream to nothing (the same reception and demultiplexing, no
# subtitle decoding). Prints the ratio first, then each side's share of a
# core per channel, and fails when the monitor read nothing, lost packets
# (continuity errors on a subtitle PID) or used more than 2 % of a core per
# channel.
#
#   bench/monitor_bench.sh BUILD_DIR [SECONDS] [CHANNELS] [RATE_MBIT]
#   defaults: 20 s, 20 channels, 10 Mbit/s.
set -eu
build=${1:?build directory}
seconds=${2:-20}
channels=${3:-20}
rate=${4:-10}
here=$(cd "$(dirname "$0")" && pwd)
cli=$build/tools/velmora/velmora
stream=$here/../tests/data/gst-sd-dvbsub.ts
work=$(mktemp -d)
pids=""
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
base=$((41000 + $$ % 10000))
web=$((base + 900))

senders() {  # one FFmpeg sender per channel, for $1 seconds
  i=0
  while [ $i -lt "$channels" ]; do
    ffmpeg -hide_banner -loglevel error -re -stream_loop -1 -t "$1" -i "$stream" -map 0 -c copy \
      -f mpegts -muxrate "${rate}M" "udp://127.0.0.1:$((base + i))?pkt_size=1316" &
    pids="$pids $!"
    i=$((i + 1))
  done
}

# CPU seconds (user + system) of a process from /proc, its children excluded.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"; }

sources=""
i=0
while [ $i -lt "$channels" ]; do sources="$sources udp://127.0.0.1:$((base + i))"; i=$((i + 1)); done

# The monitor: CPU from its first packet's second to the end.
"$cli" monitor $sources --listen "127.0.0.1:$web" 2>"$work/monitor.err" &
monitor=$!
pids="$pids $monitor"
senders $((seconds + 8))
sleep 6  # analyses done
start=$(cpu $monitor)
sleep "$seconds"
end=$(cpu $monitor)
curl -s "http://127.0.0.1:$web/metrics" >"$work/metrics"
kill -INT $monitor
wait $monitor || true
wait 2>/dev/null || true
pids=""
monitor_share=$(awk -v a="$start" -v b="$end" -v s="$seconds" -v n="$channels" \
  'BEGIN { printf "%.4f", (b - a) / s / n }')
packets=$(awk '/^velmora_source_packets_total/ { t += $2 } END { print t + 0 }' "$work/metrics")
errors=$(awk '/^velmora_pid_continuity_errors_total/ { t += $2 } END { print t + 0 }' "$work/metrics")
sets=$(awk '/^velmora_subtitle_display_sets_total/ { t += $2 } END { print t + 0 }' "$work/metrics")
up=$(awk '/^velmora_source_up/ { t += $2 } END { print t + 0 }' "$work/metrics")

# FFmpeg readers of the same senders.
senders $((seconds + 8))
readers=""
i=0
while [ $i -lt "$channels" ]; do
  ffmpeg -hide_banner -loglevel error -i "udp://127.0.0.1:$((base + i))?fifo_size=1000000&overrun_nonfatal=1" \
    -map 0 -c copy -f null - 2>/dev/null &
  readers="$readers $!"
  pids="$pids $!"
  i=$((i + 1))
done
sleep 6
start=0
for r in $readers; do start=$(awk -v a="$start" -v b="$(cpu "$r")" 'BEGIN { print a + b }'); done
sleep "$seconds"
end=0
for r in $readers; do end=$(awk -v a="$end" -v b="$(cpu "$r")" 'BEGIN { print a + b }'); done
ffmpeg_share=$(awk -v a="$start" -v b="$end" -v s="$seconds" -v n="$channels" \
  'BEGIN { printf "%.4f", (b - a) / s / n }')

cores=$(nproc)
awk -v m="$monitor_share" -v f="$ffmpeg_share" -v n="$channels" -v r="$rate" -v c="$cores" \
  -v s="$seconds" -v p="$packets" -v e="$errors" -v d="$sets" -v u="$up" 'BEGIN {
    printf "monitor / FFmpeg copy, CPU per channel: %.2f\n", (f > 0 ? m / f : 0)
    printf "%d channels of %d Mbit/s for %d s on loopback, %d cores\n", n, r, s, c
    printf "velmora monitor: %.2f %% of a core per channel (goal: at most 2 %%)\n", m * 100
    printf "FFmpeg copy:     %.2f %% of a core per channel\n", f * 100
    printf "monitor: %d sources up, %d packets, %d display sets, %d continuity errors on subtitle PIDs\n", u, p, d, e
  }'
if [ "$packets" -eq 0 ] || [ "$sets" -eq 0 ]; then echo "the monitor read nothing" >&2; exit 1; fi
if [ "$errors" -ne 0 ]; then echo "packets were lost" >&2; exit 1; fi
awk -v m="$monitor_share" 'BEGIN { exit !(m <= 0.02) }' || { echo "over 2 % of a core per channel" >&2; exit 1; }
