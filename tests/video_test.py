#!/usr/bin/env python3
"""swlut-preview on YUV4MPEG2 video made by ffmpeg: every plane of every frame against
the numpy model (depth, chroma siting by tag and by option), the headers it writes,
ffmpeg reading its output back, and bad streams refused.

Usage: video_test.py SWLUT SWLUT_PREVIEW FFMPEG [--only CHECK]
Every check runs; the names of the failing ones are listed at the end."""

from __future__ import annotations

import pathlib
import shutil
import subprocess
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from check_runner import device_node, run_checks, scratch_dir  # noqa: E402
import scaler_reference as ref  # noqa: E402

SWLUT, PREVIEW, FFMPEG = (str(pathlib.Path(p).resolve()) for p in sys.argv[1:4])
FFPROBE = str(pathlib.Path(FFMPEG).with_name("ffprobe"))
IDENTITY = "0x00 0x00 0x02 0x00 0x00 " * 128

# ffmpeg's pixel format, the depth, the chroma subsampling (x, y), and the siting our
# tag reading gives: (horizontal cosited, vertical cosited).
FORMATS = {
    "yuv420p": (8, (2, 2), (False, False)),
    "yuv420p10le": (10, (2, 2), (False, False)),
    "yuv420p12le": (12, (2, 2), (False, False)),
    "yuv420p16le": (16, (2, 2), (False, False)),
    "yuv422p12le": (12, (2, 1), (True, False)),
    "yuv422p16le": (16, (2, 1), (True, False)),
    "yuv444p10le": (10, (1, 1), (False, False)),
    "yuv444p16le": (16, (1, 1), (False, False)),
    "gray12le": (12, None, None),
    "gray16le": (16, None, None),
    "yuv422p": (8, (2, 1), (True, False)),
    "yuv422p10le": (10, (2, 1), (True, False)),
    "yuv444p": (8, (1, 1), (False, False)),
    "yuv444p12le": (12, (1, 1), (False, False)),
    "gray": (8, None, None),
    "gray10le": (10, None, None),
}


def run(args: list, cwd: pathlib.Path, **kw) -> subprocess.CompletedProcess:
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=300, **kw)


def scratch() -> pathlib.Path:
    d = scratch_dir("swlut-video-")
    (d / "identity.txt").write_text(IDENTITY)
    assert run([SWLUT, "-f", "62", "-g", "1.25", "-m", "1"], d).returncode == 0
    return d


def make_clip(d: pathlib.Path, name: str, pix_fmt: str, size: str, frames: int = 2,
              crop: str | None = None) -> pathlib.Path:
    vf = ["-vf", f"crop={crop}:exact=1"] if crop else []
    r = run([FFMPEG, "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             f"testsrc2=size={size}:rate=25", "-frames:v", str(frames), *vf,
             "-pix_fmt", pix_fmt, "-strict", "-1", name], d)
    assert r.returncode == 0, r.stderr
    return d / name


