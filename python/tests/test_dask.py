"""velmora.dask on a real cluster: a dask-scheduler and two dask-worker processes on
loopback, started here, over the test corpus, one worker killed in the middle."""

from __future__ import annotations

import hashlib
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import velmora.dask
from conftest import DATA, data_file, free_port

# Recordings that certainly hold subtitles; the rest of the corpus is
# checked against the tool run on its own.
SUBTITLED = {"gst-sd-dvbsub.ts": 42, "tsduck-test-143.ts": 2}


def manifest_of_the_tool(tool: str, path: Path, out: Path) -> dict:
    """What `velmora extract --manifest` alone records for one recording."""
    subprocess.run([tool, "extract", str(path), "-o", str(out), "--manifest", "--quiet"],
                   capture_output=True, check=False)
    return json.loads((out / "manifest.json").read_text())


def require_distributed():
    try:
        import distributed
    except ImportError:
        pytest.fail("python3-distributed is missing (scripts/install-deps.sh)")
    return distributed


def start(args: list[str], log: Path) -> subprocess.Popen:
    with open(log, "w") as out:
        return subprocess.Popen([sys.executable, "-m", *args], stdout=out, stderr=subprocess.STDOUT)


def stop(processes: list[subprocess.Popen]) -> None:
    for process in processes:
        if process.poll() is None:
            process.terminate()
    for process in processes:
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def test_a_cluster_losing_a_worker_leaves_one_manifest_per_recording(tool: str,
                                                                     tmp_path: Path) -> None:
    distributed = require_distributed()
    corpus = sorted(DATA.glob("*.ts"))
    for name in SUBTITLED:
        data_file(name)
    assert len(corpus) >= 8, "the test corpus in tests/data is incomplete"
    # The real tool, held back a little so that the kill falls mid-run.
    slow = tmp_path / "slow-velmora"
    slow.write_text(f"#!/bin/sh\nsleep 0.4\nexec '{tool}' \"$@\"\n")
    slow.chmod(0o755)
    out = tmp_path / "out"
    port = free_port(socket.SOCK_STREAM)
    address = f"tcp://127.0.0.1:{port}"
    processes = [start(["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port",
                        str(port), "--no-dashboard"], tmp_path / "scheduler.log")]
    client = None
    try:
        for i in range(2):
            processes.append(start(["distributed.cli.dask_worker", address, "--nthreads", "1",
                                    "--no-nanny", "--no-dashboard", "--name", f"worker{i}",
                                    "--host", "127.0.0.1",
                                    "--local-directory", str(tmp_path / f"worker{i}")],
                                   tmp_path / f"worker{i}.log"))
        client = distributed.Client(address, timeout=30)
        client.wait_for_workers(2, timeout=30)
        result: dict[str, object] = {}

        def run() -> None:
            try:
                result["manifests"] = velmora.dask.extract(corpus, out, client, tool=str(slow),
                                                           retries=3)
            except BaseException as error:  # reported below
                result["error"] = error

        runner = threading.Thread(target=run)
        runner.start()
        deadline = time.monotonic() + 60
        while len(list(out.glob("*/manifest.json"))) < 2 and time.monotonic() < deadline:
            time.sleep(0.02)
        done_at_kill = len(list(out.glob("*/manifest.json")))
        victim = [a for a, w in client.scheduler_info()["workers"].items()
                  if w["name"] == "worker0"]
        held = len(client.processing(victim).get(victim[0], ())) if victim else 0
        processes[1].send_signal(signal.SIGKILL)
        processes[1].wait()
        runner.join(120)
        assert not runner.is_alive(), "the extraction did not end"
        assert "error" not in result, result.get("error")
        assert 2 <= done_at_kill < len(corpus), "the worker was not killed mid-run"
        assert held >= 1, "the killed worker held no task"
    finally:
        if client is not None:
            client.close()
        stop(processes)

    # The killed worker's tool went with it: nothing still writes the output.
    time.sleep(0.5)
    left = subprocess.run(["pgrep", "-f", str(out)], capture_output=True, text=True)
    assert left.stdout == "", f"processes left writing {out}: {left.stdout}"
    manifests = result["manifests"]
    assert [m["source"] for m in manifests] == [str(p) for p in corpus]
    on_disk = sorted(out.glob("*/manifest.json"))
    assert len(on_disk) == len(corpus)
    assert not list(out.rglob("*.part"))
    for path, manifest in zip(corpus, manifests):
        written = json.loads((out / path.stem / "manifest.json").read_text())
        assert written == manifest
        assert manifest["size"] == path.stat().st_size
        assert manifest["sha256"] == hashlib.sha256(path.read_bytes()).hexdigest()
        alone = manifest_of_the_tool(tool, path, tmp_path / "alone" / path.stem)
        for key in ("status", "exit_status", "count", "streams"):
            assert manifest[key] == alone[key], (key, manifest, alone)
        if path.name in SUBTITLED:
            assert manifest["status"] == "ok", manifest
            assert manifest["count"] == SUBTITLED[path.name]
        if manifest["status"] == "ok":
            assert sum(s["count"] for s in manifest["streams"]) == manifest["count"]
        else:  # nothing to extract: on record, and the rest went on
            assert manifest["exit_status"] == 5 and manifest["errors"], manifest
    assert any(m["status"] == "failed" for m in manifests), "no failed recording in the corpus"


def test_a_local_cluster_records_what_fails(tmp_path: Path) -> None:
    require_distributed()
    good = data_file("tsduck-test-143.ts")
    missing = tmp_path / "gone" / "tsduck-test-143.ts"  # the same name: folders kept apart
    manifests = velmora.dask.extract([good, missing], tmp_path / "out")
    assert [m["status"] for m in manifests] == ["ok", "failed"]
    assert "no such file" in manifests[1]["errors"][0]
    assert len(list((tmp_path / "out").glob("*/manifest.json"))) == 2


@pytest.mark.parametrize("options,args", [
    ({"lang": ["deu", "eng"]}, ["--lang", "deu", "--lang", "eng"]),
    ({"srt": True, "vtt": False}, ["--srt"]),
    ({"time_origin": "pcr", "offset": -40}, ["--time-origin", "pcr", "--offset", "-40"]),
])
def test_options_become_tool_arguments(options: dict, args: list[str]) -> None:
    assert velmora.dask.tool_arguments(options) == args
