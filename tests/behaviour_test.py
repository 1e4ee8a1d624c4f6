#!/usr/bin/env python3
"""Behaviours of the programs checked against computations of their own: the scaler's
source positions and passes against the numpy model, the measurements from their
definitions, picture formats through Pillow, exports against golden files and a C
compiler, and the options' edges.

Usage: behaviour_test.py SWLUT SWLUT_INSPECT SWLUT_PREVIEW GOLDEN_DIR [--write-golden]
                         [--only CHECK]
Every check runs; the names of the failing ones are listed at the end."""

from __future__ import annotations

import io
import math
import pathlib
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

import numpy as np
from PIL import Image

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from check_runner import device_node, run_checks, scratch_dir  # noqa: E402
import scaler_reference as ref  # noqa: E402

SWLUT, INSPECT, PREVIEW = (str(pathlib.Path(p).resolve()) for p in sys.argv[1:4])
GOLDEN = pathlib.Path(sys.argv[4])
WRITE_GOLDEN = "--write-golden" in sys.argv[5:]
IDENTITY = "0x00 0x00 0x02 0x00 0x00 " * 128


def run(program: str, args: list, cwd: pathlib.Path, **kw) -> subprocess.CompletedProcess:
    return subprocess.run([program, *args], cwd=cwd, capture_output=True, timeout=300, **kw)


def ok(program: str, args: list, cwd: pathlib.Path, **kw) -> subprocess.CompletedProcess:
    r = run(program, args, cwd, **kw)
    assert r.returncode == 0, (args, r.stderr)
    return r


def scratch() -> pathlib.Path:
    d = scratch_dir("swlut-behaviour-")
    (d / "identity.txt").write_text(IDENTITY)
    for args in (["-f", "62", "-g", "1.25", "-m", "1"], ["-f", "40", "-g", "1.4"],
                 ["-f", "60", "-m", "1"]):
        ok(SWLUT, args, d)
    return d


def read_pnm(path: pathlib.Path) -> np.ndarray:
    image = Image.open(path)
    return np.asarray(image)


def pattern(d: pathlib.Path, name: str, width: int, height: int) -> np.ndarray:
    """A built-in pattern's samples, through the identity at 1:1."""
    ok(PREVIEW, ["--table", "identity.txt", "--pattern", name, "--pattern-size",
                 f"{width}x{height}", "p.pgm"], d)
    return read_pnm(d / "p.pgm").astype(np.int64)


def compare_golden(name: str, data: bytes) -> None:
    path = GOLDEN / name
    if WRITE_GOLDEN:
        path.write_bytes(data)
    assert path.read_bytes() == data, f"{name} differs from its golden file"


# ---- the scaler --------------------------------------------------------------------


def check_source_positions_and_passes_over_many_ratios():
    # Random pictures scaled along both axes, every mapping, against the numpy model,
    # which works the positions out from their formula; with the ratios that stress it:
    # large upscales (7 -> 299), downscales from 1.7:1 to 2:1 and odd widths.
    d = scratch()
    rng = np.random.default_rng(7)
    h_table = ref.read_table(d / "fc62G1.25_SWLUT.txt")
    v_table = ref.read_table(d / "fc40G1.40_SWLUT.txt")
    pairs = [((7, 5), (299, 23)), ((100, 61), (57, 31)), ((100, 61), (51, 36)),
             ((100, 61), (59, 35)), ((37, 29), (37, 29)), ((64, 48), (1, 1)),
             ((5, 3), (16384, 2)), ((203, 7), (119, 5)), ((3, 250), (3, 131))]
    for (w_in, h_in), (w_out, h_out) in pairs:
        picture = rng.integers(0, 256, (h_in, w_in), dtype=np.uint8)
        Image.fromarray(picture).save(d / "in.pgm")
        for mapping in ("centre", "corner", "end"):
            for extra, switches in [([], {}), (["--rounding", "pair-floor", "--edges", "zero"],
                                               {"rounding": "pair-floor", "edges": "zero"})]:
                ok(PREVIEW, ["--htable", "fc62G1.25_SWLUT.txt", "--vtable", "fc40G1.40_SWLUT.txt",
                             "--size", f"{w_out}x{h_out}", "--mapping", mapping, *extra, "in.pgm",
                             "out.pgm"], d)
                want = ref.scale(picture, w_out, h_out, h_table, v_table, mapping=mapping,
                                 **switches)
                got = read_pnm(d / "out.pgm")
                assert np.array_equal(got, want), ((w_in, h_in), (w_out, h_out), mapping, extra)


