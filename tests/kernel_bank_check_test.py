"""The kernel bank's regeneration check: what it accepts from another machine and what
it refuses. The committed file is changed in memory the ways a different CPU changes it
(a value near a rounding boundary on its other side, the ill-conditioned fit figures
moved a little) and the ways a real fault changes it (a stored value, a measured figure,
a fit figure moved far).

Usage: kernel_bank_check_test.py (from the source tree's root)
"""

import copy
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tools" / "kernel_bank"))

import design  # noqa: E402
import gen_kernel_bank as gen  # noqa: E402

BANK = ROOT / "src" / "coef" / "kernel_bank_data.cpp"


def replace_row_field(text: str, fc: int, column: int, value: str) -> str:
    """The header row of cut-off fc with its whitespace-separated column replaced."""
    lines = text.splitlines(keepends=True)
    for i, line in enumerate(lines):
        if re.match(rf"// +{fc} +[0-9]", line):
            fields = line.split()
            old = fields[column]
            start = line.index(" " + old + " ") + 1 if column < len(fields) - 1 else line.rindex(old)
            lines[i] = line[:start] + value.rjust(len(old)) + line[start + len(old):]
            return "".join(lines)
    raise AssertionError(f"no header row for cut-off {fc}")


def replace_value(text: str, fc: int, element: int, value: str) -> str:
    """The file with kernel fc's table element replaced (tap-major, 128 * tap + phase)."""
    start = text.index(f"// kernel {fc}\n")
    tokens = list(re.finditer(r"-?[0-9][0-9.e+-]*(?=,)", text[start:]))
    t = tokens[element]
    return text[:start + t.start()] + value + text[start + t.end():]


def main() -> int:
    committed = BANK.read_text()
    designed = gen.design_bank()
    kernels, grids = designed
    failures = []

    def expect(name: str, text: str, defects_wanted: bool, notes_wanted: int = 0) -> None:
        defects, notes = gen.compare(text, copy.deepcopy(designed))
        if bool(defects) != defects_wanted or len(notes) < notes_wanted:
            failures.append(f"{name}: defects {defects[:2]}, notes {notes[:2]}")

    expect("the committed file", committed, False)

    # Another machine: a value near a rounding boundary printed on its other side, the
    # header re-measured on that machine's values, and its fit figures for cut-off 10.
    fc, index = next((fc, i) for fc, k in kernels.items() for i in range(design.GRID)
                     if i not in (128, 384) and i not in k.pinned
                     and gen.near_boundary(float(grids[fc][i])))
    texts = {c: design.stored_text(k, grids[c]) for c, k in kernels.items()}
    assert texts[fc][index] != gen.other_side(float(grids[fc][index]))
    texts[fc][index] = gen.other_side(float(grids[fc][index]))
    other = gen.finish(kernels, texts)
    r10 = float(committed.split("\n//      10 ", 1)[1].split()[2])
    other = replace_row_field(other, 10, 4, f"{r10 * 1.004:.3f}")
    expect("a value across a rounding boundary, R moved 0.4 %", other, False, 1)

    # Faults: a stored value one digit off (far from any boundary), a measured figure,
    # a fit figure beyond its tolerance, a published value.
    element = next(e for e in range(512)
                   if not gen.near_boundary(float(grids[60][design.grid_index(e // 128, e % 128)]))
                   and design.grid_index(e // 128, e % 128) not in kernels[60].pinned)
    value = texts[60][design.grid_index(element // 128, element % 128)]
    bumped = value[:-1] + str((int(value[-1]) + 1) % 10)
    expect("a stored value changed", replace_value(committed, 60, element, bumped), True)
    expect("a boundary value changed by two digits",
           replace_value(committed, fc, next(e for e in range(512) if design.grid_index(
               e // 128, e % 128) == index), gen.other_side(float(grids[fc][index]))[:-1] + "0"),
           True)
    k0 = committed.split("\n//      60 ", 1)[1].split("|")[1].split()[1]  # K(0)/(fc/25600)
    expect("a measured figure changed",
           replace_row_field(committed, 60, 8, f"{float(k0) + 0.0001:.4f}"), True)
    expect("R beyond its tolerance", replace_row_field(committed, 10, 4, f"{r10 * 1.03:.3f}"), True)
    pinned = next(iter(kernels[40].pinned))
    element = next(e for e in range(512) if design.grid_index(e // 128, e % 128) == pinned)
    expect("a published value", replace_value(committed, 40, element, "0.001"), True)
    expect("a line dropped", committed.replace("//      45 ", "//  dropped", 1), True)

    for f in failures:
        print("FAIL:", f)
    print(f"kernel bank check rule: {7 - len(failures)} of 7 cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
