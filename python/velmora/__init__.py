"""DVB subtitles and stream analysis of MPEG-2 transport streams with VelmoraLib.

    import velmora
    with velmora.open("recording.ts") as source:
        print(source.catalogue["programs"])
        for subtitle in source.subtitles(lang="deu"):
            print(subtitle.start_ms, subtitle.end_ms, subtitle.rgba.shape)
"""

from __future__ import annotations

import json
import os
from typing import Any, Iterator, Optional

from . import _velmora
from ._errors import (
    AbortError,
    Error,
    FailError,
    IncompleteError,
    InvalidArgError,
    NoInterfaceError,
    NoSyncError,
    NotImplementedResultError,
    OutOfMemoryError,
    PointerError,
    TimeoutError,
)

Subtitle = _velmora.Subtitle
ocr_available = _velmora.ocr_available

__all__ = [
    "open", "Source", "Subtitle", "ocr_available", "Error", "FailError", "InvalidArgError",
    "OutOfMemoryError", "AbortError", "NoInterfaceError", "NotImplementedResultError",
    "PointerError", "NoSyncError", "IncompleteError", "TimeoutError",
]


class Source:
    """An analysed source. Use ``velmora.open``; close it, or use it in ``with``."""

    def __init__(self, source: str, wait: float) -> None:
        self._recording = _velmora.Recording(source, float(wait))
        self._catalogue: Optional[dict[str, Any]] = None

    @property
    def source(self) -> str:
        return self._recording.source

    @property
    def live(self) -> bool:
        return self._recording.live

    @property
    def closed(self) -> bool:
        return self._recording.closed

    @property
    def catalogue(self) -> dict[str, Any]:
        """Programs, streams with their properties and subtitling entries, services, the
        analysis status and table integrity: the schema of ``velmora probe --json``."""
        if self._catalogue is None:
            self._catalogue = json.loads(self._recording.catalogue_json())
        return self._catalogue

    def subtitles(self, pid: Optional[int] = None, lang: Optional[str] = None) -> Iterator[Subtitle]:
        """The displayed subtitles of the DVB subtitle streams (or of one PID or language),
        in the order the source gives them. A new iteration starts the file again."""
        if self.closed:
            raise ValueError("subtitles() on a closed source")
        return _velmora.SubtitleIterator(self._recording, pid, lang)

    def close(self) -> None:
        """Ends reading; a live iteration in another thread ends cleanly."""
        self._recording.close()

    def __enter__(self) -> "Source":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<velmora.Source {self.source!r} {state}>"


def open(source: "str | os.PathLike[str]", *, wait: float = 10.0) -> Source:  # noqa: A001
    """Opens and analyses a file, or a ``udp://``, ``rtp://`` or ``http://`` source; a live
    analysis waits at most ``wait`` seconds (``velmora.TimeoutError`` after)."""
    return Source(os.fspath(source), wait)
