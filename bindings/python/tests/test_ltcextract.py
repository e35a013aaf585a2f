# SPDX-License-Identifier: MIT
"""The binding against signals that ltcsynth writes (libltc's encoder), and
its argument errors. LTCSYNTH names the ltcsynth program; LTCEXTRACT_LIBRARY
the library, unless the installed one is meant. Where set,
LTCEXTRACT_EXPECT_LIBRARY=bundled says the library must be the wheel's own
(and its libltc too), LTCEXTRACT_EXPECT_VERSION the version the build gave,
LTCEXTRACT_TEST_EMPTY_LIBRARY a shared library without ConvertBufferToTime."""

import array
import importlib.metadata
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

    def test_no_timecode(self):
        self.assertIsNone(ltcextract.read(array.array("f", bytes(4 * 48000))))

    def test_empty_buffers_of_any_kind(self):
        for empty in (array.array("f"), b"", bytearray(), memoryview(b""), array.array("h")):
            with self.subTest(empty=empty):
                self.assertIsNone(ltcextract.read(empty))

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


try:
    import numpy
except ImportError:
    numpy = None


@unittest.skipIf(numpy is None, "NumPy is not installed")
class NumPy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.block = numpy.array(synth(), dtype=numpy.float32)
        cls.first = Timecode(10, 0, 0, 0)

    def test_float32_in_place(self):
        self.assertEqual(ltcextract.read(self.block), self.first)
        frozen = self.block.copy()
        frozen.flags.writeable = False
        self.assertEqual(ltcextract.read(frozen), self.first)

    def test_float64_is_converted(self):
        # What soundfile and scipy return: float64, often a column of a 2-D array.
        block64 = self.block.astype(numpy.float64)
        self.assertEqual(ltcextract.read(block64), self.first)
        stereo = numpy.stack([numpy.zeros_like(block64), block64], axis=1)
        self.assertEqual(ltcextract.read(stereo[:, 1]), self.first)
        self.assertIsNone(ltcextract.read(stereo[:, 0]))
        self.assertIsNone(ltcextract.read(numpy.zeros(0)))

    def test_other_dtypes_are_refused_naming_astype(self):
        swapped = numpy.dtype(numpy.float32).newbyteorder()  # float32 of the other byte order
        for dtype in (numpy.int16, numpy.int32, numpy.float16, swapped, numpy.complex64):
            with self.subTest(dtype=str(numpy.dtype(dtype))):
                with self.assertRaisesRegex(TypeError, r"astype\(np\.float32\)"):
                    ltcextract.read(self.block[:100].astype(dtype))

    def test_strided_float32_names_ascontiguousarray(self):
        with self.assertRaisesRegex(ValueError, r"np\.ascontiguousarray"):
            ltcextract.read(self.block[::2])
        self.assertEqual(ltcextract.read(numpy.ascontiguousarray(
            numpy.stack([self.block, self.block], axis=1)[:, 0])), self.first)

    def test_more_than_one_dimension(self):
        for shape in ((10, 100), (1, 1000)):
            with self.subTest(shape=shape):
                with self.assertRaisesRegex(ValueError, "one-dimensional"):
                    ltcextract.read(self.block[:1000].reshape(shape))


class Package(unittest.TestCase):
    def test_version_is_the_builds(self):
        self.assertEqual(ltcextract.__version__, importlib.metadata.version("ltcextract"))
        want = os.environ.get("LTCEXTRACT_EXPECT_VERSION")
        if want:
            self.assertEqual(ltcextract.__version__, want)

    def test_typed(self):
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(ltcextract.__file__), "py.typed")))

    @unittest.skipUnless(os.environ.get("LTCEXTRACT_EXPECT_LIBRARY") == "bundled",
                         "the library is not meant to be the wheel's")
    def test_the_bundled_library_comes_first(self):
        native = os.path.join(os.path.dirname(os.path.abspath(ltcextract.__file__)), "_native")
        library = ltcextract.Library()
        self.assertEqual(os.path.dirname(library.path), native)
        self.assertEqual(library.read(synth()), Timecode(10, 0, 0, 0))
        if sys.platform.startswith("linux"):
            # The dynamic linker took the wheel's libltc for the library's.
            with open("/proc/self/maps") as f:
                mapped = {line.split()[-1] for line in f if "libltc.so" in line}
            self.assertEqual(mapped, {os.path.join(native, "libltc.so.11")})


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

    @unittest.skipUnless(os.environ.get("LTCEXTRACT_TEST_EMPTY_LIBRARY"), "no library without the function")
    def test_a_library_without_the_function(self):
        with self.assertRaisesRegex(OSError, "no ConvertBufferToTime"):
            ltcextract.Library(os.environ["LTCEXTRACT_TEST_EMPTY_LIBRARY"])


if __name__ == "__main__":
    unittest.main()