def read_y4m(data: bytes):
    """(header parameters, frames as lists of planes), by the format's own rules."""
    line, _, rest = data.partition(b"\n")
    params = line.decode().split(" ")[1:]
    p = {t[0]: t[1:] for t in params if t}
    w, h, tag = int(p["W"]), int(p["H"]), p.get("C", "420jpeg")
    depth = 8
    for bits in ("10", "12", "16"):
        if tag.endswith(bits):
            depth = int(bits)
    if tag.startswith("mono"):
        sizes = [(w, h)]
    elif tag.startswith("420"):
        sizes = [(w, h), ((w + 1) // 2, (h + 1) // 2), ((w + 1) // 2, (h + 1) // 2)]
    elif tag.startswith("422"):
        sizes = [(w, h), ((w + 1) // 2, h), ((w + 1) // 2, h)]
    else:
        sizes = [(w, h)] * 3
    word = 2 if depth > 8 else 1
    frames = []
    while rest:
        head, _, rest = rest.partition(b"\n")
        assert head.startswith(b"FRAME"), head[:20]
        planes = []
        for pw, ph in sizes:
            n = pw * ph * word
            dtype = "<u2" if word == 2 else "u1"
            planes.append(np.frombuffer(rest[:n], dtype=dtype).reshape(ph, pw).astype(np.int64))
            rest = rest[n:]
        frames.append((head.decode(), planes))
    return params, frames, depth


def expected_frames(frames, depth, chroma, siting, out_w, out_h, table, model=None):
    model = model or {}
    result = []
    for _, planes in frames:
        got = [ref.scale(planes[0], out_w, out_h, table, table, depth=depth, **model)]
        for c in planes[1:]:
            sx, sy = chroma
            h_c = (sx, siting[0], planes[0].shape[1], out_w)
            v_c = (sy, siting[1], planes[0].shape[0], out_h)
            got.append(ref.scale(c, (out_w + sx - 1) // sx, (out_h + sy - 1) // sy, table,
                                 table, depth=depth, h_chroma=h_c, v_chroma=v_c, **model))
        result.append(got)
    return result


def check_every_form_against_the_model():
    """Each pixel format, odd sizes among them, up and down on each axis."""
    d = scratch()
    table = ref.read_table(d / "fc62G1.25_SWLUT.txt")
    cases = [("yuv420p", "64x48", None, "101x37"), ("yuv420p", "64x48", "61:45:1:1", "30x50"),
             ("yuv420p10le", "64x48", None, "97x31"), ("yuv420p12le", "48x32", None, "20x70"),
             ("yuv422p", "64x48", None, "77x50"), ("yuv422p10le", "48x32", None, "33x17"),
             ("yuv444p", "64x48", "63:47:0:0", "90x22"), ("yuv444p12le", "32x32", "31:29:0:0",
                                                           "55x60"),
             ("gray", "64x48", "61:47:0:0", "80x96"), ("gray10le", "64x48", "59:41:2:2", "40x30"),
             ("yuv420p16le", "48x32", None, "70x21"), ("yuv422p12le", "32x32", None, "50x40"),
             ("yuv422p16le", "32x16", None, "21x30"), ("yuv444p10le", "32x32", "29:31:1:0",
                                                         "40x20"),
             ("yuv444p16le", "32x32", None, "17x45"), ("gray12le", "32x32", "31:31:0:0", "50x50"),
             ("gray16le", "32x32", None, "64x20")]
    for pix_fmt, size, crop, out in cases:
        clip = make_clip(d, f"{pix_fmt}.y4m", pix_fmt, size, crop=crop)
        depth, chroma, siting = FORMATS[pix_fmt]
        r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--size", out, clip.name, "o.y4m"], d)
        assert r.returncode == 0, (pix_fmt, r.stderr)
        _, frames_in, _ = read_y4m(clip.read_bytes())
        _, frames_out, out_depth = read_y4m((d / "o.y4m").read_bytes())
        assert out_depth == depth, (pix_fmt, out_depth)
        w, h = map(int, out.split("x"))
        want = expected_frames(frames_in, depth, chroma, siting, w, h, table)
        assert len(frames_out) == len(want) == 2, pix_fmt
        for k, (frame, planes) in enumerate(zip(frames_out, want)):
            for p, (got, exp) in enumerate(zip(frame[1], planes)):
                assert got.shape == exp.shape, (pix_fmt, k, p, got.shape, exp.shape)
                assert np.array_equal(got, exp), (pix_fmt, k, p, np.argwhere(got != exp)[:3])
        probe = run([FFPROBE, "-v", "error", "-count_frames", "-show_entries",
                     "stream=width,height,pix_fmt,nb_read_frames", "-of", "csv=p=0", "o.y4m"], d)
        assert probe.stdout.decode().strip() == f"{w},{h},{pix_fmt},2", (pix_fmt, probe.stdout)


def check_siting_options_and_tags():
    """--chroma-siting overrides the tag, and the output tag names the siting used."""
    d = scratch()
    table = ref.read_table(d / "fc62G1.25_SWLUT.txt")
    clip = make_clip(d, "in.y4m", "yuv420p", "48x32")
    _, frames_in, _ = read_y4m(clip.read_bytes())
    for option, tag, siting in [(None, "C420jpeg", (False, False)),
                                ("left", "C420mpeg2", (True, False)),
                                ("top-left", "C420paldv", (True, True))]:
        extra = ["--chroma-siting", option] if option else []
        r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--size", "70x45", *extra,
                 "in.y4m", "o.y4m"], d)
        assert r.returncode == 0, r.stderr
        params, frames_out, _ = read_y4m((d / "o.y4m").read_bytes())
        assert tag in params, (option, params)
        want = expected_frames(frames_in, 8, (2, 2), siting, 70, 45, table)
        for frame, planes in zip(frames_out, want):
            for got, exp in zip(frame[1], planes):
                assert np.array_equal(got, exp), option
        # Left siting at 10 bits: the tag names no siting, and the run's line says so.
    clip10 = make_clip(d, "in10.y4m", "yuv420p10le", "48x32", frames=1)
    r = run([PREVIEW, "--table", "identity.txt", clip10.name, "o.y4m"], d)
    assert b"centre (assumed: the tag names no siting)" in r.stdout, r.stdout


def check_tags_name_their_siting():
    """420mpeg2, 420paldv and 420 as the input's tag: sited as they say, and kept."""
    d = scratch()
    table = ref.read_table(d / "fc62G1.25_SWLUT.txt")
    clip = make_clip(d, "in.y4m", "yuv420p", "48x32", frames=1).read_bytes()
    _, frames_in, _ = read_y4m(clip)
    for tag, siting in [("420mpeg2", (True, False)), ("420paldv", (True, True)),
                        ("420", (False, False))]:
        (d / "t.y4m").write_bytes(clip.replace(b"C420jpeg", b"C" + tag.encode(), 1))
        r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--size", "61x45", "t.y4m", "o.y4m"],
                d)
        assert r.returncode == 0, r.stderr
        params, frames_out, _ = read_y4m((d / "o.y4m").read_bytes())
        assert "C" + tag in params, (tag, params)
        want = expected_frames(frames_in, 8, (2, 2), siting, 61, 45, table)
        for got, exp in zip(frames_out[0][1], want[0]):
            assert np.array_equal(got, exp), tag
    # ffmpeg 5.1 writes odd widths above 8 bits half a chroma sample short a row: refused.
    odd = make_clip(d, "odd.y4m", "yuv420p10le", "64x48", frames=1, crop="63:48:0:0")
    r = run([PREVIEW, "--table", "identity.txt", odd.name, "o.y4m"], d)
    if r.returncode != 0:
        assert r.returncode == 1 and b"ends inside frame 0" in r.stderr, r.stderr


def check_identity_and_header():
    """At 1:1 through the identity every sample comes back; F, A, X tags carried over."""
    d = scratch()
    for pix_fmt in FORMATS:
        clip = make_clip(d, "in.y4m", pix_fmt, "64x48", frames=3)
        r = run([PREVIEW, "--table", "identity.txt", "in.y4m", "o.y4m"], d)
        assert r.returncode == 0, r.stderr
        a, b = clip.read_bytes(), (d / "o.y4m").read_bytes()
        assert a.partition(b"\n")[2] == b.partition(b"\n")[2], pix_fmt
    clip = make_clip(d, "in.y4m", "yuv420p10le", "64x48", frames=4)
    r = run([PREVIEW, "--table", "identity.txt", "--size", "100x70", "--frames", "1..2",
             "in.y4m", "o.y4m"], d)
    params, frames, _ = read_y4m((d / "o.y4m").read_bytes())
    assert params[:4] == ["W100", "H70", "F25:1", "Ip"], params
    assert "A14:15" in params and "C420p10" in params and "XYSCSS=420P10" in params, params
    assert len(frames) == 2


def check_precision_sample_is_the_old_8bit():
    d = scratch()
    make_clip(d, "in.y4m", "yuv420p", "32x32", frames=1)
    outputs = []
    for value in ("sample", "8bit"):
        r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--size", "45x20", "--precision",
                 value, "in.y4m", f"{value}.y4m"], d)
        assert r.returncode == 0, r.stderr
        outputs.append((d / f"{value}.y4m").read_bytes())
    assert outputs[0] == outputs[1]


