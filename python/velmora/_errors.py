"""Exceptions named after the library's results."""

from __future__ import annotations

import builtins


class Error(Exception):
    """A failing result of the library; ``result`` is the HRESULT as an int."""

    name = "E_UNKNOWN"

    def __init__(self, result: int, message: str) -> None:
        super().__init__(message)
        self.result = result & 0xFFFFFFFF


class FailError(Error):
    name = "E_FAIL"


class InvalidArgError(Error, ValueError):
    name = "E_INVALIDARG"


class OutOfMemoryError(Error, MemoryError):
    name = "E_OUTOFMEMORY"


class AbortError(Error):
    name = "E_ABORT"


class NoInterfaceError(Error):
    name = "E_NOINTERFACE"


class NotImplementedResultError(Error):
    name = "E_NOTIMPL"


class PointerError(Error):
    name = "E_POINTER"


class NoSyncError(Error):
    """E_VELMORA_NOSYNC: not an MPEG-2 transport stream."""

    name = "E_VELMORA_NOSYNC"


class IncompleteError(Error):
    name = "E_VELMORA_INCOMPLETE"


class TimeoutError(Error, builtins.TimeoutError):  # noqa: A001 - named after the result
    """E_VELMORA_TIMEOUT: nothing, or not enough, arrived in time."""

    name = "E_VELMORA_TIMEOUT"


_BY_RESULT = {
    0x80004005: FailError,
    0x80070057: InvalidArgError,
    0x8007000E: OutOfMemoryError,
    0x80004004: AbortError,
    0x80004002: NoInterfaceError,
    0x80004001: NotImplementedResultError,
    0x80004003: PointerError,
    0xA0000003: NoSyncError,
    0xA0000004: IncompleteError,
    0xA0000005: TimeoutError,
}


def from_result(result: int, message: str) -> Error:
    """The exception for a library result (used by the extension)."""
    return _BY_RESULT.get(result & 0xFFFFFFFF, Error)(result, message)
