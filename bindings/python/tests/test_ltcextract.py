# SPDX-License-Identifier: MIT
"""The binding against signals that ltcsynth writes (libltc's encoder), and
its argument errors. LTCSYNTH names the ltcsynth program; LTCEXTRACT_LIBRARY
the library, unless the installed one is meant."""

import array
import mmap
import os
import subprocess
import sys
import tempfile
import threading
import unittest
import wave

import ltcextract
from ltcextract import Timecode


def synth(start="10:00:00:00", fps="25", rate=48000, seconds=0.2, extra=()):
    """Samples of LTC from ltcsynth, as array('f')."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "ltc.wav")
        subprocess.run([os.environ.get("LTCSYNTH", "ltcsynth"), "--start", start, "--fps", fps,
                        "--rate", str(rate), "--duration", str(seconds), "--sample-format",
                        "pcm16", "--level", "-6", *extra, path], check=True)
        with wave.open(path) as w:
            frames = w.readframes(w.getnframes())
    pcm = array.array("h", frames)
    if sys.byteorder != "little":
        pcm.byteswap()
    return array.array("f", (x / 32768.0 for x in pcm))


class Read(unittest.TestCase):
    def test_buffers_of_floats(self):
        block = synth()
        self.assertEqual(ltcextract.read(block), Timecode(10, 0, 0, 0))
        self.assertEqual(ltcextract.read(memoryview(block)), Timecode(10, 0, 0, 0))
        self.assertEqual(ltcextract.read(memoryview(block.tobytes()).cast("f")),
                         Timecode(10, 0, 0, 0))  # read-only, still no copy

    def test_rates_and_frame_rates(self):
        for rate, fps, start, want in [(44100, "24", "01:02:03:04", Timecode(1, 2, 3, 4)),
                                       (96000, "30", "23:59:59:29", Timecode(23, 59, 59, 29)),
                                       (192000, "25", "00:00:00:00", Timecode(0, 0, 0, 0)),
                                       (8000, "25", "12:34:56:07", Timecode(12, 34, 56, 7))]:
            with self.subTest(rate=rate, fps=fps):
                self.assertEqual(ltcextract.read(synth(start, fps, rate)), want)

    def test_the_time_at_the_block_start(self):
        block = synth(seconds=1.0)
        one_frame = 48000 // 25
        self.assertEqual(ltcextract.read(memoryview(block)[3 * one_frame:]), Timecode(10, 0, 0, 3))

    def test_numpy(self):
        try:
            import numpy
        except ImportError:
            self.skipTest("NumPy is not installed")
        block = numpy.array(synth(), dtype=numpy.float32)
        self.assertEqual(ltcextract.read(block), Timecode(10, 0, 0, 0))
        block.flags.writeable = False
        self.assertEqual(ltcextract.read(block), Timecode(10, 0, 0, 0))
        with self.assertRaises(TypeError):
            ltcextract.read(block.astype(numpy.float64))
        with self.assertRaises(ValueError):
            ltcextract.read(block[::2])
        with self.assertRaises(ValueError):
            ltcextract.read(block[:1000].reshape(10, 100))

    def test_no_timecode(self):
        self.assertIsNone(ltcextract.read(array.array("f", bytes(4 * 48000))))
        self.assertIsNone(ltcextract.read(array.array("f")))

    def test_timecode_prints_as_hh_mm_ss_ff(self):
        self.assertEqual(str(Timecode(1, 2, 3, 4)), "01:02:03:04")

    def test_threads(self):
        blocks = [synth(f"0{i}:00:00:00") for i in range(4)]
        wrong = []

        def work(i):
            for _ in range(50):
                if ltcextract.read(blocks[i]) != Timecode(i, 0, 0, 0):
                    wrong.append(i)

        threads = [threading.Thread(target=work, args=(i % 4,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(wrong, [])


class Errors(unittest.TestCase):
    def test_other_element_types(self):
        for bad in (array.array("d", [0.0] * 10), array.array("h", [0] * 10), b"\0" * 40,
                    bytearray(40)):
            with self.subTest(type=type(bad).__name__):
                with self.assertRaises(TypeError):
                    ltcextract.read(bad)

    def test_no_buffer(self):
        for bad in ([0.0] * 10, None, 3.5, "samples"):
            with self.subTest(value=bad):
                with self.assertRaises(TypeError):
                    ltcextract.read(bad)

    def test_not_contiguous(self):
        with self.assertRaises(ValueError):
            ltcextract.read(memoryview(array.array("f", [0.0] * 10))[::2])

    def test_more_samples_than_a_call_takes(self):
        size = 4 * 2**32  # 2^32 floats, one more than the count can say
        try:
            m = mmap.mmap(-1, size)  # zero pages: address space, not memory
        except (OSError, OverflowError, ValueError) as e:
            self.skipTest(f"cannot map 16 GiB here: {e}")
        with m:
            view = memoryview(m).cast("f")
            try:
                with self.assertRaises(ValueError):
                    ltcextract.read(view)
            finally:
                view.release()

    def test_a_library_that_is_not_there(self):
        with self.assertRaises(OSError):
            ltcextract.read(array.array("f", [0.0]), library="/nonexistent/libltcextract.so")


if __name__ == "__main__":
    unittest.main()
