#!/usr/bin/python3
"""swlut-preview's measurements and --fit, checked independently.

Usage: measure_test.py SWLUT SWLUT_INSPECT SWLUT_PREVIEW

- SSIM of a round trip on scipy's raccoon photograph against scikit-image's
  structural_similarity (Gaussian weights, sigma 1.5, population covariances), to 3
  decimals, and PSNR by hand; identical pictures give an infinite PSNR.
- --fit: the cut-off for each ratio from the rule, computed here from the weights
  swlut-inspect reads out of every table (the mean response over the phases and its
  -6 dB point), monotone over ratios 1/8..8; bad sizes are usage errors.
"""

import math
import pathlib
import re
import subprocess
import sys
import tempfile
import warnings

import numpy as np
import scipy.misc
from skimage.metrics import structural_similarity


def read_ppm(path: pathlib.Path) -> np.ndarray:
    header = path.read_bytes().split(b"\n", 3)
    width, height = map(int, header[1].split())
    return np.frombuffer(header[3], dtype=np.uint8).reshape(height, width, 3)


def measured(preview: str, d: pathlib.Path, args: list) -> dict:
    run = subprocess.run([preview, *args, "--measure-csv"], cwd=d, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0] == "axis,name,value", lines[:2]
    return {(a, n): v for a, n, v in (line.split(",") for line in lines[1:])}


def check_ssim_and_psnr(swlut: str, preview: str, d: pathlib.Path) -> None:
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        face = scipy.misc.face()
    (d / "face.ppm").write_bytes(b"P6\n1024 768\n255\n" + face.tobytes())
    subprocess.run([swlut, "-f", "45", "-m", "1"], cwd=d, check=True)
    table = ["--table", "fc45G1.00_SWLUT.txt"]
    figures = measured(preview, d, table + ["--size", "400x300", "face.ppm", "m.ppm"])
    # The round trip, by two runs: down to 400x300 and back up to 1024x768.
    subprocess.run([preview, *table, "--size", "400x300", "face.ppm", "down.ppm"], cwd=d,
                   check=True, capture_output=True)
    subprocess.run([preview, *table, "--size", "1024x768", "down.ppm", "back.ppm"], cwd=d,
                   check=True, capture_output=True)
    back = read_ppm(d / "back.ppm")
    reference = structural_similarity(face, back, channel_axis=2, gaussian_weights=True,
                                      sigma=1.5, use_sample_covariance=False, data_range=255)
    ours = float(figures[("both", "ssim")])
    assert abs(ours - reference) < 5e-4, (ours, reference)
    mse = np.mean((face.astype(float) - back.astype(float)) ** 2)
    assert abs(float(figures[("both", "psnr_db")]) - 10 * math.log10(255 ** 2 / mse)) < 0.006
    print(f"SSIM {ours:.4f} (scikit-image {reference:.4f}), PSNR {figures[('both', 'psnr_db')]} dB")
    # Identical pictures: an infinite PSNR, written inf, and SSIM 1.
    identity = "".join("0x00 0x00 0x02 0x00 0x00 " for _ in range(128))
    (d / "identity.txt").write_text(identity)
    same = measured(preview, d, ["--table", "identity.txt", "face.ppm", "same.ppm"])
    assert same[("both", "psnr_db")] == "inf" and float(same[("both", "ssim")]) == 1.0, same
    assert ("both", "alias_db") not in same or float(same[("both", "alias_db")]) < -30, same


def mean_minus6(weights: np.ndarray) -> float:
    """The -6 dB point of the mean over phases of |H_p(f)|, as the README defines it."""
    t = np.arange(4)

    def mean(f):
        w = np.pi * f / 100
        return np.mean(np.abs((weights / 256.0) @ np.exp(-1j * w * t)))

    level = mean(0) * 10 ** (-6 / 20)
    previous = 0.0
    for i in range(1, 2001):
        f = 100 * i / 2000
        if mean(f) <= level:
            lo, hi = previous, f
            while hi - lo > 1e-9:
                mid = (lo + hi) / 2
                lo, hi = (lo, mid) if mean(mid) <= level else (mid, hi)
            return hi
        previous = f
    return -1.0


def check_fit(swlut: str, inspect: str, preview: str, d: pathlib.Path) -> None:
    points = {}
    for cut in range(10, 101):
        subprocess.run([swlut, "-f", str(cut), "-m", "1"], cwd=d, check=True)
        csv = subprocess.run([inspect, "--csv", f"fc{cut}G1.00_SWLUT.txt"], cwd=d, check=True,
                             capture_output=True, text=True).stdout.splitlines()[1:]
        weights = np.array([[int(v) for v in row.split(",")[2:6]] for row in csv], dtype=float)
        points[cut] = mean_minus6(weights)

    def expected(n_in: int, n_out: int) -> int:
        if n_out >= n_in:
            return 100
        target = 100 * n_out / n_in
        reached = [c for c in points if points[c] >= 0]
        return min(reached, key=lambda c: (abs(points[c] - target), c))

    def fit(sizes: str, *extra) -> list:
        run = subprocess.run([preview, "--fit", sizes, *extra], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        return re.findall(r"^([hv]): swlut -f (\d+) -g (\S+) -m 1$", run.stdout, re.M), run.stdout

    cases = [((3840, 2160), (1280, 720)), ((1920, 1080), (1280, 720)), ((1000, 1000), (999, 500)),
             ((720, 576), (720, 480)), ((800, 600), (100, 75)), ((1280, 720), (3840, 2160))]
    for (iw, ih), (ow, oh) in cases:
        lines, text = fit(f"{iw}x{ih}:{ow}x{oh}")
        assert [(a, int(c)) for a, c, _ in lines] == [("h", expected(iw, ow)), ("v", expected(ih, oh))], (
            (iw, ih, ow, oh), lines)
        assert all(g == "1.0" for _, _, g in lines), lines
        if 100 * ow / iw < points[10]:
            assert "a 4-tap filter cannot reach" in text, text
    lines, _ = fit("1280x720:3840x2160", "--sharpness", "0.5")
    assert [g for _, _, g in lines] == ["1.2", "1.2"], lines
    # Monotone in the ratio, 1/8 .. 8, and the same for both axes of one ratio.
    previous = 0
    for k in range(-24, 25, 2):
        n_out = max(1, round(1000 * 2 ** (k / 8)))
        lines, _ = fit(f"1000x1000:{n_out}x{n_out}")
        cuts = [int(c) for _, c, _ in lines]
        assert cuts[0] == cuts[1] and cuts[0] >= previous, (n_out, cuts, previous)
        previous = cuts[0]
    for bad in ("0x5:10x10", "10x10:10x0", "abc", "100x100", "10x10:x5", "-4x4:2x2"):
        run = subprocess.run([preview, "--fit", bad], capture_output=True, text=True)
        assert run.returncode == 2 and run.stderr.startswith("swlut-preview: --fit"), (bad, run)
    print(f"--fit agrees with the rule on {len(cases)} ratios and is monotone over 1/8..8")


def main() -> int:
    swlut, inspect, preview = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        d = pathlib.Path(tmp)
        check_ssim_and_psnr(swlut, preview, d)
        check_fit(swlut, inspect, preview, d)
    return 0


if __name__ == "__main__":
    sys.exit(main())
