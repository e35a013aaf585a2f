#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes what libsndfile's sf_readf_float gives for a file (the way ltcscan
reads it): a line "channels frames rate", then the samples as little-endian
float32, interleaved. The WAV reader's tests compare the page's own reading
with it, byte for byte."""
import ctypes
import ctypes.util
import sys


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def main(path):
    lib = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
    lib.sf_readf_float.restype = ctypes.c_int64
    lib.sf_readf_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
    lib.sf_strerror.restype = ctypes.c_char_p
    lib.sf_strerror.argtypes = [ctypes.c_void_p]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    info = SfInfo()
    handle = lib.sf_open(path.encode(), 0x10, ctypes.byref(info))  # SFM_READ
    if not handle:
        sys.stderr.write(f"{path}: {lib.sf_strerror(None).decode()}\n")
        return 2
    buf = (ctypes.c_float * (info.frames * info.channels))()
    got = lib.sf_readf_float(handle, buf, info.frames)
    lib.sf_close(handle)
    out = sys.stdout.buffer
    out.write(f"{info.channels} {got} {info.samplerate}\n".encode())
    out.write(bytes(buf)[: got * info.channels * 4])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
