"""Finding and loading libwexlor, and the prototypes of its six functions.

The library is looked for, in this order:

1. the file named by the environment variable ``WEXLOR_LIBRARY``; when it is set, nothing
   else is tried, so that a mistyped path never silently loads another build;
2. ``libwexlor.so.0`` or ``libwexlor.so`` in the package's own directory, where a build may
   have copied it;
3. the same names through the system's dynamic loader (``LD_LIBRARY_PATH``, the loader
   cache, the default directories).

The library is loaded on first use, not at import, so that records can be built and parsed
without it.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from typing import List, Mapping, Optional, Sequence, Tuple

ENVIRONMENT_VARIABLE = "WEXLOR_LIBRARY"

if sys.platform == "darwin":
    LIBRARY_NAMES: Tuple[str, ...] = ("libwexlor.0.dylib", "libwexlor.dylib")
else:
    LIBRARY_NAMES = ("libwexlor.so.0", "libwexlor.so")

PACKAGE_DIRECTORY = os.path.dirname(os.path.abspath(__file__))


class LibraryNotFoundError(OSError):
    """libwexlor could not be loaded; ``tried`` lists each candidate with the loader's reason."""

    def __init__(self, tried: Sequence[Tuple[str, str]]) -> None:
        self.tried: List[Tuple[str, str]] = list(tried)
        lines = ["libwexlor could not be loaded; tried:"]
        lines += ["  %s: %s" % (candidate, reason) for candidate, reason in self.tried]
        lines.append("Set %s to the path of the built libwexlor.so (for example "
                     "build/gcc/src/libwexlor.so), copy the library next to the package, or "
                     "install it where the dynamic loader finds it." % ENVIRONMENT_VARIABLE)
        super().__init__("\n".join(lines))


class StatisticsStruct(ctypes.Structure):
    """WexlorStatistics: six unsigned 64-bit counters in host byte order."""

    _fields_ = [
        ("receivedFrames", ctypes.c_uint64),
        ("collatedFrames", ctypes.c_uint64),
        ("collatedBytes", ctypes.c_uint64),
        ("queuedFrames", ctypes.c_uint64),
        ("queuedBytes", ctypes.c_uint64),
        ("availableFrames", ctypes.c_uint64),
    ]


def candidates(environ: Optional[Mapping[str, str]] = None,
               package_directory: str = PACKAGE_DIRECTORY,
               names: Sequence[str] = LIBRARY_NAMES) -> List[Tuple[str, bool]]:
    """The paths or loader names to try, in order, each with whether it is a path."""
    explicit = (os.environ if environ is None else environ).get(ENVIRONMENT_VARIABLE)
    if explicit:
        return [(explicit, True)]
    found = [(os.path.join(package_directory, name), True) for name in names]
    found += [(name, False) for name in names]
    return found


def load(environ: Optional[Mapping[str, str]] = None,
         package_directory: str = PACKAGE_DIRECTORY,
         names: Sequence[str] = LIBRARY_NAMES) -> Tuple[ctypes.CDLL, str]:
    """Loads the first candidate that holds the six functions; returns it with its path."""
    tried: List[Tuple[str, str]] = []
    for candidate, is_path in candidates(environ, package_directory, names):
        if is_path and not os.path.exists(candidate):
            tried.append((candidate, "no such file"))
            continue
        try:
            library = ctypes.CDLL(candidate)
        except OSError as error:
            tried.append((candidate if is_path else candidate + " (dynamic loader)", str(error)))
            continue
        try:
            _declare(library)
        except AttributeError as error:
            tried.append((candidate, "not a Wexlor library: %s" % error))
            continue
        return library, _file_of(library, candidate)
    raise LibraryNotFoundError(tried)


def _declare(library: ctypes.CDLL) -> None:
    """Sets the argument and result types of the six functions (AttributeError if one lacks)."""
    status = ctypes.c_int32
    handle = ctypes.c_void_p
    u64p = ctypes.POINTER(ctypes.c_uint64)
    prototypes = {
        "Wexlor_CreateHandle": [ctypes.POINTER(handle), ctypes.c_uint64, ctypes.c_uint64,
                                ctypes.c_uint32],
        "Wexlor_DestroyHandle": [ctypes.POINTER(handle)],
        "Wexlor_FlushBuffers": [handle],
        "Wexlor_InsertFrames": [handle, ctypes.c_void_p, ctypes.c_uint64,
                                ctypes.POINTER(ctypes.c_uint8), u64p],
        "Wexlor_GetFrames": [handle, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint8, u64p],
        "Wexlor_GetStatistics": [handle, ctypes.POINTER(StatisticsStruct)],
    }
    for name, arguments in prototypes.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = status


class _DlInfo(ctypes.Structure):
    _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]


def _file_of(library: ctypes.CDLL, fallback: str) -> str:
    """The file the loader took the library from (a loader name resolves to a path)."""
    try:
        dladdr = ctypes.CDLL(None).dladdr
        dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
        dladdr.restype = ctypes.c_int
        info = _DlInfo()
        address = ctypes.cast(library.Wexlor_CreateHandle, ctypes.c_void_p)
        if dladdr(address, ctypes.byref(info)) and info.dli_fname:
            return os.path.realpath(os.fsdecode(info.dli_fname))
    except (AttributeError, OSError):
        pass
    return fallback


_lock = threading.Lock()
_loaded: Optional[Tuple[ctypes.CDLL, str]] = None


def library() -> ctypes.CDLL:
    """The loaded library, loading it on the first call."""
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = load()
        return _loaded[0]


def library_path() -> str:
    """The file of the loaded library, loading it if it is not loaded yet."""
    library()
    assert _loaded is not None
    return _loaded[1]
