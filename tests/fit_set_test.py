#!/usr/bin/python3
"""swlut-preview --fit-set, checked from outside: a C driver built on its set.h, the
tables against swlut's own files and swlut-inspect's exports, and its usage errors.

Usage: fit_set_test.py SWLUT SWLUT_INSPECT SWLUT_PREVIEW
"""

import csv
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from check_runner import run_checks  # noqa: E402
from measure_test import mean_minus6  # noqa: E402

SWLUT, INSPECT, PREVIEW = sys.argv[1:4]


def scratch() -> pathlib.Path:
    d = pathlib.Path(tempfile.mkdtemp(prefix="swlut-fit-set-"))
    import atexit
    atexit.register(shutil.rmtree, d, True)
    return d


def run(args, cwd, **kw):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=120, **kw)


def words_of(path: pathlib.Path) -> list:
    """The 40-bit words of a SW LUT file: five bytes an entry, the first the lowest."""
    b = [int(t, 16) for t in path.read_text().split()]
    return [sum(b[5 * k + i] << (8 * i) for i in range(5)) for k in range(len(b) // 5)]


def point_of(d: pathlib.Path, name: str) -> float:
    rows = run([INSPECT, "--csv", name], d).stdout.splitlines()[1:]
    weights = np.array([[int(v) for v in r.split(",")[2:6]] for r in rows], dtype=float)
    return mean_minus6(weights)


DRIVER = r"""
#include <inttypes.h>
#include <stdio.h>
#include "set.h"

int main(void) {
  unsigned long long in, out;
  while (scanf("%llu %llu", &in, &out) == 2) {
    const uint64_t step = ((uint64_t)in << 16) / out;
    const unsigned band = luma_band_of(step);
    const uint64_t *words = luma_band_table[band];
    printf("%" PRIu64 " %u", step, band);
    for (int k = 0; k < SWLUT_SET_PHASES_CHECK; ++k) printf(" %" PRIx64, words[k]);
    printf("\n");
  }
  return 0;
}
"""


def check_a_c_driver_picks_each_steps_table():
    """set.h compiles with cc -Wall -Wextra -Werror, used or not; for hundreds of sizes
    across the range and outside it, the band's table is a file of DIR, the one the summary
    gives that step, and on a reachable step its -6 dB point lies within E of 100 r."""
    d = scratch()
    r = run([PREVIEW, "--fit-set", "0.2..3", "--set-size", "5", "--set-name", "luma", "drv"], d)
    assert r.returncode == 0, r.stderr
    out = d / "drv"
    # Included and unused: no warning either.
    (d / "unused.c").write_text('#include "set.h"\nint main(void) { return 0; }\n')
    c = run(["cc", "-Wall", "-Wextra", "-Werror", "-I", str(out), "unused.c", "-o", "unused"], d)
    assert c.returncode == 0, c.stderr
    (d / "driver.c").write_text(DRIVER.replace("SWLUT_SET_PHASES_CHECK", "128"))
    c = run(["cc", "-Wall", "-Wextra", "-Werror", "-I", str(out), "driver.c", "-o", "driver"], d)
    assert c.returncode == 0, c.stderr
    tables = {}
    for f in out.glob("fc*_SWLUT.txt"):
        tables[" ".join(f"{w:x}" for w in words_of(f))] = f.name
    points = {name: point_of(out, name) for name in tables.values()}
    bands = list(csv.DictReader((out / "set.csv").open()))
    e = max(float(b["worst_error_pct"]) for b in bands if b["cut_off"] not in ("10", "100")
            and b["first_step"] != "65537")
    rng = random.Random(5)
    # Most within the reachable ratios, the rest across the range and beyond it.
    ratios = [rng.uniform(0.3, 1) for _ in range(400)] + \
        [2 ** rng.uniform(-3.5, 2) for _ in range(200)]
    pairs = [(i, max(1, round(i * r))) for i, r in
             ((rng.randint(16, 8192), r) for r in ratios)]
    pairs += [(1920, 1920), (100, 1), (1, 100), (65536, 13107)]
    text = "".join(f"{i} {o}\n" for i, o in pairs)
    picked = run([str(d / "driver")], d, input=text).stdout.splitlines()
    assert len(picked) == len(pairs)
    p10 = point_of(out, "fc10G1.00_SWLUT.txt")
    reachable = 0
    for (i, o), line in zip(pairs, picked):
        step, band, *words = line.split()
        step, band = int(step), int(band)
        assert step == (i << 16) // o
        name = tables[" ".join(words)]  # a file of DIR
        row = bands[band]
        assert row["table"] == name, (i, o, row)
        first, last = int(row["first_step"]), int(row["last_step"])
        inside = int(bands[0]["first_step"]) <= step <= int(bands[-1]["last_step"])
        assert first <= step <= last or not inside, (step, row)
        if not inside:  # the nearest band
            assert band == (0 if step < int(bands[0]["first_step"]) else len(bands) - 1)
        wanted = 100 * 65536 / step
        if inside and p10 <= wanted <= points["fc92G1.00_SWLUT.txt"]:
            reachable += 1
            assert abs(points[name] - wanted) <= e + 1e-3, (i, o, name, wanted, e)
    assert reachable > 300, reachable


def check_the_files_are_swluts_and_the_exports_swlut_inspects():
    """Every table in DIR has the bytes swlut writes for it, in either format, set.h holds
    each as swlut-inspect --export c writes it there, and the summary ends in E."""
    d = scratch()
    for phases in ("128", "64"):
        out = d / f"set{phases}"
        r = run([PREVIEW, "--fit-set", "0.1..2", "--sharpness", "0.5", "--phases", phases,
                 str(out)], d)
        assert r.returncode == 0, r.stderr
        lines = r.stdout.splitlines()
        assert lines[-1].startswith("E ") and lines[-1].endswith("tables of 8)"), lines[-1]
        header = (out / "set.h").read_text()
        names = sorted(f.name for f in out.glob("fc*_SWLUT.txt"))
        assert "fc100G1.20_SWLUT.txt" in names and "fc10G1.00_SWLUT.txt" in names, names
        for name in names:
            cut, gain = name[2:].split("G")[0], name.split("G")[1].split("_")[0]
            mine = d / "mine"
            mine.mkdir(exist_ok=True)
            args = [SWLUT, "-f", cut, "-g", gain] + (["-m", "1"] if phases == "128" else [])
            assert run(args, mine).returncode == 0
            assert (mine / name).read_bytes() == (out / name).read_bytes(), name
            export = run([INSPECT, "--export", "c", name], out).stdout
            assert export and export in header, name
        for line in lines[:-1]:
            assert line.startswith("band "), line
            assert (" -m 1;" in line) == (phases == "128"), line


def check_usage_errors_write_nothing():
    d = scratch()
    (d / "afile").write_text("x")
    cases = [
        (["--fit-set", "1..1", "o"], "--fit-set 1..1: LOW must be below HIGH"),
        (["--fit-set", "0.5..0.25", "o"], "LOW must be below HIGH"),
        (["--fit-set", "0..1", "o"], "the scale factors must lie from 1/16384"),
        (["--fit-set", "1..20000", "o"], "from 1/16384"),
        (["--fit-set", "0.500001..0.500002", "o"], "holds no step"),
        (["--fit-set", "1e-1..1", "o"], "is not a plain decimal"),
        (["--fit-set", "0.5", "o"], "takes LOW..HIGH"),
        (["--fit-set", "0.5..1", "--set-size", "0", "o"], "--set-size"),
        (["--fit-set", "0.5..1", "--set-size", "65", "o"], "--set-size"),
        (["--fit-set", "0.5..1", "--set-name", "9lives", "o"], "not a C identifier"),
        (["--fit-set", "0.5..1", "--set-name", "a-b", "o"], "not a C identifier"),
        (["--fit-set", "0.5..1"], "give the DIR"),
        (["--fit-set", "0.5..1", "o", "p"], "takes one DIR"),
        (["--fit-set", "0.5..1", "afile"], "is a file"),
        (["--fit-set", "0.5..1", "--fit", "2x2:1x1", "o"], "does not go with --fit"),
        (["--fit-set", "0.5..1", "--cut-off", "50", "o"], "does not go with --cut-off"),
        (["--fit-set", "0.5..1", "--measure", "o"], "does not go with --measure"),
        (["--fit-set", "0.5..1", "--vectors", "v", "o"], "does not go with --vectors"),
        (["--fit-set", "0.5..1", "--compare", "o"], "does not go with --compare"),
        (["--set-size", "4", "in.png", "out.png"], "go with --fit-set"),
    ]
    before = sorted(os.listdir(d))
    for args, words in cases:
        r = run([PREVIEW, *args], d)
        assert r.returncode == 2 and words in r.stderr, (args, r.stderr)
        assert sorted(os.listdir(d)) == before, (args, os.listdir(d))
    # --fi is still --fit beside --fit-set.
    r = run([PREVIEW, "--fi", "100x100:50x50"], d)
    assert r.returncode == 0 and r.stdout.startswith("h: swlut -f"), r


def check_tables_already_in_dir():
    """A table file in DIR stays when it holds the set's bytes; other bytes there are a
    usage error with nothing written; other SW LUT files are left and listed."""
    d = scratch()
    out = d / "drv"
    args = [PREVIEW, "--fit-set", "0.4..0.9", "--set-size", "3", str(out)]
    assert run(args, d).returncode == 0
    (out / "fc33G1.10_SWLUT.txt").write_bytes(b"not even a table")
    (out / "notes.txt").write_text("mine")
    again = run(args, d)
    assert again.returncode == 0, again.stderr
    assert "does not use: fc33G1.10_SWLUT.txt" in again.stdout, again.stdout
    victim = sorted(out.glob("fc*G1.00_SWLUT.txt"))[0]
    (out / "set.csv").unlink()
    victim.write_bytes(victim.read_bytes().replace(b"0x", b"0X", 1))
    snapshot = {f.name: f.read_bytes() for f in out.iterdir()}
    r = run(args, d)
    assert r.returncode == 2 and "not the set's table" in r.stderr, r.stderr
    assert {f.name: f.read_bytes() for f in out.iterdir()} == snapshot


def check_the_docs_plot_is_the_programs():
    """docs/fit-set-example.svg is what the docs' example command draws, regenerated."""
    d = scratch()
    r = run([PREVIEW, "--fit-set", "0.25..2", "--set-size", "4", "drv"], d)
    assert r.returncode == 0, r.stderr
    docs = pathlib.Path(__file__).resolve().parent.parent / "docs" / "fit-set-example.svg"
    assert (d / "drv" / "set.svg").read_bytes() == docs.read_bytes(), \
        "regenerate docs/fit-set-example.svg: swlut-preview --fit-set 0.25..2 --set-size 4 DIR"


def main() -> int:
    return run_checks(globals())


if __name__ == "__main__":
    sys.exit(main())
