#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""ltcstamp --in-place on a one-hour 48 kHz stereo WAV, beside what it should
cost at most: ltcscan --fast on the file's first minute, plus a cp of the
file on the same disk. Builds the release preset's tools, makes the files
once with ltcsynth (kept in build/release/stamp-bench), times each command
RUNS times (medians, wall clock, the page cache warm) and writes
docs/ltcstamp-performance.md.

Usage: bench/stamp_in_place.py [RUNS]   (default 5)
Not run by CI: the hour's file is 691 MB and the figures are this machine's.
"""
import os
import platform
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build", "release", "bin")
WORK = os.path.join(ROOT, "build", "release", "stamp-bench")
REPORT = os.path.join(ROOT, "docs", "ltcstamp-performance.md")


def run(words):
    subprocess.run(words, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def timed(words, before=None):
    """Median wall time of RUNS runs; `before` runs untimed ahead of each."""
    times = []
    for _ in range(RUNS):
        if before:
            before()
        start = time.perf_counter()
        run(words)
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times), max(times)


def make(path, seconds):
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return
    run([os.path.join(BIN, "ltcsynth"), "--channels", "2", "--ltc-channel", "1", "--start", "10:00:00:00",
         "--duration", str(seconds), "--force", path])


def remove(path):
    def go():
        if os.path.exists(path):
            os.remove(path)
    return go


def disk_of(path):
    out = subprocess.run(["df", "-h", "--output=source,fstype", path], capture_output=True, text=True).stdout
    return " ".join(out.splitlines()[-1].split())


def row(name, figures):
    median, low, high = figures
    return f"| {name} | {median:.2f} | {low:.2f} to {high:.2f} |"


def main():
    os.chdir(ROOT)
    run(["cmake", "--preset", "release"])
    subprocess.run(["cmake", "--build", "--preset", "release", "--target", "ltcstamp", "ltcscan", "ltcsynth",
                    "ltcextract"], check=True, stdout=subprocess.DEVNULL)
    os.makedirs(WORK, exist_ok=True)
    hour, minute = os.path.join(WORK, "hour.wav"), os.path.join(WORK, "minute.wav")
    make(hour, 3600)
    make(minute, 60)  # the same signal's first minute
    copy = os.path.join(WORK, "copy.wav")

    scan = timed([os.path.join(BIN, "ltcscan"), "--fast", minute])
    cp = timed(["cp", hour, copy], before=remove(copy))
    cp_sync = timed(["sh", "-c", f"cp '{hour}' '{copy}' && sync '{copy}'"], before=remove(copy))
    # What the stamp does, by hand: a copy beside a file, flushed, renamed
    # over it (the replaced file's blocks freed).
    victim, temporary = os.path.join(WORK, "victim.wav"), os.path.join(WORK, "victim.tmp")
    by_hand = timed(["sh", "-c", f"cp '{hour}' '{temporary}' && sync '{temporary}' && mv '{temporary}' '{victim}'"],
                    before=lambda: run(["cp", hour, victim]))
    for path in (copy, victim, temporary):
        remove(path)()
    dry = timed([os.path.join(BIN, "ltcstamp"), "--dry-run", hour])
    stamp = timed([os.path.join(BIN, "ltcstamp"), "--in-place", hour])
    bound = scan[0] + cp[0]

    size = os.path.getsize(hour)
    lines = [
        "# ltcstamp in place: the figures",
        "",
        "Made by `bench/stamp_in_place.py` (not part of CI, and not of `scripts/bench`, which",
        "regenerates `docs/performance.md`). A one-hour 48 kHz stereo 16-bit WAV from `ltcsynth`",
        f"({size:,} bytes, LTC on channel 1 from 10:00:00:00) is stamped with `ltcstamp --in-place`:",
        "the scan reads the first seconds, then the whole file is copied to a temporary file beside it",
        "with the new `bext` and iXML, fsynced with its folder, and renamed over the original. The",
        "bound it is held to: `ltcscan --fast` on the same signal's first minute, plus a `cp` of the",
        "hour's file on the same disk.",
        "",
        f"Seconds of wall clock, the median of {RUNS} runs (fastest to slowest beside it), the page",
        f"cache warm; {platform.machine()}, {os.cpu_count()} cores, the files on `{disk_of(WORK)}`;",
        "the release build.",
        "",
        "| what | median s | range s |",
        "|---|---|---|",
        row("`ltcscan --fast` on the first minute", scan),
        row("`cp` of the hour's file", cp),
        row("`cp` of the hour's file, then `sync` of the copy", cp_sync),
        row("by hand, what the stamp does: `cp` beside a file, `sync`, `mv` over it", by_hand),
        row("`ltcstamp --dry-run` on the hour's file (the scan alone)", dry),
        row("**`ltcstamp --in-place` on the hour's file**", stamp),
        "",
        f"The bound, scan plus `cp`: {bound:.2f} s. The stamp in place: {stamp[0]:.2f} s, "
        f"{stamp[0] / bound:.2f} times the bound"
        + (" (within it)." if stamp[0] <= bound else " (over it)."),
        "The stamp does more than the `cp` of the bound: it flushes its copy to the disk before the",
        "rename (starting the disk on it while it copies, so that the flush at the end is short), and",
        "the rename frees the replaced file's blocks; the row done by hand does the same work with",
        "coreutils.",
        "",
    ]
    with open(REPORT, "w") as out:
        out.write("\n".join(lines))
    print("\n".join(lines))


if __name__ == "__main__":
    RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    main()