def check_pipes():
    """Standard input to standard output, the run's line on standard error."""
    d = scratch()
    clip = make_clip(d, "in.y4m", "yuv420p", "32x32", frames=2)
    r = run([PREVIEW, "--table", "identity.txt", "--size", "16x16", "-", "-"], d,
            input=clip.read_bytes())
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(b"YUV4MPEG2 W16 H16") and b"swlut-preview:" in r.stderr


def check_bad_streams_are_refused():
    d = scratch()
    good = make_clip(d, "good.y4m", "yuv420p10le", "16x16", frames=1).read_bytes()
    header, _, body = good.partition(b"\n")
    big = bytearray(body)
    big[6:8] = b"\xff\xff"  # the first luma sample of frame 0
    cases = [
        (b"YUV4MPEG2 W16 H16 It C420\nFRAME\n", "interlaced"),
        (b"YUV4MPEG2 W0 H16\n", "width"),
        (b"YUV4MPEG2 W16 H99999\n", "height"),
        (b"YUV4MPEG2 W16 H16 C420p9\n", "420jpeg, 420mpeg2"),
        (header + b"\nFRAMX\n" + body[6:], "not FRAME"),
        (header + b"\n" + body[:100], "ends inside frame 0"),
        (header + b"\n" + bytes(big), "65535 is above the largest 10-bit value, 1023"),
    ]
    for data, message in cases:
        (d / "bad.y4m").write_bytes(data)
        r = run([PREVIEW, "--table", "identity.txt", "bad.y4m", "o.y4m"], d)
        assert r.returncode == 1 and message in r.stderr.decode(), (data[:40], r.stderr)
        assert not (d / "o.y4m").exists(), data[:40]
        assert [p.name for p in d.iterdir() if p.name.startswith(".swlut")] == []
    for args, message in [(["--frames", "3..1"], "ends before it starts"),
                          (["--zoom", "2"], "do not go with a Y4M output")]:
        r = run([PREVIEW, "--table", "identity.txt", *args, "good.y4m", "o.y4m"], d)
        assert r.returncode == 2 and message in r.stderr.decode(), (args, r.stderr)
    r = run([PREVIEW, "--table", "identity.txt", "--frames", "5..9", "good.y4m", "o.y4m"], d)
    assert r.returncode == 1 and b"the clip has 1 frame" in r.stderr, r.stderr
    r = run([PREVIEW, "--table", "identity.txt", "good.y4m", "o.png"], d)
    assert r.returncode == 2, r.stderr


