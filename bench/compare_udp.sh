#!/bin/sh
# UDP loss on loopback: the library's receiver (udp_loss_receiver, defaults)
# beside FFmpeg's UDP input, each fed by udp_sender at the same rates in the
# same run. Prints per rate and receiver: loss, CPU core per Gbit/s and peak
# memory (from /usr/bin/time of the receiving process).
#
#   bench/compare_udp.sh BUILD_DIR [SECONDS] [RATES_MBIT...]
#   SECONDS defaults to 3 (the goal is stated for 10); RATES to 100 500 1000 2000 3000.
# FFMPEG_UDP_OPTIONS overrides FFmpeg's input options.
set -eu
build=${1:?build directory}
seconds=${2:-3}
shift 2 2>/dev/null || shift $#
rates=${*:-100 500 1000 2000 3000}
here=$(cd "$(dirname "$0")" && pwd)
sender=$build/bench/udp_sender
receiver=$build/bench/udp_loss_receiver
ffmpeg_options=${FFMPEG_UDP_OPTIONS:-fifo_size=262144&buffer_size=2000320&overrun_nonfatal=1&timeout=1000000}
work=$(mktemp -d /dev/shm/compare_udp.XXXXXX)
trap 'rm -rf "$work"' EXIT
port=$((40000 + $$ % 20000))

# UDP datagrams the kernel dropped for a full socket buffer, machine-wide.
rcvbuf_errors() { awk '/^Udp:/ { if (!h) { for (i = 1; i <= NF; i++) if ($i == "RcvbufErrors") c = i; h = 1 } else print $c }' /proc/net/snmp; }

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" "$2" | head -n 1; }

report() {  # name rate_file receive_file time_file
  sent=$(field sent_packets "$2")
  mbit=$(field achieved_mbit "$2")
  got=$(field received_packets "$3")
  if [ -z "$got" ] || [ "$got" -eq 0 ]; then
    echo "$1: no packet received: nothing measured" >&2
    exit 1
  fi
  set -- "$1" $(cat "$4") "$sent" "$mbit" "$got" "$(field cc_gaps "$3")"
  # $2 user, $3 sys, $4 peak kB, $5 sent, $6 Mbit/s, $7 received, $8 CC gaps
  awk -v n="$1" -v u="$2" -v s="$3" -v kb="$4" -v sent="$5" -v mbit="$6" -v got="$7" \
    -v cc="$8" -v secs="$seconds" -v dir="$work" 'BEGIN {
      loss = 100 * (sent - got) / sent
      gbit = mbit / 1000 * secs
      printf "%.6f %.6f %.1f\n", loss, (u + s) / gbit, kb / 1024 > (dir "/" n ".fig")
      printf "%-8s %7.0f Mbit/s  loss %7.3f %%  cc gaps %6d  %.3f core per Gbit/s  peak %6.1f MB\n",
        n, mbit, loss, cc, (u + s) / gbit, kb / 1024 }'
}

for rate in $rates; do
  port=$((port + 1))
  before=$(rcvbuf_errors)
  /usr/bin/time -f "%U %S %M" -o "$work/lib.time" "$receiver" "$port" >"$work/lib.out" 2>"$work/lib.err" &
  pid=$!
  sleep 0.3
  "$sender" "$port" "$rate" "$seconds" >"$work/lib.send"
  wait "$pid" || true
  kernel_drops=$(($(rcvbuf_errors) - before))
  report library "$work/lib.send" "$work/lib.out" "$work/lib.time" >"$work/lib.line"

  port=$((port + 1))
  /usr/bin/time -f "%U %S %M" -o "$work/ff.time" ffmpeg -hide_banner -nostdin -loglevel error \
    -f data -i "udp://127.0.0.1:$port?$ffmpeg_options" -map 0 -c copy -f data -y "$work/ff.bin" \
    2>"$work/ff.err" &
  pid=$!
  sleep 0.5
  "$sender" "$port" "$rate" "$seconds" >"$work/ff.send"
  wait "$pid" || true
  python3 "$here/count_sequence.py" "$work/ff.bin" >"$work/ff.out" || true
  rm -f "$work/ff.bin"
  report ffmpeg "$work/ff.send" "$work/ff.out" "$work/ff.time" >"$work/ff.line"
  # Ratios first: library over FFmpeg (CPU, memory), then each loss.
  awk -v r="$rate" 'NR == FNR { l = $1; c = $2; m = $3; next }
    { printf "%5d Mbit/s  CPU library/ffmpeg %.2f  memory %.3f  loss library %.3f %% ffmpeg %.3f %%\n",
        r, c / $2, m / $3, l, $1 }' "$work/library.fig" "$work/ffmpeg.fig"
  sed 's/^/    /' "$work/lib.line"
  echo "      library: $(($(field lost_receives "$work/lib.out") * 1)) receives lost for want of a free buffer, $kernel_drops datagrams dropped by the kernel (full socket buffer)"
  sed 's/^/    /' "$work/ff.line"
done
