#!/usr/bin/env bash
# The Windows stage: cross-builds velmora.dll for 32-bit Windows with MinGW-w64,
# runs the unit tests under Wine, checks the DLL's export and import tables and
# that the public header compiles beside <windows.h>, and compares the example
# host's report under Wine with the Linux build's for the same streams.
#
#   scripts/windows-stage.sh [LINUX_BUILD_DIR]
#
# LINUX_BUILD_DIR is a native build of this tree holding libvelmora.so and
# tools/example_host/example_host; without it the script builds the example
# host in build/. Environment: VELMORA_WIN32_BUILD (default build-win32),
# JOBS (default: the number of processors).
#
# Any failure, including a Wine that cannot start, ends the stage with a
# non-zero status and a line starting "windows-stage: FAILED".
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
win_build=${VELMORA_WIN32_BUILD:-build-win32}
linux_build=${1:-}
jobs=${JOBS:-$(nproc)}
stage_start=$SECONDS

die() {
  echo "windows-stage: FAILED: $*" >&2
  exit 1
}

step_start=0
step() {
  step_start=$SECONDS
  echo "== $*"
}
step_done() {
  echo "   done in $((SECONDS - step_start)) s"
}

# --- Tools ------------------------------------------------------------------
step "tools"
mingw_cxx=""
for candidate in i686-w64-mingw32-g++-posix i686-w64-mingw32-g++; do
  if command -v "$candidate" > /dev/null; then
    mingw_cxx=$candidate
    break
  fi
done
if [[ -z $mingw_cxx ]] || ! command -v wine > /dev/null || ! command -v i686-w64-mingw32-objdump > /dev/null; then
  [[ $(id -u) -eq 0 ]] || die "MinGW-w64 or Wine is missing and this is not root; install g++-mingw-w64-i686 wine wine32"
  echo "   installing g++-mingw-w64-i686 wine wine32"
  dpkg --add-architecture i386
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq g++-mingw-w64-i686 wine wine32 > /dev/null
  mingw_cxx=i686-w64-mingw32-g++-posix
  command -v "$mingw_cxx" > /dev/null || mingw_cxx=i686-w64-mingw32-g++
fi
command -v "$mingw_cxx" > /dev/null || die "no MinGW-w64 C++ compiler after installation"
command -v wine > /dev/null || die "no wine after installation"
echo "   $mingw_cxx, $(wine --version)"
step_done

# --- Wine ---------------------------------------------------------------------
# A prefix of the build's own, the same one the toolchain file gives ctest.
mkdir -p "$win_build"
win_build=$(cd "$win_build" && pwd)
export WINEPREFIX=$win_build/wineprefix WINEARCH=win32 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

step "wine prefix $WINEPREFIX"
# A persistent server spares each test program Wine's start-up; it is this
# prefix's own server and is stopped again on exit. Its standard streams are
# closed so that no pipe of ours stays held by Wine's background processes.
cleanup() { wineserver -k > /dev/null 2>&1 || true; }
trap cleanup EXIT
mkdir -p "$WINEPREFIX"
server_status=0
wineserver -p < /dev/null > /dev/null 2>&1 || server_status=$?
# 2: this prefix's server already runs, which serves as well.
[[ $server_status -eq 0 || $server_status -eq 2 ]] || die "wineserver cannot start (status $server_status)"
timeout 300 wineboot -i < /dev/null > "$win_build/wineboot.log" 2>&1 ||
  die "wineboot -i failed (see $win_build/wineboot.log)"
wine_probe=$(timeout 120 wine cmd /c echo velmora-wine-ready < /dev/null 2> /dev/null | tr -d '\r') ||
  die "wine cannot run a program"
[[ $wine_probe == *velmora-wine-ready* ]] || die "wine cannot run a program (no output from cmd)"
step_done

# --- Cross build --------------------------------------------------------------
step "configure and build $win_build"
cmake -S "$repo" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-i686-w64-mingw32.cmake" \
  -DVELMORA_WERROR=ON -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_TOOLS=ON \
  -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_FUZZ=OFF > "$win_build/configure.log" ||
  { tail -30 "$win_build/configure.log" >&2; die "configuring the cross build failed"; }
cmake --build "$win_build" -j "$jobs" > "$win_build/build.log" 2>&1 ||
  { grep -E "error|Error" "$win_build/build.log" | head -40 >&2; die "the cross build failed (see $win_build/build.log)"; }
dll=$win_build/velmora.dll
host_exe=$win_build/tools/example_host/example_host.exe
[[ -f $dll ]] || die "no $dll"
[[ -f $host_exe ]] || die "no $host_exe"
step_done

# --- Binary checks ------------------------------------------------------------
step "export and import tables"
dump=$(i686-w64-mingw32-objdump -p "$dll")
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0} on {print $NF}' \
  <<< "$dump" | sort | tr '\n' ' ')
[[ $exports == "DllCanUnloadNow DllGetClassObject " ]] ||
  die "velmora.dll must export exactly DllCanUnloadNow and DllGetClassObject, undecorated; it exports: ${exports:-nothing}"
echo "   exports: $exports"
for binary in "$dll" "$host_exe"; do
  imports=$(i686-w64-mingw32-objdump -p "$binary" | awk '/DLL Name:/ {print $3}' | sort -u)
  while read -r name; do
    case ${name,,} in
      kernel32.dll | msvcrt.dll | ws2_32.dll | mswsock.dll | user32.dll | advapi32.dll | ntdll.dll | api-ms-win-*.dll) ;;
      *) die "$(basename "$binary") imports $name, which is not a system DLL" ;;
    esac
  done <<< "$imports"
  echo "   $(basename "$binary") imports: $(tr '\n' ' ' <<< "$imports")"