def convert(v: np.ndarray, m: int, depth: int) -> np.ndarray:
    """round(v (2^d - 1) / m) with halves up, in integers."""
    return (2 * v.astype(np.int64) * ((1 << depth) - 1) + m) // (2 * m)


def check_still_pictures_at_depth():
    """PGM/PPM of any maxval in; the model at --depth d; 16-bit PNG or maxval 2^d - 1 out
    (read back by ffmpeg, not by our reader)."""
    d = scratch()
    table = ref.read_table(d / "fc62G1.25_SWLUT.txt")
    rng = np.random.default_rng(7)
    gray = (rng.random((21, 33)) * 1000).astype(np.int64)  # maxval 1000
    (d / "g.pgm").write_bytes(b"P5\n33 21\n1000\n" + gray.astype(">u2").tobytes())
    rgb = (rng.random((17, 26, 3)) * 65535).astype(np.int64)
    (d / "c.ppm").write_bytes(b"P6\n26 17\n65535\n" + rgb.astype(">u2").tobytes())
    plain = (rng.random((5, 7)) * 77).astype(np.int64)
    (d / "p.pgm").write_text("P2\n7 5\n77\n" + " ".join(map(str, plain.flatten())) + "\n")

    def rawvideo(name: str, pix_fmt: str, shape) -> np.ndarray:
        r = run([FFMPEG, "-loglevel", "error", "-i", name, "-f", "rawvideo", "-pix_fmt", pix_fmt,
                 "-"], d)
        assert r.returncode == 0, r.stderr
        dtype = ">u2" if pix_fmt.endswith("be") else "u1"
        return np.frombuffer(r.stdout, dtype=dtype).reshape(shape).astype(np.int64)

    r = run([FFMPEG, "-loglevel", "error", "-y", "-i", "c.ppm", "-pix_fmt", "rgb48be", "c.png"], d)
    assert r.returncode == 0, r.stderr
    cases = [  # input, its samples, its maxval, depth, output, ffmpeg's format
        ("c.png", rgb, 65535, 16, "o.png", "rgb48be"),
        ("c.png", rgb, 65535, None, "o.ppm", "rgb24"),
        ("g.pgm", gray, 1000, None, "o.pgm", "gray"),
        ("g.pgm", gray, 1000, 10, "o.pgm", "gray16be"),
        ("g.pgm", gray, 1000, 12, "o.png", "gray16be"),
        ("c.ppm", rgb, 65535, 16, "o.png", "rgb48be"),
        ("c.ppm", rgb, 65535, 10, "o.ppm", "rgb48be"),
        ("p.pgm", plain, 77, 16, "o.pgm", "gray16be"),
    ]
    for name, samples, m, depth, out, pix_fmt in cases:
        extra = ["--depth", str(depth)] if depth else []
        r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--size", "40x29", *extra, name, out],
                d)
        assert r.returncode == 0, (name, depth, r.stderr)
        bits = depth or 8
        channels = samples.reshape(samples.shape[0], samples.shape[1], -1)
        want = np.stack([ref.scale(convert(channels[:, :, c], m, bits), 40, 29, table, table,
                                   depth=bits) for c in range(channels.shape[2])], axis=-1)
        if out.endswith(".png") and bits > 8:
            want = convert(want, (1 << bits) - 1, 16)
        if out.endswith(".png"):
            got = rawvideo(out, pix_fmt, want.shape if want.shape[2] > 1 else want.shape[:2])
        else:
            # netpbm's own layout: the header, then big-endian words above maxval 255
            # (ffmpeg would rescale a maxval other than 65535 on reading).
            data = (d / out).read_bytes()
            magic, size, maxval, body = data.split(b"\n", 3)
            assert maxval == str((1 << bits) - 1).encode(), (name, depth, maxval)
            assert size == b"40 29" and magic == (b"P5" if out.endswith(".pgm") else b"P6")
            got = np.frombuffer(body, dtype=">u2" if bits > 8 else "u1").astype(np.int64)
        assert np.array_equal(got.reshape(want.shape), want), (name, depth)


