#!/usr/bin/python3
"""Writes src/coef/kernel_bank_data.cpp, the base kernel bank, from data/kernel_bank/.

    /usr/bin/python3 tools/kernel_bank/gen_kernel_bank.py src/coef/kernel_bank_data.cpp
    /usr/bin/python3 tools/kernel_bank/gen_kernel_bank.py --check src/coef/kernel_bank_data.cpp

The design is in design.py; the published values are in data/kernel_bank/telling_rows.txt.
Before writing, every kernel is measured and checked against what the bank is known
to look like (data/kernel_bank/acceptance.txt: zero crossings, centre value, phase
sums, positivity, smoothness); a bank that fails a check is not written. With
--check the file is regenerated in memory and compared byte for byte. The fits use
Debian's python3-numpy and python3-scipy; under other versions a value may move by
1e-9 at a rounding boundary, so the byte-for-byte check is exact for those packages.
"""

from __future__ import annotations

import argparse
import pathlib
import sys

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import design  # noqa: E402

COMMAND = "/usr/bin/python3 tools/kernel_bank/gen_kernel_bank.py src/coef/kernel_bank_data.cpp"

BOUNDS = design.ACCEPTANCE
SECOND_DIFFERENCE_BOUND = BOUNDS["second_difference_bound"][0][0]
JOIN_STEP_BOUND = BOUNDS["join_step_bound"][0][0]


def row_for(name: str, fc: int) -> list[float]:
    """The FROM..TO row of a per-range bound that covers cut-off fc."""
    for row in BOUNDS[name]:
        if row[0] <= fc <= row[1]:
            return row[2:]
    raise SystemExit(f"acceptance.txt: no {name} line covers cut-off {fc}")


def stored_points(values: list) -> list[int]:
    return [i for i, v in enumerate(values) if v is not None]


def zero_crossings(values: np.ndarray, stored: list[int]) -> list[float]:
    """Distances where the curve, linearly interpolated between stored samples, is 0."""
    out = []
    for a, b in zip(stored, stored[1:]):
        if (values[a] > 0) != (values[b] > 0):
            out.append((a + (b - a) * values[a] / (values[a] - values[b])) / 256.0)
    return out


def measure(kernel: design.Kernel, text: list) -> dict:
    stored = stored_points(text)
    v = np.array([float(t) if t is not None else np.nan for t in text])
    table = np.array([float(t) for t in design.table_of(text)])
    sums = table[0:128] + table[128:256] + table[256:384] + table[384:512]
    inner = [i for i in stored if i - 1 in stored and i + 1 in stored and i + 1 < design.GRID]
    second = [abs(v[i - 1] - 2 * v[i] + v[i + 1]) for i in inner]
    second.append(abs(2 * v[1] - 2 * v[0]))  # even about d = 0
    # Step at a join: the gap sample d = 0.5 (or 1.5) extrapolated from either side.
    joins = [round(abs((2 * v[g - 1] - v[g - 2]) - (2 * v[g + 1] - v[g + 2])), 12) for g in (128, 384)]
    return {
        "zeros": zero_crossings(v, stored),
        "centre_ratio": v[0] / (kernel.cutoff / 25600.0),
        "sum_min": float(sums.min()),
        "sum_max": float(sums.max()),
        "min_value": float(np.nanmin(v)),
        "second_difference": max(second),
        "join_step": max(joins),
    }


def check(kernel: design.Kernel, m: dict, text: list) -> list[str]:
    """The properties the bank is known to have; returns what fails."""
    fc = kernel.cutoff
    bad = []

    def need(ok: bool, what: str) -> None:
        if not ok:
            bad.append(f"kernel {fc}: {what}")

    zeros = m["zeros"]
    zero55, zero55_tol = BOUNDS["zero_of_55"][0]
    second_from, second_lo, second_hi = BOUNDS["second_zero"][0]
    if fc <= BOUNDS["positive_up_to"][0][0]:
        need(not zeros and m["min_value"] > 0, "must stay positive over 0..2")
    elif fc == 55:
        need(len(zeros) == 1 and abs(zeros[0] - zero55) < zero55_tol,
             f"zero at {zero55}, got {zeros}")
    else:
        need(len(zeros) >= 1
             and abs(zeros[0] / (100.0 / fc) - 1) < BOUNDS["first_zero_tolerance"][0][0],
             f"first zero near {100.0 / fc:.4f}, got {zeros}")
        if fc >= second_from:
            need(len(zeros) == 2 and second_lo <= zeros[1] <= second_hi,
                 f"second zero in {second_lo}..{second_hi}, got {zeros}")
        else:
            need(len(zeros) == 1, f"one zero crossing, got {zeros}")
    target, tolerance = row_for("centre_ratio", fc)
    ratio = m["centre_ratio"]
    need(abs(ratio - target) <= tolerance,
         f"K(0) within {tolerance} of {target} x cut-off/25600, got {ratio:.4f}")
    low, high = row_for("phase_sums", fc)
    lo, hi = m["sum_min"], m["sum_max"]
    need(low <= lo and hi <= high, f"phase sums in {low}..{high}, got {lo}..{hi}")
    need(m["second_difference"] <= SECOND_DIFFERENCE_BOUND,
         f"second difference {m['second_difference']:.3e} over {SECOND_DIFFERENCE_BOUND}")
    need(m["join_step"] <= JOIN_STEP_BOUND,
         f"join step {m['join_step']:.3e} over {JOIN_STEP_BOUND}")
    for i, t in kernel.pinned.items():
        need(text[i] == t, f"published value {t} at d = {i}/256 not stored as printed")
    return bad


