# SPDX-License-Identifier: MIT
"""Turns callgrind instruction counts and Google Benchmark JSON (with
repetitions) into docs/performance.md."""
import json
import platform
import subprocess
import sys

NAMES = {
    "one_frame_48k": "one frame, 48 kHz / 25 fps (1921 samples)",
    "ltc_1s_48k": "1 s of LTC, 48 kHz",
    "ltc_10s_48k": "10 s of LTC, 48 kHz",
    "ltc_60s_48k": "60 s of LTC, 48 kHz",
    "silence_10s_48k": "10 s of silence (no frame)",
    "noise_10s_48k": "10 s of noise (no frame)",
    "ltc_1s_192k": "1 s of LTC, 192 kHz",
}


def one_frame_against_plain(ours, plain):
    """What the decimation buys on the one-frame block, as the counts say."""
    if not plain:
        return "a call costs little more than plain libltc's decode of the same samples."
    ratio = ours / plain
    if ratio < 1.0:
        return (f"a call costs less than plain libltc's decode of the same samples ({ratio:.2f} "
                "times), with the front end and the reading of the cells included.")
    return (f"a call, with the front end and the reading of the cells included, costs about what "
            f"plain libltc's decode of the same samples does ({ratio:.2f} times).")

def medians(runs):
    out = {}
    for r in runs:
        if r.get("aggregate_name") != "median":
            continue
        out[r["run_name"]] = r
    return out


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def libltc_version():
    try:
        return subprocess.run(["pkg-config", "--modversion", "ltc"], capture_output=True,
                              text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def read_counts(path):
    counts = {}
    for line in open(path):
        case, impl, ir = line.split()
        counts[(case, impl)] = int(ir)
    return counts


def scan_section(scan_json, scan_counts):
    """ltcscan's scan of an hour-long file beside a full decode, on the frame
    grid and off it."""
    m = medians(json.load(open(scan_json))["benchmarks"])
    counts = read_counts(scan_counts)
    lines = ["\n## ltcscan beside a full decode\n",
             "The same file read two ways, both through libsndfile: plain libltc decoding every "
             "sample of the LTC channel (`sf_readf_float`, channel 1 taken out, "
             "`ltc_decoder_write_float`, every frame read), and ltcscan's scan of every channel in "
             "one-second blocks (`bench/bench_scan.cpp`, the scan and the analysis without the "
             "output). The file: 48 kHz stereo 24-bit WAV, LTC at -18 dBFS on channel 1, a "
             "440 Hz tone with noise on channel 2; its frames start on every block's first "
             "sample (on the frame grid), and a second file is the same with its first 1000 "
             "samples cut off (every block 1000 samples into a frame). Times: an hour-long file "
             "(1 GB, in the page cache), medians of 5 repetitions; instructions: callgrind over "
             "a one-minute file of the same kind.\n",
             "| file | scan | instructions (1 min) | against the full decode | time (1 h) "
             "| against the full decode |",
             "|---|---|---:|---:|---:|---:|"]
    for arg, (key, name) in enumerate((("scan_grid", "on the frame grid"),
                                       ("scan_trimmed", "trimmed by 1000 samples"))):
        plain_t = m.get(f"BM_plain_libltc_full_decode/{arg}/real_time")
        plain_ir = counts.get((key, "plain"))
        if not plain_t or not plain_ir:
            continue
        lines.append(f"| {name} | plain libltc, every sample of channel 1 | {plain_ir:,} | 1 "
                     f"| {plain_t['real_time'] / 1000:.2f} s | 1 |")
        for mode, label in (("precise", "ltcscan (default: frame positions)"),
                            ("fast", "ltcscan --fast")):
            t = m.get(f"BM_ltcscan_{mode}/{arg}/real_time")
            ir = counts.get((key, mode))
            if t and ir:
                lines.append(f"| {name} | {label} | {ir:,} | {ir / plain_ir:.3f} | "
                             f"{t['real_time'] / 1000:.2f} s | {t['real_time'] / plain_t['real_time']:.3f} |")
    lines.append("")
    lines.append("A call answers at the first frame it trusts, so ltcscan seeks to each block and "
                 "reads only up to where that frame should complete, known from the frames before "
                 "it; where it does not, it reads on. The start of the block's first whole frame "
                 "costs two more calls once the frame length and phase are known: the end of the "
                 "frame before it, asked from just before that frame (a little of the file before "
                 "the block is read again). The tone channel, which has given no timecode, is asked "
                 "every fourth block about two frames and a bit, in case timecode begins there.")
    return lines


MEDIA = {
    "mov": "MOV, two 24-bit PCM tracks (tone, LTC)",
    "mp4": "MP4, two AAC tracks at 128 kbit/s (tone, LTC)",
    "mp3": "MP3, stereo at 192 kbit/s",
    "ogg": "Ogg Opus, stereo at 128 kbit/s",
}


def media_section(media_json, media_counts, scan_json):
    """ltcscan on containers and compressed audio, read through FFmpeg."""
    times = {}
    for name, r in medians(json.load(open(media_json))["benchmarks"]).items():
        _, mode, rest = name.split("/", 2)
        ext = rest.rsplit("/", 1)[0].rsplit(".", 1)[-1]
        times[(ext, mode)] = r["real_time"] / 1000
    counts = read_counts(media_counts)
    # The plain decode of the file on the frame grid (argument 0).
    scan_times = {"/".join(k.split("/")[:2]): v
                  for k, v in medians(json.load(open(scan_json))["benchmarks"]).items()}
    plain = scan_times.get("BM_plain_libltc_full_decode/0")
    plain_t = plain["real_time"] / 1000 if plain else None
    plain_ir = read_counts(scan_json.replace("scan_bench.json", "scan_instructions.tsv")).get(
        ("scan_grid", "plain"))
    lines = ["\n## ltcscan on containers and compressed audio\n",
             "The same WAVs as above (a minute for the instructions, an hour for the times), "
             "made into the files people have by the ffmpeg tool and read through FFmpeg's "
             "libraries (`bench/bench_media.cpp`): MOV and MP4 as a camera writes them, the tone "
             "on the first audio track and the LTC on the second; MP3 and Ogg Opus of the stereo "
             "file. Beside each scan, every sample of the file decoded through the same reader: "
             "what a format that cannot seek costs at least. \"Against\" is the plain libltc "
             "decode of every sample of the WAV's LTC channel above. Times are medians of 3 "
             "repetitions.\n",
             "| input | scan instructions (1 min) | against the full decode | scan (1 h) | against the full decode "
             "| --fast (1 h) | decoding every sample (1 h) |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    for ext, label in MEDIA.items():
        ir = counts.get((ext, "precise"))
        t, fast, dec = times.get((ext, "precise")), times.get((ext, "fast")), times.get((ext, "decode"))
        if not (ir and t and fast and dec and plain_t and plain_ir):
            continue
        lines.append(f"| {label} | {ir:,} | {ir / plain_ir:.3f} | {t:.2f} s | {t / plain_t:.3f} "
                     f"| {fast:.2f} s | {dec:.2f} s |")
    lines.append("")
    lines.append("MOV and MP4 timestamps place every sample, so the scan seeks to each block: PCM "
                 "at the block, AAC eight coded frames (8,192 samples) before it, for the decoder "
                 "to settle; it decodes about a quarter of each second. MP3 and Ogg are decoded "
                 "through from the start; the scan then costs the decoding and little more.")
    return lines


def main(src, counts_path, dst, scan_json=None, scan_counts=None, media_json=None, media_counts=None):
    data = json.load(open(src))
    counts = read_counts(counts_path)
    m = medians(data["benchmarks"])
    ctx = data["context"]
    lines = []
    lines.append("# Performance\n")
    lines.append("ConvertBufferToTime beside plain libltc driven the obvious way (a decoder per call, "
                 "the whole block in one `ltc_decoder_write_float`, read the head of the queue, "
                 "free), on the same samples: ltcextract built in Release, the system's libltc. "
                 "Instructions are counted by callgrind over one call (the same count on every run, "
                 "whatever else the machine does); times are medians of 10 repetitions run in "
                 "random order by Google Benchmark, in the same run.\n")
    lines.append(f"Machine: {cpu_model()}, {ctx.get('num_cpus')} CPUs at "
                 f"{ctx.get('mhz_per_cpu')} MHz, {platform.system()} {platform.release()}; "
                 f"libltc {libltc_version()}; run on {ctx.get('date', '')}.\n")
    lines.append("| block | ltcextract instructions | plain libltc instructions | ratio "
                 "| ltcextract µs/call | plain libltc µs/call | ratio |")
    lines.append("|---|---:|---:|---:|---:|---:|---:|")
    for i, key in enumerate(NAMES):
        ours = m.get(f"BM_ltcextract/{i}")
        plain = m.get(f"BM_plain_libltc/{i}")
        ir_ours, ir_plain = counts.get((key, "ours")), counts.get((key, "plain"))
        if not ours or not plain or not ir_ours or not ir_plain:
            continue
        t_ours, t_plain = ours["real_time"], plain["real_time"]
        lines.append(f"| {NAMES[key]} | {ir_ours:,} | {ir_plain:,} | {ir_ours / ir_plain:.3f} "
                     f"| {t_ours:.1f} | {t_plain:.1f} | {t_ours / t_plain:.3f} |")
    one_ir, sixty_ir = counts.get(("one_frame_48k", "ours")), counts.get(("ltc_60s_48k", "ours"))
    one_t, sixty_t = m.get("BM_ltcextract/0"), m.get("BM_ltcextract/3")
    if one_ir and sixty_ir and one_t and sixty_t:
        lines.append("")
        lines.append(f"A 60-second block costs {sixty_ir / one_ir:.2f} times the one-frame block in "
                     f"instructions ({sixty_t['real_time'] / one_t['real_time']:.2f} times in time): "
                     "a call conditions and decodes the block piece by piece and stops at the "
                     "first frame whose cells read back the same, so its cost follows where that "
                     "frame ends, not the length of the block. Silence costs a measure of its "
                     "swing, no conditioning and no decoding; noise is conditioned and decoded "
                     "throughout, and its decoder, having completed no frame, looks at each "
                     "window again as it conditions now. The one-frame block starts on a frame boundary and ends on the "
                     "first sample of the next frame: the call answers its frame. libltc is fed "
                     "every fourth sample at 48 kHz and 25 fps (a bit of 24 samples is 6 to it; "
                     "the cells are read at the block's own rate), which is why "
                     + one_frame_against_plain(one_ir, counts.get(("one_frame_48k", "plain"))))
    lines.append("\n## Threads\n")
    lines.append("Threads calling at once, each on its own 1-second block; calls per second against "
                 "one thread. Beside it, plain libltc decoding two frames per call on as many "
                 "threads: what this machine itself gives when calls share nothing.\n")
    lines.append("| threads | ltcextract calls/s | against one thread | plain libltc against one thread |")
    lines.append("|---:|---:|---:|---:|")
    def by_threads(prefix):
        return {v["threads"]: v["items_per_second"] for k, v in m.items()
                if k.split("/")[0] == prefix}
    ours, plain = by_threads("BM_threads"), by_threads("BM_plain_threads")
    for n in sorted(ours):
        p = f"{plain[n] / plain[1]:.2f} ×" if n in plain and 1 in plain else "–"
        lines.append(f"| {n} | {ours[n]:,.0f} | {ours[n] / ours[1]:.2f} × | {p} |")
    lines.append("\n## Memory\n")
    lines.append("A call on a block with a signal allocates two blocks, libltc's decoder "
                 "and its frame queue, and frees both before it returns (two more, a decoder with "
                 "a queue of 5, while a frame libltc misread or skipped is decoded again, and two, "
                 "a decoder with a queue of 32 made after the first is freed, where a block that "
                 "gave nothing or a later frame is read again about its mean; where a block that "
                 "gave nothing starts with a backwards sync word, a copy of its first 180 bits "
                 "turned round, 17 KB at 48 kHz and 25 fps, and a decoder of its own after the "
                 "first is freed); a block with no "
                 "measurable signal (silence) allocates nothing. The queue holds 5 frames (2,248 "
                 "bytes in all on x86-64 with libltc 1.3.2, of which the queue is 5 × 368) where "
                 "the decoder's first 1024 samples cross the centre fewer than 159 times (LTC at "
                 "32 kHz and above), and 32 otherwise (12,184 bytes; LTC at low rates, noise): "
                 "libltc clears the queue when it makes it, and the short one costs a tenth of the "
                 "long one's clearing. Its other working memory (4 KiB of conditioned samples, the "
                 "last 2,048 level changes with a byte each of how far they may be off and "
                 "whether a pulse broke their run, the last 64 clicks taken out, the ones the "
                 "probe found, its run lengths, one frame record: about 35 KiB in all; the "
                 "reading about the mean keeps up to 512 changes "
                 "of its own, 4 KiB more) is on the stack. The figure is the same for a one-frame block and a minute of LTC; the "
                 "test `Allocation.HeapPerCallDoesNotGrowWithTheBlock` counts it with an "
                 "interposed allocator.\n")
    if scan_json and scan_counts:
        lines.extend(scan_section(scan_json, scan_counts))
        lines.append("")
    if media_json and media_counts and scan_json:
        lines.extend(media_section(media_json, media_counts, scan_json))
        lines.append("")
    lines.append("## Repeating this\n")
    lines.append("```sh\nscripts/bench          # builds the release preset, runs, rewrites this file\n```\n")
    lines.append("Instruction counts repeat exactly for the same binaries and blocks; timings vary "
                 "from run to run on a shared machine, and their ratios are read within one run, "
                 "where both sides share its conditions. CI only runs each case once "
                 "(`bench_smoke`), without judging anything.")
    open(dst, "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(*sys.argv[1:8])
