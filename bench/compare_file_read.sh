#!/usr/bin/env bash
# The ways to read a file as whole processes beside cat, interleaved in one
# run (bench/interleave.py): positioned reads of 64 KiB to 4 MiB with the
# read-ahead advised, the same reads on a read-ahead thread (the file
# stream's), and mapped windows of 1 to 16 MiB, each looking at every
# packet of the file (bench/file_read). The library keeps the faster way.
#
#   bench/compare_file_read.sh [BUILD_DIR] FILE [ROUNDS]
#
# FILE should be large (the 1 GB mux of bench/compare_extract.sh) and in the
# system's cache: a warm-up round reads it first.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build-rel}
file=${2:?usage: compare_file_read.sh [BUILD_DIR] FILE [ROUNDS]}
rounds=${3:-11}
reader="$build/bench/file_read"
[[ -x $reader ]] || {
  echo "compare_file_read: FAILED: $reader is missing: build $build first" >&2
  exit 1
}
commands=("cat=cat $file")
for block in 65536 262144 1048576 4194304; do commands+=("read $block=$reader read $block $file"); done
for block in 262144 1048576; do commands+=("ahead $block=$reader ahead $block $file"); done
for block in 1048576 4194304 16777216; do commands+=("map $block=$reader map $block $file"); done
"$repo/bench/interleave.py" "$rounds" "${commands[@]}"