def check_one_plane_of_a_frame():
    """--frame N --plane P: the plane at its scaled size, as a gray PNG or PGM at depth d."""
    d = scratch()
    table = ref.read_table(d / "fc62G1.25_SWLUT.txt")
    clip = make_clip(d, "in.y4m", "yuv420p10le", "64x48", frames=3)
    _, frames, _ = read_y4m(clip.read_bytes())
    for plane, out, size in [("cb", "cb.png", (50, 35)), ("y", "y.pgm", (100, 70))]:
        r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--size", "100x70", "--frame", "2",
                 "--plane", plane, "in.y4m", out], d)
        assert r.returncode == 0, r.stderr
        source = frames[2][1][0 if plane == "y" else 1]
        chroma = plane != "y"
        want = ref.scale(source, *size, table, table, depth=10,
                         h_chroma=(2, False, 64, 100) if chroma else None,
                         v_chroma=(2, False, 48, 70) if chroma else None)
        if out.endswith(".png"):
            raw = run([FFMPEG, "-loglevel", "error", "-i", out, "-f", "rawvideo", "-pix_fmt",
                       "gray16be", "-"], d).stdout
            got = np.frombuffer(raw, dtype=">u2").reshape(size[1], size[0])
            want = convert(want, 1023, 16)
        else:
            magic, dims, maxval, body = (d / out).read_bytes().split(b"\n", 3)
            assert (magic, dims, maxval) == (b"P5", b"100 70", b"1023")
            got = np.frombuffer(body, dtype=">u2").reshape(70, 100)
        assert np.array_equal(got.astype(np.int64), want), plane
    # At depth 8, a part of the plane, zoomed.
    r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--size", "100x70", "--frame", "2",
             "--plane", "cr", "--depth", "8", "--crop", "7,3,20,11", "--zoom", "3", "in.y4m",
             "cr.pgm"], d)
    assert r.returncode == 0 and b"crop 7,3,20,11, zoom 3" in r.stdout, r.stderr
    eight = convert(frames[2][1][2], 1023, 8)
    want = ref.scale(eight, 50, 35, table, table, h_chroma=(2, False, 64, 100),
                     v_chroma=(2, False, 48, 70))[3:14, 7:27].repeat(3, 0).repeat(3, 1)
    magic, dims, maxval, body = (d / "cr.pgm").read_bytes().split(b"\n", 3)
    assert (dims, maxval) == (b"60 33", b"255")
    assert np.array_equal(np.frombuffer(body, dtype=np.uint8).reshape(33, 60), want)
    make_clip(d, "mono.y4m", "gray", "16x16", frames=1)
    for args, clip_name, status, message in [
            (["--frame", "0", "--plane", "cb"], "mono.y4m", 1, "no cb plane"),
            (["--frame", "3"], "in.y4m", 1, "the clip has 3 frames"),
            (["--plane", "cr"], "in.y4m", 2, "--plane goes with --frame"),
            (["--frame", "0"], "in.y4m", 2, "not Y4M")]:
        out = "o.y4m" if message == "not Y4M" else "o.png"
        r = run([PREVIEW, "--table", "identity.txt", *args, clip_name, out], d)
        assert r.returncode == status and message in r.stderr.decode(), (args, r.stderr)
        assert not (d / out).exists()


def read_pgm(path: pathlib.Path) -> tuple[int, np.ndarray]:
    """A raw PGM's maxval and samples (big-endian words above 255), by netpbm's layout."""
    magic, dims, maxval, body = path.read_bytes().split(b"\n", 3)
    assert magic == b"P5", magic
    w, h = map(int, dims.split())
    top = int(maxval)
    return top, np.frombuffer(body, dtype=">u2" if top > 255 else "u1").reshape(h, w).astype(
        np.int64)


