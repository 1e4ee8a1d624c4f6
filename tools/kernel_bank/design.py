"""Design of the base kernel bank: fit, pin and measure the 24 low-pass kernels.

Each kernel samples one even function K(d) of distance d (in tap spacings) on the
grid d = k/256, k = 0..512. The table element of tap t and phase p is
K(|t - 2 + p/256|), so the grid points k = 128 and k = 384 (d = 0.5 and 1.5) are
never stored.

The design of one kernel:
1. A windowed sinc, K(d) = A sinc(c d) (alpha + (1 - alpha) cos(pi d / R)) for d < R,
   is fitted by least squares to the kernel's published values (K(2) left out: it
   does not follow the smooth family for several kernels).
2. The residuals at every published distance, K(2) included, are spread over the
   grid by a minimum-curvature interpolant (even about d = 0, natural at d = 2), so
   every published value is met exactly. Where the published values are given to
   three significant digits only, a small penalty on the correction's size lets it
   die out within a few samples of each pinned point instead of ringing.
3. A few kernels need their tail shaped beyond d = 1.75 so that the zero crossings
   come out where the bank is known to cross.
"""

from __future__ import annotations

import math
import pathlib
from dataclasses import dataclass, field

import numpy as np
from scipy.optimize import least_squares

DATA = pathlib.Path(__file__).resolve().parents[2] / "data" / "kernel_bank"


def read_acceptance(path: pathlib.Path) -> dict[str, list]:
    """The bank's acceptance bounds: name -> list of rows of numbers."""
    table: dict[str, list] = {}
    for raw in path.read_text().splitlines():
        cols = raw.split()
        if cols and not cols[0].startswith("#"):
            table.setdefault(cols[0], []).append([float(c) for c in cols[1:]])
    return table


ACCEPTANCE = read_acceptance(DATA / "acceptance.txt")
CUTOFFS = [int(c) for c in ACCEPTANCE["cut_offs"][0]]
THREE_DIGIT = {40, 60, 70, 80}
GRID = 513  # k = 0..512, d = k / 256
PHASES = 128
TAPS = 4
# Grid index of tap t at phase p: distance |t - 2 + p/256| in 1/256 units.
def grid_index(tap: int, phase: int) -> int:
    return abs(256 * (tap - 2) + phase)


@dataclass
class Kernel:
    cutoff: int
    # grid index -> published value as written
    pinned: dict[int, str] = field(default_factory=dict)
    params: tuple[float, float, float, float] | None = None


def read_telling_rows(path: pathlib.Path) -> dict[int, Kernel]:
    kernels = {c: Kernel(c) for c in CUTOFFS}
    section = None
    for raw in path.read_text().splitlines():
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            section = line.strip("[]")
            continue
        cols = line.split()
        key = int(cols[0])
        vals = cols[1:]
        if section == "phase0_127":
            k = kernels[key]
            _pin(k, grid_index(0, 0), vals[0])
            _pin(k, grid_index(1, 0), vals[1])
            _pin(k, grid_index(2, 0), vals[2])
            for tap in range(TAPS):
                _pin(k, grid_index(tap, 127), vals[3 + tap])
        elif section == "phase64":
            for tap in range(TAPS):
                _pin(kernels[key], grid_index(tap, 64), vals[tap])
        elif section == "kernel60":
            for tap in range(TAPS):
                _pin(kernels[60], grid_index(tap, key), vals[tap])
        else:
            raise ValueError(f"telling rows: line outside a section: {raw!r}")
    return kernels


def _pin(kernel: Kernel, index: int, text: str) -> None:
    if index in kernel.pinned and kernel.pinned[index] != text:
        raise ValueError(f"kernel {kernel.cutoff}: two values for grid point {index}")
    kernel.pinned[index] = text


def windowed_sinc(params, d):
    a, c, r, alpha = params
    d = np.asarray(d, dtype=float)
    window = np.where(d < r, alpha + (1.0 - alpha) * np.cos(np.pi * d / r), 0.0)
    return a * np.sinc(c * d) * window


def fit(kernel: Kernel) -> tuple[float, float, float, float]:
    idx = np.array(sorted(i for i in kernel.pinned if i != 512))
    d = idx / 256.0
    y = np.array([float(kernel.pinned[i]) for i in idx])
    fc = kernel.cutoff
    x0 = [fc / 25600.0, fc / 100.0, 2.75, 0.5]
    # Scale the amplitude so that every parameter is of order one for the solver.
    scale = np.array([fc / 25600.0, 1.0, 1.0, 1.0])

    def residual(p):
        return (windowed_sinc(p * scale, d) - y) * 1e6

    best = None
    for r0 in (2.1, 2.5, 3.0, 4.0, 6.0):
        for alpha0 in (0.3, 0.5, 0.7):
            start = np.array([1.0, fc / 100.0, r0, alpha0])
            sol = least_squares(residual, start, method="lm", xtol=1e-15, ftol=1e-15,
                                gtol=1e-15, max_nfev=20000)
            cost = float(np.sum(sol.fun ** 2))
            if best is None or cost < best[0] - 1e-12:
                best = (cost, sol.x)
    p = best[1] * scale
    return (float(p[0]), float(p[1]), float(p[2]), float(p[3]))


