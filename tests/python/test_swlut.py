"""The Python module against the programs: the same tables, summaries, exports, plots and
scaled pictures, byte for byte; its errors; its memory and threads.

Run by CTest: PYTHONPATH holds the built module, SWLUT, SWLUT_INSPECT and SWLUT_PREVIEW
name the programs."""

from __future__ import annotations

import os
import pathlib
import subprocess
import threading
import time
import warnings

import numpy as np
import pytest

import swlut

SWLUT = os.environ["SWLUT"]
INSPECT = os.environ["SWLUT_INSPECT"]
PREVIEW = os.environ["SWLUT_PREVIEW"]

SETTINGS = [(60, 1.0, 64), (62, 1.25, 128), (10, 1.0, 128), (105, 1.4, 64), (99, 1.001, 128),
            (37, 1.125, 64), (100, 1.3, 128)]


def run(args, cwd, **kw):
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=120, **kw)


def made_by_swlut(tmp_path, cut_off, gain, phases):
    r = run([SWLUT, "-f", str(cut_off), "-g", repr(gain), "-m", "1" if phases == 128 else "0"],
            tmp_path)
    assert r.returncode == 0, r.stderr
    name = [p for p in tmp_path.iterdir() if p.name.endswith("_SWLUT.txt")]
    assert len(name) == 1
    return name[0]


@pytest.mark.parametrize("cut_off,gain,phases", SETTINGS)
def test_tables_are_swluts_and_summaries_swlut_inspects(tmp_path, cut_off, gain, phases):
    path = made_by_swlut(tmp_path, cut_off, gain, phases)
    t = swlut.Table(cut_off, gain, phases)
    assert t.file_name == path.name
    assert t.file_bytes == path.read_bytes()
    assert t.summary == run([INSPECT, path.name], tmp_path).stdout.decode()
    assert t.weights.shape == (phases, 4) and t.weights.dtype == np.int16
    assert (t.weights.sum(axis=1) == 256).all()
    # The words are the entries' 5 bytes, least significant first.
    raw = bytes(int(x, 16) for x in path.read_text().split())
    words = [int.from_bytes(raw[5 * k:5 * k + 5], "little") for k in range(phases)]
    assert t.words.tolist() == words
    assert swlut.Table.read(path).file_bytes == path.read_bytes()
    (tmp_path / "into").mkdir()
    assert t.write(str(tmp_path / "into")) == str(tmp_path / "into" / path.name)
    assert (tmp_path / "into" / path.name).read_bytes() == path.read_bytes()


def test_exports_and_plot_are_swlut_inspects(tmp_path):
    path = made_by_swlut(tmp_path, 62, 1.25, 128)
    t = swlut.Table(62, 1.25, 128)
    for fmt in ("c", "coe", "mif", "memh", "bin"):
        r = run([INSPECT, "--export", fmt, "-o", "out", path.name], tmp_path)
        assert r.returncode == 0, r.stderr
        want = (tmp_path / "out").read_bytes()
        got = t.export(fmt)
        assert (got if isinstance(got, bytes) else got.encode()) == want, fmt
    svg = run([INSPECT, "--svg", "-", path.name], tmp_path).stdout.decode()
    assert t._repr_svg_() == svg
    assert "\n" not in repr(t) and "fc62G1.25" in repr(t)
    with pytest.raises(ValueError, match="c, coe, mif, memh, bin"):
        t.export("hex")


def test_the_gain_is_clamped_with_swluts_line_and_cut_offs_are_checked(tmp_path):
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        t = swlut.Table(60, 1.7)
    assert [str(w.message) for w in seen] == ["maximum gain = 1.4, set gain = 1.4"]
    assert seen[0].category is UserWarning
    r = run([SWLUT, "-f", "60", "-g", "1.7"], tmp_path)
    assert r.stdout.decode().strip() == str(seen[0].message)
    assert t.file_bytes == (tmp_path / "fc60G1.40_SWLUT.txt").read_bytes()
    for bad in (9, 106):
        with pytest.raises(ValueError):
            swlut.Table(bad)
    assert swlut.__version__ == run([INSPECT, "--version"], tmp_path).stdout.decode().split()[-1]


def test_the_strict_reader_raises_table_error_as_swlut_inspect_reports(tmp_path):
    good = swlut.Table(60, 1.0, 128).file_bytes
    cases = {
        "short.txt": good[:-25],
        "letter.txt": good[:7] + b"G" + good[8:],
        "sums.txt": good.replace(good[:24], b"0x00 0x00 0x02 0x00 0x01", 1),
    }
    for name, data in cases.items():
        (tmp_path / name).write_bytes(data)
        r = run([INSPECT, name], tmp_path)
        assert r.returncode == 1
        message = r.stderr.decode().strip().split(f"{name}: ", 1)[1]
        with pytest.raises(swlut.TableError) as raised:
            swlut.Table.read(tmp_path / name)
        assert str(raised.value) == message, name
        assert isinstance(raised.value.entry, int) and isinstance(raised.value.byte, int)
    with pytest.raises(OSError):
        swlut.Table.read(tmp_path / "missing.txt")
    with pytest.raises(swlut.TableError) as raised:
        swlut.Table.read(cases["sums.txt"])
    assert raised.value.entry == 0
    # Bytes without a name are summarised as swlut-inspect summarises standard input.
    t = swlut.Table.read(good)
    assert t.file_name is None
    assert t.summary == run([INSPECT, "-"], tmp_path, input=good).stdout.decode()
    with pytest.raises(ValueError):
        t.write()
    assert t.write(str(tmp_path / "mine.txt")) and (tmp_path / "mine.txt").read_bytes() == good


