#!/usr/bin/env bash
# Checks that the C++ files follow .clang-format: every tracked file under
# src include tools tests bench fuzz, or only those named. Lists each file
# that differs and how to fix it; exits non-zero if there is one.
#
#   scripts/check-format.sh [FILE...]
# Environment: CLANG_FORMAT (default clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${CLANG_FORMAT:-clang-format}
command -v "$tool" > /dev/null || { echo "check-format: $tool not found (install clang-format)" >&2; exit 1; }

if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- src include tools tests bench fuzz python |
    grep -E '\.(c|cc|cpp|cxx|h|hh|hpp)$')
fi

existing=()
for file in "${files[@]}"; do
  [[ -f $file ]] && existing+=("$file")
done
((${#existing[@]})) || { echo "check-format: no files to check"; exit 0; }
# One run over all files; each differing line is reported as FILE:LINE:COL.
report=$("$tool" --style=file --dry-run "${existing[@]}" 2>&1) || true
mapfile -t unformatted < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: (warning|error)' <<< "$report" |
  cut -d: -f1 | sort -u)
if ((${#unformatted[@]} == 0)) && [[ -n $report ]]; then
  echo "check-format: $tool failed:" >&2
  echo "$report" >&2
  exit 1
fi
if ((${#unformatted[@]})); then
  echo "check-format: ${#unformatted[@]} of ${#existing[@]} files differ from .clang-format ($("$tool" --version)):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "fix with: $tool -i FILE..." >&2
  exit 1
fi
echo "check-format: ${#existing[@]} files follow .clang-format"
