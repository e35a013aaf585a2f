// SPDX-License-Identifier: MIT
// Reads the first block of a 32-bit float WAV through the binding and checks
// the time and where the native library was loaded from: the check of an
// installed package (scripts/run-package-tests runs it in a clean root).
//   mono ReadWav.exe FILE.wav HH:MM:SS:FF SAMPLES EXPECTED-LIBRARY
// Exit status 0 when both are as expected, 1 otherwise (one line says why).
using System;
using System.IO;
using System.Text;
using Ltcextract;

static class ReadWav
{
    static float[] FloatSamples(string path)
    {
        byte[] wav = File.ReadAllBytes(path);
        for (int at = 12; at + 8 <= wav.Length;)
        {
            string id = Encoding.ASCII.GetString(wav, at, 4);
            int size = BitConverter.ToInt32(wav, at + 4);
            if (id == "data")
            {
                var samples = new float[Math.Min(size, wav.Length - at - 8) / 4];
                Buffer.BlockCopy(wav, at + 8, samples, 0, samples.Length * 4);
                return samples;
            }
            at += 8 + size + (size & 1);
        }
        throw new InvalidDataException(path + ": no data chunk");
    }

    static int Main(string[] args)
    {
        if (args.Length != 4)
        {
            Console.Error.WriteLine("usage: ReadWav.exe FILE.wav HH:MM:SS:FF SAMPLES EXPECTED-LIBRARY");
            return 2;
        }
        float[] all = FloatSamples(args[0]);
        int count = Math.Min(int.Parse(args[2]), all.Length);
        Timecode t;
        bool found = LtcReader.TryRead(new ArraySegment<float>(all, 0, count), out t);
        string library = LtcReader.LibraryPath;
        Console.WriteLine("ReadWav: " + (found ? t.ToString() : "no timecode") + " through " + library);
        if (!found || t.ToString() != args[1])
        {
            Console.Error.WriteLine("ReadWav: expected " + args[1]);
            return 1;
        }
        if (library != args[3])
        {
            Console.Error.WriteLine("ReadWav: expected the library " + args[3]);
            return 1;
        }
        return 0;
    }
}