# ---- measurements -------------------------------------------------------------------


def measured(d: pathlib.Path, args: list) -> dict:
    r = ok(PREVIEW, ["--measure-csv", *args], d)
    lines = r.stdout.decode().splitlines()
    assert lines[0] == "axis,name,value", lines[:2]
    return {(a, n): v for a, n, v in (line.split(",") for line in lines[1:])}


def measured_zone_plate(d: pathlib.Path, size_in: tuple, size_out: tuple) -> dict:
    """The figures of a zone plate scaled through fc62G1.25 across and fc40G1.40 down."""
    return measured(d, ["--htable", "fc62G1.25_SWLUT.txt", "--vtable", "fc40G1.40_SWLUT.txt",
                        "--pattern", "zoneplate", "--pattern-size", "%dx%d" % size_in,
                        "--size", "%dx%d" % size_out, "m.png"])


def edge_figures(scaled: np.ndarray) -> tuple:
    """Overshoot, undershoot (levels) and the mean 10-90 % rise width of the middle 32
    of 64 rows, the edge from dark 48 to bright 208."""
    rows = scaled[16:48].astype(float)
    over = max(0.0, rows.max() - 208)
    under = max(0.0, 48 - rows.min())
    widths = []
    for row in rows:
        def crossing(level):
            for x in range(1, len(row)):
                if row[x - 1] < level <= row[x]:
                    return x - 1 + (level - row[x - 1]) / (row[x] - row[x - 1])
            return -1.0
        low, high = crossing(48 + 16), crossing(48 + 144)
        if low >= 0 and high >= low:
            widths.append(high - low)
    return over, under, (sum(widths) / len(widths) if widths else None)


def check_edge_figures():
    d = scratch()
    identity = ref.read_table(d / "identity.txt")
    h_table = ref.read_table(d / "fc62G1.25_SWLUT.txt")
    v_table = ref.read_table(d / "fc40G1.40_SWLUT.txt")
    for (w_in, h_in), (w_out, h_out) in [((150, 90), (97, 131)), ((40, 40), (160, 23))]:
        figures = measured_zone_plate(d, (w_in, h_in), (w_out, h_out))
        h_edge = ref.scale(pattern(d, "edge", w_in, 64), w_out, 64, h_table, identity)
        turned = pattern(d, "edge", h_in, 64).T
        v_edge = ref.scale(turned, 64, h_out, identity, v_table).T
        for axis, scaled in (("h", h_edge), ("v", v_edge)):
            over, under, width = edge_figures(scaled)
            assert figures[(axis, "overshoot_levels")] == f"{over:.2f}", (axis, figures, over)
            assert figures[(axis, "undershoot_levels")] == f"{under:.2f}", (axis, figures, under)
            assert figures[(axis, "overshoot_pct")] == f"{over / 160 * 100:.2f}", axis
            assert figures[(axis, "undershoot_pct")] == f"{under / 160 * 100:.2f}", axis
            if width is None:
                assert (axis, "rise_width_px") not in figures
            else:
                assert abs(float(figures[(axis, "rise_width_px")]) - width) < 6e-4, (axis, width)
        assert float(figures[("h", "overshoot_levels")]) > 0  # the sharpened table rings


