"""swlut-inspect --svg: the page is well-formed XML with one curve per phase and file.

Usage: inspect_svg_test.py SWLUT SWLUT_INSPECT
"""

import collections
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"


def main() -> int:
    swlut, inspect = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        d = pathlib.Path(tmp)
        subprocess.run([swlut, "-f", "60", "-m", "1"], cwd=d, check=True)
        subprocess.run([swlut, "-f", "90", "-g", "1.3"], cwd=d, check=True)
        # A name that needs escaping in XML.
        shutil.copy(d / "fc60G1.00_SWLUT.txt", d / "a&b <'x'>.txt")
        files = {"fc60G1.00_SWLUT.txt": [0, 32, 64, 96, 127],
                 "fc90G1.30_SWLUT.txt": [0, 32, 64, 96],
                 "a&b <'x'>.txt": [0, 32, 64, 96, 127]}
        run = subprocess.run([inspect, "--svg", "plot.svg", *files], cwd=d,
                             capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        root = ET.parse(d / "plot.svg").getroot()  # raises unless well-formed

    assert root.tag == SVG + "svg", root.tag
    texts = {t.text for t in root.iter(SVG + "text")}
    for label in ("Magnitude response", "Tap weights over phase", "Step response",
                  "frequency (% of input Nyquist)", "magnitude (dB)", "weight (1/256)"):
        assert label in texts, f"missing label {label!r}"
    series = [p for p in root.iter(SVG + "path") if p.get("class") == "series"]
    phases = collections.Counter((p.get("data-file"), int(p.get("data-phase")))
                                 for p in series if p.get("data-phase") is not None)
    taps = collections.Counter((p.get("data-file"), int(p.get("data-tap")))
                               for p in series if p.get("data-tap") is not None)
    # Each phase of each file: once in the magnitude chart, once in the step chart.
    expected_phases = {(f, p): 2 for f, ps in files.items() for p in ps}
    assert phases == expected_phases, (phases, expected_phases)
    assert taps == {(f, t): 1 for f in files for t in range(4)}, taps
    colours = {p.get("stroke") for p in series}
    assert len(colours) == len(files), f"one colour per file, got {colours}"
    for p in series:
        assert p.get("d", "").startswith("M"), "a curve without points"
    print(f"{len(series)} series in a well-formed page")
    check_points_and_ticks(swlut, inspect)
    check_many_odd_names(swlut, inspect)
    return 0


def plot(inspect: str, d: pathlib.Path, files: list) -> ET.Element:
    run = subprocess.run([inspect, "--svg", "-", *files], cwd=d, capture_output=True)
    assert run.returncode == 0, run.stderr
    return ET.fromstring(run.stdout)  # raises unless well-formed


def check_points_and_ticks(swlut: str, inspect: str) -> None:
    """A 64-phase table's tap series has a point per phase it holds, none at the odd
    phases; a sharpened table's negative weights get their own tick."""
    with tempfile.TemporaryDirectory() as tmp:
        d = pathlib.Path(tmp)
        subprocess.run([swlut, "-g", "1.4"], cwd=d, check=True)
        root = plot(inspect, d, ["fc60G1.40_SWLUT.txt"])
        taps = [p for p in root.iter(SVG + "path") if p.get("data-tap") is not None]
        assert len(taps) == 4, len(taps)
        for p in taps:
            points = p.get("d").count("M") + p.get("d").count("L")
            assert points == 64, f"tap {p.get('data-tap')}: {points} points"
        ticks = {t.text for t in root.iter(SVG + "text")}
        assert "-64" in ticks, sorted(ticks)


def check_many_odd_names(swlut: str, inspect: str) -> None:
    """Twelve tables with names holding quotes, control characters and bytes that are
    not UTF-8: a well-formed page, a colour per table, and everything on the page."""
    with tempfile.TemporaryDirectory() as tmp:
        d = pathlib.Path(tmp)
        subprocess.run([swlut, "-m", "1"], cwd=d, check=True)
        table = (d / "fc60G1.00_SWLUT.txt").read_bytes()
        names = [b'quote"d.txt', b"tab\tand\x01ctl.txt", b"latin1-\xe9t\xe9.txt",
                 b"\xff\xfe.txt", b"x" * 200 + b".txt"]
        names += [f"table{i}.txt".encode() for i in range(12 - len(names))]
        for name in names:
            (pathlib.Path(os.fsdecode(d)) / os.fsdecode(name)).write_bytes(table)
        root = plot(inspect, d, [os.fsdecode(n) for n in names])
        series = [p for p in root.iter(SVG + "path") if p.get("class") == "series"]
        colours = {p.get("stroke") for p in series}
        assert len(colours) == len(names), f"{len(colours)} colours for {len(names)} tables"
        width, height = float(root.get("width")), float(root.get("height"))
        for t in root.iter(SVG + "text"):
            x, y = float(t.get("x")), float(t.get("y"))
            # About 7 px a character at font-size 12 (the title is larger but short).
            right = x + 7 * len(t.text or "") if t.get("text-anchor") is None else x
            assert right <= width and 0 < y <= height, (t.text, x, y, width, height)
        legends = sorted(float(line.get("y1")) for line in root.iter(SVG + "line")
                         if line.get("class") == "legend")
        assert len(legends) == 3 * len(names) + 5 + 4 + 5, len(legends)


if __name__ == "__main__":
    sys.exit(main())
