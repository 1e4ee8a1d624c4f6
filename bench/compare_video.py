#!/usr/bin/env python3
"""swlut-preview against ffmpeg's bicubic scale filter on a Y4M clip, as a user pipes one.

    /usr/bin/python3 bench/compare_video.py [build/release/swlut-preview] [--runs 21]

Makes 30 frames of ffmpeg's testsrc2 at 1920x1080, 10-bit 4:2:0, and scales them to
3840x2160, both tools writing Y4M to standard output into /dev/null: with one thread on
one CPU, and at their default threads on three. The runs of the two tools alternate, so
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
    if len(cpus) < 4:
        print("four CPUs are needed: one for the one-thread case, three for the other",
              file=sys.stderr)
        return 1
    one, three = str(cpus[-4]), ",".join(map(str, cpus[-3:]))
    with tempfile.TemporaryDirectory(prefix="swlut-video-bench-") as d:
        clip = str(pathlib.Path(d) / "in.y4m")
        subprocess.run([ffmpeg, "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=1920x1080:rate=25", "-frames:v", str(FRAMES), "-pix_fmt",
                        "yuv420p10le", "-strict", "-1", clip], check=True)
        scale = ["-vf", "scale=3840:2160:flags=bicubic", "-pix_fmt", "yuv420p10le", "-strict",
                 "-1", "-f", "yuv4mpegpipe", "-"]
        ours = [preview, "--cut-off", "60", "--size", "3840x2160"]
        cases = [
            ("1 thread, 1 CPU", [taskset, "-c", one, *ours, "--threads", "1", clip, "-"],
             [taskset, "-c", one, ffmpeg, "-loglevel", "error", "-threads", "1",
              "-filter_threads", "1", "-i", clip, *scale]),
            ("default threads, 3 CPUs", [taskset, "-c", three, *ours, clip, "-"],
             [taskset, "-c", three, ffmpeg, "-loglevel", "error", "-i", clip, *scale]),
        ]
        print(f"{FRAMES} frames 1920x1080 -> 3840x2160, 10-bit 4:2:0, to /dev/null; "
              f"medians of {runs} alternating runs")
        print(f"{'case':<26}{'swlut-preview':>16}{'ffmpeg':>16}{'ratio':>8}")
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

            print(f"{name:<26}{cell(ma):>16}{cell(mb):>16}{statistics.median(ratios):>8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
