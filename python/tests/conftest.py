"""Shared fixtures: the test data, the build's velmora tool, FFmpeg and free ports.

A missing peer or data file fails the test that needs it, naming it."""

from __future__ import annotations

import faulthandler
import json
import os
import shutil
import socket
import sys
import subprocess
from pathlib import Path

import pytest

import velmora
from velmora import _tool

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"


@pytest.fixture(autouse=True)
def watchdog():
    """A test still running after 120 s ends the run, with every thread's traceback: also
    when a thread holds the GIL (faulthandler's timer needs none), so a hang fails."""
    seconds = int(os.environ.get("VELMORA_TEST_WATCHDOG", "120"))
    faulthandler.dump_traceback_later(seconds, exit=True, file=sys.__stderr__)
    yield
    faulthandler.cancel_dump_traceback_later()


def data_file(name: str) -> Path:
    path = DATA / name
    if not path.is_file():
        pytest.fail(f"test data {path} is missing (see tests/data/README.md)")
    return path


def peer(name: str) -> str:
    path = shutil.which(name)
    if path is None:
        pytest.fail(f"{name} is missing (scripts/install-deps.sh)")
    return path


@pytest.fixture(scope="session")
def tool() -> str:
    path = os.environ.get("VELMORA_TOOL", _tool.TOOL)
    if not os.access(path, os.X_OK):
        pytest.fail(f"the velmora tool {path} is missing: build it first")
    return path


def free_port(kind: int = socket.SOCK_DGRAM) -> int:
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cli_extract(tool: str, source: Path, out: Path) -> dict[str, dict]:
    """Runs `velmora extract` and answers each stream folder's subtitles.json."""
    run = subprocess.run([tool, "extract", str(source), "-o", str(out), "--quiet"],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return {folder.name: json.loads((folder / "subtitles.json").read_text())
            for folder in sorted(out.glob("pid*"))}


def png_rgba(path: Path) -> bytes:
    """The PNG's pixels as RGBA, decoded by FFmpeg."""
    run = subprocess.run([peer("ffmpeg"), "-v", "error", "-i", str(path), "-f", "rawvideo",
                          "-pix_fmt", "rgba", "-"], capture_output=True)
    assert run.returncode == 0, run.stderr.decode()
    return run.stdout


FIELDS = ("start_ms", "end_ms", "pts", "end_reason", "x", "y", "width", "height",
          "canvas_width", "canvas_height", "page_time_out_s", "result_flags")


def by_stream(subtitles: list[velmora.Subtitle]) -> dict[tuple[int, int], list[velmora.Subtitle]]:
    streams: dict[tuple[int, int], list[velmora.Subtitle]] = {}
    for s in subtitles:
        streams.setdefault((s.pid, s.composition_page_id), []).append(s)
    return streams