def check_aliasing_figure_and_its_regions():
    d = scratch()
    h_table = ref.read_table(d / "fc62G1.25_SWLUT.txt")
    v_table = ref.read_table(d / "fc40G1.40_SWLUT.txt")
    for (w_in, h_in), (w_out, h_out) in [((301, 200), (173, 131)), ((256, 256), (97, 250))]:
        figures = measured_zone_plate(d, (w_in, h_in), (w_out, h_out))
        zone = pattern(d, "zoneplate", w_in, h_in).astype(float)
        out = ref.scale(zone.astype(np.int64), w_out, h_out, h_table, v_table).astype(float)
        cx, cy, rm = (w_in - 1) / 2, (h_in - 1) / 2, min(w_in, h_in) / 2
        sx, sy = w_in / w_out, h_in / h_out
        dx = (np.arange(w_out) + 0.5) * sx - 0.5 - cx
        dy = (np.arange(h_out) + 0.5) * sy - 0.5 - cy
        fx = np.pi * np.abs(dx) / rm * sx
        fy = np.pi * np.abs(dy) / rm * sy
        above = (fx[None, :] > 1.1 * np.pi) | (fy[:, None] > 1.1 * np.pi)
        px = np.pi * np.abs(np.arange(w_in) - cx) / rm < np.pi / 2
        py = np.pi * np.abs(np.arange(h_in) - cy) / rm < np.pi / 2
        passband = px[None, :] & py[:, None]
        ratio = np.mean((out[above] - 127.5) ** 2) / np.mean((zone[passband] - 127.5) ** 2)
        # Within half the last printed digit: numpy sums in another order than the program.
        assert abs(float(figures[("both", "alias_db")]) - 10 * math.log10(ratio)) <= 0.005 + 1e-9, \
            (figures, ratio)


def check_kernel_recovery_through_pictures():
    # "within N": the largest |4 (out - 128) - w| over the recovered phases, an impulse
    # of +64 on grey 128 moved over a one-row picture.
    d = scratch()
    identity = ref.read_table(d / "identity.txt")
    for table, (n_in, n_out) in [("fc62G1.25_SWLUT.txt", (31, 47)),
                                 ("fc40G1.40_SWLUT.txt", (90, 53))]:
        weights, phases = ref.read_table(d / table)
        index, taps = ref.plan(n_in, n_out, weights, phases, "centre")
        responses = []
        for at in range(n_in):
            row = np.full((1, n_in), 128, dtype=np.int64)
            row[0, at] = 192
            responses.append(ref.scale(row, n_out, 1, (weights, phases), identity)[0]
                             .astype(np.int64))
        seen = {}
        for x in range(n_out):
            p = ((2 * x + 1) * n_in - n_out) * 65536 // (2 * n_out)
            q = (p & 0xFFFF) >> 8
            if q in seen or index[x].min() < 0 or index[x].max() >= n_in:
                continue
            seen[q] = max(abs(4 * (int(responses[index[x][t]][x]) - 128) - int(taps[x][t]))
                          for t in range(4))
        worst = max(seen.values())
        r = ok(PREVIEW, ["--table", table, "--pattern", "ramp", "--pattern-size",
                         f"{n_in}x{n_in}", "--size", f"{n_out}x{n_out}", "--measure", "m.png"], d)
        line = next(l for l in r.stdout.decode().splitlines() if l.startswith("h kernel:"))
        assert f"within {worst} of the table" in line, (line, worst)
        assert worst > 0  # through 8-bit pictures something is lost: the figure must say so


