#!/usr/bin/python3
"""Recordings per second: velmora.dask with 1, 2 and 4 Dask workers on this machine beside
the tool run in a shell loop, all on the same recordings, interleaved round by round.

Usage: bench/dask_scaling.py BUILD_DIR [RECORDINGS] [ROUNDS]   (a Release build is best)

The recordings are RECORDINGS (default 48) links to tests/data/gst-sd-dvbsub.ts (12 MB, 42
subtitles) under names of their own, so the page cache holds them: the figures show the
processor, not the disk. Each run writes every output and manifest; a run is timed from the
first task submitted (or the loop's start) to the last manifest, the workers already up, and
the bench fails unless every manifest is ok with its 42 subtitles. Medians over the rounds,
ratios to the shell loop first."""

from __future__ import annotations

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
SOURCE = ROOT / "tests" / "data" / "gst-sd-dvbsub.ts"
EXPECTED = 42


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = Path(sys.argv[1]).resolve()
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 48
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    tool = build / "tools" / "velmora" / "velmora"
    package = build / "python"
    if not os.access(tool, os.X_OK) or not list((package / "velmora").glob("_velmora*.so")):
        print(f"dask_scaling: build {build} lacks the tool or the Python module", file=sys.stderr)
        return 1
    os.environ["PYTHONPATH"] = str(package) + os.pathsep + os.environ.get("PYTHONPATH", "")
    sys.path.insert(0, str(package))
    import velmora.dask
    from distributed import Client, LocalCluster

    work = Path(tempfile.mkdtemp(prefix="velmora-dask-bench-"))
    try:
        recordings = work / "recordings"
        recordings.mkdir()
        paths = []
        for i in range(count):
            link = recordings / f"recording{i:04d}.ts"
            link.symlink_to(SOURCE)
            paths.append(str(link))

        def check(out: Path) -> None:
            manifests = sorted(out.glob("*/manifest.json"))
            if len(manifests) != count:
                raise SystemExit(f"dask_scaling: {len(manifests)} of {count} manifests in {out}")
            import json
            for path in manifests:
                m = json.loads(path.read_text())
                if m["status"] != "ok" or m["count"] != EXPECTED:
                    raise SystemExit(f"dask_scaling: {path}: {m['status']}, {m['count']} subtitles")

        def shell_loop(out: Path) -> float:
            started = time.perf_counter()
            subprocess.run(["bash", "-c", 'for f in "$1"/*.ts; do "$2" extract "$f" -o "$3/$(basename "$f" .ts)" --manifest --quiet >/dev/null || exit 1; done',
                            "loop", str(recordings), str(tool), str(out)], check=True)
            return time.perf_counter() - started

        clusters = {}
        for workers in (1, 2, 4):
            cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                   dashboard_address=":0")
            clusters[workers] = (cluster, Client(cluster))

        def dask_run(workers: int, out: Path) -> float:
            started = time.perf_counter()
            velmora.dask.extract(paths, out, clusters[workers][1], tool=str(tool))
            return time.perf_counter() - started

        names = ["shell loop", "dask 1 worker", "dask 2 workers", "dask 4 workers"]
        times: dict[str, list[float]] = {name: [] for name in names}
        for r in range(rounds + 1):  # round 0 warms up
            for name in names:
                out = work / f"out-{r}-{name.replace(' ', '-')}"
                if name == "shell loop":
                    seconds = shell_loop(out)
                else:
                    seconds = dask_run(int(name.split()[1]), out)
                check(out)
                shutil.rmtree(out)
                if r > 0:
                    times[name].append(seconds)
        for cluster, client in clusters.values():
            client.close()
            cluster.close()

        cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
        load = os.getloadavg()[0]
        base = count / statistics.median(times["shell loop"])
        print(f"{count} recordings of {SOURCE.name} ({SOURCE.stat().st_size:,} bytes, {EXPECTED} "
              f"subtitles each), {rounds} rounds, {cores} cores, load average {load:.1f}")
        print(f"{'':16} {'ratio':>6} {'rec/s':>8} {'median s':>9}")
        for name in names:
            median = statistics.median(times[name])
            rate = count / median
            print(f"{name:16} {rate / base:6.2f} {rate:8.1f} {median:9.2f}")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
