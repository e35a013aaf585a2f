// SPDX-License-Identifier: MIT
// ltcextract for .NET: the NuGet package Ltcextract (netstandard2.0, and
// netstandard2.1 with ReadOnlySpan<float> overloads), or this file dropped into
// a project. The native library is found by NativeLoader below: the package's
// runtimes/<rid>/native/ copy first, then the system's (libltcextract.so.1 from
// the runtime package libltcextract1, or ltcextract.dll on the DLL search path).
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Ltcextract
{
    /// <summary>A timecode: hours, minutes, seconds and frame, as LTC carries them.</summary>
    public struct Timecode : IEquatable<Timecode>
    {
        private readonly int hours, minutes, seconds, frames;

        /// <summary>A timecode of the four digits as given.</summary>
        public Timecode(int hours, int minutes, int seconds, int frames)
        {
            this.hours = hours;
            this.minutes = minutes;
            this.seconds = seconds;
            this.frames = frames;
        }

        /// <summary>Hours, as the frame stores the digits: 0-23 in a well-formed signal.</summary>
        public int Hours { get { return hours; } }
        /// <summary>Minutes, 0-59 in a well-formed signal.</summary>
        public int Minutes { get { return minutes; } }
        /// <summary>Seconds, 0-59 in a well-formed signal.</summary>
        public int Seconds { get { return seconds; } }
        /// <summary>The frame within the second, 0-29 in a well-formed signal.</summary>
        public int Frames { get { return frames; } }

        /// <summary>HH:MM:SS:FF.</summary>
        public override string ToString()
        {
            return string.Format("{0:D2}:{1:D2}:{2:D2}:{3:D2}", hours, minutes, seconds, frames);
        }

        /// <summary>The same four digits.</summary>
        public bool Equals(Timecode other)
        {
            return hours == other.hours && minutes == other.minutes && seconds == other.seconds &&
                   frames == other.frames;
        }

        /// <summary>A Timecode with the same four digits.</summary>
        public override bool Equals(object obj) { return obj is Timecode && Equals((Timecode)obj); }
        /// <summary>A hash of the four digits.</summary>
        public override int GetHashCode() { return ((hours * 64 + minutes) * 64 + seconds) * 64 + frames; }
        /// <summary>The same four digits.</summary>
        public static bool operator ==(Timecode a, Timecode b) { return a.Equals(b); }
        /// <summary>Not the same four digits.</summary>
        public static bool operator !=(Timecode a, Timecode b) { return !a.Equals(b); }
    }

    /// <summary>
    /// Reads the time at the start of a block of mono float samples (full scale
    /// +-1.0, any sample rate) carrying LTC: the first whole frame in it. The
    /// samples are only read, never kept. Any number of threads may call at once.
    /// </summary>
    public static class LtcReader
    {
        /// <summary>The path the native library was loaded from (it is loaded on first use).</summary>
        /// <exception cref="DllNotFoundException">No candidate loaded; the message lists each one and why.</exception>
        public static string LibraryPath { get { return NativeLoader.Instance.Path; } }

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
            // Passing the first element by reference pins the array for the call.
            return Convert(ref samples[offset], (uint)count, out timecode);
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
            if (!NativeLoader.Instance.ConvertFromPointer(samples, count, out h, out m, out s, out f)) return false;
            timecode = new Timecode(h, m, s, f);
            return true;
        }

        /// <summary>The timecode, or null when the block holds none that can be trusted.</summary>
        public static Timecode? Read(float[] samples)
        {
            Timecode t;
            return TryRead(samples, out t) ? t : (Timecode?)null;
        }

#if NETSTANDARD2_1_OR_GREATER || NETCOREAPP3_0_OR_GREATER
        /// <summary>The same, for a span (a slice of an array, stack or native memory).</summary>
        public static bool TryRead(ReadOnlySpan<float> samples, out Timecode timecode)
        {
            timecode = default(Timecode);
            if (samples.IsEmpty) return false;
            // The span is pinned for the call through the reference to its first element;
            // the library only reads through it.
            return Convert(ref MemoryMarshal.GetReference(samples), (uint)samples.Length, out timecode);
        }

        /// <summary>The timecode, or null when the span holds none that can be trusted.</summary>
        public static Timecode? Read(ReadOnlySpan<float> samples)
        {
            Timecode t;
            return TryRead(samples, out t) ? t : (Timecode?)null;
        }
#endif

        private static bool Convert(ref float first, uint count, out Timecode timecode)
        {
            int h, m, s, f;
            if (!NativeLoader.Instance.ConvertFromRef(ref first, count, out h, out m, out s, out f))
            {
                timecode = default(Timecode);
                return false;
            }
            timecode = new Timecode(h, m, s, f);
            return true;
        }
    }

    /// <summary>
    /// Loads the native library once, by file name and path rather than through
    /// DllImport: DllImport("ltcextract") would look for libltcextract.so, which
    /// only the development package installs, while the runtime package and
    /// this NuGet package carry libltcextract.so.1. The library stays loaded for
    /// the life of the process, as a DllImport'ed one does.
    /// </summary>
    internal sealed class NativeLoader
    {
        // The result is a one-byte C bool: U1, not the four-byte default.
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.U1)]
        internal delegate bool ConvertRef(ref float first, uint sampleCount, out int hours,
                                          out int minutes, out int seconds, out int frames);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.U1)]
        internal delegate bool ConvertPointer(IntPtr samples, uint sampleCount, out int hours,
                                              out int minutes, out int seconds, out int frames);

        private static readonly Lazy<NativeLoader> instance = new Lazy<NativeLoader>(Load);

        internal static NativeLoader Instance { get { return instance.Value; } }

        internal readonly string Path;
        internal readonly ConvertRef ConvertFromRef;
        internal readonly ConvertPointer ConvertFromPointer;

        private NativeLoader(string path, IntPtr function)
        {
            Path = path;
            ConvertFromRef = Marshal.GetDelegateForFunctionPointer<ConvertRef>(function);
            ConvertFromPointer = Marshal.GetDelegateForFunctionPointer<ConvertPointer>(function);
        }

        private static bool IsWindows { get { return System.IO.Path.DirectorySeparatorChar == '\\'; } }

        private static NativeLoader Load()
        {
            var errors = new List<string>();
            foreach (string candidate in Candidates())
            {
                string error;
                IntPtr handle = IsWindows ? Windows.Open(candidate, out error) : Posix.Open(candidate, out error);
                if (handle == IntPtr.Zero)
                {
                    errors.Add(candidate + ": " + error);
                    continue;
                }
                IntPtr function = IsWindows ? Windows.Symbol(handle, "ConvertBufferToTime")
                                            : Posix.Symbol(handle, "ConvertBufferToTime");
                if (function == IntPtr.Zero)
                {
                    errors.Add(candidate + ": no ConvertBufferToTime in it");
                    continue;
                }
                return new NativeLoader(candidate, function);
            }
            throw new DllNotFoundException("cannot load the ltcextract library (" + string.Join("; ", errors) + ")");
        }

        /// <summary>
        /// Where the library may be, in order: beside this assembly or the
        /// application, in runtimes/RID/native/ under either (a published
        /// application), in the package's own runtimes/ folder two levels above
        /// lib/TFM/ (a package used in place), the native directories the .NET
        /// host was given (its deps.json), then the system's search.
        /// </summary>
        internal static IEnumerable<string> Candidates()
        {
            string file = IsWindows ? "ltcextract.dll" : "libltcextract.so.1";
            // Both architectures' folders: the loader refuses a library built for
            // the other one, and the next candidate is tried.
            string os = IsWindows ? "win" : "linux";
            var natives = new List<string>();
            foreach (string arch in new[] { "x64", "arm64" })
                natives.Add(System.IO.Path.Combine("runtimes", os + "-" + arch, "native", file));
            var seen = new HashSet<string>();
            foreach (string dir in BaseDirectories())
            {
                var paths = new List<string> { System.IO.Path.Combine(dir, file) };
                foreach (string native in natives)
                {
                    paths.Add(System.IO.Path.Combine(dir, native));
                    paths.Add(System.IO.Path.Combine(dir, "..", "..", native));
                }
                foreach (string path in paths)
                {
                    string full = System.IO.Path.GetFullPath(path);
                    if (File.Exists(full) && seen.Add(full)) yield return full;
                }
            }
            yield return file;  // the system's: ld.so's search, or Windows' DLL search order
        }

        private static IEnumerable<string> BaseDirectories()
        {
            string location = typeof(NativeLoader).Assembly.Location;
            if (!string.IsNullOrEmpty(location)) yield return System.IO.Path.GetDirectoryName(location);
            if (!string.IsNullOrEmpty(AppContext.BaseDirectory)) yield return AppContext.BaseDirectory;
            string probing = AppContext.GetData("NATIVE_DLL_SEARCH_DIRECTORIES") as string;
            if (probing == null) yield break;
            foreach (string dir in probing.Split(new[] { System.IO.Path.PathSeparator }))
                if (dir.Length > 0) yield return dir;
        }

        private static class Posix
        {
            private const int RTLD_NOW = 2;

            // Every glibc has libdl.so.2 (since 2.34 a stub over libc.so.6); a C library
            // without it (musl) has dlopen in libc itself.
            [DllImport("libdl.so.2", EntryPoint = "dlopen")] private static extern IntPtr DlOpen2(string file, int mode);
            [DllImport("libdl.so.2", EntryPoint = "dlsym")] private static extern IntPtr DlSym2(IntPtr handle, string name);
            [DllImport("libdl.so.2", EntryPoint = "dlerror")] private static extern IntPtr DlError2();
            [DllImport("libc", EntryPoint = "dlopen")] private static extern IntPtr DlOpenC(string file, int mode);
            [DllImport("libc", EntryPoint = "dlsym")] private static extern IntPtr DlSymC(IntPtr handle, string name);
            [DllImport("libc", EntryPoint = "dlerror")] private static extern IntPtr DlErrorC();

            private static readonly Lazy<bool> hasLibdl = new Lazy<bool>(() =>
            {
                try { DlError2(); return true; }
                catch (DllNotFoundException) { return false; }
                catch (EntryPointNotFoundException) { return false; }
            });

            internal static IntPtr Open(string file, out string error)
            {
                IntPtr handle = hasLibdl.Value ? DlOpen2(file, RTLD_NOW) : DlOpenC(file, RTLD_NOW);
                IntPtr message = hasLibdl.Value ? DlError2() : DlErrorC();
                error = handle != IntPtr.Zero ? null
                      : message != IntPtr.Zero ? Marshal.PtrToStringAnsi(message) : "dlopen failed";
                return handle;
            }

            internal static IntPtr Symbol(IntPtr handle, string name)
            {
                return hasLibdl.Value ? DlSym2(handle, name) : DlSymC(handle, name);
            }
        }

        private static class Windows
        {
            [DllImport("kernel32", EntryPoint = "LoadLibraryW", CharSet = CharSet.Unicode, SetLastError = true)]
            private static extern IntPtr LoadLibrary(string file);
            [DllImport("kernel32", EntryPoint = "GetProcAddress", CharSet = CharSet.Ansi, ExactSpelling = true)]
            private static extern IntPtr GetProcAddress(IntPtr module, string name);

            internal static IntPtr Open(string file, out string error)
            {
                IntPtr handle = LoadLibrary(file);
                error = handle != IntPtr.Zero ? null : "LoadLibrary failed, error " + Marshal.GetLastWin32Error();
                return handle;
            }

            internal static IntPtr Symbol(IntPtr handle, string name) { return GetProcAddress(handle, name); }
        }
    }
}
