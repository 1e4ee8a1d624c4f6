#!/usr/bin/env python3
"""Whole runs of swlut-preview against other scalers, timed the way a user waits for them.

    /usr/bin/python3 bench/compare_scalers.py [build/release/swlut-preview] [--runs 9]

Makes a photo-like picture itself (smooth shading, texture at several scales, hard edges
and noise), writes it as PNG and PPM at the input sizes, and times each case: decode,
scale, encode and write, as one process run from the shell. The runs of all scalers are
interleaved, so that a change in the machine's load falls on all of them alike; the table
gives medians, and swlut-preview's median over each peer's (below 1: swlut-preview is
faster), and its default threads' median over its one thread's. ffmpeg is required; vips
(libvips-tools, at its default threads and on one), Pillow and OpenCV (python3-opencv:
its read, resize and write) are used when present.
"""

from __future__ import annotations

import os
import pathlib
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

CASES = [("png", (1920, 1080), (3840, 2160)), ("png", (3840, 2160), (1920, 1080)),
         ("png", (3840, 2160), (7680, 4320)),
         ("png", (1280, 720), (1920, 1080)), ("ppm", (1920, 1080), (3840, 2160)),
         ("ppm", (1280, 720), (1920, 1080))]


def photo_like(width: int, height: int, seed: int = 1) -> np.ndarray:
    """RGB, 8 bits: octaves of smooth noise for shading and texture, a few hard-edged
    shapes, and a little grain, so that both scaling and compression see real work."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    image = np.zeros((height, width, 3))
    for octave in range(6):
        cells = 2 ** (octave + 2)
        grid = rng.random((cells + 1, cells + 1, 3))
        gx = x / width * cells
        gy = y / height * cells
        ix, iy = gx.astype(int), gy.astype(int)
        fx, fy = (gx - ix)[..., None], (gy - iy)[..., None]
        fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        top = grid[iy, ix] * (1 - fx) + grid[iy, ix + 1] * fx
        bottom = grid[iy + 1, ix] * (1 - fx) + grid[iy + 1, ix + 1] * fx
        image += (top * (1 - fy) + bottom * fy) * 0.6 ** octave
    image = image / image.max() * 200 + 20
    for _ in range(12):
        cx, cy, r = rng.random() * width, rng.random() * height, rng.random() * height / 6
        inside = (x - cx) ** 2 + (y - cy) ** 2 < r * r
        image[inside] = image[inside] * 0.5 + rng.random(3) * 120
    image += rng.normal(0, 3, image.shape)
    return np.clip(image, 0, 255).astype(np.uint8)


def write_ppm(path: pathlib.Path, rgb: np.ndarray) -> None:
    path.write_bytes(b"P6\n%d %d\n255\n" % (rgb.shape[1], rgb.shape[0]) + rgb.tobytes())


def timed(command: list) -> float:
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main() -> int:
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 9
    preview = str(pathlib.Path(args[0] if args else "build/release/swlut-preview").resolve())
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        print("compare_scalers: ffmpeg is required (apt-get install ffmpeg)", file=sys.stderr)
        return 2
    vips = shutil.which("vips")
    try:
        import PIL  # noqa: F401
        pillow = True
    except ImportError:
        pillow = False
    try:
        import cv2  # noqa: F401
        opencv = True
    except ImportError:
        opencv = False
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), platform.processor())
    cores = len(os.sched_getaffinity(0))
    print(f"machine: {cpu}, {cores} CPUs allowed; {runs} interleaved runs a case, medians")
    with tempfile.TemporaryDirectory() as tmp:
        d = pathlib.Path(tmp)
        for fmt, (iw, ih), _ in CASES:
            name = d / f"in-{iw}x{ih}.{fmt}"
            if name.exists():
                continue
            ppm = d / f"in-{iw}x{ih}.ppm"
            if not ppm.exists():
                write_ppm(ppm, photo_like(iw, ih))
            if fmt == "png":
                subprocess.run([ffmpeg, "-v", "error", "-y", "-i", str(ppm), str(name)], check=True)
        header = "| case | swlut-preview 1 thread | ffmpeg 1 thread | ratio | " \
                 f"swlut-preview {cores} threads | over 1 thread | ffmpeg default | ratio |"
        extra = (["vips1", "vips"] if vips else []) + (["Pillow"] if pillow else []) + \
            (["OpenCV"] if opencv else [])
        names = {"vips1": "vips 1 thread", "vips": "vips default"}
        header += "".join(f" {names.get(e, e)} | ratio |" for e in extra) + \
            " PNG files, 1 thread |"
        print(header)
        print("|" + "---|" * (header.count("|") - 1))
        for fmt, (iw, ih), (ow, oh) in CASES:
            src = str(d / f"in-{iw}x{ih}.{fmt}")
            out = str(d / f"out.{fmt}")
            commands = {
                "swlut1": [preview, "--threads", "1", "--cut-off", "60", "--size", f"{ow}x{oh}",
                           src, out],
                "ffmpeg1": [ffmpeg, "-v", "error", "-y", "-threads", "1", "-filter_threads", "1",
                            "-i", src, "-vf", f"scale={ow}:{oh}:flags=bicubic", out],
                "swlut": [preview, "--cut-off", "60", "--size", f"{ow}x{oh}", src, out],
                "ffmpeg": [ffmpeg, "-v", "error", "-y", "-i", src, "-vf",
                           f"scale={ow}:{oh}:flags=bicubic", out],
            }
            if vips:
                resize = ["resize", src, out, str(ow / iw), "--vscale", str(oh / ih), "--kernel",
                          "cubic"]
                commands["vips1"] = [vips, "--vips-concurrency=1", *resize]
                commands["vips"] = [vips, *resize]
            if opencv:
                commands["OpenCV"] = [sys.executable, "-c",
                                      "import sys, cv2; p = cv2.imread(sys.argv[1], "
                                      "cv2.IMREAD_UNCHANGED); cv2.imwrite(sys.argv[2], cv2.resize("
                                      "p, (int(sys.argv[3]), int(sys.argv[4])), "
                                      "interpolation=cv2.INTER_CUBIC))", src, out, str(ow), str(oh)]
            if pillow:
                commands["Pillow"] = [sys.executable, "-c",
                                      "import sys; from PIL import Image; "
                                      "Image.open(sys.argv[1]).resize((int(sys.argv[3]), "
                                      "int(sys.argv[4])), Image.BICUBIC).save(sys.argv[2])",
                                      src, out, str(ow), str(oh)]
            times = {k: [] for k in commands}
            sizes = {}
            for _ in range(runs):
                for key, command in commands.items():
                    times[key].append(timed(command))
                    sizes[key] = pathlib.Path(out).stat().st_size
            m = {k: statistics.median(v) for k, v in times.items()}
            row = (f"| {fmt.upper()} {iw}×{ih} → {ow}×{oh} | {m['swlut1']:.3f} s | "
                   f"{m['ffmpeg1']:.3f} s | {m['swlut1'] / m['ffmpeg1']:.2f} | {m['swlut']:.3f} s | "
                   f"{m['swlut'] / m['swlut1']:.2f} | "
                   f"{m['ffmpeg']:.3f} s | {m['swlut'] / m['ffmpeg']:.2f} |")
            for e in extra:
                mine = m["swlut1"] if e == "vips1" else m["swlut"]
                row += f" {m[e]:.3f} s | {mine / m[e]:.2f} |"
            row += (f" swlut-preview {sizes['swlut1'] / 1e6:.1f} MB, ffmpeg "
                    f"{sizes['ffmpeg1'] / 1e6:.1f} MB |" if fmt == "png" else " |")
            print(row, flush=True)
        print("ratio: swlut-preview's median over the peer's (at one thread against a peer's one "
              "thread, else at its default threads); below 1, swlut-preview is faster")
    return 0


if __name__ == "__main__":
    sys.exit(main())
