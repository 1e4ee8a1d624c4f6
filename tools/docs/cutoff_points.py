#!/usr/bin/env python3
"""The table of docs/swlut.md that says what "cut-off N %" means as a response: for each
cut-off, the point where the mean over the 128 phases of its gain-1.0 table's |H| falls
to -6 dB (10^(-6/20) of its value at 0), in % of the input's Nyquist frequency, found on
a 0.01 % grid and then by bisection; "never" where it stays above.

Usage: cutoff_points.py            prints the table
       cutoff_points.py --check F  exits 1 unless F holds the table as printed
Needs the swlut module (PYTHONPATH=build/release/python) and numpy."""

from __future__ import annotations

import sys

import numpy as np
import swlut

CUT_OFFS = [10, 20, 30, 35, 40, 45, 50, 60, 70, 80, 90, 92, 93, 95, 100, 105]


def point(cut_off: int) -> float | None:
    table = swlut.Table(cut_off=cut_off, gain=1.0, phases=128)
    mean = lambda f: table.response(np.atleast_1d(f)).mean(axis=0)  # noqa: E731
    level = 10 ** (-6 / 20) * mean(0.0)[0]
    grid = np.arange(0, 10001) / 100.0
    below = np.nonzero(mean(grid) <= level)[0]
    if below.size == 0:
        return None
    lo, hi = grid[below[0] - 1], grid[below[0]]
    for _ in range(40):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if mean(mid)[0] > level else (lo, mid)
    return hi


def table() -> str:
    rows = ["| cut-off | -6 dB point of the mean response |", "|---|---|"]
    for c in CUT_OFFS:
        p = point(c)
        rows.append(f"| {c} | {'never (stays above -6 dB)' if p is None else f'{p:.1f} %'} |")
    return "\n".join(rows) + "\n"


if __name__ == "__main__":
    text = table()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        if text not in open(sys.argv[2], encoding="utf-8").read():
            print(f"{sys.argv[2]} does not hold the table; it is:\n{text}")
            sys.exit(1)
        sys.exit(0)
    sys.stdout.write(text)