def render(kernels: dict[int, design.Kernel], texts: dict[int, list],
           metrics: dict[int, dict]) -> str:
    out = []
    w = out.append
    w("// GENERATED FILE - DO NOT EDIT BY HAND.")
    w("// clang-format off")
    w("//")
    w("// Written by")
    w(f"//   {COMMAND}")
    w("// from data/kernel_bank/telling_rows.txt: a windowed sinc fitted to each kernel's")
    w("// published values, every published value pinned exactly by a least-curvature")
    w("// correction. CI regenerates this file and fails on any difference.")
    w("//")
    w("// Base kernel bank: 24 low-pass kernels, 512 doubles each, tap-major (element")
    w("// 128 * tap + phase holds K(|tap - 2 + phase/256|)).")
    w("//")
    w("// Measured on the stored values (d in tap spacings; zeros by linear interpolation")
    w("// between stored samples; max |d2| is the largest second difference of the curve")
    w(f"// read in order of distance, bound {SECOND_DIFFERENCE_BOUND:g}; join is the step at")
    w(f"// d = 0.5 and 1.5, bound {JOIN_STEP_BOUND:g}):")
    w("//")
    w("// cut-off  fit: A/(fc/25600)  c/(fc/100)  R       alpha  | zeros          "
      "K(0)/(fc/25600)  phase sums            max |d2|   join")
    for fc, k in kernels.items():
        a, c, r, alpha = k.params
        m = metrics[fc]
        zeros = " ".join(f"{z:.4f}" for z in m["zeros"]) or "none"
        w(f"// {fc:>7}  {a / (fc / 25600.0):16.4f}  {c / (fc / 100.0):10.4f}  {r:6.3f}  "
          f"{alpha:5.3f}  | {zeros:<14} {m['centre_ratio']:15.4f}  "
          f"{m['sum_min']:.6f}..{m['sum_max']:.6f}  {m['second_difference']:.2e}  "
          f"{m['join_step']:.2e}")
    w("")
    w('#include "coef/kernel_bank.h"')
    w("")
    w("namespace swlut {")
    w("")
    w("const std::array<CurveTable, kKernelCount> kKernelBank = {{")
    for fc, k in kernels.items():
        table = design.table_of(texts[fc])
        w(f"    // kernel {fc}")
        w("    {{")
        for tap in range(design.TAPS):
            w(f"        // tap {tap}")
            row = table[128 * tap:128 * tap + 128]
            for i in range(0, 128, 8):
                w("        " + " ".join(f"{t}," for t in row[i:i + 8]))
        w("    }},")
    w("}};")
    w("// clang-format on")
    w("")
    w("}  // namespace swlut")
    return "\n".join(out) + "\n"


def generate() -> str:
    kernels = design.read_telling_rows(design.DATA / "telling_rows.txt")
    texts, metrics, failures = {}, {}, []
    for fc, k in kernels.items():
        texts[fc] = design.stored_text(k, design.design(k))
        metrics[fc] = measure(k, texts[fc])
        failures += check(k, metrics[fc], texts[fc])
    if failures:
        raise SystemExit("kernel bank not written:\n  " + "\n  ".join(failures))
    return render(kernels, texts, metrics)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", type=pathlib.Path)
    parser.add_argument("--check", action="store_true",
                        help="compare with the existing file instead of writing it")
    args = parser.parse_args()
    text = generate()
    if args.check:
        if args.output.read_text() != text:
            import scipy  # noqa: PLC0415  (only for its version)
            print(f"{args.output}: differs from what the generator writes; regenerate with\n"
                  f"  {COMMAND}\n"
                  f"(this run: Python {sys.version.split()[0]}, numpy {np.__version__}, "
                  f"scipy {scipy.__version__}; the committed file matches Debian's packages)",
                  file=sys.stderr)
            return 1
        print(f"{args.output}: up to date")
        return 0
    tmp = args.output.with_suffix(args.output.suffix + ".tmp")
    tmp.write_text(text)
    tmp.replace(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
