// SPDX-License-Identifier: MIT
// ltcextract for .NET: drop this file into a project. The native library
// (ltcextract.dll on Windows, libltcextract.so on Linux) must be where the
// runtime looks for native libraries: beside the executable, or on the
// library path.
using System;
using System.Runtime.InteropServices;

namespace Ltcextract
{
    /// <summary>A timecode: hours, minutes, seconds and frame, as LTC carries them.</summary>
    public struct Timecode : IEquatable<Timecode>
    {
        private readonly int hours, minutes, seconds, frames;

        public Timecode(int hours, int minutes, int seconds, int frames)
        {
            this.hours = hours;
            this.minutes = minutes;
            this.seconds = seconds;
            this.frames = frames;
        }

        public int Hours { get { return hours; } }
        public int Minutes { get { return minutes; } }
        public int Seconds { get { return seconds; } }
        public int Frames { get { return frames; } }

        /// <summary>HH:MM:SS:FF.</summary>
        public override string ToString()
        {
            return string.Format("{0:D2}:{1:D2}:{2:D2}:{3:D2}", hours, minutes, seconds, frames);
        }

        public bool Equals(Timecode other)
        {
            return hours == other.hours && minutes == other.minutes && seconds == other.seconds &&
                   frames == other.frames;
        }

        public override bool Equals(object obj) { return obj is Timecode && Equals((Timecode)obj); }
        public override int GetHashCode() { return ((hours * 64 + minutes) * 64 + seconds) * 64 + frames; }
        public static bool operator ==(Timecode a, Timecode b) { return a.Equals(b); }
        public static bool operator !=(Timecode a, Timecode b) { return !a.Equals(b); }
    }

    /// <summary>
    /// Reads the time at the start of a block of mono float samples (full scale
    /// +-1.0, any sample rate) carrying LTC: the first whole frame in it. The
    /// samples are only read, never kept. Any number of threads may call at once.
    /// </summary>
    public static class LtcReader
    {
        private const string Library = "ltcextract";

        // The result is a one-byte C bool: U1, not the four-byte default.
        [DllImport(Library, EntryPoint = "ConvertBufferToTime", ExactSpelling = true,
                   CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.U1)]
        private static extern bool ConvertFromRef(ref float first, uint sampleCount, out int hours,
                                                  out int minutes, out int seconds, out int frames);

        [DllImport(Library, EntryPoint = "ConvertBufferToTime", ExactSpelling = true,
                   CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.U1)]
        private static extern bool ConvertFromPointer(IntPtr samples, uint sampleCount, out int hours,
                                                      out int minutes, out int seconds, out int frames);

        /// <summary>True and the timecode when the block holds one that can be trusted.</summary>
        /// <exception cref="ArgumentNullException"><paramref name="samples"/> is null.</exception>
        public static bool TryRead(float[] samples, out Timecode timecode)
        {
            if (samples == null) throw new ArgumentNullException("samples");
            return TryRead(samples, 0, samples.Length, out timecode);
        }

        /// <summary>The same, for <paramref name="count"/> samples from <paramref name="offset"/>.</summary>
        /// <exception cref="ArgumentNullException"><paramref name="samples"/> is null.</exception>
        /// <exception cref="ArgumentOutOfRangeException">The offset or count lies outside the array.</exception>
        public static bool TryRead(float[] samples, int offset, int count, out Timecode timecode)
        {
            if (samples == null) throw new ArgumentNullException("samples");
            if (offset < 0 || offset > samples.Length)
                throw new ArgumentOutOfRangeException("offset", offset, "outside the array");
            if (count < 0 || count > samples.Length - offset)
                throw new ArgumentOutOfRangeException("count", count, "beyond the end of the array");
            timecode = default(Timecode);
            if (count == 0) return false;
            int h, m, s, f;
            // Passing the first element by reference pins the array for the call.
            if (!ConvertFromRef(ref samples[offset], (uint)count, out h, out m, out s, out f)) return false;
            timecode = new Timecode(h, m, s, f);
            return true;
        }

        /// <summary>The same, for an array segment.</summary>
        /// <exception cref="ArgumentNullException">The segment has no array.</exception>
        public static bool TryRead(ArraySegment<float> segment, out Timecode timecode)
        {
            if (segment.Array == null) throw new ArgumentNullException("segment", "the segment has no array");
            return TryRead(segment.Array, segment.Offset, segment.Count, out timecode);
        }

        /// <summary>The same, for <paramref name="count"/> floats at a pointer the caller keeps valid.</summary>
        /// <exception cref="ArgumentNullException"><paramref name="samples"/> is IntPtr.Zero.</exception>
        public static bool TryRead(IntPtr samples, uint count, out Timecode timecode)
        {
            if (samples == IntPtr.Zero) throw new ArgumentNullException("samples");
            timecode = default(Timecode);
            if (count == 0) return false;
            int h, m, s, f;
            if (!ConvertFromPointer(samples, count, out h, out m, out s, out f)) return false;
            timecode = new Timecode(h, m, s, f);
            return true;
        }

        /// <summary>The timecode, or null when the block holds none that can be trusted.</summary>
        public static Timecode? Read(float[] samples)
        {
            Timecode t;
            return TryRead(samples, out t) ? t : (Timecode?)null;
        }
    }
}