def check_measure_svg_at_q_128():
    # The table's own curve read at q = 128 must be phase 127, not yet mirrored: the
    # plot's y axis, read from its tick labels, gives the weight each point stands for.
    d = scratch()
    for table in ("fc62G1.25_SWLUT.txt", "fc40G1.40_SWLUT.txt"):
        weights, phases = ref.read_table(d / table)
        ok(PREVIEW, ["--table", table, "--pattern", "ramp", "--pattern-size", "64x64", "--size",
                     "100x100", "--measure-svg", "k.svg", "m.png"], d)
        root = ET.parse(d / "k.svg").getroot()
        ns = {"s": "http://www.w3.org/2000/svg"}
        ticks = [(float(t.text), float(t.get("y")) - 4) for t in root.findall("s:text", ns)
                 if t.get("text-anchor") == "end" and re.fullmatch(r"-?\d+", t.text or "")]
        (v0, y0), (v1, y1) = ticks[0], ticks[1]
        paths = root.findall("s:path", ns)[:4]  # the horizontal axis's four taps
        p127 = 127 if phases == 128 else 126
        for tap, path in enumerate(paths):
            points = [tuple(map(float, pair.split()))
                      for pair in re.findall(r"[-\d.]+ [-\d.]+", path.get("d"))]
            assert len(points) == 256, len(points)
            x, y = points[128]
            weight = v0 + (y - y0) * (v1 - v0) / (y1 - y0)
            assert abs(weight - weights[p127][tap]) < 0.6, (table, tap, weight)
            assert abs(x - (60 + 128 / 256 * 520)) < 0.06, x


def check_fit_text_is_golden():
    d = scratch()
    for sizes in ("3840x2160:1366x768", "100x100:16384x16384"):
        r = ok(PREVIEW, ["--fit", sizes, "--measure"], d)
        compare_golden(f"fit-{sizes.replace(':', '-')}.txt.golden", r.stdout)


def check_ramp_levels():
    d = scratch()
    for width in (1, 2, 3, 7, 256, 300, 511):
        levels = pattern(d, "ramp", width, 2)
        span = max(width - 1, 1)
        want = np.floor(255 * np.arange(width) / span + 0.5).astype(np.int64)
        assert np.array_equal(levels[0], want) and np.array_equal(levels[1], want), width


# ---- pictures --------------------------------------------------------------------------


def png_bytes(image: Image.Image, **params) -> bytes:
    out = io.BytesIO()
    image.save(out, format="PNG", **params)
    return out.getvalue()


