#!/usr/bin/env bash
# Builds the library, the velmora tool and the Python module (build/python),
# then runs the main job on the bundled sample: prints its catalogue and
# extracts its subtitles to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --minimal
cmake -S . -B build >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}" --target velmora_cli velmora_python
sample=$(ls samples/*.ts | head -n 1)
tool=$(find build/tools -name velmora -type f -perm -u+x | head -n 1)
"$tool" probe "$sample"
"$tool" extract "$sample" -o out
echo "Subtitles written to out/ (open out/index.html to look at them)"
