#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while, starting from its seed
# corpus in fuzz/corpus/NAME/, with the -max_len its source names in a
# "// libFuzzer -max_len: N" line. Prints per target the coverage of the
# seeds and at the end, and how the corpus grew. New inputs are kept in
# BUILD_DIR/corpus/NAME/ and found again by the next run.
#
#   scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET [TOTAL_SECONDS]]
# With TOTAL_SECONDS the time per target shrinks as targets are added, so that
# all of them together stay within it. A target without seeds or without its -max_len line fails the run, as does
# any crash, leak or time-out a target finds.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: fuzz.sh BUILD_DIR [SECONDS_PER_TARGET [TOTAL_SECONDS]]}
seconds=${2:-60}
total=${3:-0}
targets=$(find "$build/fuzz" -maxdepth 1 -name '*_fuzz' -type f -perm -u+x 2>/dev/null | wc -l)
if ((total > 0 && targets > 0 && total / targets < seconds)); then
  seconds=$((total / targets))
  echo "fuzz: $targets targets within $total s: $seconds s each"
fi

# The "cov: N ft: N corp: N/SIZE" of a libFuzzer status line.
figures() { sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+)\/([^ ]+).*/cov \1, features \2, \3 inputs (\4)/'; }

failed=()
found=0
for target in "$build"/fuzz/*_fuzz; do
  [[ -x $target ]] || continue
  found=$((found + 1))
  name=$(basename "$target")
  seeds=$repo/fuzz/corpus/$name
  source=$repo/fuzz/$name.cpp
  if ! compgen -G "$seeds/*" > /dev/null; then
    echo "$name: FAILED: no seed corpus at $seeds"
    failed+=("$name")
    continue
  fi
  max_len=$(sed -nE 's|^// libFuzzer -max_len: ([0-9]+).*|\1|p' "$source" | head -n 1)
  if [[ -z $max_len ]]; then
    echo "$name: FAILED: no '// libFuzzer -max_len: N' line in $source"
    failed+=("$name")
    continue
  fi
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  before=$(find "$corpus" -type f | wc -l)
  log=$build/corpus/$name.log
  status=0
  "$target" "$corpus" "$seeds" -max_len="$max_len" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=10 -print_final_stats=1 > "$log" 2>&1 || status=$?
  inited=$(grep -m 1 -E '\sINITED\s' "$log" | figures || true)
  done_line=$(grep -E '\s(DONE|pulse|NEW|REDUCE)\s' "$log" | tail -n 1 | figures || true)
  runs=$(sed -nE 's/^stat::number_of_executed_units:\s+([0-9]+)/\1/p' "$log")
  speed=$(sed -nE 's/^stat::average_exec_per_sec:\s+([0-9]+)/\1/p' "$log")
  after=$(find "$corpus" -type f | wc -l)
  echo "$name (-max_len=$max_len, $seconds s): ${runs:-?} runs, ${speed:-?}/s"
  echo "   start: ${inited:-no INITED line}  (seeds and kept inputs)"
  echo "   end:   ${done_line:-no status line}"
  echo "   corpus: $before -> $after kept inputs in $corpus"
  if ((status != 0)); then
    echo "$name: FAILED with status $status; the end of $log:"
    tail -n 40 "$log"
    failed+=("$name")
  fi
done
((found > 0)) || { echo "fuzz: no fuzz targets in $build/fuzz"; exit 1; }
if ((${#failed[@]})); then
  echo "fuzz: FAILED: ${failed[*]}"
  exit 1
fi
