"""velmora extract --manifest, as shell users run it (GNU parallel, Slurm arrays)."""

from __future__ import annotations

import hashlib
import json
import subprocess
from pathlib import Path

from conftest import data_file


def run(tool: str, *args: str) -> subprocess.CompletedProcess:
    return subprocess.run([tool, *args], capture_output=True, text=True)


def test_a_manifest_records_the_run_and_a_rerun_replaces_it(tool: str, tmp_path: Path) -> None:
    source = data_file("gst-sd-dvbsub.ts")
    out = tmp_path / "out"
    for _ in range(2):
        done = run(tool, "extract", str(source), "-o", str(out), "--manifest", "--quiet")
        assert done.returncode == 0, done.stderr
        manifest = json.loads((out / "manifest.json").read_text())
        assert manifest["schema"] == "velmora-manifest/1" and manifest["status"] == "ok"
        assert manifest["sha256"] == hashlib.sha256(source.read_bytes()).hexdigest()
        assert [(s["folder"], s["count"]) for s in manifest["streams"]] == [
            ("pid258_eng", 21), ("pid259_ger", 21)]
        assert manifest["errors"] == [] and manifest["seconds"] >= 0
    assert sorted(p.name for p in out.iterdir()) == [
        "index.html", "manifest.json", "pid258_eng", "pid259_ger"]
    # A run without --manifest leaves none that could pass for its own.
    done = run(tool, "extract", str(source), "-o", str(out), "--quiet")
    assert done.returncode == 0 and not (out / "manifest.json").exists()


def test_a_failed_run_has_its_manifest_too(tool: str, tmp_path: Path) -> None:
    out = tmp_path / "not" / "made" / "yet"
    failed = run(tool, "extract", str(tmp_path / "missing.ts"), "-o", str(out), "--manifest")
    assert failed.returncode == 2
    manifest = json.loads((out / "manifest.json").read_text())
    assert manifest["status"] == "failed" and manifest["exit_status"] == 2
    assert manifest["size"] is None and manifest["sha256"] is None
    assert manifest["errors"] == [f"{tmp_path / 'missing.ts'}: no such file"]


def test_manifest_belongs_to_extract(tool: str) -> None:
    refused = run(tool, "probe", "--manifest", str(data_file("tsduck-test-143.ts")))
    assert refused.returncode == 1
    assert "--manifest belongs to extract" in refused.stderr
