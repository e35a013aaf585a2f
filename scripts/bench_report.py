"""Turns Google Benchmark JSON (with repetitions) into docs/performance.md."""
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


def main(src, dst):
    data = json.load(open(src))
    m = medians(data["benchmarks"])
    ctx = data["context"]
    lines = []
    lines.append("# Performance\n")
    lines.append("ConvertBufferToTime beside plain libltc driven the obvious way (a decoder per call, "
                 "the whole block in one `ltc_decoder_write_float`, read the head of the queue, "
                 "free), on the same samples, in the same run: ltcextract built in Release, the "
                 "system's libltc, medians of 10 repetitions run in random order.\n")
    lines.append(f"Machine: {cpu_model()}, {ctx.get('num_cpus')} CPUs at "
                 f"{ctx.get('mhz_per_cpu')} MHz, {platform.system()} {platform.release()}; "
                 f"libltc {libltc_version()}; run on {ctx.get('date', '')}.\n")
    lines.append("| block | ltcextract (µs/call) | plain libltc (µs/call) | ratio | ltcextract samples/s | plain samples/s |")
    lines.append("|---|---:|---:|---:|---:|---:|")
    one_frame = None
    for i, key in enumerate(NAMES):
        ours = m.get(f"BM_ltcextract/{i}")
        plain = m.get(f"BM_plain_libltc/{i}")
        if not ours or not plain:
            continue
        t_ours, t_plain = ours["real_time"], plain["real_time"]
        if key == "one_frame_48k":
            one_frame = t_ours
        lines.append(f"| {NAMES[key]} | {t_ours:.1f} | {t_plain:.1f} | {t_ours / t_plain:.3f} | "
                     f"{ours['items_per_second'] / 1e6:.0f} M | {plain['items_per_second'] / 1e6:.0f} M |")
    sixty = m.get("BM_ltcextract/3")
    if one_frame and sixty:
        lines.append("")
        lines.append(f"A 60-second block costs {sixty['real_time'] / one_frame:.2f} times the one-frame "
                     "block: decoding stops at the first frame, so the cost of a call follows where "
                     "that frame ends, not the length of the block.")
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
    lines.append("A call allocates exactly two blocks, libltc's decoder and its 32-frame queue "
                 "(12,184 bytes in all on x86-64 with libltc 1.3.2, of which the queue is "
                 "32 × 368), and frees both before it returns; its other working memory (a 1024-byte piece "
                 "of converted samples, one frame record) is on the stack. The figure is the same "
                 "for a one-frame block, a minute of LTC and a minute of silence; the test "
                 "`Allocation.HeapPerCallDoesNotGrowWithTheBlock` counts it with an interposed "
                 "allocator.\n")
    lines.append("## Repeating this\n")
    lines.append("```sh\nscripts/bench          # builds the release preset, runs, rewrites this file\n```\n")
    lines.append("Timings vary from run to run on a shared machine; the ratios are read within one "
                 "run, where both sides share its conditions. CI only runs each case once "
                 "(`bench_smoke`), without judging the time.")
    open(dst, "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
