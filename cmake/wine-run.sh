#!/bin/sh
# Runs a Windows program under Wine for ctest (the cross build's emulator).
#
# Wine's background processes start with the first program of a fresh server
# and inherit its standard streams; started under ctest they would hold
# ctest's output pipes open and stall every test until its time-out. So the
# first caller makes the server persistent and brings the prefix up with the
# streams closed, while concurrent callers wait on a lock until it is done.
set -u
: "${WINEPREFIX:?WINEPREFIX must be set}"
mkdir -p "$WINEPREFIX"
(
  flock 9 || exit 125
  status=0
  wineserver -p < /dev/null > /dev/null 2>&1 9>&- || status=$?
  if [ "$status" -eq 0 ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i < /dev/null > /dev/null 2>&1 9>&- || {
      echo "wine-run: wineboot failed for $WINEPREFIX" >&2
      exit 125
    }
  elif [ "$status" -ne 2 ]; then
    echo "wine-run: wineserver cannot start (status $status)" >&2
    exit 125
  fi
) 9> "$WINEPREFIX.lock" || exit 125
exec wine "$@"
