#!/usr/bin/env bash
# Builds and runs every test: the format check, the normal build, a Release
# build, the sanitizer build, short fuzzing runs and the Windows DLL under
# Wine. Each test stage ends with the list of tests that skipped themselves.
# Usage: scripts/test.sh   (from anywhere; set JOBS to limit parallelism)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-60}
# All fuzz targets together: the time per target shrinks as targets grow.
fuzz_total=${FUZZ_TOTAL_SECONDS:-480}
# Fuzzing (its build included) and the Windows stage share one budget, so that
# CI on two cores stays within the hour however the targets and tests grow:
# the Windows stage's share is put aside and fuzzing gets at most what is left
# after its build. The Windows stage itself is never cut short: a slow machine
# makes a slow run, not a failed one.
late_budget=${LATE_STAGES_SECONDS:-1200}
wine_share=${WINE_SECONDS:-600}

scripts/install-deps.sh

stage() { printf '\n=== %s ===\n' "$*"; }

stage "Format of the C++ sources"
scripts/check-format.sh

stage "Build and test (warnings are errors)"
cmake -S . -B build -DVELMORA_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
scripts/list-skips.sh build

# Debian's Python, whatever python3 comes first on PATH; the module of the
# Debug build, its tool as velmora.dask's.
stage "Python module: pytest (the module against the tool, FFmpeg over UDP, a Dask cluster)"
python=/usr/bin/python3
if ! compgen -G "build/python/velmora/_velmora*.so" >/dev/null; then
  echo "the velmora Python module was not built: pybind11 was not found for $python" \
    "(python3-pybind11 pybind11-dev, scripts/install-deps.sh)" >&2
  exit 1
fi
pytest_status=0
PYTHONPATH="$PWD/build/python" VELMORA_TOOL="$PWD/build/tools/velmora/velmora" \
  "$python" -m pytest -q -p no:cacheprovider python/tests || pytest_status=$?
if ((pytest_status == 5)); then
  echo "pytest collected no test in python/tests" >&2
fi
((pytest_status == 0)) || exit 1

# Optimisation brings warnings of its own (GCC's -Warray-bounds among them).
stage "Release build and test (warnings are errors)"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON >/dev/null
cmake --build build-release -j "$jobs"
ctest --test-dir build-release -j "$jobs" --output-on-failure
scripts/list-skips.sh build-release

stage "Install, and build hosts against the installed package"
prefix=$PWD/build/install-check/prefix
rm -rf build/install-check
cmake --install build --prefix "$prefix" >/dev/null
cmake -S tests/install -B build/install-check/cmake -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build/install-check/cmake >/dev/null
LD_LIBRARY_PATH="$prefix/lib" build/install-check/cmake/installed_host
# shellcheck disable=SC2046
g++ -std=c++20 tests/install/installed_host.cpp -o build/install-check/pkg-config-host \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs velmora)
LD_LIBRARY_PATH="$prefix/lib" build/install-check/pkg-config-host
# The Python package, with the installed tool as velmora.dask's.
python_dir=$(sed -n 's/^VELMORA_PYTHON_INSTALL_DIR:STRING=//p' build/CMakeCache.txt)
PYTHONPATH="$prefix/$python_dir" /usr/bin/python3 -c "
import os, sys, velmora, velmora.dask
from velmora import _tool
assert velmora.__file__.startswith(sys.argv[1]), velmora.__file__
assert _tool.TOOL == sys.argv[1] + '/bin/velmora' and os.access(_tool.TOOL, os.X_OK), _tool.TOOL
with velmora.open('tests/data/gst-sd-dvbsub.ts') as source:
    assert len(list(source.subtitles())) == 42
" "$prefix"

stage "Build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
# The Python module is tested with the first build only.
cmake -S . -B build-asan -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_BENCH=OFF \
  -DVELMORA_BUILD_PYTHON=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure
scripts/list-skips.sh build-asan

stage "Network tests with ThreadSanitizer"
cmake -S . -B build-tsan -DVELMORA_WERROR=ON -DVELMORA_TSAN=ON -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target velmora_net_tests velmora_cli velmora_component_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/velmora_net_tests
# Threads sharing one object, and objects in threads of their own.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/velmora_component_tests \
  --gtest_filter='RetrievalRobustness.*Threads*'

late_started=$SECONDS
stage "Fuzz build, then each target from its seed corpus (fuzzing and Wine: ${late_budget} s in all)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=ON \
  -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_TOOLS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
left=$((late_budget - wine_share - (SECONDS - late_started)))
((left < fuzz_total)) && fuzz_total=$left
# However long the build took, every target gets a few seconds.
((fuzz_total < 60)) && fuzz_total=60
echo "fuzzing: ${fuzz_total} s in all, at most ${fuzz_seconds} s per target"
scripts/fuzz.sh build-fuzz "$fuzz_seconds" "$fuzz_total"

if [[ -x scripts/windows-stage.sh ]]; then
  stage "Windows DLL under Wine"
  scripts/windows-stage.sh build
fi