def check_a_plane_goes_on_as_a_picture_does():
    """--frame at 10 bits with --crop, --zoom and --compare of two tables, side by side; the
    measurements of the plane's round trip at its depth (PSNR by numpy, SSIM by
    scikit-image, L = 1023); --vectors of that frame; a deep still picture likewise."""
    from skimage.metrics import structural_similarity
    d = scratch()
    assert run([SWLUT, "-f", "40", "-g", "1.0", "-m", "1"], d).returncode == 0
    tables = [ref.read_table(d / "fc62G1.25_SWLUT.txt"), ref.read_table(d / "fc40G1.00_SWLUT.txt")]
    clip = make_clip(d, "in.y4m", "yuv420p10le", "64x48", frames=3)
    _, frames, _ = read_y4m(clip.read_bytes())
    cb = frames[1][1][1]
    sited = dict(h_chroma=(2, False, 64, 100), v_chroma=(2, False, 48, 70))
    r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--table", "fc40G1.00_SWLUT.txt",
             "--compare", "--size", "100x70", "--frame", "1", "--plane", "cb", "--crop",
             "5,4,20,12", "--zoom", "2", "in.y4m", "cb.pgm"], d)
    assert r.returncode == 0, r.stderr
    assert b"tables, side by side" in r.stdout and b"crop 5,4,20,12, zoom 2" in r.stdout, r.stdout
    parts = [ref.scale(cb, 50, 35, t, t, depth=10, **sited)[4:16, 5:25].repeat(2, 0).repeat(2, 1)
             for t in tables]
    gap = np.full((24, 4), 1023)  # two columns a side, zoomed, of the largest sample
    top, got = read_pgm(d / "cb.pgm")
    assert top == 1023 and np.array_equal(got, np.hstack([parts[0], gap, parts[1]]))

    r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--size", "100x70", "--frame", "1",
             "--plane", "cb", "--measure-csv", "in.y4m", "m.pgm"], d)
    assert r.returncode == 0, r.stderr
    rows = dict(((a, n), v) for a, n, v in
                (line.split(",") for line in r.stdout.decode().splitlines()[1:]))
    there = ref.scale(cb, 50, 35, tables[0], tables[0], depth=10, **sited)
    back = ref.scale(there, 32, 24, tables[0], tables[0], depth=10,
                     h_chroma=(2, False, 100, 64), v_chroma=(2, False, 70, 48))
    mse = np.mean((cb.astype(float) - back.astype(float)) ** 2)
    assert abs(float(rows[("both", "psnr_db")]) - 10 * np.log10(1023 ** 2 / mse)) < 0.006, rows
    reference = structural_similarity(cb.astype(float), back.astype(float), gaussian_weights=True,
                                      sigma=1.5, use_sample_covariance=False, data_range=1023)
    assert abs(float(rows[("both", "ssim")]) - reference) < 5e-4, (rows, reference)

    r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--size", "100x70", "--frame", "2",
             "--vectors", "vec", "in.y4m", "y.pgm"], d)
    assert r.returncode == 0, r.stderr
    y_in = [int(x, 16) for x in (d / "vec" / "y_in.memh").read_text().split()]
    assert y_in == frames[2][1][0].flatten().tolist()
    assert (d / "vec" / "cr_out.memh").exists()

    # A 12-bit still picture, a part of it zoomed, beside the same through the other table.
    gray = (np.random.default_rng(3).random((21, 33)) * 4095).astype(np.int64)
    (d / "g.pgm").write_bytes(b"P5\n33 21\n4095\n" + gray.astype(">u2").tobytes())
    r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--table", "fc40G1.00_SWLUT.txt",
             "--compare", "--depth", "12", "--size", "40x29", "--crop", "3,2,10,9", "--zoom", "3",
             "g.pgm", "s.pgm"], d)
    assert r.returncode == 0, r.stderr
    parts = [ref.scale(gray, 40, 29, t, t, depth=12)[2:11, 3:13].repeat(3, 0).repeat(3, 1)
             for t in tables]
    top, got = read_pgm(d / "s.pgm")
    assert top == 4095 and np.array_equal(got, np.hstack([parts[0], np.full((27, 6), 4095),
                                                          parts[1]]))


