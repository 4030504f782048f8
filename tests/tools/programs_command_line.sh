#!/usr/bin/env bash
# Each program given answers -h and --help with its usage on standard output
# (status 0), and refuses an output path that begins with '-' (status not 0);
# neither creates a file. Run by ctest with the built programs of bench/ and
# tools/.
#   programs_command_line.sh PROGRAM...
set -u
(($# > 0)) || { echo "no programs given"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
empty() { [[ -z $(ls -A "$work") ]] || { fail "$1 left $(ls -A "$work" | head -3)"; rm -rf "${work:?}"/* "$work"/.[!.]* 2>/dev/null; }; }
for program in "$@"; do
  name=$(basename "$program")
  for flag in --help -h; do
    out=$(cd "$work" && timeout 20 "$program" "$flag" 2>/dev/null)
    status=$?
    ((status == 0)) || fail "$name $flag: status $status"
    grep -qi usage <<<"$out" || fail "$name $flag: no usage on standard output"
    empty "$name $flag"
  done
  # The command line that would write to -x.ts, where the program writes at all.
  case $name in
    dense_stream | velmora_sample_generator) args=(-x.ts) ;;
    probe_bench) args=(--write-stream=-x.ts) ;;
    retrieval_bench) args=(--generate=-x.ts --megabytes=1) ;;
    example_host) args=(lib.so in.ts -x.ts) ;;
    teletext_srt) args=(in.ts 100 888 -x.srt) ;;
    velmora) args=(extract in.ts -o -x.ts) ;;
    *) args=() ;;
  esac
  if ((${#args[@]})); then
    (cd "$work" && timeout 20 "$program" "${args[@]}" > /dev/null 2>&1)
    status=$?
    ((status != 0)) || fail "$name ${args[*]}: accepted"
    empty "$name ${args[*]}"
  fi
  echo "$name: help and output path checked"
done
exit $failed
