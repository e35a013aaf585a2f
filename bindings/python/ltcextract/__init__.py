# SPDX-License-Identifier: MIT
"""Read SMPTE linear timecode (LTC) out of a block of mono float samples.

A thin ctypes binding over the ltcextract library's one function,
ConvertBufferToTime. ``read(samples)`` gives the time at the start of the
block as a ``Timecode``, or None when no frame in the block can be trusted.
"""

import ctypes
import ctypes.util
import os
import sys
from typing import NamedTuple, Optional

__all__ = ["Timecode", "Library", "read", "MAX_SAMPLES"]

#: The most samples one call takes (the count is an unsigned 32-bit integer).
MAX_SAMPLES = 2**32 - 1


class Timecode(NamedTuple):
    hours: int
    minutes: int
    seconds: int
    frames: int

    def __str__(self) -> str:
        return f"{self.hours:02d}:{self.minutes:02d}:{self.seconds:02d}:{self.frames:02d}"


# CPython's buffer protocol, to reach a buffer's memory without copying it,
# read-only buffers (bytes, read-only arrays) included.
class _PyBuffer(ctypes.Structure):
    _fields_ = [
        ("buf", ctypes.c_void_p),
        ("obj", ctypes.c_void_p),  # owned by PyBuffer_Release, not by ctypes
        ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t),
        ("readonly", ctypes.c_int),
        ("ndim", ctypes.c_int),
        ("format", ctypes.c_char_p),
        ("shape", ctypes.POINTER(ctypes.c_ssize_t)),
        ("strides", ctypes.POINTER(ctypes.c_ssize_t)),
        ("suboffsets", ctypes.POINTER(ctypes.c_ssize_t)),
        ("internal", ctypes.c_void_p),
    ]


_PyBUF_FORMAT = 0x0004
_PyBUF_ND = 0x0008
_PyBUF_STRIDES = 0x0010 | _PyBUF_ND
_PyBUF_C_CONTIGUOUS = 0x0020 | _PyBUF_STRIDES

_get_buffer = ctypes.pythonapi.PyObject_GetBuffer
_get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(_PyBuffer), ctypes.c_int]
_get_buffer.restype = ctypes.c_int
_release_buffer = ctypes.pythonapi.PyBuffer_Release
_release_buffer.argtypes = [ctypes.POINTER(_PyBuffer)]
_release_buffer.restype = None

# Native 32-bit float, as the struct module writes it in a buffer's format.
_FLOAT_FORMATS = {"f", "@f", "=f", "<f" if sys.byteorder == "little" else ">f"}


def _library_names():
    env = os.environ.get("LTCEXTRACT_LIBRARY")
    if env:
        yield env
    found = ctypes.util.find_library("ltcextract")
    if found:
        yield found
    if sys.platform == "win32":
        yield "ltcextract.dll"
    elif sys.platform == "darwin":
        yield "libltcextract.1.dylib"
    else:
        yield "libltcextract.so.1"


class Library:
    """The native library, loaded once; ``read`` calls it."""

    def __init__(self, path: Optional[str] = None):
        names = [os.fspath(path)] if path is not None else list(_library_names())
        errors = []
        for name in names:
            try:
                lib = ctypes.CDLL(name)
                break
            except OSError as e:
                errors.append(f"{name}: {e}")
        else:
            raise OSError("cannot load the ltcextract library (" + "; ".join(errors) + ")")
        fn = lib.ConvertBufferToTime
        fn.restype = ctypes.c_bool  # a one-byte result: c_int would read garbage above it
        fn.argtypes = [ctypes.c_void_p, ctypes.c_uint32] + [ctypes.POINTER(ctypes.c_int32)] * 4
        self._fn = fn
        self.path = names[len(errors)] if len(errors) < len(names) else None

    def read(self, samples) -> Optional[Timecode]:
        view = _float_view(samples)
        try:
            count = view.len // 4
            if count > MAX_SAMPLES:
                raise ValueError(f"{count} samples: at most {MAX_SAMPLES} in one call")
            if count == 0:
                return None
            out = [ctypes.c_int32() for _ in range(4)]
            # ctypes releases the GIL for the call.
            found = self._fn(view.buf, count, *(ctypes.byref(v) for v in out))
        finally:
            _release_buffer(ctypes.byref(view))
        return Timecode(*(v.value for v in out)) if found else None


def _float_view(samples) -> _PyBuffer:
    """The samples' buffer: native float32, one dimension, contiguous."""
    try:
        mv = memoryview(samples)
    except TypeError:
        raise TypeError(f"samples must support the buffer protocol (32-bit floats), "
                        f"not {type(samples).__name__}") from None
    with mv:
        if mv.format not in _FLOAT_FORMATS or mv.itemsize != 4:
            raise TypeError(f"samples must be 32-bit floats (format 'f'), not format {mv.format!r}")
        if mv.ndim != 1:
            raise ValueError(f"samples must be one-dimensional, not {mv.ndim}-dimensional")
        if not mv.c_contiguous:
            raise ValueError("samples must be contiguous (no stride between them)")
    view = _PyBuffer()
    flags = _PyBUF_C_CONTIGUOUS | _PyBUF_FORMAT
    if _get_buffer(samples, ctypes.byref(view), flags) != 0:
        raise ValueError("samples: cannot take a contiguous view of the buffer")
    return view


_default: Optional[Library] = None


def read(samples, library: Optional[str] = None) -> Optional[Timecode]:
    """The time at the start of the block, or None when no frame can be trusted.

    ``samples`` is a buffer of native 32-bit floats (array('f'), memoryview,
    a NumPy float32 array), one channel, full scale +-1.0, any sample rate;
    it is read in place, never copied or kept. ``library`` is a path to the
    native library; by default $LTCEXTRACT_LIBRARY or the system's.
    """
    global _default
    if library is not None:
        return Library(library).read(samples)
    if _default is None:
        _default = Library()
    return _default.read(samples)
