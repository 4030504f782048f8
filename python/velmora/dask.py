"""Archives of recordings on a Dask cluster: one task per recording, each running the
velmora tool (``velmora extract --manifest``) into a folder of its own.

    import velmora.dask
    manifests = velmora.dask.extract(paths, "out")                 # a LocalCluster
    manifests = velmora.dask.extract(paths, "out", "tcp://host:8786")  # a cluster

Every recording ends with ``out/<name>/manifest.json`` (source, size, sha256, status ``ok``
or ``failed``, counts per stream, errors, seconds), and the result is the list of all
manifests in the order of ``paths``. A recording the tool cannot extract is a failure on
record; a task that dies (its worker lost, the tool killed) is retried as Dask retries,
and once out of retries recorded as failed. Neither stops the rest."""

from __future__ import annotations

import ctypes
import hashlib
import json
import os
import signal
import subprocess
import sys
import time
from typing import Any, Iterable, Optional, Union

from . import _tool

__all__ = ["extract", "extract_one", "tool_arguments", "folder_names"]


class ToolDied(RuntimeError):
    """The tool ended without writing its manifest (killed, or crashed)."""


def _tool_path(tool: Optional[str]) -> str:
    return tool or os.environ.get("VELMORA_TOOL") or _tool.TOOL


def tool_arguments(options: dict[str, Any]) -> list[str]:
    """``velmora extract`` options from keywords: ``lang=["deu"]`` gives ``--lang deu``,
    ``srt=True`` gives ``--srt``, ``time_origin="pcr"`` gives ``--time-origin pcr``."""
    args: list[str] = []
    for key, value in options.items():
        flag = "--" + key.replace("_", "-")
        if value is True:
            args.append(flag)
        elif value is False or value is None:
            continue
        elif isinstance(value, (list, tuple)):
            for item in value:
                args += [flag, str(item)]
        else:
            args += [flag, str(value)]
    return args


def folder_names(paths: list[str]) -> list[str]:
    """One output folder name per path: the file name without ``.ts``, with a short hash
    of the whole path where two paths share a name."""
    stems = [os.path.basename(p.rstrip("/")) or "recording" for p in paths]
    stems = [s[:-3] if s.endswith(".ts") and len(s) > 3 else s for s in stems]
    names = []
    for path, stem in zip(paths, stems):
        if stems.count(stem) > 1:
            stem += "-" + hashlib.sha256(path.encode()).hexdigest()[:8]
        names.append(stem)
    return names


def _die_with_parent() -> None:
    # The tool must not outlive a worker that is killed: a rerun elsewhere
    # writes the same folder. Linux's PR_SET_PDEATHSIG (1); elsewhere nothing.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)
    except (OSError, AttributeError):
        pass


def extract_one(path: str, folder: str, tool: Optional[str] = None,
                args: Iterable[str] = ()) -> dict[str, Any]:
    """Runs the tool on one recording and answers its manifest (the Dask task)."""
    manifest = os.path.join(folder, "manifest.json")
    run = subprocess.run([_tool_path(tool), "extract", path, "-o", folder, "--manifest",
                          "--quiet", *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, preexec_fn=_die_with_parent if sys.platform == "linux" else None)
    if not os.path.exists(manifest):
        raise ToolDied(f"{path}: the velmora tool ended with status {run.returncode} and no "
                       f"manifest: {run.stderr.strip()}")
    with open(manifest, encoding="utf-8") as file:
        return json.load(file)


def _failed_manifest(path: str, folder: str, error: BaseException) -> dict[str, Any]:
    """The client's record of a task that never ended with a manifest of its own."""
    try:
        size: Optional[int] = os.stat(path).st_size
    except OSError:
        size = None
    manifest = {"schema": "velmora-manifest/1", "source": path, "size": size, "sha256": None,
                "status": "failed", "exit_status": None, "streams": [], "count": 0,
                "errors": [f"{type(error).__name__}: {error}"], "warnings": [], "seconds": None}
    os.makedirs(folder, exist_ok=True)
    part = os.path.join(folder, "manifest.json.part")
    with open(part, "w", encoding="utf-8") as file:
        json.dump(manifest, file, indent=2)
        file.write("\n")
    os.replace(part, os.path.join(folder, "manifest.json"))
    return manifest


def extract(paths: Iterable[Union[str, "os.PathLike[str]"]], out_dir: Union[str, "os.PathLike[str]"],
            client: Any = None, *, retries: int = 2, tool: Optional[str] = None,
            **options: Any) -> list[dict[str, Any]]:
    """Extracts every recording on a Dask cluster; see the module's text.

    ``client``: a ``distributed.Client``, a scheduler address, or None for a
    ``LocalCluster`` on this machine. ``options`` are ``velmora extract`` options."""
    from distributed import Client, LocalCluster, as_completed

    sources = [os.path.abspath(os.fspath(p)) for p in paths]
    out = os.path.abspath(os.fspath(out_dir))
    folders = [os.path.join(out, name) for name in folder_names(sources)]
    args = tool_arguments(options)
    owned: list[Any] = []
    if client is None:
        # The tasks wait on the tool's processes: threads are enough.
        cluster = LocalCluster(n_workers=1, threads_per_worker=os.cpu_count() or 1,
                               processes=False, dashboard_address=":0")
        client = Client(cluster)
        owned += [client, cluster]
    elif isinstance(client, str):
        client = Client(client)
        owned.append(client)
    try:
        stamp = f"{time.time_ns():x}"
        futures = [client.submit(extract_one, source, folder, tool, args, retries=retries,
                                 pure=False, key=f"velmora-extract-{stamp}-{i}")
                   for i, (source, folder) in enumerate(zip(sources, folders))]
        # Each result is taken as soon as it is there and its task then
        # forgotten: a worker lost later does not make the scheduler run it again.
        index = {future.key: i for i, future in enumerate(futures)}
        manifests: list[Any] = [None] * len(futures)
        finished = as_completed(futures)
        del futures
        for future in finished:
            i = index[future.key]
            try:
                manifests[i] = future.result()
            except Exception as error:  # noqa: BLE001 - any task failure is recorded
                manifests[i] = _failed_manifest(sources[i], folders[i], error)
            future.release()
            del future
        return manifests
    finally:
        for thing in owned:
            thing.close()
