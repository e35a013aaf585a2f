# SPDX-License-Identifier: MIT
"""Reads the first block of a 16-bit WAV through the installed binding and
checks the time, with a plain float buffer and (where NumPy is there) a
float64 array, and that the library is the wheel's own: the check of an
installed wheel (scripts/run-package-tests runs it in a clean root).

  python read_wav.py FILE.wav HH:MM:SS:FF SAMPLES

Exit status 0 when all is as expected, 1 otherwise (one line says why)."""

import array
import os
import sys
import wave

import ltcextract


def main() -> int:
    path, want, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with wave.open(path) as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            print(f"read_wav: {path}: not 16-bit mono", file=sys.stderr)
            return 1
        pcm = array.array("h", w.readframes(count))
    if sys.byteorder != "little":
        pcm.byteswap()
    blocks = {"array('f')": array.array("f", (x / 32768.0 for x in pcm))}
    try:
        import numpy
        blocks["numpy float64"] = numpy.frombuffer(pcm.tobytes(), dtype=numpy.int16) / 32768.0
    except ImportError:
        pass
    library = ltcextract.Library()
    native = os.path.join(os.path.dirname(os.path.abspath(ltcextract.__file__)), "_native")
    print(f"read_wav: ltcextract {ltcextract.__version__}, library {library.path}")
    if os.path.dirname(library.path) != native:
        print(f"read_wav: the library is not the wheel's ({native})", file=sys.stderr)
        return 1
    for kind, block in blocks.items():
        got = library.read(block)
        print(f"read_wav: {kind}: {got}")
        if str(got) != want:
            print(f"read_wav: {kind}: expected {want}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