done
step_done

step "public header beside <windows.h>"
header_check=$win_build/header-check
mkdir -p "$header_check"
printf '#include <windows.h>\n#include "velmora/velmora.h"\n' > "$header_check/after.cpp"
printf '#include "velmora/velmora.h"\n#include <windows.h>\n#include <objbase.h>\n' > "$header_check/before.cpp"
printf '#define WIN32_LEAN_AND_MEAN\n#define NOMINMAX\n#include <windows.h>\n#include "velmora/velmora.h"\n' \
  > "$header_check/lean.cpp"
for source in after before lean; do
  for standard in c++17 c++20; do
    "$mingw_cxx" -std=$standard -Wall -Wextra -Wshadow -Wundef -Werror -I"$repo/include" \
      -fsyntax-only "$header_check/$source.cpp" ||
      die "include/velmora/velmora.h does not compile with <windows.h> ($source, $standard)"
  done
  # The C view, as a C host includes it.
  cp "$header_check/$source.cpp" "$header_check/$source.c"
  "${mingw_cxx%g++*}gcc${mingw_cxx##*g++}" -std=c99 -Wall -Wextra -Wundef -Werror -I"$repo/include" \
    -fsyntax-only "$header_check/$source.c" ||
    die "include/velmora/velmora.h does not compile as C99 with <windows.h> ($source)"
done
step_done

# --- Unit tests under Wine ------------------------------------------------------
step "unit tests under wine"
# A failure here is reported at the end, after the example host has run too.
unit_tests_failed=""
if ! ctest --test-dir "$win_build" --output-on-failure -j "$jobs" --timeout 300 > "$win_build/ctest.log" 2>&1; then
  sed -n '/tests passed/,$p' "$win_build/ctest.log" | head -60 >&2
  # Under a fully loaded Wine a test process now and then dies before or after
  # its test (a segmentation fault in 0.15 s that no run of the test alone
  # repeats). The failed tests run once more, one at a time; a test that fails
  # again fails the stage, one that passes is named here.
  if ctest --test-dir "$win_build" --output-on-failure --rerun-failed --timeout 300 \
    > "$win_build/ctest-rerun.log" 2>&1; then
    echo "   failed under load, passed when run again alone:"
    sed -n '/The following tests FAILED/,$p' "$win_build/ctest.log" | grep -E '^\s+[0-9]+ - ' |
      sed 's/^/     /'
  else
    sed -n '/tests passed/,$p' "$win_build/ctest-rerun.log" | head -60 >&2
    unit_tests_failed="unit tests failed under wine, also when run again (see $win_build/ctest.log and ctest-rerun.log)"
  fi
fi
grep -q "tests passed" "$win_build/ctest.log" || die "ctest ran no tests (see $win_build/ctest.log)"
grep -E "tests passed" "$win_build/ctest.log" | sed 's/^/   /'
"$repo/scripts/list-skips.sh" "$win_build" | sed 's/^/   /'
step_done

# --- Example host: Linux against Wine ---------------------------------------------
step "Linux example host"
if [[ -z $linux_build ]]; then
  linux_build=$repo/build
  if [[ ! -f $linux_build/CMakeCache.txt ]]; then
    cmake -S "$repo" -B "$linux_build" -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF \
      -DVELMORA_BUILD_TOOLS=ON > "$linux_build.configure.log" 2>&1 ||
      { tail -30 "$linux_build.configure.log" >&2; die "configuring the Linux build failed"; }
  fi
  cmake --build "$linux_build" --target velmora_example_host -j "$jobs" > "$linux_build.example-host.log" 2>&1 ||
    die "building the Linux example host failed (see $linux_build.example-host.log)"
fi
linux_build=$(cd "$linux_build" && pwd)
linux_host=$linux_build/tools/example_host/example_host
linux_library=$linux_build/libvelmora.so
[[ -x $linux_host ]] || die "no Linux example host at $linux_host"
[[ -f $linux_library ]] || die "no $linux_library"
step_done

step "example host: Linux and Wine"
samples=()
if compgen -G "samples/*.ts" > /dev/null; then
  samples=(samples/*.ts)
elif compgen -G "tests/data/*.ts" > /dev/null; then
  samples=(tests/data/*.ts)
fi
[[ ${#samples[@]} -gt 0 ]] || die "no sample stream (samples/*.ts or tests/data/*.ts)"
reports=$win_build/example-host
rm -rf "$reports"
mkdir -p "$reports"
wine_dll=$(winepath -w "$dll" 2> /dev/null) || die "winepath cannot translate $dll"
for sample in "${samples[@]}"; do
  name=$(basename "$sample" .ts)
  "$linux_host" "$linux_library" "$sample" "$reports/$name.linux.txt" ||
    die "the Linux example host failed on $sample (see $reports/$name.linux.txt)"
  wine_report=$(winepath -w "$reports/$name.wine.txt" 2> /dev/null)
  timeout 600 wine "$host_exe" "$wine_dll" "$sample" "$wine_report" < /dev/null ||
    die "the example host failed under wine on $sample (see $reports/$name.wine.txt)"
  if ! cmp -s "$reports/$name.linux.txt" "$reports/$name.wine.txt"; then
    diff "$reports/$name.linux.txt" "$reports/$name.wine.txt" | head -20 >&2 || true
    die "the example host reports differ between Linux and Wine for $sample"
  fi
  echo "   $sample: identical, $(grep -c '^subtitle ' "$reports/$name.linux.txt" || true) subtitles"
done
step_done

[[ -z $unit_tests_failed ]] || die "$unit_tests_failed"
echo "windows-stage: passed in $((SECONDS - stage_start)) s"
