"""swlut-inspect --svg: the page is well-formed XML with one curve per phase and file.

Usage: inspect_svg_test.py SWLUT SWLUT_INSPECT
"""

import collections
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
