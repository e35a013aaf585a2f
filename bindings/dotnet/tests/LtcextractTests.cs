// SPDX-License-Identifier: MIT
// The binding against signals that ltcsynth (libltc's encoder) writes, its
// argument errors and many threads at once. LTCSYNTH names ltcsynth;
// LTCEXTRACT_EXPECT_LIBRARY, where set, the file the native library must be
// loaded from (the package's own copy, or the system's);
// LTCEXTRACT_TEST_NATIVE_DIRECTORIES, where set, the directories given as the
// .NET host gives a package's native folders (NATIVE_DLL_SEARCH_DIRECTORIES,
// from the application's deps.json).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Runtime.InteropServices;
using System.Threading;
using Ltcextract;

static class LtcextractTests
{
    static int failures;

    static void Check(bool ok, string what)
    {
        Console.WriteLine((ok ? "ok   " : "FAIL ") + what);
        if (!ok) failures++;
    }

    static void Throws<T>(Action action, string what) where T : Exception
    {
        try { action(); }
        catch (T) { Check(true, what); return; }
        catch (Exception e) { Check(false, what + ": threw " + e.GetType().Name); return; }
        Check(false, what + ": threw nothing");
    }

    // 32-bit float WAV from ltcsynth, its samples.
    static float[] Synth(string start, string fps, int rate, double seconds)
    {
        string path = Path.Combine(Path.GetTempPath(), "ltcextract-cs-" + Guid.NewGuid() + ".wav");
        var psi = new ProcessStartInfo(Environment.GetEnvironmentVariable("LTCSYNTH") ?? "ltcsynth",
            string.Format("--start {0} --fps {1} --rate {2} --duration {3} --sample-format float --level -6 {4}",
                          start, fps, rate, seconds.ToString(System.Globalization.CultureInfo.InvariantCulture), path));
        psi.UseShellExecute = false;
        using (var p = Process.Start(psi)) { p.WaitForExit(); if (p.ExitCode != 0) throw new Exception("ltcsynth failed"); }
        byte[] wav = File.ReadAllBytes(path);
        File.Delete(path);
        int at = 12;
        while (at + 8 <= wav.Length)
        {
            string id = System.Text.Encoding.ASCII.GetString(wav, at, 4);
            int size = BitConverter.ToInt32(wav, at + 4);
            if (id == "data")
            {
                var samples = new float[size / 4];
                Buffer.BlockCopy(wav, at + 8, samples, 0, samples.Length * 4);
                return samples;
            }
            at += 8 + size + (size & 1);
        }
        throw new Exception("no data chunk");
    }

