#!/usr/bin/env python3
"""swlut.scale against OpenCV's cv2.resize (INTER_CUBIC) and Pillow's resize (BICUBIC), in
memory, on a photo-like uint8 RGB picture.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/compare_python.py [--runs 9]

Each call is timed as a Python caller waits for it, the array in and the array out, at
one thread and at the default threads (OpenCV's cv2.setNumThreads, swlut's threads=; Pillow
has one). The runs of the libraries alternate, so that a change in the machine's speed
falls on all alike; the table gives medians and swlut's median over each peer's (below 1,
swlut is faster). Needs python3-opencv; Pillow is used when present.
"""

from __future__ import annotations

import os
import pathlib
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from compare_scalers import photo_like  # noqa: E402

CASES = [((1920, 1080), (3840, 2160)), ((3840, 2160), (1920, 1080))]


def main() -> int:
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 9
    try:
        import cv2
    except ImportError:
        print("compare_python: OpenCV is needed (apt-get install python3-opencv)",
              file=sys.stderr)
        return 2
    import swlut
    try:
        from PIL import Image
    except ImportError:
        Image = None
    table = swlut.Table(60, 1.0, 128)
    cores = len(os.sched_getaffinity(0))
    print(f"uint8 RGB in memory, {cores} CPUs allowed; medians of {runs} alternating runs")
    print("| case | threads | swlut.scale | cv2.resize | ratio |" +
          (" Pillow | ratio |" if Image else ""))
    print("|---|---|---|---|---|" + ("---|---|" if Image else ""))
    for (iw, ih), (ow, oh) in CASES:
        picture = photo_like(iw, ih)
        pil = Image.fromarray(picture) if Image else None
        for threads in (1, cores):
            cv2.setNumThreads(threads)
            calls = {
                "swlut": lambda: swlut.scale(picture, (ow, oh), table=table, threads=threads),
                "cv2": lambda: cv2.resize(picture, (ow, oh), interpolation=cv2.INTER_CUBIC),
            }
            if pil is not None:
                calls["Pillow"] = lambda: np.asarray(pil.resize((ow, oh), Image.BICUBIC))
            for call in calls.values():
                call()  # warm up
            times = {k: [] for k in calls}
            for _ in range(runs):
                for k, call in calls.items():
                    start = time.perf_counter()
                    call()
                    times[k].append(time.perf_counter() - start)
            m = {k: statistics.median(v) for k, v in times.items()}
            row = (f"| {iw}×{ih} → {ow}×{oh} | {threads} | {1000 * m['swlut']:.1f} ms | "
                   f"{1000 * m['cv2']:.1f} ms | {m['swlut'] / m['cv2']:.2f} |")
            if pil is not None:
                row += f" {1000 * m['Pillow']:.1f} ms | {m['swlut'] / m['Pillow']:.2f} |"
            print(row, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
