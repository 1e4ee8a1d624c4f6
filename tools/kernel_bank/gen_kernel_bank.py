#!/usr/bin/python3
"""Writes src/coef/kernel_bank_data.cpp, the base kernel bank, from data/kernel_bank/.

    /usr/bin/python3 tools/kernel_bank/gen_kernel_bank.py src/coef/kernel_bank_data.cpp
    /usr/bin/python3 tools/kernel_bank/gen_kernel_bank.py --check src/coef/kernel_bank_data.cpp

The design is in design.py; the published values are in data/kernel_bank/telling_rows.txt.
Before writing, every kernel is measured and checked against what the bank is known
to look like (data/kernel_bank/acceptance.txt: zero crossings, centre value, phase
sums, positivity, smoothness); a bank that fails a check is not written. With
--check the file is regenerated in memory and compared with the committed one by the
rule its header states (CHECK_RULE below): every stored value exactly, except a value
that lies so close to a rounding boundary of its printed digits that the machine's
floating-point paths decide its last digit; the measured figures exactly; the fit's
parameters, which are ill-conditioned at the lowest cut-offs, within tolerances.
"""

from __future__ import annotations

import argparse
import math
import pathlib
import re
import sys

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import design  # noqa: E402

COMMAND = "/usr/bin/python3 tools/kernel_bank/gen_kernel_bank.py src/coef/kernel_bank_data.cpp"

BOUNDS = design.ACCEPTANCE
SECOND_DIFFERENCE_BOUND = BOUNDS["second_difference_bound"][0][0]
JOIN_STEP_BOUND = BOUNDS["join_step_bound"][0][0]

# How close (relative) to a rounding boundary of its nine printed decimals a designed
# value may lie and still come out on either side of it. The fits and solves behind a
# value differ in their last bits between CPUs and numpy's dispatched kernels; about
# twenty of the bank's 11,976 designed values lie this close.
BOUNDARY_TOLERANCE = 1e-9
# The fit's parameters as printed, and how far each may move between machines: at
# cut-off 10 the fit is ill-conditioned and R and alpha follow the floating-point paths.
FIT_TOLERANCES = (("A/(fc/25600)", "abs", 0.002), ("c/(fc/100)", "abs", 0.002),
                  ("R", "rel", 0.01), ("alpha", "abs", 0.01))
def _tolerance_text(name: str, kind: str, tol: float) -> str:
    return f"{name} +-{tol:g}" if kind == "abs" else f"{name} {tol:g} relative"


CHECK_RULE = [
    "CI regenerates this file and compares it with this rule: every stored value as",
    "printed, except that a designed value within 1e-9 (relative) of a rounding",
    "boundary of its nine decimals may print on either side of it; the measured",
    "figures below exactly; the fit's parameters within tolerances, as they follow",
    "the machine's floating-point paths: "
    + ", ".join(_tolerance_text(*t) for t in FIT_TOLERANCES[:2]) + ",",
    ", ".join(_tolerance_text(*t) for t in FIT_TOLERANCES[2:]) + ".",
]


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
    w("// correction.")
    w("//")
    for line in CHECK_RULE:
        w("// " + line)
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


def design_bank() -> tuple[dict[int, design.Kernel], dict[int, np.ndarray]]:
    """The kernels with their fitted parameters, and each one's designed grid."""
    kernels = design.read_telling_rows(design.DATA / "telling_rows.txt")
    return kernels, {fc: design.design(k) for fc, k in kernels.items()}


def finish(kernels: dict[int, design.Kernel], texts: dict[int, list]) -> str:
    """Measures and checks the bank as stored; the file's text, or SystemExit."""
    metrics, failures = {}, []
    for fc, k in kernels.items():
        metrics[fc] = measure(k, texts[fc])
        failures += check(k, metrics[fc], texts[fc])
    if failures:
        raise SystemExit("kernel bank not written:\n  " + "\n  ".join(failures))
    return render(kernels, texts, metrics)


def generate() -> str:
    kernels, grids = design_bank()
    return finish(kernels, {fc: design.stored_text(k, grids[fc]) for fc, k in kernels.items()})


def near_boundary(value: float) -> bool:
    scaled = value * 1e9
    return abs(scaled - (math.floor(scaled) + 0.5)) <= BOUNDARY_TOLERANCE * abs(scaled)


