#!/usr/bin/env bash
# Prints every test of the last ctest run in BUILD_DIR that skipped itself,
# by name, with the reason it gave, so that no skip goes unseen.
#
#   scripts/list-skips.sh BUILD_DIR
set -euo pipefail
log=${1:?usage: list-skips.sh BUILD_DIR}/Testing/Temporary/LastTest.log
[[ -f $log ]] || { echo "list-skips: no ctest log at $log" >&2; exit 1; }

# GoogleTest prints "FILE:LINE: Skipped", the reason, then "[  SKIPPED ] NAME".
skips=$(tr -d '\r' < "$log" | awk '
  /^\[ RUN      \] / { reason = ""; collecting = 0; next }
  /: Skipped$/ { collecting = 1; next }
  /^\[  SKIPPED \] / {
    name = $0
    sub(/^\[  SKIPPED \] /, "", name)
    sub(/ \([0-9]+ ms\)$/, "", name)
    if (name !~ /^[0-9]+ tests?, listed below:$/ && !(name in seen)) {
      seen[name] = 1
      printf "  %s: %s\n", name, reason == "" ? "(no reason given)" : reason
    }
    collecting = 0
    next
  }
  collecting { reason = reason == "" ? $0 : reason " " $0 }
')
if [[ -z $skips ]]; then
  echo "skipped tests: none"
else
  echo "skipped tests: $(wc -l <<< "$skips")"
  echo "$skips"
fi