def check_the_chroma_has_its_own_table():
    """--chroma-table, and --chroma-cut-off with the rest from the luma's made table."""
    d = scratch()
    assert run([SWLUT, "-f", "40", "-g", "1.25", "-m", "1"], d).returncode == 0
    luma = ref.read_table(d / "fc62G1.25_SWLUT.txt")
    chroma = ref.read_table(d / "fc40G1.25_SWLUT.txt")
    clip = make_clip(d, "in.y4m", "yuv422p10le", "48x32", frames=1)
    _, frames, _ = read_y4m(clip.read_bytes())
    for args in (["--table", "fc62G1.25_SWLUT.txt", "--chroma-table", "fc40G1.25_SWLUT.txt"],
                 ["--cut-off", "62", "--gain", "1.25", "--chroma-cut-off", "40"]):
        r = run([PREVIEW, *args, "--size", "70x50", "in.y4m", "o.y4m"], d)
        assert r.returncode == 0, r.stderr
        _, out, _ = read_y4m((d / "o.y4m").read_bytes())
        planes = frames[0][1]
        assert np.array_equal(out[0][1][0], ref.scale(planes[0], 70, 50, luma, luma, depth=10))
        for k in (1, 2):
            want = ref.scale(planes[k], 35, 50, chroma, chroma, depth=10,
                             h_chroma=(2, True, 48, 70))
            assert np.array_equal(out[0][1][k], want), (args, k)
    r = run([PREVIEW, "--table", "identity.txt", "--chroma-gain", "1.2", "in.y4m", "o.y4m"], d)
    assert r.returncode == 2 and b"give --chroma-cut-off" in r.stderr, r.stderr


VECTORS = pathlib.Path(__file__).parent / "vectors"


def check_vectors_are_what_hardware_computes():
    """--vectors of a 10-bit 4:2:0 frame: an Icarus Verilog model of the first pass, fed
    the table and the input plane, gives every sample of the plane between the passes, in
    luma and in chroma (64- and 128-phase tables); the files are laid out as stated."""
    iverilog, vvp = shutil.which("iverilog"), shutil.which("vvp")
    assert iverilog and vvp, "iverilog is needed (apt-get install iverilog)"
    d = scratch()
    make_clip(d, "in.y4m", "yuv420p10le", "64x48", frames=2)
    (d / "vec").mkdir()
    (d / "vec" / "keep.txt").write_text("not ours")
    for phases in ("128", "64"):
        r = run([PREVIEW, "--cut-off", "45", "--gain", "1.3", "--phases", phases, "--size",
                 "101x70", "--frames", "1..1", "--vectors", "vec", "in.y4m", "o.y4m"], d)
        assert r.returncode == 0, r.stderr
        v = d / "vec"
        assert (v / "keep.txt").read_text() == "not ours"
        names = sorted(p.name for p in v.iterdir())
        assert names == sorted(["README.txt", "keep.txt", "table_h.memh", "table_v.memh"] +
                               [f"{p}_{s}.memh" for p in ("y", "cb", "cr")
                                for s in ("in", "mid", "out")]), names
        lines = (v / "y_in.memh").read_text().split()
        assert len(lines) == 64 * 48 and all(len(x) == 3 for x in lines)
        assert "frame 1" in (v / "README.txt").read_text()
        _, frames, _ = read_y4m((d / "in.y4m").read_bytes())
        assert [int(x, 16) for x in lines] == frames[1][1][0].flatten().tolist()
        for plane, in_w, rows, out_w, sub, two_sigma in [("y", 64, 48, 101, 1, 0),
                                                         ("cb", 32, 24, 51, 2, 1),
                                                         ("cr", 32, 24, 51, 2, 1)]:
            params = {"IN_W": in_w, "ROWS": rows, "OUT_W": out_w, "LUMA_IN": 64, "LUMA_OUT": 101,
                      "SUB": sub, "TWO_SIGMA": two_sigma, "PHASES": phases, "DEPTH": 10}
            flags = [f"-Pfirst_pass_tb.{k}={val}" for k, val in params.items()]
            flags += [f'-Pfirst_pass_tb.INPUT="{plane}_in.memh"',
                      f'-Pfirst_pass_tb.MID="{plane}_mid.memh"']
            r = run([iverilog, "-g2012", "-o", "sim", *flags, str(VECTORS / "first_pass.v"),
                     str(VECTORS / "first_pass_tb.v")], v)
            assert r.returncode == 0, r.stderr
            r = run([vvp, "-n", "sim"], v)
            assert f"CHECKED {out_w * rows} MISMATCHES 0".encode() in r.stdout, (plane, r.stdout)
            (v / "sim").unlink()
        # The plane after both passes is the Y4M output's.
        _, out, _ = read_y4m((d / "o.y4m").read_bytes())
        got = [int(x, 16) for x in (v / "cb_out.memh").read_text().split()]
        assert got == out[0][1][1].flatten().tolist()
    # A SW LUT file in the directory under a vector's name is never replaced.
    shutil.copy(d / "fc62G1.25_SWLUT.txt", d / "vec" / "table_h.memh")
    r = run([PREVIEW, "--table", "identity.txt", "--vectors", "vec", "in.y4m", "o.y4m"], d)
    assert r.returncode == 2 and b"SW LUT" in r.stderr, r.stderr
    assert (d / "vec" / "table_h.memh").read_bytes() == (d / "fc62G1.25_SWLUT.txt").read_bytes()
    # Full precision: the whole sums in 8 digits of two's complement.
    r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--precision", "full", "--size",
             "90x40", "--vectors", "full", "in.y4m", "o.y4m"], d)
    assert r.returncode == 0, r.stderr
    mid = (d / "full" / "y_mid.memh").read_text().split()
    assert len(mid) == 90 * 48 and all(len(x) == 8 for x in mid)
    sums = np.array([int(x, 16) - (1 << 32 if int(x, 16) >= 1 << 31 else 0) for x in mid])
    weights, count = ref.read_table(d / "fc62G1.25_SWLUT.txt")
    index, taps = ref.plan(64, 90, weights, count, "centre")
    want = ref.one_pass(frames[0][1][0], 1, index, taps, "nearest", None, "replicate")
    assert np.array_equal(sums.reshape(48, 90), want)