def test_from_weights_checks_what_the_format_requires():
    t = swlut.Table(45, 1.2, 128)
    assert swlut.Table.from_weights(t.weights).file_bytes == t.file_bytes
    w = t.weights.astype(np.int64)
    w[3, 1] += 1
    with pytest.raises(ValueError, match="phase 3: weights sum to 257"):
        swlut.Table.from_weights(w)
    w = np.zeros((64, 4), dtype=np.int64)
    w[:, 0], w[:, 2] = 256, 0
    with pytest.raises(ValueError, match="tap 0: 256 does not fit"):
        swlut.Table.from_weights(w)
    with pytest.raises(ValueError):
        swlut.Table.from_weights(np.zeros((96, 4)))


def test_response_is_the_filters_magnitude():
    t = swlut.Table(62, 1.25, 64)
    f = np.array([0.0, 12.5, 50.0, 99.0, 100.0])
    taps = np.arange(4)
    want = np.abs((t.weights[:, None, :] / 256.0 *
                   np.exp(-1j * np.pi * f[None, :, None] * taps / 100.0)).sum(axis=2))
    np.testing.assert_allclose(t.response(f), want, rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(t.response(f, phase=10), want[5], rtol=1e-12, atol=1e-12)
    with pytest.raises(ValueError):
        t.response(f, phase=11)


def write_pnm(path: pathlib.Path, a: np.ndarray) -> None:
    maxval = 65535 if a.dtype == np.uint16 else 255
    magic = b"P5" if a.ndim == 2 else b"P6"
    data = a.astype(">u2").tobytes() if maxval > 255 else a.tobytes()
    path.write_bytes(magic + f"\n{a.shape[1]} {a.shape[0]}\n{maxval}\n".encode() + data)


def read_pnm(path: pathlib.Path) -> np.ndarray:
    magic, dims, maxval, body = path.read_bytes().split(b"\n", 3)
    w, h = map(int, dims.split())
    dtype = ">u2" if int(maxval) > 255 else "u1"
    a = np.frombuffer(body, dtype=dtype).astype(np.uint16 if int(maxval) > 255 else np.uint8)
    return a.reshape(h, w, 3) if magic == b"P6" else a.reshape(h, w)


def test_scale_is_swlut_previews(tmp_path):
    path = made_by_swlut(tmp_path, 62, 1.25, 128)
    table = swlut.Table.read(path)
    rng = np.random.default_rng(4)
    gray = (rng.random((37, 53)) * 255).astype(np.uint8)
    rgb = (rng.random((29, 41, 3)) * 255).astype(np.uint8)
    deep = (rng.random((23, 31)) * 65535).astype(np.uint16)
    big = (rng.random((301, 203, 3)) * 255).astype(np.uint8)  # many bands, windows of rows
    cases = [  # picture, file, output, options, keywords, depth
        (gray, "g.pgm", "o.pgm", ["--size", "80x50"], {"size": (80, 50)}),
        (big, "b.ppm", "o.ppm", ["--size", "97x611", "--precision", "full", "--edges", "zero"],
         {"size": (97, 611), "precision": "full", "edges": "zero"}),
        (big, "b.ppm", "o.ppm", ["--size", "450x60", "--mapping", "end"],
         {"size": (450, 60), "mapping": "end"}),
        # Five rows to many: bands whose windows start at the same row and differ in length.
        (np.ascontiguousarray(big[:5, :5]), "t.ppm", "o.ppm", ["--size", "40x200"],
         {"size": (40, 200)}),
        (rgb, "c.ppm", "o.ppm", ["--scale", "0.6", "--rounding", "pair-floor"],
         {"scale": 0.6, "rounding": "pair-floor"}),
        (rgb, "c.ppm", "o.ppm", ["--size", "50x33", "--precision", "full", "--order", "vh",
                                 "--edges", "zero", "--mapping", "corner"],
         {"size": (50, 33), "precision": "full", "order": "vh", "edges": "zero",
          "mapping": "corner"}),
        (deep, "d.pgm", "o.pgm", ["--size", "40x40"], {"size": (40, 40)}),
        (deep, "d.pgm", "o.pgm", ["--size", "40x40", "--depth", "16"],
         {"size": (40, 40), "depth": 16}),
    ]
    for picture, name, out, options, keywords in cases:
        write_pnm(tmp_path / name, picture)
        r = run([PREVIEW, "--table", path.name, *options, name, out], tmp_path)
        assert r.returncode == 0, r.stderr
        for threads in (1, None):  # one worker takes every band, or many share them
            got = swlut.scale(picture, table=table, threads=threads, **keywords)
            assert np.array_equal(got, read_pnm(tmp_path / out)), (options, threads)
    # A non-contiguous, read-only slice is read as it is, and never written.
    view = rgb[::2, 1::3, :]
    view.flags.writeable = False
    write_pnm(tmp_path / "v.ppm", np.ascontiguousarray(view))
    run([PREVIEW, "--table", path.name, "--size", "30x20", "v.ppm", "o.ppm"], tmp_path)
    assert np.array_equal(swlut.scale(view, (30, 20), table=table), read_pnm(tmp_path / "o.ppm"))
    # RGBA and 10-bit samples in a uint16 array.
    rgba = (rng.random((12, 9, 4)) * 255).astype(np.uint8)
    assert swlut.scale(rgba, (20, 5), table=table).shape == (5, 20, 4)
    ten = (rng.random((12, 9)) * 1023).astype(np.uint16)
    narrowed = ((2 * ten.astype(np.int64) * 255 + 1023) // 2046).astype(np.uint8)
    assert np.array_equal(swlut.scale(ten, (20, 5), table=table, input_depth=10),
                          swlut.scale(narrowed, (20, 5), table=table))


def test_scale_refuses_what_swlut_preview_refuses():
    t = swlut.Table()
    p = np.zeros((8, 8), dtype=np.uint8)
    with pytest.raises(TypeError):
        swlut.scale(p, (4, 4))
    with pytest.raises(TypeError):
        swlut.scale(p.astype(np.float32), (4, 4), table=t)
    with pytest.raises(ValueError):
        swlut.scale(np.zeros((8, 8, 5), dtype=np.uint8), (4, 4), table=t)
    with pytest.raises(ValueError):
        swlut.scale(p, (0, 4), table=t)
    with pytest.raises(ValueError):
        swlut.scale(p, (16385, 4), table=t)
    with pytest.raises(ValueError):
        swlut.scale(p, scale=5000.0, table=t)
    with pytest.raises(ValueError, match="rounding must be one of"):
        swlut.scale(p, (4, 4), table=t, rounding="up")
    with pytest.raises(ValueError):
        swlut.scale(np.full((2, 2), 2000, dtype=np.uint16), table=t, input_depth=10)


def resident_kib() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def test_memory_does_not_grow():
    p = swlut.pattern("zoneplate", 64, 48)
    t = swlut.Table(62, 1.25, 128)

    def calls(n):
        for k in range(n):
            swlut.Table(10 + k % 90, 1.0 + (k % 5) / 10)
            swlut.scale(p, (50, 30), table=t, threads=1)

    calls(1000)
    before = resident_kib()
    calls(10000)
    assert resident_kib() - before < 1024


def test_threads_scale_at_once_as_one_after_another():
    t = swlut.Table(70, 1.2, 128)
    pictures = [swlut.pattern(n, 1920, 1080) for n in ("zoneplate", "sweep", "edge", "ramp")]
    start = time.perf_counter()
    alone = [swlut.scale(p, (2560, 1440), table=t, threads=1) for p in pictures]
    one_after_another = time.perf_counter() - start
    results = [None] * 4

    def work(k):
        results[k] = swlut.scale(pictures[k], (2560, 1440), table=t, threads=1)

    start = time.perf_counter()
    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    at_once = time.perf_counter() - start
    print(f"one after another {one_after_another:.3f} s, four threads at once {at_once:.3f} s")
    for a, b in zip(alone, results):
        assert np.array_equal(a, b)


def test_bytes_go_through_the_8_bit_kernels_on_kept_threads():
    """uint8 at depth 8 takes the 8-bit planes: the same samples as the 16-bit path, at
    any thread count, from threads of Python at once and in a forked child; a sample out
    of range is named first in raster order whatever the threads."""
    t = swlut.Table(55, 1.1, 128)
    rng = np.random.default_rng(21)
    rgb = rng.integers(0, 256, (301, 203, 3), dtype=np.uint8)
    wide = swlut.scale(rgb.astype(np.uint16) * 257, (410, 170), table=t, input_depth=16)
    assert wide.dtype == np.uint8
    for threads in (1, 2, 3, 7):
        assert np.array_equal(swlut.scale(rgb, (410, 170), table=t, threads=threads), wide)
    results = [None] * 3

    def work(k):
        results[k] = swlut.scale(rgb, (410, 170), table=t, threads=1 + 2 * k)

    callers = [threading.Thread(target=work, args=(k,)) for k in range(3)]
    for c in callers:
        c.start()
    for c in callers:
        c.join()
    assert all(np.array_equal(r, wide) for r in results)
    child = os.fork()
    if child == 0:  # the child has none of the kept pool's threads: it starts its own
        ok = np.array_equal(swlut.scale(rgb, (410, 170), table=t, threads=3), wide)
        os._exit(0 if ok else 1)
    _, status = os.waitpid(child, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    bad = rgb.astype(np.uint16)
    bad[250, 9, 1] = 400  # a later band's
    bad[40, 100, 2] = 300  # the first in raster order
    for threads in (1, 4):
        with pytest.raises(ValueError, match=r"sample 300 at \(100, 40\)"):
            swlut.scale(bad, (50, 50), table=t, input_depth=8, threads=threads)


def test_patterns_are_swlut_previews(tmp_path):
    for name in ("zoneplate", "sweep", "edge", "impulses", "ramp"):
        r = run([PREVIEW, "--pattern", name, "--pattern-size", "40x30", "--table",
                 made_by_swlut(tmp_path, 60, 1.0, 64).name if name == "zoneplate" else
                 "fc60G1.00_SWLUT.txt", "p.pgm"], tmp_path)
        assert r.returncode == 0, r.stderr
        t = swlut.Table(60, 1.0, 64)
        assert np.array_equal(swlut.scale(swlut.pattern(name, 40, 30), table=t),
                              read_pnm(tmp_path / "p.pgm")), name


def test_pictures_read_and_written_as_other_programs_see_them(tmp_path):
    from PIL import Image
    rng = np.random.default_rng(9)
    rgb = (rng.random((13, 17, 3)) * 255).astype(np.uint8)
    Image.fromarray(rgb).save(tmp_path / "pil.png")
    assert np.array_equal(swlut.read_picture(str(tmp_path / "pil.png")), rgb)
    swlut.write_picture(str(tmp_path / "ours.png"), rgb)
    assert np.array_equal(np.asarray(Image.open(tmp_path / "ours.png")), rgb)
    deep = (rng.random((5, 7)) * 65535).astype(np.uint16)
    swlut.write_picture(str(tmp_path / "d.pgm"), deep)
    assert np.array_equal(read_pnm(tmp_path / "d.pgm"), deep)
    assert np.array_equal(swlut.read_picture(str(tmp_path / "d.pgm")), deep)
    with pytest.raises(ValueError, match="not a PNG, PGM or PPM"):
        (tmp_path / "x.png").write_text("no picture")
        swlut.read_picture(str(tmp_path / "x.png"))
    with pytest.raises(ValueError):
        swlut.write_picture(str(tmp_path / "o.ppm"), deep)


def test_fit_chooses_what_swlut_preview_fit_chooses(tmp_path):
    for (a, b), sharpness in [(((3840, 2160), (1280, 720)), 0.0), (((1280, 720), (1920, 1080)), 0.5),
                              (((1920, 1080), (1366, 768)), 0.0),
                              (((1000, 1000), (960, 960)), 0.0), (((100, 100), (4000, 4000)), 0.5)]:
        lines = run([PREVIEW, "--fit", f"{a[0]}x{a[1]}:{b[0]}x{b[1]}", "--sharpness",
                     str(sharpness)], tmp_path).stdout.decode().splitlines()
        fit = swlut.fit(a, b, sharpness)
        for axis in ("h", "v"):
            line = next(x for x in lines if x.startswith(axis + ": "))
            command = line.split(": ", 1)[1].split()
            figures = fit.figures[axis]
            assert int(command[2]) == figures["cut_off"]
            assert abs(float(command[4]) - figures["gain"]) < 1e-9
            figure_line = lines[lines.index(line) + 1]
            alias = figure_line.split("aliasing on the zone plate ")[1].split(" ")[0]
            assert (figures["alias_db"] is None) == (alias in ("none", "undefined"))
            if figures["alias_db"] is not None:
                assert f"{figures['alias_db']:.2f}" == alias
                assert figures["alias_reason"] is None
            else:  # the reason the program gives, in its brackets
                assert f"{alias} ({figures['alias_reason']})" in figure_line
            overshoot = figure_line.split("edge overshoot ")[1].split(" ")[0]
            assert f"{figures['edge_overshoot_pct']:.2f}" == overshoot
            m6 = figures["minus_6db_pct"]
            assert (f"-6 dB point {m6:.2f} %" if m6 is not None else "-6 dB point not reached") \
                in figure_line
            made = made_by_swlut(tmp_path, int(command[2]), float(command[4]), 128)
            assert getattr(fit, axis).file_bytes == made.read_bytes()
            made.unlink()
    with pytest.raises(ValueError):
        swlut.fit((0, 10), (10, 10))


def test_fit_set_is_what_swlut_preview_fit_set_writes(tmp_path):
    """The same set as the program: its files byte for byte, its summary and its bands."""
    args = ["--fit-set", "0.2..1.5", "--set-size", "5", "--sharpness", "0.25", "--phases", "64",
            "--set-name", "chroma"]
    done = run([PREVIEW, *args, "drv"], tmp_path)
    assert done.returncode == 0, done.stderr
    s = swlut.fit_set(0.2, "1.5", set_size=5, sharpness=0.25, phases=64, name="chroma")
    assert s.summary == done.stdout.decode()
    assert s.header() == (tmp_path / "drv" / "set.h").read_text()
    assert s.write(str(tmp_path / "py")) == []
    for f in (tmp_path / "drv").iterdir():
        assert (tmp_path / "py" / f.name).read_bytes() == f.read_bytes(), f.name
    assert s.error_pct == max(b["worst_error_pct"] for b in s.bands if b["kind"] == "reachable")
    rows = (tmp_path / "drv" / "set.csv").read_text().splitlines()[1:]
    assert len(rows) == len(s.bands)
    for row, band in zip(rows, s.bands):
        cells = row.split(",")
        assert (int(cells[1]), int(cells[2])) == (band["first_step"], band["last_step"])
        assert cells[5] == band["table"].file_name
        assert band["table"].file_bytes == (tmp_path / "drv" / cells[5]).read_bytes()
        assert abs(band["low_scale"] - 65536 / band["last_step"]) < 1e-12
    assert s.bands[0]["kind"] == "upscale" and s.bands[0]["worst_error_pct"] is None
    # The same rules as the program's DIR: other bytes under a table's name are refused.
    victim = tmp_path / "py" / s.bands[1]["table"].file_name
    victim.write_text("other")
    with pytest.raises(ValueError, match="not the set's table"):
        s.write(str(tmp_path / "py"))
    (tmp_path / "afile").write_text("x")
    with pytest.raises(ValueError):
        s.write(str(tmp_path / "afile"))
    if os.geteuid() != 0:
        (tmp_path / "ro").mkdir(mode=0o500)
        with pytest.raises(OSError):
            s.write(str(tmp_path / "ro" / "sub"))
    for bad in [dict(low=1, high=1), dict(low=0.5, high=1, set_size=65),
                dict(low=0.5, high=1, name="9a"), dict(low="1e-3", high=1),
                dict(low=0.5, high=1, phases=100), dict(low=0.5, high=1, sharpness=2)]:
        with pytest.raises(ValueError):
            swlut.fit_set(**bad)
    with pytest.raises(TypeError):
        swlut.fit_set(None, 1)
    assert swlut.fit_set(0.01, 0.2).error_pct is None


def y4m_frame(w, h, tag, planes, depth):
    dtype = "<u2" if depth > 8 else "u1"
    return (f"YUV4MPEG2 W{w} H{h} F25:1 Ip A1:1 C{tag}\nFRAME\n".encode() +
            b"".join(p.astype(dtype).tobytes() for p in planes))


def read_y4m_planes(data, depth):
    header, _, rest = data.partition(b"\n")
    p = {t[0]: t[1:] for t in header.decode().split()[1:]}
    w, h, tag = int(p["W"]), int(p["H"]), p["C"]
    cw = (w + 1) // 2 if tag.startswith(("420", "422")) else w
    ch = (h + 1) // 2 if tag.startswith("420") else h
    body = rest.partition(b"\n")[2]
    dtype, size = ("<u2", 2) if depth > 8 else ("u1", 1)
    y = np.frombuffer(body[:w * h * size], dtype=dtype).reshape(h, w)
    cb = np.frombuffer(body[w * h * size:(w * h + cw * ch) * size], dtype=dtype).reshape(ch, cw)
    cr = np.frombuffer(body[(w * h + cw * ch) * size:], dtype=dtype).reshape(ch, cw)
    return y, cb, cr


def test_scale_planes_is_swlut_previews_video(tmp_path):
    path = made_by_swlut(tmp_path, 62, 1.25, 128)
    table = swlut.Table.read(path)
    chroma = swlut.Table(40, 1.0, 64)
    rng = np.random.default_rng(5)
    cases = [("420p10", "420", 10, None, (45, 31), (70, 40)),
             ("420mpeg2", "420", 8, "left", (33, 20), (50, 61)),
             ("422p12", "422", 12, None, (20, 16), (31, 9)),
             ("444", "444", 8, None, (12, 10), (25, 25))]
    for tag, sub, depth, siting, (w, h), (ow, oh) in cases:
        cw = (w + 1) // 2 if sub in ("420", "422") else w
        ch = (h + 1) // 2 if sub == "420" else h
        top = (1 << depth) - 1
        dtype = np.uint16 if depth > 8 else np.uint8
        planes = [(rng.random((h, w)) * top).astype(dtype),
                  (rng.random((ch, cw)) * top).astype(dtype),
                  (rng.random((ch, cw)) * top).astype(dtype)]
        (tmp_path / "in.y4m").write_bytes(y4m_frame(w, h, tag, planes, depth))
        r = run([PREVIEW, "--table", path.name, "--chroma-cut-off", "40", "--chroma-phases", "64",
                 "--size", f"{ow}x{oh}", "in.y4m", "o.y4m"], tmp_path)
        assert r.returncode == 0, r.stderr
        want = read_y4m_planes((tmp_path / "o.y4m").read_bytes(), depth)
        got = swlut.scale_planes(*planes, (ow, oh), subsampling=sub, siting=siting, table=table,
                                 chroma_table=chroma, depth=depth,
                                 input_depth=depth if depth > 8 else None)
        for g, e in zip(got, want):
            assert g.shape == e.shape and np.array_equal(g, e), tag
    with pytest.raises(ValueError, match="chroma plane"):
        swlut.scale_planes(planes[0], planes[0], planes[0], (5, 5), subsampling="420",
                           table=table)


def test_y4m_clips_read_and_written(tmp_path):
    rng = np.random.default_rng(6)
    planes = [(rng.random((9, 11)) * 1023).astype(np.uint16),
              (rng.random((5, 6)) * 1023).astype(np.uint16),
              (rng.random((5, 6)) * 1023).astype(np.uint16)]
    data = y4m_frame(11, 9, "420p10", planes, 10)
    (tmp_path / "in.y4m").write_bytes(data + b"FRAME Xxyz\n" + data.split(b"FRAME\n", 1)[1])
    clip = swlut.read_y4m(str(tmp_path / "in.y4m"))
    assert (clip.width, clip.height, clip.depth, clip.tag) == (11, 9, 10, "420p10")
    assert clip.rate == "25:1" and clip.aspect == "1:1" and len(clip.frames) == 2
    assert clip.frame_parameters == ["", "Xxyz"]
    for got, want in zip(clip.frames[1], planes):
        assert np.array_equal(got, want)
    swlut.write_y4m(str(tmp_path / "out.y4m"), clip)
    assert (tmp_path / "out.y4m").read_bytes() == (tmp_path / "in.y4m").read_bytes()
    # A clip made here, as swlut-preview reads it.
    made = swlut.Clip(11, 9, "420p10")
    made.frames = [tuple(planes)]
    swlut.write_y4m(str(tmp_path / "made.y4m"), made)
    r = run([PREVIEW, "--table", made_by_swlut(tmp_path, 60, 1.0, 64).name, "made.y4m",
             "copy.y4m"], tmp_path)
    assert r.returncode == 0, r.stderr
    with pytest.raises(ValueError, match="420p9"):
        swlut.Clip(4, 4, "420p9")
    # Frames appended to the clip's own lists are written: two frames, their parameters.
    appended = swlut.Clip(11, 9, "420p10")
    appended.frames.append(tuple(planes))
    appended.frames.append(list(planes))
    swlut.write_y4m(str(tmp_path / "appended.y4m"), appended)
    assert (tmp_path / "appended.y4m").read_bytes().count(b"FRAME\n") == 2
    again = swlut.read_y4m(str(tmp_path / "appended.y4m"))
    assert len(again.frames) == 2 and np.array_equal(again.frames[1][2], planes[2])
    appended.frame_parameters.append("Xxyz")
    with pytest.raises(ValueError, match="frame_parameters has 1 items for 2 frames"):
        swlut.write_y4m(str(tmp_path / "appended.y4m"), appended)
    appended.frame_parameters.append("")
    swlut.write_y4m(str(tmp_path / "appended.y4m"), appended)
    assert swlut.read_y4m(str(tmp_path / "appended.y4m")).frame_parameters == ["Xxyz", ""]
    (tmp_path / "bad.y4m").write_bytes(data[:-3])
    with pytest.raises(ValueError, match="ends inside frame 0"):
        swlut.read_y4m(str(tmp_path / "bad.y4m"))


def test_measure_is_swlut_previews_measure_csv(tmp_path):
    import math
    path = made_by_swlut(tmp_path, 62, 1.25, 128)
    table = swlut.Table.read(path)
    for pattern, size, out in [("zoneplate", "200x200", (120, 120)), ("edge", "96x64", (96, 64)),
                               ("ramp", "80x60", (200, 30))]:
        r = run([PREVIEW, "--pattern", pattern, "--pattern-size", size, "--table", path.name,
                 "--size", f"{out[0]}x{out[1]}", "--measure-csv", "m.png"], tmp_path)
        assert r.returncode == 0, r.stderr
        rows = [line.split(",") for line in r.stdout.decode().splitlines()[1:]]
        want = {}
        for axis, name, value in rows:
            want.setdefault(axis, {})[name] = math.inf if value == "inf" else float(value)
        w, h = map(int, size.split("x"))
        assert swlut.measure(swlut.pattern(pattern, w, h), out, table=table) == want, pattern
    with pytest.raises(TypeError):
        swlut.measure(swlut.pattern("edge", 8, 8), (4, 4))


def test_the_docs_example_makes_the_docs_picture(tmp_path):
    docs = pathlib.Path(__file__).parents[2] / "docs"
    page = (docs / "python.md").read_text()
    code = page.split("```python\n", 1)[1].split("```", 1)[0]
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(swlut.__file__).parent))
    r = subprocess.run(["/usr/bin/python3", "-c", code], cwd=tmp_path, capture_output=True,
                       timeout=120, env=env)
    assert r.returncode == 0, r.stderr
    assert r.stdout.decode().splitlines()[0].startswith("fc14G1.00_SWLUT.txt 33.35")
    assert (tmp_path / "two-tables.png").read_bytes() == (docs / "python-two-tables.png").read_bytes()


def test_hostile_arguments_are_refused_or_read_safely(tmp_path):
    t = swlut.Table(62, 1.25, 128)
    rng = np.random.default_rng(9)
    picture = (rng.random((9, 13)) * 65535).astype(np.uint16)
    want = swlut.scale(picture, (20, 7), table=t)
    # Big-endian and misaligned words are the same samples, read as numpy reads them.
    assert np.array_equal(swlut.scale(picture.astype(">u2"), (20, 7), table=t), want)
    raw = np.zeros(picture.size * 2 + 1, dtype=np.uint8)
    odd = raw[1:].view(np.uint16).reshape(picture.shape)
    assert not odd.flags.aligned
    odd[...] = picture
    assert np.array_equal(swlut.scale(odd, (20, 7), table=t), want)
    y = picture[:8, :12]
    c = picture[:4, :6]
    planes = swlut.scale_planes(y, c, c, (12, 8), subsampling="420", table=t)
    be = swlut.scale_planes(y.astype(">u2"), c.astype(">u2"), c, (12, 8), subsampling="420",
                            table=t)
    assert all(np.array_equal(a, b) for a, b in zip(planes, be))
    swlut.write_picture(str(tmp_path / "be.pgm"), picture.astype(">u2"))
    assert np.array_equal(swlut.read_picture(str(tmp_path / "be.pgm")), picture)
    # measure takes 1 to 4 channels, as scale does.
    for channels in (0, 5, 100):
        with pytest.raises(ValueError, match="1 to 4 channels"):
            swlut.measure(np.zeros((8, 8, channels), dtype=np.uint8), (4, 4), table=t)
    # Sides beyond 2^31 (a view of one byte, no memory) are refused, not cut by a cast.
    huge = np.lib.stride_tricks.as_strided(np.zeros(1, np.uint8), (2**32 + 2, 2), (0, 0))
    for call in (lambda: swlut.write_picture(str(tmp_path / "h.pgm"), huge),
                 lambda: swlut.measure(huge, (4, 4), table=t),
                 lambda: swlut.scale(huge, (4, 4), table=t),
                 lambda: swlut.scale_planes(huge, huge, huge, (4, 4), subsampling="444",
                                            table=t)):
        with pytest.raises(ValueError, match="beyond the picture limits"):
            call()
    assert not (tmp_path / "h.pgm").exists()


def test_table_read_takes_paths_and_bytes_only(tmp_path):
    path = made_by_swlut(tmp_path, 60, 1.0, 128)
    data = path.read_bytes()
    for source in (str(path), path, data, bytearray(data), memoryview(data)):
        assert swlut.Table.read(source).file_bytes == data, type(source)
    for source in (None, 5, 2.5, ["x"]):
        with pytest.raises(TypeError):
            swlut.Table.read(source)
    with pytest.raises(ValueError, match="NUL"):
        swlut.Table.read(str(path) + "\0.txt")
    # from_weights refuses fractions, and checks every tap's lower bound too.
    w = swlut.Table(45, 1.2, 64).weights.astype(np.float64)
    w[0, 0] += 0.5
    w[0, 1] -= 0.5
    with pytest.raises(ValueError, match="whole numbers"):
        swlut.Table.from_weights(w)
    for tap, low in ((0, -256), (1, -1024), (2, -1024), (3, -256)):
        w = np.zeros((64, 4), dtype=np.int64)
        w[:, tap] = low  # each tap is checked before the phase's sum
        with pytest.raises(ValueError, match=f"tap {tap}: {low} does not fit"):
            swlut.Table.from_weights(w)
    with pytest.raises(ValueError, match="finite"):
        swlut.Table().response([float("nan")])
    # A table with swlut's name and bytes exports as swlut-inspect exports that file.
    for fmt in ("c", "coe", "mif", "memh", "bin"):
        for phases in (64, 128):
            made = made_by_swlut(tmp_path, 60, 1.0, phases)
            r = run([INSPECT, "--export", fmt, "-o", "out", made.name], tmp_path)
            got = swlut.Table(cut_off=60, phases=phases).export(fmt)
            assert (got if isinstance(got, bytes) else got.encode()) == \
                (tmp_path / "out").read_bytes(), (fmt, phases)


def test_clips_write_only_what_reads_back(tmp_path):
    with pytest.raises(ValueError, match="not a C tag alone"):
        swlut.Clip(2, 2, "mono W99")
    plane = np.zeros((2, 2), dtype=np.uint8)
    for field, value in (("rate", "25:1\nFRAME"), ("aspect", "1 1"), ("rate", "x:1"),
                         ("extensions", ["Xa b"]), ("extensions", ["Xa\nW9"])):
        clip = swlut.Clip(2, 2, "mono")
        clip.frames.append((plane,))
        setattr(clip, field, value)
        with pytest.raises(ValueError):
            swlut.write_y4m(str(tmp_path / "c.y4m"), clip)
        assert not (tmp_path / "c.y4m").exists()
    clip = swlut.Clip(2, 2, "mono")
    clip.frames.append((plane,))
    for parameters in ("Xa\nFRAME", "It"):
        clip.frame_parameters = [parameters]
        with pytest.raises(ValueError):
            swlut.write_y4m(str(tmp_path / "c.y4m"), clip)
    clip.frame_parameters = ["Ip Xok"]
    swlut.write_y4m(str(tmp_path / "c.y4m"), clip)
    assert swlut.read_y4m(str(tmp_path / "c.y4m")).frame_parameters == ["Ip Xok"]


def test_depths_and_arguments_are_checked():
    t = swlut.Table(62, 1.25, 64)
    assert t.phases == 64 and swlut.Table(62, 1.25, 128).phases == 128
    p = np.zeros((6, 6), dtype=np.uint16)
    for depth in (0, 7, 9, 11, 14, 15, 17):
        with pytest.raises(ValueError, match="depth must be 8, 10, 12 or 16"):
            swlut.scale(p, (4, 4), table=t, depth=depth)
    for input_depth in (0, -1, 17):
        with pytest.raises(ValueError, match="input_depth must be 1..16"):
            swlut.scale(p, (4, 4), table=t, input_depth=input_depth)
        with pytest.raises(ValueError, match="input_depth must be 1..16"):
            swlut.scale_planes(p, p, p, (4, 4), subsampling="444", table=t,
                               input_depth=input_depth)
    for sharpness in (float("nan"), -0.1, 1.5):
        with pytest.raises(ValueError, match="sharpness"):
            swlut.fit((100, 100), (200, 200), sharpness)


def test_scale_planes_converts_between_depths(tmp_path):
    # 8-bit samples at depth 10 through a 1:1 identity, as floor((2 v 1023 + 255) / 510);
    # 12-bit samples at depth 8 likewise to 255.
    identity = swlut.Table.from_weights(np.tile([0, 0, 256, 0], (64, 1)))
    v8 = np.arange(256, dtype=np.uint16).reshape(16, 16)
    got = swlut.scale_planes(v8, v8, v8, (16, 16), subsampling="444", table=identity,
                             depth=10, input_depth=8)
    want = (2 * v8.astype(np.int64) * 1023 + 255) // 510
    assert all(np.array_equal(g, want) for g in got)
    v12 = (np.arange(256, dtype=np.uint16) * 16).reshape(16, 16)
    got = swlut.scale_planes(v12, v12, v12, (16, 16), subsampling="444", table=identity,
                             depth=8, input_depth=12)
    want = (2 * v12.astype(np.int64) * 255 + 4095) // 8190
    assert got[0].dtype == np.uint8 and np.array_equal(got[0], want)
    # A clip of 8 bits reads as uint8, one of 10 as uint16.
    for tag, depth, dtype in (("444", 8, np.uint8), ("444p10", 10, np.uint16)):
        planes = [np.full((2, 3), 7, dtype=dtype)] * 3
        (tmp_path / "c.y4m").write_bytes(y4m_frame(3, 2, tag, planes, depth))
        clip = swlut.read_y4m(str(tmp_path / "c.y4m"))
        assert all(p.dtype == dtype for p in clip.frames[0]), tag


def test_scale_releases_the_gil():
    # While a call of at least half a second runs, a second thread wakes and sets an event;
    # with the GIL held through the call it could set it only once the call is over. The
    # output grows until the call lasts long enough, however fast the machine is.
    t = swlut.Table(70, 1.2, 128)
    # 16-bit samples at depth 16, the slowest path (bytes at 8 bits scale 16384 x 16384 in
    # under half a second on a fast machine).
    picture = swlut.pattern("zoneplate", 1024, 1024).astype(np.uint16) * 257
    for side in (4096, 8192, 11585, 16384):
        ran = threading.Event()
        set_at = []

        def other():
            time.sleep(0.1)  # the call has begun
            set_at.append(time.perf_counter())
            ran.set()

        helper = threading.Thread(target=other)
        start = time.perf_counter()
        helper.start()
        swlut.scale(picture, (side, side), table=t, threads=1, input_depth=16, depth=16)
        ended = time.perf_counter()
        assert ran.wait(timeout=max(ended - start, 0.5))
        helper.join()
        if ended - start >= 0.5:
            break
    assert ended - start >= 0.5, ended - start
    assert set_at[0] - start < (ended - start) / 2, (set_at[0] - start, ended - start)