# The e-folding length, in grid samples, of a correction with a size penalty: for
# sum (second difference)^2 + mu sum c^2 the decaying solutions fall off as
# exp(-k mu^(1/4) / sqrt(2)), so mu = 4 / L^4 gives an e-folding length of L samples.
def size_penalty(decay_samples: float) -> float:
    return 4.0 / decay_samples ** 4


def min_curvature_general(n: int, equalities: list[tuple[dict[int, float], float]],
                          penalty: float = 0.0) -> np.ndarray:
    """Grid vector of least curvature (plus penalty * size) meeting linear equalities.

    Each equality is ({grid index: weight}, value). The curvature is the sum of squared
    second differences with the even ghost c[-1] = c[1] at d = 0 and no term past the
    last sample (a natural end).
    """
    d2 = np.zeros((n - 1, n))
    d2[0, 0], d2[0, 1] = -2.0, 2.0
    for k in range(1, n - 1):
        d2[k, k - 1], d2[k, k], d2[k, k + 1] = 1.0, -2.0, 1.0
    h = d2.T @ d2 + penalty * np.eye(n)
    m = len(equalities)
    c = np.zeros((m, n))
    rhs = np.zeros(n + m)
    for j, (weights, value) in enumerate(equalities):
        for k, w in weights.items():
            c[j, k] = w
        rhs[n + j] = value
    kkt = np.zeros((n + m, n + m))
    kkt[:n, :n] = h
    kkt[:n, n:] = c.T
    kkt[n:, :n] = c
    return np.linalg.solve(kkt, rhs)[:n]


# Tail shaping beyond d = 1.75: (which zero crossing, where it lies).
# Kernel 55 crosses zero once, at 1.90. Kernels 103..105 cross a second time between
# 1.87 and 1.95, moving in by about 0.032 per unit of cut-off (105 at 1.88, 104 at
# 1.91 from the fit alone); 103's fitted crossing lands past 1.95, so it is placed
# where that progression puts it.
TAIL_ZEROS = {55: 1.90, 103: 1.945}
TAIL_START = 448  # d = 1.75, the last published distance before K(2)
THREE_DIGIT_DECAY = 6.0  # samples


def design(kernel: Kernel) -> np.ndarray:
    """The kernel on the full grid, before decimal rounding."""
    kernel.params = fit(kernel)
    k = np.arange(GRID)
    model = windowed_sinc(kernel.params, k / 256.0)
    pins = [({i: 1.0}, float(t) - float(model[i])) for i, t in kernel.pinned.items()]
    penalty = size_penalty(THREE_DIGIT_DECAY) if kernel.cutoff in THREE_DIGIT else 0.0
    grid = model + min_curvature_general(GRID, pins, penalty)
    if kernel.cutoff in TAIL_ZEROS:
        grid = grid + tail_correction(grid, TAIL_ZEROS[kernel.cutoff])
    return grid


def tail_correction(grid: np.ndarray, zero_at: float) -> np.ndarray:
    """Least-curvature correction, zero up to d = 1.75 and at d = 2, that moves the
    linearly interpolated curve's zero crossing to `zero_at`."""
    pos = zero_at * 256.0
    lo = int(math.floor(pos))
    frac = pos - lo
    eqs = [({i: 1.0}, 0.0) for i in range(TAIL_START + 1)]
    eqs.append(({GRID - 1: 1.0}, 0.0))
    eqs.append(({lo: 1.0 - frac, lo + 1: frac},
                -((1.0 - frac) * grid[lo] + frac * grid[lo + 1])))
    return min_curvature_general(GRID, eqs)


def decimal_text(value: float) -> str:
    """At most nine decimal places, no trailing zeros, no negative zero."""
    text = f"{value:.9f}".rstrip("0")
    if text.endswith("."):
        text += "0"
    if text in ("-0.0",):
        text = "0.0"
    return text


def stored_text(kernel: Kernel, grid: np.ndarray) -> list[str | None]:
    """The grid as written in the bank: published values exactly as printed."""
    out: list[str | None] = []
    for i in range(GRID):
        if i in (128, 384):
            out.append(None)
        elif i in kernel.pinned:
            out.append(kernel.pinned[i])
        else:
            out.append(decimal_text(float(grid[i])))
    return out


def table_of(values: list) -> list:
    """Tap-major table (element 128 t + p) from grid values."""
    return [values[grid_index(t, p)] for t in range(TAPS) for p in range(PHASES)]