def check_vectors_of_a_still_picture():
    """An RGB picture's vectors are named r, g, b, in 2 hex digits at 8 bits, 4 at 16."""
    d = scratch()
    rgb = (np.random.default_rng(2).random((9, 13, 3)) * 255).astype(np.uint8)
    (d / "c.ppm").write_bytes(b"P6\n13 9\n255\n" + rgb.tobytes())
    for depth, digits in ((None, 2), ("16", 4)):
        extra = ["--depth", depth] if depth else []
        r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--size", "20x7", *extra,
                 "--vectors", "v", "c.ppm", "o.ppm"], d)
        assert r.returncode == 0, r.stderr
        names = sorted(p.name for p in (d / "v").iterdir())
        assert names == sorted(["README.txt", "table_h.memh", "table_v.memh"] +
                               [f"{c}_{s}.memh" for c in "rgb" for s in ("in", "mid", "out")])
        out = [int(x, 16) for x in (d / "v" / "g_out.memh").read_text().split()]
        assert all(len(x) == digits for x in (d / "v" / "g_out.memh").read_text().split())
        body = (d / "o.ppm").read_bytes().split(b"\n", 3)[3]
        pixels = np.frombuffer(body, dtype=">u2" if depth else "u1").reshape(7, 20, 3)
        assert out == pixels[:, :, 1].flatten().tolist(), depth
        for p in (d / "v").iterdir():
            p.unlink()
    # All or nothing: with files limited to 8 KiB, the tables (5.8 KiB) could be written but
    # the input plane (23 KiB) cannot, and no file of the run is replaced or made.
    import resource
    gray = (np.random.default_rng(4).random((80, 100)) * 255).astype(np.uint8)
    (d / "g.pgm").write_bytes(b"P5\n100 80\n255\n" + gray.tobytes())
    (d / "v" / "table_h.memh").write_text("old\n")
    limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))  # noqa: E731
    r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--size", "8x8", "--vectors", "v",
             "g.pgm", "o.pgm"], d, preexec_fn=limit)
    assert r.returncode == 1 and b"v/y_in.memh: cannot write: File too large; nothing written" \
        in r.stderr, r.stderr
    assert not (d / "o.pgm").exists()
    assert sorted(p.name for p in (d / "v").iterdir()) == ["table_h.memh"]
    assert (d / "v" / "table_h.memh").read_text() == "old\n"


def check_threads_never_change_the_output():
    d = scratch()
    make_clip(d, "in.y4m", "yuv420p10le", "64x48", frames=2)
    outputs = []
    for n in (1, 2, 3, 7):
        r = run([PREVIEW, "--table", "fc62G1.25_SWLUT.txt", "--size", "99x67", "--threads",
                 str(n), "in.y4m", f"o{n}.y4m"], d)
        assert r.returncode == 0, r.stderr
        outputs.append((d / f"o{n}.y4m").read_bytes())
    assert all(o == outputs[0] for o in outputs)


if __name__ == "__main__":
    only = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else None
    sys.exit(run_checks(globals(), only))