def other_side(value: float) -> str:
    """The nine-decimal text of a value just across its nearest rounding boundary."""
    scaled = value * 1e9
    boundary = math.floor(scaled) + 0.5
    return design.decimal_text((2 * boundary - scaled) * 1e-9)


def committed_values(text: str) -> list[list[str]]:
    """The stored values of a bank file, kernel by kernel, in table order."""
    body = text.split("kKernelBank = {{", 1)[-1]
    kernels = []
    for block in body.split("// kernel ")[1:]:
        lines = [ln for ln in block.splitlines()[1:] if not ln.strip().startswith("//")]
        kernels.append(re.findall(r"-?[0-9][0-9.e+-]*(?=,)", "\n".join(lines)))
    return kernels


def fit_row(line: str) -> tuple[str, list[float]] | None:
    """A row of the header's table split into its cut-off and fit columns, or None."""
    m = re.fullmatch(r"// +([0-9]+) +([-0-9. ]+)\|.*", line)
    if m is None:
        return None
    return m.group(1), [float(x) for x in m.group(2).split()]


def compare(committed: str, designed=None) -> tuple[list[str], list[str]]:
    """Checks a committed bank against a fresh design by CHECK_RULE.

    Returns (defects, notes): what breaks the rule, and the values accepted on the
    other side of a rounding boundary. `designed` is design_bank()'s result, to reuse.
    """
    kernels, grids = designed or design_bank()
    texts = {fc: design.stored_text(k, grids[fc]) for fc, k in kernels.items()}
    stored = committed_values(committed)
    if len(stored) != len(kernels) or any(len(v) != 512 for v in stored):
        return ["the file does not hold 24 kernels of 512 values"], []
    defects, notes = [], []
    for (fc, k), values in zip(kernels.items(), stored):
        for element, value in enumerate(values):
            index = design.grid_index(element // 128, element % 128)
            fresh = texts[fc][index]
            if value == fresh:
                continue
            raw = float(grids[fc][index])
            place = f"kernel {fc}, tap {element // 128}, phase {element % 128} (d = {index}/256)"
            if index not in k.pinned and near_boundary(raw) and value == other_side(raw):
                texts[fc][index] = value
                notes.append(f"{place}: designed {raw!r}, within {BOUNDARY_TOLERANCE:g} of a "
                             f"rounding boundary; {value} accepted for {fresh}")
            else:
                defects.append(f"{place}: stored {value}, designed {fresh}")
    if defects:
        return defects, notes
    want = finish(kernels, texts).splitlines()
    have = committed.splitlines()
    if len(want) != len(have):
        return [f"the file has {len(have)} lines, the generator writes {len(want)}"], notes
    for number, (w, h) in enumerate(zip(want, have), 1):
        if w == h:
            continue
        fw, fh = fit_row(w), fit_row(h)
        if fw and fh and fw[0] == fh[0] and w.split("|")[1] == h.split("|")[1]:
            moved = [name for (name, kind, tol), a, b in zip(FIT_TOLERANCES, fw[1], fh[1])
                     if abs(a - b) > (tol if kind == "abs" else tol * abs(a))]
            if not moved:
                continue
            defects.append(f"line {number}: fit of cut-off {fw[0]}: {', '.join(moved)} "
                           f"beyond tolerance\n    file:      {h}\n    generator: {w}")
        else:
            defects.append(f"line {number} differs\n    file:      {h}\n    generator: {w}")
    return defects, notes


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", type=pathlib.Path)
    parser.add_argument("--check", action="store_true",
                        help="compare with the existing file instead of writing it")
    args = parser.parse_args()
    if args.check:
        defects, notes = compare(args.output.read_text())
        for note in notes:
            print(f"{args.output}: {note}")
        if defects:
            import scipy  # noqa: PLC0415  (only for its version)
            print(f"{args.output}: differs from what the generator writes:\n  "
                  + "\n  ".join(defects[:10])
                  + (f"\n  ... and {len(defects) - 10} more" if len(defects) > 10 else "")
                  + f"\nregenerate with\n  {COMMAND}\n"
                  f"(this run: Python {sys.version.split()[0]}, numpy {np.__version__}, "
                  f"scipy {scipy.__version__})", file=sys.stderr)
            return 1
        print(f"{args.output}: up to date ({len(notes)} values accepted across a rounding "
              "boundary)")
        return 0
    text = generate()
    tmp = args.output.with_suffix(args.output.suffix + ".tmp")
    tmp.write_text(text)
    tmp.replace(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