def packed_gray_png(values: np.ndarray, bits: int) -> bytes:
    """A gray PNG of 1, 2 or 4 bits a sample, the samples packed from the high bits."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b""
    per_byte = 8 // bits
    for row in values:
        padded = list(row) + [0] * (-len(row) % per_byte)
        rows += b"\0" + bytes(
            sum(int(v) << (8 - bits * (k + 1)) for k, v in enumerate(padded[i:i + per_byte]))
            for i in range(0, len(padded), per_byte))
    header = struct.pack(">IIBBBBB", values.shape[1], values.shape[0], bits, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def check_png_bit_depths_and_transparency():
    d = scratch()
    rng = np.random.default_rng(3)
    # Gray at 1, 2 and 4 bits, each value brought to 8 bits by repeating its bits.
    for bits in (1, 2, 4):
        values = rng.integers(0, 1 << bits, (5, 9), dtype=np.uint8)
        (d / f"g{bits}.png").write_bytes(packed_gray_png(values, bits))
        ok(PREVIEW, ["--table", "identity.txt", f"g{bits}.png", "o.pgm"], d)
        assert np.array_equal(read_pnm(d / "o.pgm"), values * (255 // ((1 << bits) - 1))), bits
    # tRNS: a palette's alphas, a gray or RGB key colour made transparent.
    palette = Image.fromarray(rng.integers(0, 4, (4, 6), dtype=np.uint8), mode="P")
    palette.putpalette([10, 20, 30, 200, 100, 0, 0, 255, 0, 9, 9, 9])
    gray = Image.fromarray(np.array([[0, 77, 77, 255]], dtype=np.uint8), mode="L")
    rgb = Image.fromarray(np.array([[[1, 2, 3], [4, 5, 6], [1, 2, 3]]], dtype=np.uint8), "RGB")
    for name, img, params in [("palette", palette, {"transparency": bytes([0, 128, 255, 7])}),
                              ("gray", gray, {"transparency": 77}),
                              ("rgb", rgb, {"transparency": (1, 2, 3)})]:
        (d / f"{name}.png").write_bytes(png_bytes(img, **params))
        r = ok(PREVIEW, ["--table", "identity.txt", f"{name}.png", "o.png"], d)
        want = np.asarray(Image.open(d / f"{name}.png").convert(
            "LA" if name == "gray" else "RGBA"))
        got = np.asarray(Image.open(d / "o.png"))
        assert got.shape == want.shape and np.array_equal(got, want), (name, got, want)
        assert b"gray+alpha" in r.stdout if name == "gray" else b"RGBA" in r.stdout, r.stdout


def idat_stream(png: bytes) -> bytes:
    """The IDAT chunks' data joined, each chunk's CRC checked on the way."""
    at, data = 8, b""
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        assert struct.unpack(">I", png[at + 8 + length:at + 12 + length])[0] == \
            zlib.crc32(kind + body), kind
        if kind == b"IDAT":
            data += body
        at += 12 + length
    return data


def check_png_every_level_reads_back():
    """A PNG written in pieces on several threads is one zlib stream that reads back bit
    for bit at every level, 8 and 16 bits, and its bytes do not depend on the threads."""
    d = scratch()
    rng = np.random.default_rng(8)
    y, x = np.mgrid[0:700, 0:300]
    rgb = np.stack([x * 255 // 299, y * 255 // 699, (x + y) % 256], -1)
    rgb = np.clip(rgb + rng.integers(-6, 7, rgb.shape), 0, 255).astype(np.uint8)
    Image.fromarray(rgb).save(d / "rgb.png")
    wide = (rng.integers(0, 64, (400, 333)) * 1000 + np.arange(333) * 7).astype(np.uint16)
    Image.fromarray(wide).save(d / "wide.png")
    for name, want, extra in [("rgb", rgb, []), ("wide", wide, ["--depth", "16"])]:
        for level in range(10):
            files = []
            for threads in ("1", "3"):
                ok(PREVIEW, ["--table", "identity.txt", "--png-compression", str(level),
                             "--threads", threads, *extra, f"{name}.png", f"o{threads}.png"], d)
                files.append((d / f"o{threads}.png").read_bytes())
            assert files[0] == files[1], (name, level)
            got = np.asarray(Image.open(io.BytesIO(files[0])))
            assert got.shape == want.shape and np.array_equal(got, want), (name, level)
            z = zlib.decompressobj()
            rows = z.decompress(idat_stream(files[0]))
            assert z.eof and not z.unused_data, (name, level)
            assert len(rows) == want.shape[0] * (1 + want[0].nbytes), (name, level)


def check_picture_names_headers_and_limits():
    d = scratch()
    Image.fromarray(np.arange(12, dtype=np.uint8).reshape(3, 4) * 20, "L").save(d / "IN.PNG")
    ok(PREVIEW, ["--table", "identity.txt", "IN.PNG", "OUT.PNG"], d)
    assert (d / "OUT.PNG").read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    assert np.array_equal(np.asarray(Image.open(d / "OUT.PNG")), np.asarray(Image.open(d / "IN.PNG")))
    samples = bytes(range(0, 240, 20))
    (d / "c.pgm").write_bytes(b"P5 # magic\n# a line\n4 # width\n3\n#maxval next\n255\n" + samples)
    ok(PREVIEW, ["--table", "identity.txt", "c.pgm", "o.pgm"], d)
    assert read_pnm(d / "o.pgm").tobytes() == samples
    # The limit is 2^28 pixels and 16384 a side: 16384x16384 passes the header check
    # (and stops at the missing samples), one more row does not.
    for header, wanted in [(b"P5\n16384 16384\n255\n", b"the file is truncated"),
                           (b"P5\n16384 16385\n255\n", b"beyond the limit"),
                           (b"P5\n16385 1\n255\n", b"beyond the limit")]:
        (d / "big.pgm").write_bytes(header)
        r = run(PREVIEW, ["--table", "identity.txt", "big.pgm", "o2.pgm"], d)
        assert r.returncode == 1 and wanted in r.stderr, (header, r.stderr)


def check_png_compression_levels_read_back_exactly():
    d = scratch()
    rng = np.random.default_rng(11)
    smooth = np.cumsum(rng.integers(-3, 4, (61, 97, 3)), axis=1) % 256  # photo-like rows
    picture = smooth.astype(np.uint8)
    Image.fromarray(picture, "RGB").save(d / "in.ppm")
    sizes = {}
    for level in range(10):
        ok(PREVIEW, ["--table", "identity.txt", "--png-compression", str(level), "in.ppm",
                     f"l{level}.png"], d)
        assert np.array_equal(np.asarray(Image.open(d / f"l{level}.png")), picture), level
        sizes[level] = (d / f"l{level}.png").stat().st_size
    assert sizes[0] > sizes[1] >= sizes[9], sizes  # stored, then compressed
    for bad in ("10", "-1", "x", ""):
        r = run(PREVIEW, ["--table", "identity.txt", "--png-compression", bad, "in.ppm", "b.png"], d)
        assert r.returncode == 2 and b"--png-compression takes a level from 0 to 9" in r.stderr, bad
    assert b"default\n                         1," in ok(PREVIEW, ["--help"], d).stdout


def check_threads_never_change_the_output():
    # Bands of odd heights (131 rows: 33, 17, 11 and 5 a band), every switch's values,
    # the same bytes for every thread count, and the count in the run's line.
    d = scratch()
    rng = np.random.default_rng(13)
    Image.fromarray(rng.integers(0, 256, (67, 45, 4), dtype=np.uint8), "RGBA").save(d / "in.png")
    runs = [[], ["--mapping", "corner", "--rounding", "floor", "--precision", "full",
                 "--order", "vh", "--edges", "zero"],
            ["--mapping", "end", "--rounding", "pair-floor"]]
    for extra in runs:
        outputs = set()
        for n in ("1", "2", "3", "7"):
            r = ok(PREVIEW, ["--htable", "fc62G1.25_SWLUT.txt", "--vtable", "fc40G1.40_SWLUT.txt",
                             "--size", "97x131", "--threads", n, *extra, "in.png", "o.png"], d)
            assert run_line(r).endswith(f"; {n} thread{'' if n == '1' else 's'}"), run_line(r)
            outputs.add((d / "o.png").read_bytes())
        assert len(outputs) == 1, extra
    # A PNG of several pieces (about 128 KiB of rows each), filtered and deflated on the
    # threads.
    outputs = set()
    for n in ("1", "2", "3", "7"):
        ok(PREVIEW, ["--table", "fc62G1.25_SWLUT.txt", "--size", "64x2300", "--threads", n,
                     "in.png", "o.png"], d)
        outputs.add((d / "o.png").read_bytes())
    assert len(outputs) == 1
    # A PPM read a few rows at a time on a thread of its own, and written a megabyte at a
    # time on another while the next rows scale.
    rgb = rng.integers(0, 256, (200, 300, 3), dtype=np.uint8)
    (d / "in.ppm").write_bytes(b"P6\n300 200\n255\n" + rgb.tobytes())
    outputs = set()
    for n in ("1", "2", "3", "7"):
        ok(PREVIEW, ["--table", "fc62G1.25_SWLUT.txt", "--size", "700x600", "--threads", n,
                     "in.ppm", "o.ppm"], d)
        outputs.add((d / "o.ppm").read_bytes())
    assert len(outputs) == 1 and len(next(iter(outputs))) > 1 << 20
    # The figures sum over bands of a fixed height: the same at every thread count.
    figures = set()
    for n in ("1", "2", "3", "7"):
        r = ok(PREVIEW, ["--table", "fc62G1.25_SWLUT.txt", "--pattern", "zoneplate",
                         "--pattern-size", "300x200", "--size", "150x100", "--threads", n,
                         "--measure-csv", "z.png"], d)
        figures.add(r.stdout)
    assert len(figures) == 1 and b"ssim" in next(iter(figures)), figures
    for bad in ("0", "257", "x", "-2"):
        r = run(PREVIEW, ["--table", "identity.txt", "--threads", bad, "in.png", "b.png"], d)
        assert r.returncode == 2 and b"--threads takes a count from 1 to 256" in r.stderr, bad
    r = ok(PREVIEW, ["--table", "identity.txt", "--threads", "200", "in.png", "b.png"], d)
    assert run_line(r).endswith("; 200 threads"), run_line(r)  # above the core count: allowed


# ---- exports ----------------------------------------------------------------------------


def without_version(data: bytes) -> bytes:
    return re.sub(rb"swlut-inspect \d+\.\d+\.\d+", b"swlut-inspect VERSION", data)


def check_exports_are_golden():
    d = scratch()
    for table in ("fc62G1.25_SWLUT.txt", "fc40G1.40_SWLUT.txt"):
        for fmt in ("c", "coe", "mif", "memh", "bin"):
            r = ok(INSPECT, ["--export", fmt, "-o", f"out.{fmt}", table], d)
            data = (d / f"out.{fmt}").read_bytes()
            compare_golden(f"{table[:-4]}.{fmt}.golden", without_version(data) if fmt != "bin" else data)


def check_c_exports_of_awkward_names():
    # A name's bytes land in a // comment: DEL, a trailing backslash (which would join
    # the next line to the comment) and "??/" (a trigraph for a backslash) must not
    # change the code, with or without trigraphs.
    d = scratch()
    table = (d / "fc60G1.00_SWLUT.txt").read_bytes()
    names = ["del\x7f.txt", "ends in\\", "tri??/x??", "q??=x"]
    (d / "dir").mkdir()
    (d / "tri??").mkdir()
    (d / "dir" / "x.txt").write_bytes(table)
    source = "#include <stdint.h>\n"
    # How each name reads in the comment: every byte that could bend it, escaped.
    shown = ["del\\x7F.txt", "ends in\\x5C", "tri\\x3F\\x3F/x\\x3F\\x3F", "q\\x3F\\x3F=x"]
    for k, name in enumerate(names):
        (d / name).write_bytes(table)
        ok(INSPECT, ["--export", "c", "-o", f"h{k}.h", name], d)
        first = (d / f"h{k}.h").read_bytes().split(b"\n")[0].decode("ascii")
        assert first.endswith(f' from "{shown[k]}"'), (name, first)
        source += f'#include "h{k}.h"\n'
    ok(INSPECT, ["--export", "c", "-o", "hx.h", "dir/x.txt"], d)
    header = (d / "hx.h").read_text()
    symbol = re.search(r"static const uint64_t (\w+)_words", header).group(1)
    assert symbol.startswith("swlut_x_txt_") and "dir" not in symbol, symbol
    symbols = [re.search(r"static const uint64_t (\w+)_words", (d / f"h{k}.h").read_text()).group(1)
               for k in range(len(names))]
    source += '#include "hx.h"\nint main(void) {\n  uint64_t sum = 0;\n'
    for s in symbols + [symbol]:
        source += f"  sum += {s}_words[3];\n"
    source += "  return sum == 0;\n}\n"
    (d / "t.c").write_text(source)
    for flags in ([], ["-trigraphs"]):
        build = subprocess.run(["cc", "-std=c99", "-Wall", "-Werror", *flags, "-o", "t", "t.c"],
                               cwd=d, capture_output=True, text=True)
        assert build.returncode == 0, (flags, build.stderr)
        assert subprocess.run([str(d / "t")]).returncode == 0


def check_tables_that_do_not_sum_to_256_are_not_exported():
    d = scratch()
    values = (d / "fc60G1.00_SWLUT.txt").read_text().split()
    values[2] = "0x03"  # entry 0, tap 2 one step higher: the phase sums to more than 256
    (d / "bad.txt").write_text(" ".join(values) + " ")
    for fmt in ("c", "bin"):
        r = run(INSPECT, ["--export", fmt, "-o", f"bad.{fmt}", "bad.txt"], d)
        assert r.returncode == 1 and b"not exported" in r.stderr and b"sum" in r.stderr, r
        assert not (d / f"bad.{fmt}").exists()


# ---- options ---------------------------------------------------------------------------


def run_line(r: subprocess.CompletedProcess) -> str:
    return r.stdout.decode().splitlines()[0]


def check_scale_rounds_halves_up():
    d = scratch()
    Image.fromarray(np.zeros((3, 5), dtype=np.uint8), "L").save(d / "in.pgm")
    for ratio, size in [("0.5", "3x2"), ("0.3", "2x1"), ("0.1", "1x1"), ("1.5", "8x5"),
                        ("0.7", "4x2")]:
        r = ok(PREVIEW, ["--table", "identity.txt", "--scale", ratio, "in.pgm", "o.pgm"], d)
        assert f"-> o.pgm {size};" in run_line(r), (ratio, run_line(r))


def check_crop_edges_zoom_and_limits():
    d = scratch()
    Image.fromarray(np.zeros((24, 40), dtype=np.uint8), "L").save(d / "in.pgm")
    base = ["--table", "identity.txt"]
    cases = [(["--crop", "30,0,10,24"], 0), (["--crop", "31,0,10,24"], 2),
             (["--crop", "0,20,40,4"], 0), (["--crop", "0,21,40,4"], 2),
             (["--crop", "39,23,1,1"], 0), (["--crop", "40,0,1,1"], 2),
             (["--zoom", "64"], 0), (["--zoom", "65"], 2), (["--zoom", "0"], 2),
             (["--cut-off", "105"], 0), (["--cut-off", "106"], 2)]
    for extra, status in cases:
        args = (extra if extra[0] == "--cut-off" else base + extra) + ["in.pgm", "o.pgm"]
        r = run(PREVIEW, args, d)
        assert r.returncode == status, (extra, r.stderr)
    # A zoom that takes the height past 16384 is refused before anything is scaled.
    Image.fromarray(np.zeros((257, 3), dtype=np.uint8), "L").save(d / "tall.pgm")
    r = run(PREVIEW, base + ["--zoom", "64", "tall.pgm", "t.pgm"], d)
    assert r.returncode == 1 and b"3x257" not in r.stderr and b"192x16448" in r.stderr, r.stderr
    assert not (d / "t.pgm").exists()
    # Gray + alpha cannot be a PPM.
    Image.fromarray(np.zeros((2, 2, 2), dtype=np.uint8), "LA").save(d / "ga.png")
    r = run(PREVIEW, base + ["ga.png", "o.ppm"], d)
    assert r.returncode == 2 and b"a PPM output needs an RGB input; this one is gray+alpha" in \
        r.stderr, r.stderr


def check_compare_keeps_its_order():
    d = scratch()
    ok(PREVIEW, ["--table", "identity.txt", "--pattern", "zoneplate", "--pattern-size", "30x20",
                 "in.pgm"], d)
    r = ok(PREVIEW, ["--cut-off", "30,60", "--gain", "1.0,1.4", "--compare", "--scale", "1.5",
                     "in.pgm", "all.pgm"], d)
    labels = re.findall(r"made (fc\d+G[\d.]+)", run_line(r))
    assert labels == ["fc30G1.00", "fc30G1.40", "fc60G1.00", "fc60G1.40"], labels
    panels = read_pnm(d / "all.pgm")
    for k, (cut, gain) in enumerate([(30, "1.0"), (30, "1.4"), (60, "1.0"), (60, "1.4")]):
        ok(PREVIEW, ["--cut-off", str(cut), "--gain", gain, "--scale", "1.5", "in.pgm",
                     "one.pgm"], d)
        one = read_pnm(d / "one.pgm")
        assert np.array_equal(panels[:, k * (45 + 2):k * (45 + 2) + 45], one), (cut, gain)


def main() -> int:
    only = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else None
    return run_checks(globals(), only)


if __name__ == "__main__":
    sys.exit(main())