    static int Main()
    {
        string hostDirectories = Environment.GetEnvironmentVariable("LTCEXTRACT_TEST_NATIVE_DIRECTORIES");
        if (hostDirectories != null) AppDomain.CurrentDomain.SetData("NATIVE_DLL_SEARCH_DIRECTORIES", hostDirectories);
        float[] block = Synth("10:00:00:00", "25", 48000, 0.5);
        var first = new Timecode(10, 0, 0, 0);
        Timecode t;

        Check(LtcReader.TryRead(block, out t) && t == first, "float[] gives the first frame: " + t);
        Check(LtcReader.Read(block) == first, "Read gives the same");
        int frame = 48000 / 25;
        Check(LtcReader.TryRead(block, 3 * frame, 5 * frame, out t) && t == new Timecode(10, 0, 0, 3),
              "offset and count: the frame there: " + t);
        Check(LtcReader.TryRead(new ArraySegment<float>(block, 2 * frame, 4 * frame), out t) &&
              t == new Timecode(10, 0, 0, 2), "array segment: " + t);
        GCHandle pin = GCHandle.Alloc(block, GCHandleType.Pinned);
        try
        {
            Check(LtcReader.TryRead(pin.AddrOfPinnedObject(), (uint)block.Length, out t) && t == first,
                  "pointer: " + t);
        }
        finally { pin.Free(); }
        foreach (var c in new[] { Tuple.Create(44100, "24", "01:02:03:04"), Tuple.Create(96000, "30", "23:59:59:29"),
                                  Tuple.Create(192000, "25", "00:00:00:00"), Tuple.Create(8000, "25", "12:34:56:07") })
        {
            Timecode want = Parse(c.Item3);
            Check(LtcReader.TryRead(Synth(c.Item3, c.Item2, c.Item1, 0.2), out t) && t == want,
                  c.Item1 + " Hz, " + c.Item2 + " fps: " + t);
        }
        Check(!LtcReader.TryRead(new float[48000], out t) && t == default(Timecode), "silence: false");
        Check(LtcReader.Read(new float[48000]) == null, "silence: Read gives null");
        Check(!LtcReader.TryRead(block, 0, 0, out t), "no samples: false");
        Check(new Timecode(1, 2, 3, 4).ToString() == "01:02:03:04", "ToString is HH:MM:SS:FF");
#if NETSTANDARD2_1_OR_GREATER
        Check(LtcReader.TryRead(new ReadOnlySpan<float>(block), out t) && t == first, "span: " + t);
        Check(LtcReader.TryRead(new ReadOnlySpan<float>(block, 3 * frame, 5 * frame), out t) &&
              t == new Timecode(10, 0, 0, 3), "a slice of a span: the frame there: " + t);
        Check(LtcReader.Read(new ReadOnlySpan<float>(block, 2 * frame, 4 * frame)) == new Timecode(10, 0, 0, 2),
              "Read of a span");
        Check(!LtcReader.TryRead(ReadOnlySpan<float>.Empty, out t) && t == default(Timecode), "empty span: false");
        Check(!LtcReader.TryRead(new ReadOnlySpan<float>(new float[48000]), out t), "silent span: false");
#endif
        string expected = Environment.GetEnvironmentVariable("LTCEXTRACT_EXPECT_LIBRARY");
        if (!string.IsNullOrEmpty(expected))
            Check(LtcReader.LibraryPath == expected, "the library is " + expected + ": " + LtcReader.LibraryPath);

        Throws<ArgumentNullException>(() => LtcReader.TryRead((float[])null, out t), "null array");
        Throws<ArgumentNullException>(() => LtcReader.TryRead(null, 0, 0, out t), "null array with offset");
        Throws<ArgumentOutOfRangeException>(() => LtcReader.TryRead(block, -1, 10, out t), "negative offset");
        Throws<ArgumentOutOfRangeException>(() => LtcReader.TryRead(block, block.Length + 1, 0, out t), "offset past the end");
        Throws<ArgumentOutOfRangeException>(() => LtcReader.TryRead(block, 10, block.Length, out t), "count past the end");
        Throws<ArgumentOutOfRangeException>(() => LtcReader.TryRead(block, 0, -5, out t), "negative count");
        Throws<ArgumentNullException>(() => LtcReader.TryRead(default(ArraySegment<float>), out t), "segment without an array");
        Throws<ArgumentNullException>(() => LtcReader.TryRead(IntPtr.Zero, 10, out t), "null pointer");

        // Many threads at once, each block with its own answer.
        var blocks = new List<float[]>();
        for (int i = 0; i < 4; i++) blocks.Add(Synth("0" + i + ":00:00:00", "25", 48000, 0.2));
        int wrong = 0;
        var threads = new List<Thread>();
        for (int n = 0; n < 16; n++)
        {
            int mine = n % 4;
            var th = new Thread(() =>
            {
                for (int k = 0; k < 200; k++)
                {
                    Timecode got;
                    if (!LtcReader.TryRead(blocks[mine], out got) || got != new Timecode(mine, 0, 0, 0))
                        Interlocked.Increment(ref wrong);
                }
            });
            threads.Add(th);
            th.Start();
        }
        foreach (var th in threads) th.Join();
        Check(wrong == 0, "16 threads x 200 calls: " + wrong + " wrong");

        Console.WriteLine(failures == 0 ? "all passed" : failures + " failed");
        return failures == 0 ? 0 : 1;
    }

    static Timecode Parse(string s)
    {
        string[] p = s.Split(':');
        return new Timecode(int.Parse(p[0]), int.Parse(p[1]), int.Parse(p[2]), int.Parse(p[3]));
    }
}
