"""The module's subtitles equal the tool's: times, positions and pixels, from a file and
from a UDP source sent by FFmpeg; a live iteration ends on close() from another thread."""

from __future__ import annotations

import json
import os
import signal
import subprocess
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import velmora
from conftest import FIELDS, by_stream, cli_extract, data_file, free_port, peer, png_rgba


@pytest.mark.parametrize("name", ["gst-sd-dvbsub.ts", "tsduck-test-143.ts"])
def test_file_subtitles_equal_the_tools(name: str, tool: str, tmp_path: Path) -> None:
    source = data_file(name)
    expected = cli_extract(tool, source, tmp_path)
    with velmora.open(source) as recording:
        streams = by_stream(list(recording.subtitles()))
    keys = {(index["pid"], index["composition_page_id"]) for index in expected.values()}
    assert set(streams) <= keys
    for folder, index in expected.items():
        got = streams.get((index["pid"], index["composition_page_id"]), [])
        assert len(got) == index["count"] == len(index["subtitles"]), folder
        with ThreadPoolExecutor(4) as pool:
            pixels = list(pool.map(png_rgba, [tmp_path / folder / e["file"]
                                              for e in index["subtitles"]]))
        for subtitle, entry, png in zip(got, index["subtitles"], pixels):
            assert {f: getattr(subtitle, f) for f in FIELDS} == {f: entry[f] for f in FIELDS}
            assert subtitle.language == index["language"]
            assert subtitle.rgba.shape == (entry["height"], entry["width"], 4)
            assert subtitle.rgba.dtype == np.uint8
            assert subtitle.rgba.tobytes() == png, f"{folder}/{entry['file']}"


def test_filters_and_catalogue() -> None:
    with velmora.open(data_file("gst-sd-dvbsub.ts")) as recording:
        catalogue = recording.catalogue
        assert catalogue["complete"] is True
        pids = {s["pid"] for p in catalogue["programs"] for s in p["streams"]}
        assert {258, 259} <= pids
        german = list(recording.subtitles(lang="deu"))  # the terminology code of "ger"
        assert {s.pid for s in german} == {259} and len(german) == 21
        assert {s.pid for s in recording.subtitles(pid=258)} == {258}
        with pytest.raises(velmora.InvalidArgError, match="PID 258 eng, PID 259 ger"):
            recording.subtitles(pid=4000)
    assert recording.closed
    with pytest.raises(ValueError):
        recording.subtitles()


def test_rgba_is_read_only_and_outlives_its_source() -> None:
    with velmora.open(data_file("gst-sd-dvbsub.ts")) as recording:
        first = next(iter(recording.subtitles()))
        image = first.rgba
    del first
    assert image.flags.writeable is False
    assert image[..., 3].max() == 255  # still the subtitle's pixels after close


@pytest.mark.parametrize("name,error", [("CMakeLists.txt", velmora.NoSyncError),
                                        ("no-such-file.ts", velmora.FailError)])
def test_bad_sources_raise_the_named_result(name: str, error: type, tmp_path: Path) -> None:
    path = Path(__file__).resolve().parents[2] / name
    with pytest.raises(error) as raised:
        velmora.open(path)
    assert raised.value.name.startswith("E_")


def test_a_quiet_udp_source_times_out() -> None:
    started = time.monotonic()
    with pytest.raises(velmora.TimeoutError, match="no analysis within"):
        velmora.open(f"udp://127.0.0.1:{free_port()}", wait=1.0)
    assert time.monotonic() - started < 5


def test_udp_from_ffmpeg_equals_the_file_and_ends_on_close(tool: str, tmp_path: Path) -> None:
    source = data_file("gst-sd-dvbsub.ts")
    port = free_port()
    sender = subprocess.Popen(
        ["sh", "-c", f"sleep 0.5; exec '{peer('ffmpeg')}' -hide_banner -loglevel error -f data "
         f"-raw_packet_size 1316 -i '{source}' -map 0 -c copy -f data "
         f"'udp://127.0.0.1:{port}?pkt_size=1316&bitrate=40000000&fifo_size=120000'"])
    try:
        recording = velmora.open(f"udp://127.0.0.1:{port}", wait=10)
        assert recording.live
        # Closed from another thread once the sender is done: the iteration ends.
        # Meanwhile the iteration waits in the library for packets, and this
        # thread runs Python all along: the wait holds no GIL.
        spins = []

        def close_after_sender() -> None:
            sender.wait()
            count, until = 0, time.monotonic() + 1.0
            while time.monotonic() < until:
                count += 1
            spins.append(count)
            recording.close()
        closer = threading.Thread(target=close_after_sender)
        closer.start()
        live = by_stream(list(recording.subtitles()))
        closer.join()
        assert spins[0] > 100_000, spins
    finally:
        sender.kill()
        sender.wait()
    assert sender.returncode is not None
    with velmora.open(source) as from_file:
        reference = by_stream(list(from_file.subtitles()))
    assert sorted(live) == sorted(reference)
    for key, want in reference.items():
        got = live[key]
        assert len(got) == len(want) == 21, key
        for i, (a, b) in enumerate(zip(got, want)):
            assert (a.start_ms, a.pts, a.x, a.y) == (b.start_ms, b.pts, b.x, b.y), (key, i)
            if i + 1 < len(got):  # the last ends where each source ended
                assert a.end_ms == b.end_ms, (key, i)
            assert np.array_equal(a.rgba, b.rgba), (key, i)


def test_threads_sharing_an_iteration_get_each_subtitle_once() -> None:
    with velmora.open(data_file("gst-sd-dvbsub.ts")) as recording:
        alone = [(s.pid, s.start_ms) for s in recording.subtitles()]
        shared = recording.subtitles()
        got: list[list[tuple[int, int]]] = [[], []]

        def pull(mine: list[tuple[int, int]]) -> None:
            for s in shared:
                mine.append((s.pid, s.start_ms))

        threads = [threading.Thread(target=pull, args=(got[i],)) for i in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert sorted(got[0] + got[1]) == sorted(alone) and len(alone) == 42


def test_text_is_the_tools_ocr(tool: str, tmp_path: Path) -> None:
    source = data_file("gst-sd-dvbsub.ts")
    with velmora.open(source) as recording:
        first = list(recording.subtitles(pid=258))
        if not velmora.ocr_available():
            with pytest.raises(RuntimeError, match="no OCR"):
                first[0].text()
            return
        texts = [s.text() for s in first]
    run = subprocess.run([tool, "extract", str(source), "-o", str(tmp_path), "--pid", "258",
                          "--text", "--quiet"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    index = json.loads((tmp_path / "pid258_eng" / "subtitles.json").read_text())
    assert texts == [entry["text"] for entry in index["subtitles"]]
    assert texts[0] == "LINE 01"


def test_ctrl_c_ends_a_live_wait() -> None:
    # SIGINT from another thread while open() waits for a quiet source's analysis.
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            velmora.open(f"udp://127.0.0.1:{free_port()}", wait=30)
    finally:
        timer.cancel()
    assert time.monotonic() - started < 5
