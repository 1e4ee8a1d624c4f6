#!/usr/bin/env python3
"""swlut-preview against ffmpeg's bicubic scale filter on a Y4M clip, as a user pipes one.

    /usr/bin/python3 bench/compare_video.py [build/release/swlut-preview] [--runs 21]

Makes 30 frames of ffmpeg's testsrc2, 4:2:0 at 8 and 10 bits, at 1920x1080 and
3840x2160, and scales each up or down to the other size, both tools writing Y4M to
standard output into /dev/null: with one thread on one CPU, and at their default threads
on three (the same three for every case). The runs of the two tools alternate, so
that a change in the machine's speed falls on both alike; the table gives the medians,
the frames a second, and the median of the runs' ratios (swlut-preview's time over
ffmpeg's: below 1, swlut-preview is faster).
"""

from __future__ import annotations

import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FRAMES = 30


def timed(command: list[str]) -> float:
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main() -> int:
    args = sys.argv[1:]
    runs = 21
    if "--runs" in args:
        at = args.index("--runs")
        runs = int(args[at + 1])
        del args[at:at + 2]
    preview = str(pathlib.Path(args[0] if args else "build/release/swlut-preview").resolve())
    ffmpeg = shutil.which("ffmpeg")
    taskset = shutil.which("taskset")
    if ffmpeg is None or taskset is None:
        print("ffmpeg and taskset are needed", file=sys.stderr)
        return 1
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 3:
        print("three CPUs are needed", file=sys.stderr)
        return 1
    # Each clip each way, both cases on the same three CPUs (the one-thread case on the
    # first of them).
    three = ",".join(map(str, cpus[-3:]))
    one = three.split(",")[0]
    with tempfile.TemporaryDirectory(prefix="swlut-video-bench-") as d:
        clips = {}
        for bits, fmt in ((10, "yuv420p10le"), (8, "yuv420p")):
            for w, h in ((1920, 1080), (3840, 2160)):
                clip = str(pathlib.Path(d) / f"in-{bits}-{w}x{h}.y4m")
                subprocess.run([ffmpeg, "-loglevel", "error", "-f", "lavfi", "-i",
                                f"testsrc2=size={w}x{h}:rate=25", "-frames:v", str(FRAMES),
                                "-pix_fmt", fmt, "-strict", "-1", clip], check=True)
                clips[(bits, w)] = (clip, fmt)
        print(f"{FRAMES} frames of 4:2:0 to /dev/null; medians of {runs} alternating runs; "
              f"ratio: the median of swlut-preview's time over ffmpeg's, run by run")
        print(f"{'case':<46}{'swlut-preview':>16}{'ffmpeg':>16}{'ratio':>8}")
        for bits, (iw, ih), (ow, oh) in ((10, (1920, 1080), (3840, 2160)),
                                          (8, (1920, 1080), (3840, 2160)),
                                          (8, (3840, 2160), (1920, 1080)),
                                          (10, (3840, 2160), (1920, 1080))):
            clip, fmt = clips[(bits, iw)]
            scale = ["-vf", f"scale={ow}:{oh}:flags=bicubic", "-pix_fmt", fmt, "-strict", "-1",
                     "-f", "yuv4mpegpipe", "-"]
            ours = [preview, "--cut-off", "60", "--size", f"{ow}x{oh}"]
            cases = [
                ("1 thread, 1 CPU", [taskset, "-c", one, *ours, "--threads", "1", clip, "-"],
                 [taskset, "-c", one, ffmpeg, "-loglevel", "error", "-threads", "1",
                  "-filter_threads", "1", "-i", clip, *scale]),
                ("default threads, 3 CPUs", [taskset, "-c", three, *ours, clip, "-"],
                 [taskset, "-c", three, ffmpeg, "-loglevel", "error", "-i", clip, *scale]),
            ]
            for name, a, b in cases:
                timed(a)  # warm the page cache and the CPUs
                timed(b)
                ta, tb, ratios = [], [], []
                for k in range(runs):
                    first, second = (a, b) if k % 2 == 0 else (b, a)
                    t1, t2 = timed(first), timed(second)
                    x, y = (t1, t2) if k % 2 == 0 else (t2, t1)
                    ta.append(x)
                    tb.append(y)
                    ratios.append(x / y)
                ma, mb = statistics.median(ta), statistics.median(tb)

                def cell(t: float) -> str:
                    return f"{1000 * t:.0f} ms {FRAMES / t:.0f} f/s"

                label = f"{bits}-bit {iw}x{ih} -> {ow}x{oh}, {name}"
                print(f"{label:<46}{cell(ma):>16}{cell(mb):>16}{statistics.median(ratios):>8.2f}",
                      flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
