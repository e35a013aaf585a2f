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
from typing import Iterator, List, NamedTuple, Optional, Union

try:
    from ._version import __version__
except ImportError:  # imported from a source tree that was never built
    __version__ = "0+unknown"

__all__ = ["Timecode", "Library", "read", "MAX_SAMPLES", "__version__"]

#: The most samples one call takes (the count is an unsigned 32-bit integer).
MAX_SAMPLES = 2**32 - 1

PathLike = Union[str, "os.PathLike[str]"]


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

# Where a wheel puts the library (and, on Linux, the libltc it links to).
_BUNDLED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_native")


def _system_name() -> str:
    if sys.platform == "win32":
        return "ltcextract.dll"
    if sys.platform == "darwin":
        return "libltcextract.1.dylib"
    return "libltcextract.so.1"


def _library_names() -> Iterator[str]:
    """$LTCEXTRACT_LIBRARY, then the wheel's own copy, then the system's."""
    env = os.environ.get("LTCEXTRACT_LIBRARY")
    if env:
        yield env
    bundled = os.path.join(_BUNDLED, _system_name())
    if os.path.isfile(bundled):
        yield bundled
    found = ctypes.util.find_library("ltcextract")
    if found:
        yield found
    yield _system_name()


def _load(name: str) -> ctypes.CDLL:
    # The wheel's libltc is loaded first, by path: the dynamic linker then
    # takes it for the library's libltc.so.11 (it matches by soname), so the
    # wheel needs no libltc on the system.
    if os.path.dirname(name) == _BUNDLED:
        for dependency in sorted(os.listdir(_BUNDLED)):
            if dependency != os.path.basename(name) and dependency.startswith("libltc."):
                ctypes.CDLL(os.path.join(_BUNDLED, dependency))
    return ctypes.CDLL(name)


class Library:
    """The native library, loaded once; ``read`` calls it.

    ``path`` is where it came from: the one given, $LTCEXTRACT_LIBRARY, the
    copy inside the wheel, or the system's (``libltcextract.so.1`` from the
    Debian package libltcextract1, ``ltcextract.dll`` on the DLL search path).
    """

    path: str

    def __init__(self, path: Optional[PathLike] = None):
        names = [os.fspath(path)] if path is not None else list(_library_names())
        errors: List[str] = []
        for name in names:
            try:
                fn = _load(name).ConvertBufferToTime
                break
            except OSError as e:
                errors.append(f"{name}: {e}")
            except AttributeError:
                errors.append(f"{name}: no ConvertBufferToTime in it")
        else:
            raise OSError("cannot load the ltcextract library (" + "; ".join(errors) + ")")
        fn.restype = ctypes.c_bool  # a one-byte result: c_int would read garbage above it
        fn.argtypes = [ctypes.c_void_p, ctypes.c_uint32] + [ctypes.POINTER(ctypes.c_int32)] * 4
        self._fn = fn
        self.path = name

    def read(self, samples: object) -> Optional[Timecode]:
        """The time at the start of the block, or None; see ``ltcextract.read``."""
        samples = _as_float32(samples)
        if samples is _EMPTY:
            return None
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


# What _as_float32 gives for an empty buffer, which reads as no timecode.
_EMPTY = object()


def _as_float32(samples: object) -> object:
    """NumPy arrays as the library takes them: float32 as they are, float64
    converted (a copy, 4 bytes a sample), anything else refused. _EMPTY for an
    empty buffer of any kind (b'' as an empty float array). Other objects are
    returned as they are for the buffer checks."""
    numpy = sys.modules.get("numpy")  # an ndarray cannot exist unless NumPy is imported
    if numpy is not None and isinstance(samples, numpy.ndarray):
        if samples.ndim != 1:
            raise ValueError(f"samples must be one-dimensional, not {samples.ndim}-dimensional "
                             "(one channel: samples[:, channel])")
        if samples.size > MAX_SAMPLES:
            raise ValueError(f"{samples.size} samples: at most {MAX_SAMPLES} in one call")
        if samples.size == 0:
            return _EMPTY
        if samples.dtype.kind == "f" and samples.dtype.itemsize == 8:
            return numpy.ascontiguousarray(samples, dtype=numpy.float32)
        if samples.dtype != numpy.dtype(numpy.float32):
            raise TypeError(f"samples must be float32 or float64, not {samples.dtype}: "
                            "convert them with samples.astype(np.float32) (integer PCM "
                            "scaled to +-1.0 first)")
        if not samples.flags.c_contiguous:
            raise ValueError("samples must be contiguous (no stride between them): "
                             "np.ascontiguousarray(samples) makes a contiguous copy")
        return samples
    try:
        with memoryview(samples) as mv:  # type: ignore[arg-type]
            if mv.nbytes == 0:
                return _EMPTY
    except TypeError:
        pass  # _float_view says what samples must be
    return samples


def _float_view(samples: object) -> _PyBuffer:
    """The samples' buffer: native float32, one dimension, contiguous."""
    try:
        mv = memoryview(samples)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"samples must support the buffer protocol (32-bit floats), "
                        f"not {type(samples).__name__}") from None
    with mv:
        if mv.format not in _FLOAT_FORMATS or mv.itemsize != 4:
            raise TypeError(f"samples must be 32-bit floats (format 'f'), not format {mv.format!r}")
        if mv.ndim != 1:
            raise ValueError(f"samples must be one-dimensional, not {mv.ndim}-dimensional")
        if not mv.c_contiguous:
            raise ValueError("samples must be contiguous (no stride between them): copy them "
                             "first, e.g. array.array('f', view) or np.ascontiguousarray(samples)")
    view = _PyBuffer()
    flags = _PyBUF_C_CONTIGUOUS | _PyBUF_FORMAT
    if _get_buffer(samples, ctypes.byref(view), flags) != 0:
        raise ValueError("samples: cannot take a contiguous view of the buffer")
    return view


_default: Optional[Library] = None


def read(samples: object, library: Optional[PathLike] = None) -> Optional[Timecode]:
    """The time at the start of the block, or None when no frame can be trusted.

    ``samples`` is one channel, full scale +-1.0, any sample rate: a buffer of
    native 32-bit floats (array('f'), memoryview, a NumPy float32 array), read
    in place, never copied or kept; or a NumPy float64 array (what most audio
    readers return), converted to a float32 copy first. An empty buffer, b''
    included, gives None. ``library`` is a path to the native library; by
    default $LTCEXTRACT_LIBRARY, the wheel's own, or the system's.

    Raises TypeError for other element types or objects without the buffer
    protocol, ValueError for strided or multi-dimensional buffers and more
    than MAX_SAMPLES samples, OSError when no library loads.
    """
    global _default
    if library is not None:
        return Library(library).read(samples)
    if _default is None:
        _default = Library()
    return _default.read(samples)
