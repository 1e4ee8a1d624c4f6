#!/usr/bin/env python3
"""What a user can do to the programs' outputs and messages, run against the built
programs: outputs that are one file, a run that fails or is killed part way, the
--fit bounds, memory running out, standard output as an output, the run's line,
messages, plain PNM, kernel-csv counts and C exports of colliding names.

Usage: trust_test.py SWLUT SWLUT_INSPECT SWLUT_PREVIEW [--no-memory-limit | --timed]
Every check runs; the names of the failing ones are listed at the end."""

from __future__ import annotations

import os
import pathlib
import resource
import shutil
import signal
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from check_runner import device_node, run_checks, scratch_dir  # noqa: E402
from scaler_reference import plan, read_table  # noqa: E402

SWLUT, INSPECT, PREVIEW = (str(pathlib.Path(p).resolve()) for p in sys.argv[1:4])
MEMORY_LIMIT = "--no-memory-limit" not in sys.argv[4:]
TIMED = "--timed" in sys.argv[4:]


def run(program: str, args: list, cwd: pathlib.Path, **kw) -> subprocess.CompletedProcess:
    return subprocess.run([program, *args], cwd=cwd, capture_output=True, text=True,
                          timeout=120, **kw)


def listing(d: pathlib.Path) -> list:
    return sorted(p.name for p in d.iterdir())


def scratch() -> pathlib.Path:
    d = scratch_dir("swlut-trust-")
    assert run(SWLUT, ["-f", "60", "-m", "1"], d).returncode == 0
    assert run(PREVIEW, ["--cut-off", "60", "--pattern", "ramp", "--pattern-size", "40x24",
                         "in.png"], d).returncode == 0
    return d


TABLE = ["--table", "fc60G1.00_SWLUT.txt"]


def check_outputs_that_are_one_file():
    d = scratch()
    (d / "sub").mkdir()
    (d / "old.svg").write_text("old")
    os.symlink("old.svg", d / "link.svg")
    os.link(d / "old.svg", d / "hard.svg")
    before = listing(d)
    cases = [
        ["in.png", "out.png", "--kernel-csv", "out.png"],
        ["in.png", "out.png", "--measure-svg", "./out.png"],
        ["in.png", "out.png", "--measure-svg", "sub/../out.png"],
        ["in.png", "out.png", "--measure-svg", "k.svg", "--kernel-csv", "k.svg"],
        ["in.png", "out.png", "--measure-svg", "old.svg", "--kernel-csv", "link.svg"],
        ["in.png", "out.png", "--measure-svg", "old.svg", "--kernel-csv", "hard.svg"],
        ["in.png", "out.png", "--kernel-csv", str(d / "k.svg"), "--measure-svg", "k.svg"],
    ]
    for args in cases:
        r = run(PREVIEW, TABLE + args, d)
        assert r.returncode == 2 and "is the same file as" in r.stderr, (args, r)
        assert listing(d) == before, (args, listing(d))
        assert (d / "old.svg").read_text() == "old"
    # Devices may repeat (a node of the test's own, never the system's).
    devices = scratch_dir()
    null = device_node(devices, "null", "null")
    if null is not None:
        r = run(PREVIEW, TABLE + ["in.png", "out.png", "--measure-svg", str(null),
                                  "--kernel-csv", str(null)], d)
        assert r.returncode == 0 and (d / "out.png").exists(), r


def check_no_output_over_a_table():
    d = scratch()
    run(SWLUT, ["-f", "62", "-g", "1.25", "-m", "1"], d)
    table = (d / "fc62G1.25_SWLUT.txt").read_bytes()
    for program, args in [
        (INSPECT, ["--export", "c", "-o", "fc62G1.25_SWLUT.txt", "fc60G1.00_SWLUT.txt"]),
        (PREVIEW, TABLE + ["in.png", "out.png", "--kernel-csv", "fc62G1.25_SWLUT.txt"]),
        (PREVIEW, TABLE + ["in.png", "out.png", "--measure-svg", "fc62G1.25_SWLUT.txt"]),
    ]:
        r = run(program, args, d)
        assert r.returncode == 2 and "not overwritten" in r.stderr, (args, r)
        assert (d / "fc62G1.25_SWLUT.txt").read_bytes() == table, args
        assert not (d / "out.png").exists(), args


def check_failed_outputs_leave_nothing():
    d = scratch()
    (d / "out.png").write_bytes(b"old picture")
    full = device_node(scratch_dir(), "full", "full")
    for extra in ([["--kernel-csv", str(full)]] if full else []) + [
            ["--measure-svg", "nodir/k.svg"],
            ["--kernel-csv", "k.csv", "--measure-svg", "nodir/k.svg"]]:
        r = run(PREVIEW, TABLE + ["in.png", "out.png"] + extra, d)
        assert r.returncode == 1 and "cannot write" in r.stderr, (extra, r)
        assert listing(d) == ["fc60G1.00_SWLUT.txt", "in.png", "out.png"], (extra, listing(d))
        assert (d / "out.png").read_bytes() == b"old picture", extra


def check_a_signal_removes_every_temporary():
    # A FIFO that nobody reads holds the run at the point where every file output is
    # complete but not yet renamed; SIGTERM there must leave no file of the run.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        d = scratch()
        os.mkfifo(d / "fifo")
        p = subprocess.Popen([PREVIEW, *TABLE, "in.png", "out.png", "--measure-svg", "k.svg",
                              "--kernel-csv", "fifo"], cwd=d, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline and p.poll() is None:
            if any(n.startswith(".swlut-") for n in listing(d)) or (d / "out.png").exists():
                time.sleep(0.2)
                break
            time.sleep(0.01)
        p.send_signal(sig)
        status = p.wait(timeout=10)
        assert status == -sig, (sig, status)
        assert listing(d) == ["fc60G1.00_SWLUT.txt", "fifo", "in.png"], (sig, listing(d))


def y4m_clip(frames: int, w: int = 12, h: int = 8, seed: int = 7) -> bytes:
    """A 10-bit 4:2:0 clip whose frames differ, written by the format's own rules."""
    rng = np.random.default_rng(seed)
    out = f"YUV4MPEG2 W{w} H{h} F25:1 Ip A1:1 C420p10\n".encode()
    for _ in range(frames):
        out += b"FRAME\n"
        for pw, ph in ((w, h), ((w + 1) // 2, (h + 1) // 2), ((w + 1) // 2, (h + 1) // 2)):
            out += rng.integers(0, 1024, (ph, pw), dtype="<u2").tobytes()
    return out


def file_size_limit(n: int):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (n, n))


def check_vectors_are_part_of_the_run_outputs():
    """The vector files are checked with the run's other outputs before anything is written,
    and staged in the one batch: any failure leaves every file as it was and no new DIR."""
    d = scratch()
    (d / "clip.y4m").write_bytes(y4m_clip(2))
    (d / "out.png").write_bytes(b"old")
    (d / "v").mkdir()
    shutil.copy(d / "fc60G1.00_SWLUT.txt", d / "v" / "table_h.memh")
    (d / "afile").write_text("a file")
    usage = [
        (["--scale", "0.5", "in.png", "out.png", "--vectors", "v"], "is a SW LUT file"),
        (["in.png", "out.png", "--kernel-csv", "v3/README.txt", "--vectors", "v3"],
         "is the same file as"),
        (["in.png", "out.png", "--measure-svg", "v7/table_v.memh", "--vectors", "v7"],
         "is the same file as"),
        (["in.png", "out.png", "--vectors", "afile"], "is not a directory"),
        (["in.png", "out.png", "--vectors", "-"], "--vectors takes a directory"),
        (["clip.y4m", "o.y4m", "--vectors", "v"], "is a SW LUT file"),
    ]
    # A plane file of the input's own planes over a table: known once the header is read.
    (d / "w").mkdir()
    shutil.copy(d / "fc60G1.00_SWLUT.txt", d / "w" / "cr_out.memh")
    (d / "g").mkdir()
    shutil.copy(d / "fc60G1.00_SWLUT.txt", d / "g" / "y_mid.memh")
    usage += [(["clip.y4m", "o.y4m", "--vectors", "w"], "w/cr_out.memh' is a SW LUT file"),
              (["clip.y4m", "-", "--vectors", "w"], "w/cr_out.memh' is a SW LUT file"),
              (["in.png", "out.png", "--vectors", "g"], "g/y_mid.memh' is a SW LUT file")]
    before = listing(d)
    for args, what in usage:
        r = run(PREVIEW, TABLE + args, d)
        assert r.returncode == 2 and what in r.stderr, (args, r.stderr)
        assert r.stdout == "", (args, r.stdout[:80])
        assert listing(d) == before, (args, listing(d))
        assert (d / "out.png").read_bytes() == b"old", args
    # The picture input among the files a vector may not replace.
    (d / "p").mkdir()
    shutil.copy(d / "in.png", d / "p" / "y_in.memh")
    r = run(PREVIEW, TABLE + ["p/y_in.memh", "out.png", "--vectors", "p"], d)
    assert r.returncode == 2 and "is one of the inputs" in r.stderr, r.stderr
    assert (d / "p" / "y_in.memh").read_bytes() == (d / "in.png").read_bytes()

    # Failures while staging: files limited to 20 KiB (the picture fits, a plane file
    # does not), for a picture and for a video to a file; neither output nor DIR is left.
    big = ["--pattern", "zoneplate", "--pattern-size", "200x200"]
    assert run(PREVIEW, ["--cut-off", "60", *big, "big.pgm"], d).returncode == 0
    before = listing(d)
    for args in (["--scale", "0.3", "big.pgm", "out.png", "--vectors", "v5"],
                 ["--size", "200x100", "clip.y4m", "o.y4m", "--vectors", "v6"]):
        r = run(PREVIEW, TABLE + args, d, preexec_fn=file_size_limit(20 * 1024))
        assert r.returncode == 1 and "cannot write: File too large; nothing written" in r.stderr, \
            (args, r.stderr)
        assert listing(d) == before, (args, listing(d))
        assert (d / "out.png").read_bytes() == b"old"
    # A stream to standard output that fails after its first frame: the frames sent stay
    # sent, and no vector file is written.
    (d / "cut.y4m").write_bytes(y4m_clip(2)[:-7])
    for threads in ("1", "3"):
        r = subprocess.run([PREVIEW, *TABLE, "--threads", threads, "--vectors", "v8", "cut.y4m",
                            "-"], cwd=d, capture_output=True, timeout=60)
        assert r.returncode == 1 and b"ends inside frame 1" in r.stderr, r.stderr
        assert r.stdout.count(b"FRAME") == 1, r.stdout[:80]
        assert not (d / "v8").exists()
    # And the whole stream written: the vectors are the first frame's.
    r = subprocess.run([PREVIEW, *TABLE, "--vectors", "v8", "clip.y4m", "-"], cwd=d,
                       capture_output=True, timeout=60)
    assert r.returncode == 0 and r.stdout.count(b"FRAME") == 2, r.stderr
    assert (d / "v8" / "y_in.memh").exists()


def check_a_signal_removes_the_vectors_and_their_directory():
    # The FIFO holds the run once every file is staged: the vectors' temporaries and the
    # directory the run made go with the rest.
    d = scratch()
    os.mkfifo(d / "fifo")
    p = subprocess.Popen([PREVIEW, *TABLE, "in.png", "out.png", "--vectors", "newdir",
                          "--kernel-csv", "fifo"], cwd=d, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while time.time() < deadline and p.poll() is None:
        if (d / "newdir").exists() and any(n.startswith(".swlut-")
                                           for n in listing(d / "newdir")):
            time.sleep(0.3)
            break
        time.sleep(0.01)
    p.send_signal(signal.SIGTERM)
    assert p.wait(timeout=10) == -signal.SIGTERM
    assert listing(d) == ["fc60G1.00_SWLUT.txt", "fifo", "in.png"], listing(d)


def check_input_from_a_pipe():
    """INPUT is opened once and told apart by its first bytes: a picture or a clip from a
    pipe, a FIFO or standard input is read as it comes."""
    d = scratch()
    (d / "clip.y4m").write_bytes(y4m_clip(2))
    png = (d / "in.png").read_bytes()
    want = run(PREVIEW, TABLE + ["--scale", "2", "in.png", "want.png"], d)
    assert want.returncode == 0, want
    for args, data in ((["/dev/stdin", "a.png"], png), (["-", "b.png"], png)):
        r = subprocess.run([PREVIEW, *TABLE, "--scale", "2", *args], cwd=d, input=data,
                           capture_output=True, timeout=60)
        assert r.returncode == 0, r.stderr
        assert (d / args[1]).read_bytes() == (d / "want.png").read_bytes()
    # Process substitution and a FIFO (which hung before).
    r = subprocess.run(["bash", "-c", f"'{PREVIEW}' --table fc60G1.00_SWLUT.txt --scale 2 "
                        "<(cat in.png) c.png && "
                        f"'{PREVIEW}' --table fc60G1.00_SWLUT.txt <(cat clip.y4m) c.y4m"],
                       cwd=d, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    assert (d / "c.png").read_bytes() == (d / "want.png").read_bytes()
    direct = run(PREVIEW, TABLE + ["clip.y4m", "direct.y4m"], d)
    assert direct.returncode == 0 and (d / "c.y4m").read_bytes() == (d / "direct.y4m").read_bytes()
    os.mkfifo(d / "f")
    writer = subprocess.Popen(["sh", "-c", "cat in.png > f"], cwd=d)
    r = run(PREVIEW, TABLE + ["--scale", "2", "f", "e.png"], d)
    writer.wait(timeout=10)
    assert r.returncode == 0 and (d / "e.png").read_bytes() == (d / "want.png").read_bytes(), r
    # An empty input for a Y4M output is no stream; /dev/zero is refused from its first bytes.
    (d / "empty").write_bytes(b"")
    r = run(PREVIEW, TABLE + ["empty", "o.y4m"], d)
    assert r.returncode == 1 and "not a YUV4MPEG2 stream" in r.stderr, r.stderr
    start = time.monotonic()
    r = run(PREVIEW, TABLE + ["/dev/zero", "o.png"], d)
    assert r.returncode == 1 and "not a PNG, PGM or PPM picture" in r.stderr, r.stderr
    assert time.monotonic() - start < 5
    # A PGM header followed by endless data is read to the size its header gives.
    r = subprocess.run(["bash", "-c", f"(printf 'P5\\n4 3\\n255\\n'; cat /dev/zero) | "
                        f"'{PREVIEW}' --table fc60G1.00_SWLUT.txt - o.pgm"],
                       cwd=d, capture_output=True, text=True, timeout=30)
    assert r.returncode == 0 and (d / "o.pgm").read_bytes() == b"P5\n4 3\n255\n" + bytes(12), r


def check_frame_ranges_and_a_broken_output():
    d = scratch()
    (d / "clip.y4m").write_bytes(y4m_clip(4))
    # A range that starts at the clip's end is refused before any byte goes out.
    for frames, output in (("4..4", "o.y4m"), ("4..", "-"), ("5..9", "o.y4m")):
        r = subprocess.run([PREVIEW, *TABLE, "--frames", frames, "clip.y4m", output], cwd=d,
                           capture_output=True, timeout=60)
        assert r.returncode == 1 and b"--frames starts at frame" in r.stderr, (frames, r.stderr)
        assert r.stdout == b"" and not (d / "o.y4m").exists(), frames
    # Frame numbers of up to 18 digits, and A.. to the end.
    r = run(PREVIEW, TABLE + ["--frames", "2..", "clip.y4m", "o.y4m"], d)
    assert r.returncode == 0 and ", 2 frames ->" in r.stdout, r
    r = run(PREVIEW, TABLE + ["--frames", "1..999999999999999999", "clip.y4m", "o.y4m"], d)
    assert r.returncode == 0 and ", 3 frames ->" in r.stdout, r
    # With SIGPIPE ignored (as os.system and many daemons leave it), a broken output ends
    # the run with status 1 at once, without waiting for another frame of the input: one
    # frame larger than a pipe holds is sent, the input kept open, and the output closed
    # after its first bytes.
    for threads in ("1", "3"):
        p = subprocess.Popen([PREVIEW, *TABLE, "--threads", threads, "-", "-"], cwd=d,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE,
                             preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
        try:
            p.stdin.write(y4m_clip(1, 256, 256))
            p.stdin.flush()  # and kept open: no more frames come
            p.stdout.read(100)
            p.stdout.close()
            status = p.wait(timeout=20)
        finally:
            p.kill()
            p.stdin.close()
        err = p.stderr.read()
        p.stderr.close()
        assert status == 1 and b"cannot write: Broken pipe" in err, (threads, status, err)


def check_option_values():
    """Decimals are digits with an optional point; an option that takes one value takes it
    once; a gain outside 1.0..1.4 is clamped with swlut's messages, and the run goes on."""
    d = scratch()
    base = ["--pattern", "ramp", "--pattern-size", "8x6"]
    for args, what in [(["--scale", "0x10"], "--scale takes a number, not '0x10'"),
                       (["--scale", "1e1"], "--scale takes a number"),
                       (["--scale", " 2"], "--scale takes a number"),
                       (["--scale", "-1"], "--scale takes a number"),
                       (["--sharpness", "0x1", "--fit", "10x10:5x5"], "--sharpness takes"),
                       (["--gain", "1.2x", "--cut-off", "60"], "--gain takes a number"),
                       (["--size", "4x4", "--size", "5x5"], "--size is given twice"),
                       (["--scale", "2", "--scale", "2"], "--scale is given twice"),
                       (["--htable", "t", "--htable", "t"], "--htable is given twice"),
                       (["--chroma-table", "a", "--chroma-table", "b"], "--chroma-table is given"),
                       (["--chroma-gain", "1.1", "--chroma-gain", "1.2"], "--chroma-gain is given")]:
        r = run(PREVIEW, TABLE + base + args + ["o.png"] if "--fit" not in args else args, d)
        assert r.returncode == 2 and what in r.stderr, (args, r.stderr)
    assert not (d / "o.png").exists()
    # Clamped gains make the table swlut makes for the clamped gain.
    for gain, message, made in (("1.5", "maximum gain = 1.4, set gain = 1.4", "fc60G1.40"),
                                ("0.5", "minmum gain = 1.0, set gain = 1.0", "fc60G1.00"),
                                ("1.0,9", "maximum gain = 1.4, set gain = 1.4", "fc60G1.40")):
        r = run(PREVIEW, ["--cut-off", "60", "--gain", gain, "--compare", *base, "o.png"], d)
        assert r.returncode == 0 and r.stderr == message + "\n", (gain, r.stderr)
        assert f"made {made} (128 phases)" in r.stdout, r.stdout
    r = run(PREVIEW, ["--cut-off", "60", "--scale", ".5", *base, "o.png"], d)
    assert r.returncode == 0 and "-> o.png 4x3" in r.stdout, r.stdout


def check_inspect_writes_no_plot_when_a_file_is_bad():
    d = scratch()
    (d / "bad.txt").write_text("0x00 0x00\n")
    (d / "old.svg").write_text("old")
    for plot in ("new.svg", "old.svg"):
        r = run(INSPECT, ["--svg", plot, "fc60G1.00_SWLUT.txt", "bad.txt"], d)
        assert r.returncode == 1 and "bad.txt" in r.stderr, r
    assert not (d / "new.svg").exists() and (d / "old.svg").read_text() == "old"
    r = run(INSPECT, ["--svg", "new.svg", "fc60G1.00_SWLUT.txt"], d)
    assert r.returncode == 0 and "<svg" in (d / "new.svg").read_text()[:200], r


def check_y4m_messages():
    d = scratch()
    frame = y4m_clip(1).split(b"\n", 1)[1]  # "FRAME\n" and a 12x8 10-bit frame
    head = b"YUV4MPEG2 W12 H8 C420p10"
    cases = [
        (b"YUV4MPEG2 W12 H8\r\nFRAME\n", "the height '8\\r' is not 1..16384"),
        (head + b"\n" + frame + b"FRAME " + b"X" * 5000 + b"\n", "frame 1: a header line longer"),
        (head + b"\n" + frame.replace(b"FRAME", b"FRAME It", 1), "frame 0: interlaced (It)"),
        (b"YUV4MPEG2 W5 H8 C420p10\nFRAME\n" + bytes(80 + 2 * 3 * 4 * 2 - 3),
         "chroma rows may be a byte short"),
    ]
    for data, what in cases:
        (d / "bad.y4m").write_bytes(data)
        r = run(PREVIEW, TABLE + ["bad.y4m", "o.y4m"], d)
        assert r.returncode == 1 and what in r.stderr, (what, r.stderr)
        assert not (d / "o.y4m").exists()
    # Progressive frame parameters are copied through.
    (d / "ok.y4m").write_bytes(head + b"\n" + frame.replace(b"FRAME", b"FRAME Ip Xa=1", 1))
    r = run(PREVIEW, TABLE + ["ok.y4m", "o.y4m"], d)
    assert r.returncode == 0 and b"FRAME Ip Xa=1\n" in (d / "o.y4m").read_bytes(), r
    # An output header that would outgrow what a reader takes is refused before writing.
    long_x = b" X" + b"y" * (65536 - len(head) - 8)
    (d / "long.y4m").write_bytes(head + long_x + b"\n" + frame)
    assert run(PREVIEW, TABLE + ["long.y4m", "o.y4m"], d).returncode == 0
    r = run(PREVIEW, TABLE + ["--size", "16384x300", "long.y4m", "o2.y4m"], d)
    assert r.returncode == 1 and "a Y4M reader takes" in r.stderr, r.stderr
    assert not (d / "o2.y4m").exists()
    # A directory that cannot be made is named once.
    r = run(PREVIEW, TABLE + ["in.png", "o.png", "--vectors", "/proc/x"], d)
    assert r.returncode == 1 and r.stderr.count("/proc/x") == 1, r.stderr
    # A clip with no frame gives no vectors: said, and a failure.
    (d / "none.y4m").write_bytes(head + b"\n")
    r = run(PREVIEW, TABLE + ["none.y4m", "o3.y4m", "--vectors", "nv"], d)
    assert r.returncode == 1 and "no frame" in r.stderr and not (d / "nv").exists(), r.stderr
    assert run(PREVIEW, TABLE + ["none.y4m", "o3.y4m"], d).returncode == 0


def check_video_memory_and_threads():
    """One reader thread for the whole run, and memory that follows the data: a stream
    that ends inside its first frame, and a run on 256 threads (Release build only)."""
    d = scratch()
    (d / "many.y4m").write_bytes(b"YUV4MPEG2 W1 H1 C444\n" + b"FRAME\n\0\0\0" * 10000)
    # Thread ids are handed out in turn (from 300 again past pid_max): a thread a frame
    # would use 10,000 of them. Other processes on the machine take ids too, so a busy
    # machine gets three tries; a thread a frame fails every one.
    pid_max = int(pathlib.Path("/proc/sys/kernel/pid_max").read_text())
    used = []
    for _ in range(3):
        p = subprocess.Popen([PREVIEW, *TABLE, "--threads", "4", "many.y4m", "o.y4m"], cwd=d,
                             stdout=subprocess.DEVNULL)
        assert p.wait(timeout=120) == 0
        after = subprocess.Popen(["true"])
        after.wait()
        used.append((after.pid - p.pid) % pid_max)
        if used[-1] < 3000:
            break
    assert min(used) < 3000, used
    if not TIMED:
        return

    def peak_kb(args):
        r = subprocess.run(["/usr/bin/time", "-f", "%M", PREVIEW, *TABLE, *args], cwd=d,
                           capture_output=True, text=True, timeout=300)
        return r.returncode, int(r.stderr.strip().splitlines()[-1])

    (d / "claims.y4m").write_bytes(b"YUV4MPEG2 W16384 H16384\nFRAME\n")
    status, kb = peak_kb(["claims.y4m", "o.y4m"])
    assert status == 1 and kb < 64 * 1024, (status, kb)
    (d / "one.y4m").write_bytes(b"YUV4MPEG2 W1 H1 C420jpeg\nFRAME\n\0\0\0")
    _, one = peak_kb(["--size", "16384x2048", "--threads", "1", "one.y4m", "o.y4m"])
    _, many = peak_kb(["--size", "16384x2048", "--threads", "256", "one.y4m", "o.y4m"])
    assert many - one < 64 * 1024, (one, many)


def check_a_device_output_takes_the_inputs_kind():
    d = scratch()
    (d / "clip.y4m").write_bytes(y4m_clip(2))
    node = device_node(d, "sink", "null")
    if node is None:
        return  # no device node can be made here (not root, or a nodev mount)
    for args in (["clip.y4m", "sink"], ["in.png", "sink"], ["--frame", "1", "clip.y4m", "sink"]):
        r = run(PREVIEW, TABLE + args, d)
        assert r.returncode == 0, (args, r.stderr)
        assert (d / "sink").is_char_device() and not any(n.startswith(".swlut-")
                                                         for n in listing(d))
    os.mkfifo(d / "fifo")
    reader = subprocess.Popen(["cat", "fifo"], cwd=d, stdout=subprocess.PIPE)
    r = run(PREVIEW, TABLE + ["clip.y4m", "fifo"], d)
    out = reader.communicate(timeout=30)[0]
    assert r.returncode == 0 and out.startswith(b"YUV4MPEG2 ") and out.count(b"FRAME") == 2, r


def planes_of(data: bytes) -> tuple[str, list]:
    """A Y4M stream's header line and its frames' planes, by the format's own rules."""
    line, _, rest = data.partition(b"\n")
    p = {t[:1]: t[1:] for t in line.decode().split(" ")[1:] if t}
    w, h, tag = int(p["W"]), int(p["H"]), p.get("C", "420jpeg")
    depth = next((int(b) for b in ("10", "12", "16") if tag.endswith(b)), 8)
    cw, ch = (w, h) if tag.startswith(("444", "mono")) else ((w + 1) // 2, (h + 1) // 2)
    shapes = [(h, w)] if tag.startswith("mono") else [(h, w), (ch, cw), (ch, cw)]
    size = 2 if depth > 8 else 1
    frames = []
    while rest:
        _, _, rest = rest.partition(b"\n")
        planes = []
        for shape in shapes:
            n = shape[0] * shape[1] * size
            planes.append(np.frombuffer(rest[:n], "<u2" if size == 2 else "u1").reshape(shape))
            rest = rest[n:]
        frames.append(planes)
    return line.decode(), frames


def clip_bytes(w, h, tag, frames, header_extra=""):
    depth = next((int(b) for b in ("10", "12", "16") if tag.endswith(b)), 8)
    out = f"YUV4MPEG2 W{w} H{h}{header_extra} C{tag}\n".encode() if tag else \
        f"YUV4MPEG2 W{w} H{h}{header_extra}\n".encode()
    for planes in frames:
        out += b"FRAME\n" + b"".join(p.astype("<u2" if depth > 8 else "u1").tobytes()
                                      for p in planes)
    return out


def random_frames(rng, w, h, count, top, chroma=True):
    cw, ch = (w + 1) // 2, (h + 1) // 2
    return [[rng.integers(0, top + 1, (h, w))] +
            ([rng.integers(0, top + 1, (ch, cw)) for _ in range(2)] if chroma else [])
            for _ in range(count)]


def check_y4m_reader_rules():
    d = scratch()
    rng = np.random.default_rng(11)
    frames = random_frames(rng, 12, 8, 1, 1023)
    # I? is progressive, as Ip is.
    (d / "q.y4m").write_bytes(clip_bytes(12, 8, "420p10", frames, " I?"))
    r = run(PREVIEW, TABLE + ["q.y4m", "q-out.y4m"], d)
    assert r.returncode == 0, r.stderr
    # No C tag is 420jpeg: the same output as the tag given, and the tag written.
    eight = random_frames(rng, 12, 8, 1, 255)
    (d / "none.y4m").write_bytes(clip_bytes(12, 8, "", eight))
    (d / "jpeg.y4m").write_bytes(clip_bytes(12, 8, "420jpeg", eight))
    for name in ("none", "jpeg"):
        r = run(PREVIEW, TABLE + ["--size", "17x5", f"{name}.y4m", f"{name}-out.y4m"], d)
        assert r.returncode == 0 and "chroma centre" in r.stdout, r
    none, jpeg = ((d / f"{n}-out.y4m").read_bytes() for n in ("none", "jpeg"))
    assert none == jpeg and b" C420jpeg" in none.split(b"\n")[0]
    # The first sample above the depth is the one named, wherever it lies; Cr is checked.
    for plane, name, (x, y) in ((0, "Y", (7, 5)), (0, "Y", (11, 0)), (2, "Cr", (3, 2)),
                                (1, "Cb", (5, 3))):
        bad = [[p.copy() for p in f] for f in frames]
        bad[0][plane][y, x] = 1024 + x
        if plane == 0:
            bad[0][plane][7, 11] = 2000  # a later one, not named
        (d / "bad.y4m").write_bytes(clip_bytes(12, 8, "420p10", bad))
        r = run(PREVIEW, TABLE + ["bad.y4m", "bad-out.y4m"], d)
        want = f"plane {name}, sample ({x}, {y}): {1024 + x} is above the largest 10-bit value"
        assert r.returncode == 1 and want in r.stderr, (want, r.stderr)
    for data, what in ((clip_bytes(12, 8, "420p10", frames).replace(b"FRAME\n", b"FRAMExyz\n"),
                        "the frame header is not FRAME"),
                       (b"YUV4MPEG2 W12 H8 C420p10", "ends inside its header")):
        (d / "bad.y4m").write_bytes(data)
        r = run(PREVIEW, TABLE + ["bad.y4m", "bad-out.y4m"], d)
        assert r.returncode == 1 and what in r.stderr, (what, r.stderr)
    assert not (d / "bad-out.y4m").exists()


def check_video_output_header_and_depth():
    d = scratch()
    rng = np.random.default_rng(12)
    frames = random_frames(rng, 12, 8, 3, 255)
    (d / "in.y4m").write_bytes(clip_bytes(12, 8, "420jpeg", frames, " A0:0 XYSCSS=420JPEG Xk=1"))
    identity = d / "identity.txt"
    identity.write_text("0x00 0x00 0x02 0x00 0x00 " * 128)
    r = run(PREVIEW, ["--table", "identity.txt", "--depth", "10", "--size", "12x8", "in.y4m",
                      "o.y4m"], d)
    assert r.returncode == 0, r.stderr
    line, out = planes_of((d / "o.y4m").read_bytes())
    # A0:0 (unknown) stays, and XYSCSS names the tag written, 10-bit here.
    assert " A0:0 " in line and " C420p10 " in line and "XYSCSS=420P10 Xk=1" in line, line
    # Through the identity at 1:1, each sample is v brought from 8 bits to 10:
    # floor((2 v 1023 + 255) / 510).
    for got, want in zip(out, frames):
        for g, w in zip(got, want):
            assert np.array_equal(g, (2 * w * 1023 + 255) // 510)
    # The vectors keep the first frame of the range (the frames differ).
    r = run(PREVIEW, ["--table", "identity.txt", "--frames", "1..2", "--vectors", "vec", "in.y4m",
                      "o.y4m"], d)
    assert r.returncode == 0, r.stderr
    y_in = [int(v, 16) for v in (d / "vec" / "y_in.memh").read_text().split()]
    assert y_in == frames[1][0].flatten().tolist()
    assert not np.array_equal(frames[1][0], frames[0][0])


def check_vectors_of_depth_and_chroma():
    d = scratch()
    # A clip at full range through a sharpening table: the first pass overshoots, and the
    # plane between the passes is clamped at 2^10 - 1 as the model (numpy) clamps it.
    w, h = 16, 8
    y = np.where((np.arange(w) // 4) % 2 == 0, 1023, 0)[None, :].repeat(h, 0)
    c = np.full(((h + 1) // 2, (w + 1) // 2), 512)
    (d / "full.y4m").write_bytes(clip_bytes(w, h, "444p10", [[y, y, y]]))
    assert run(SWLUT, ["-f", "100", "-g", "1.4", "-m", "1"], d).returncode == 0
    sharp = "fc100G1.40_SWLUT.txt"
    r = run(PREVIEW, ["--table", sharp, "--size", "21x8", "--vectors", "v", "full.y4m",
                      "o.y4m"], d)
    assert r.returncode == 0, r.stderr
    mid = np.array([int(v, 16) for v in (d / "v" / "y_mid.memh").read_text().split()])
    weights, count = read_table(d / sharp)
    index, taps = plan(w, 21, weights, count, "centre")
    from scaler_reference import one_pass
    want = one_pass(y.astype(np.int64), 1, index, taps, "nearest", 8, "replicate", 1023)
    assert mid.max() == 1023 and np.array_equal(mid.reshape(h, 21), want)
    # The chroma's own tables: table_chroma_h.memh is the horizontal one (as swlut-inspect
    # exports it), and the luma's vectors are the luma tables' (the output's own planes).
    assert run(SWLUT, ["-f", "30", "-m", "1"], d).returncode == 0
    assert run(SWLUT, ["-f", "90", "-g", "1.2", "-m", "1"], d).returncode == 0
    rng = np.random.default_rng(13)
    (d / "c.y4m").write_bytes(clip_bytes(w, h, "420p10", random_frames(rng, w, h, 1, 1023)))
    r = run(PREVIEW, ["--table", sharp, "--chroma-htable", "fc30G1.00_SWLUT.txt",
                      "--chroma-vtable", "fc90G1.20_SWLUT.txt", "--size", "23x11", "--vectors",
                      "cv", "c.y4m", "co.y4m"], d)
    assert r.returncode == 0, r.stderr
    for table, name in (("fc30G1.00_SWLUT.txt", "table_chroma_h.memh"),
                        ("fc90G1.20_SWLUT.txt", "table_chroma_v.memh"),
                        (sharp, "table_h.memh")):
        e = run(INSPECT, ["--export", "memh", "-o", "-", table], d)
        words = lambda t: [x.split()[0] for x in t.splitlines()  # noqa: E731
                           if x.strip() and not x.startswith("//")]
        assert words((d / "cv" / name).read_text()) == words(e.stdout), name
    _, out = planes_of((d / "co.y4m").read_bytes())
    for k, name in enumerate(("y", "cb", "cr")):
        got = [int(v, 16) for v in (d / "cv" / f"{name}_out.memh").read_text().split()]
        assert got == out[0][k].flatten().tolist(), name
    # Two kinds of chroma table option at once are a usage error.
    r = run(PREVIEW, ["--table", sharp, "--chroma-table", sharp, "--chroma-cut-off", "40",
                      "c.y4m", "x.y4m"], d)
    assert r.returncode == 2 and "the chroma's table is one of" in r.stderr, r.stderr
    # A gray + alpha picture's vectors are y and a.
    ga = np.stack([rng.integers(0, 256, (6, 7)), rng.integers(0, 256, (6, 7))], 2)
    from PIL import Image
    Image.fromarray(ga.astype(np.uint8), "LA").save(d / "ga.png")
    r = run(PREVIEW, ["--table", sharp, "--vectors", "gv", "ga.png", "ga-out.png"], d)
    assert r.returncode == 0, r.stderr
    assert sorted(p.name for p in (d / "gv").iterdir()) == sorted(
        ["README.txt", "table_h.memh", "table_v.memh"] +
        [f"{c}_{s}.memh" for c in "ya" for s in ("in", "mid", "out")])
    a_in = [int(v, 16) for v in (d / "gv" / "a_in.memh").read_text().split()]
    assert a_in == ga[:, :, 1].flatten().tolist()


def check_outputs_keep_ignored_signals_and_the_umask():
    d = scratch()
    # SIGHUP ignored (nohup) stays ignored while the outputs are staged: the run goes on.
    os.mkfifo(d / "fifo")
    p = subprocess.Popen([PREVIEW, *TABLE, "in.png", "out.png", "--kernel-csv", "fifo"], cwd=d,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    deadline = time.time() + 10
    while time.time() < deadline and not any(n.startswith(".swlut-") for n in listing(d)):
        time.sleep(0.01)
    time.sleep(0.2)
    p.send_signal(signal.SIGHUP)
    time.sleep(0.3)
    assert p.poll() is None, p.returncode
    reader = subprocess.run(["cat", "fifo"], cwd=d, capture_output=True, timeout=30)
    assert p.wait(timeout=30) == 0 and reader.stdout.startswith(b"axis,q,phase")
    assert (d / "out.png").exists()
    # New files get 0666 less the umask, the vectors' and the directory's too.
    for mask, mode in ((0o027, 0o640), (0o002, 0o664)):
        r = run(PREVIEW, TABLE + ["in.png", f"m{mask}.png", "--vectors", f"v{mask}"], d,
                preexec_fn=lambda m=mask: os.umask(m))
        assert r.returncode == 0, r.stderr
        assert (d / f"m{mask}.png").stat().st_mode & 0o777 == mode, oct(mask)
        assert (d / f"v{mask}" / "y_in.memh").stat().st_mode & 0o777 == mode
        assert (d / f"v{mask}").stat().st_mode & 0o777 == 0o777 & ~mask


def png_rows(data: bytes) -> tuple[int, list]:
    """A PNG's zlib FLEVEL, whether its first deflate block is stored, and the filter
    byte of each row, by the formats' own rules."""
    import struct
    import zlib
    at, idat, width, bpp = 8, b"", 0, 0
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, _, bits, colour = struct.unpack(">IIBB", body[:10])
            bpp = {0: 1, 2: 3, 4: 2, 6: 4}[colour] * bits // 8
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    raw = zlib.decompress(idat)
    stride = 1 + width * bpp
    return (idat[1] >> 6, (idat[2] >> 1 & 3) == 0), [raw[i] for i in range(0, len(raw), stride)]


def check_picture_rules():
    d = scratch()
    for data, what in ((b"P5\n2 2\n0\n\0\0\0\0", "maxval 0"),
                       (b"P2\n2 1\n0\n0 0\n", "maxval 0")):
        (d / "z.pgm").write_bytes(data)
        r = run(PREVIEW, TABLE + ["z.pgm", "z-out.pgm"], d)
        assert r.returncode == 1 and what in r.stderr, r
    # Maxval 256 has two bytes a sample, most significant first: 256 and 128 become
    # floor((2 v 255 + 256) / 512) = 255 and 128 at 1:1 through the identity.
    (d / "identity.txt").write_text("0x00 0x00 0x02 0x00 0x00 " * 128)
    (d / "m.pgm").write_bytes(b"P5\n2 1\n256\n\x01\x00\x00\x80")
    r = run(PREVIEW, ["--table", "identity.txt", "m.pgm", "m-out.pgm"], d)
    assert r.returncode == 0 and (d / "m-out.pgm").read_bytes().endswith(b"\xff\x80"), r
    # --png-compression 0 writes unfiltered rows in stored blocks; 1 the Up filter and
    # compressed blocks; 9 the best zlib level and any filter; the 16-bit writer follows
    # the level as the 8-bit one does.
    for depth in ([], ["--depth", "16"]):
        for level, flevel, filters in (("0", (0, True), {0}), ("1", (0, False), {2}),
                                       ("9", (3, False), {0, 1, 2, 3, 4})):
            r = run(PREVIEW, ["--cut-off", "60", "--pattern", "zoneplate", "--pattern-size",
                              "64x16", "--png-compression", level, *depth, "p.png"], d)
            assert r.returncode == 0, r.stderr
            got_flevel, rows = png_rows((d / "p.png").read_bytes())
            assert got_flevel == flevel and set(rows[1:]) <= filters, (depth, level, rows)
            assert rows[0] in filters | {0} and len(rows) == 16


def check_fit_bounds():
    d = scratch()
    r = run(PREVIEW, ["--fit", "1x1:16385x10"], d)
    assert r.returncode == 2 and "16384" in r.stderr, r
    r = run(PREVIEW, ["--fit", "100x100:200x200", "--cut-off", "60"], d)
    assert r.returncode == 2 and "--fit" in r.stderr and "--cut-off" in r.stderr, r
    for option in (["--gain", "1.2"], ["--phases", "64"], TABLE):
        r = run(PREVIEW, ["--fit", "100x100:200x200", *option], d)
        assert r.returncode == 2, (option, r)
    for sizes, zone in [("1x1:16384x16384", "1x1 -> 16384x16384"),
                        ("100x100:16384x16384", "12x12 -> 1966x1966"),
                        ("7x7:299x299", "47x47 -> 2008x2008"),
                        ("1920x1080:1366x768", "512x512 -> 364x364")]:
        # The best of three runs, on a machine that may be busy with other tests.
        seconds = []
        for _ in range(3 if TIMED else 1):
            start = time.monotonic()
            r = run(PREVIEW, ["--fit", sizes, "--measure"], d)
            seconds.append(time.monotonic() - start)
        rss_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss  # the largest so far
        assert r.returncode == 0 and f"(measured at {zone})" in r.stdout, (sizes, r)
        if TIMED:  # the release build's promise: within a second, in under 200 MB
            assert min(seconds) < 1.0, (sizes, seconds)
            assert rss_kb < 200_000, (sizes, rss_kb)


def check_fit_figures_never_contradict():
    d = scratch()
    for sizes, px in [("1000x1000:2x2", 1), ("16384x16384:1x1", 1)]:
        r = run(PREVIEW, ["--fit", sizes, "--measure"], d)
        assert r.returncode == 0, r
        assert f"aliasing on the zone plate undefined (output {px} px)" in r.stdout, r.stdout
        assert "none (no frequency" not in r.stdout and "aliasing above remains" not in r.stdout
    r = run(PREVIEW, ["--fit", "100x100:200x200"], d)
    assert "none (no frequency above the output's Nyquist)" in r.stdout, r.stdout
    # A downscale within the measure's margin has such frequencies: it is not "none".
    r = run(PREVIEW, ["--fit", "1000x1000:960x960"], d)
    assert "undefined (within the measure's 10 % margin)" in r.stdout, r.stdout
    assert "none (" not in r.stdout


def check_out_of_memory_is_reported():
    if not MEMORY_LIMIT:
        return
    d = scratch()

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (800_000 * 1024, 800_000 * 1024))

    # The largest plate: its output and the measurement's round trip alone are past the
    # limit, however few threads share the work (a smaller one fits once SSIM is banded).
    r = run(PREVIEW, ["--cut-off", "60", "--pattern", "zoneplate", "--pattern-size",
                      "16384x16384", "--measure", "vm.png"], d, preexec_fn=limit)
    assert r.returncode == 1, r
    assert r.stderr.startswith("swlut-preview: out of memory ("), r.stderr
    assert not (d / "vm.png").exists() and not any(n.startswith(".swlut-") for n in listing(d))


def check_standard_output_as_an_output():
    d = scratch()
    r = run(PREVIEW, TABLE + ["in.png", "out.png", "--kernel-csv", "-", "--measure"], d)
    assert r.returncode == 0, r
    assert r.stdout.startswith("axis,q,phase,tap0,tap1,tap2,tap3\n"), r.stdout[:80]
    assert "-> out.png" in r.stderr and "h kernel:" in r.stderr, r.stderr
    assert not (d / "-").exists()
    r = run(PREVIEW, TABLE + ["in.png", "out.png", "--measure-svg", "-"], d)
    assert r.returncode == 0 and r.stdout.startswith("<svg") or "<svg" in r.stdout[:200], r
    for extra in (["--kernel-csv", "-", "--measure-svg", "-"], ["--measure-csv", "--kernel-csv", "-"]):
        (d / "out.png").unlink()
        r = run(PREVIEW, TABLE + ["in.png", "out.png"] + extra, d)
        assert r.returncode == 2 and "standard output" in r.stderr, (extra, r)
        assert not (d / "out.png").exists(), extra
        (d / "out.png").write_bytes(b"")


def check_the_run_line_gives_both_sizes():
    d = scratch()
    cases = [([], "-> out.png 40x24; "),
             (["--scale", "2"], "-> out.png 80x48; "),
             (["--crop", "0,0,10,6"], "-> out.png 10x6 (scaled to 40x24)"),
             (["--scale", "0.5", "--zoom", "3"], "-> out.png 60x36 (scaled to 20x12)"),
             (["--cut-off", "50", "--compare"], "-> out.png 82x24 (scaled to 40x24 each)")]
    for extra, wanted in cases:
        r = run(PREVIEW, TABLE + extra + ["in.png", "out.png"], d)
        assert r.returncode == 0 and wanted in r.stdout, (extra, r.stdout)


def check_a_still_checks_its_usage_before_its_tables():
    """The 8-bit and the deep picture (and a pattern) take the same stages in the same
    order: every usage error the output, the size or the crop makes comes before any
    table file is read, so a missing table is named only once the command line is good."""
    d = scratch()
    missing = ["--table", "missing.txt"]
    usage = [(["--size", "40x30", "--crop", "30,0,20,5"], "--crop reaches outside the 40x30"),
             (["--vectors", "in.png"], "--vectors 'in.png' is not a directory")]
    for kind in ([], ["--depth", "10"], ["--depth", "16"]):
        for source in (["in.png"], ["--pattern", "edge", "--pattern-size", "32x32"]):
            for extra, message in usage:
                r = run(PREVIEW, missing + kind + extra + source + ["out.png"], d)
                assert r.returncode == 2 and message in r.stderr, (kind, source, extra, r)
            r = run(PREVIEW, missing + kind + source + ["out.jpg"], d)
            assert r.returncode == 2 and "must end in .png, .pgm or .ppm" in r.stderr, (kind, r)
            r = run(PREVIEW, missing + kind + ["--size", "40x30"] + source + ["out.png"], d)
            assert r.returncode == 1 and "missing.txt: cannot open" in r.stderr, (kind, r)
            assert not (d / "out.png").exists()
    # One plane of a frame is a still too: its crop is checked before its tables are read.
    (d / "clip.y4m").write_bytes(b"YUV4MPEG2 W8 H6 F25:1 C444\nFRAME\n" + bytes(3 * 48))
    for plane in ("y", "cb"):
        frame = ["--frame", "0", "--plane", plane, "clip.y4m", "out.png"]
        r = run(PREVIEW, missing + ["--chroma-cut-off", "40", "--crop", "0,0,9,9"] + frame, d)
        assert r.returncode == 2 and "--crop reaches outside the 8x6" in r.stderr, (plane, r)
        r = run(PREVIEW, missing + ["--chroma-cut-off", "40"] + frame, d)
        assert r.returncode == 1 and "missing.txt: cannot open" in r.stderr, (plane, r)
    # An RGB input to a PGM is the output's usage error at either depth.
    (d / "rgb.ppm").write_bytes(b"P6\n4 2\n255\n" + bytes(range(24)))
    for kind in ([], ["--depth", "12"]):
        r = run(PREVIEW, missing + kind + ["rgb.ppm", "out.pgm"], d)
        assert r.returncode == 2 and "a PGM output needs a gray input" in r.stderr, (kind, r)


def check_the_run_line_of_a_deep_still():
    """The deep run's line: the scale read and the depth, and the sizes as the 8-bit
    line gives them (a pair of --htable and --vtable is one picture, not reshaped)."""
    d = scratch()
    per_axis = ["--htable", TABLE[1], "--vtable", TABLE[1]]
    cases = [(TABLE, "in.png 40x24 gray (scale 0..255) -> out.png 40x24 at 10 bits; table "),
             (per_axis, "-> out.png 40x24 at 10 bits; table h "),
             (per_axis + ["--crop", "0,0,8,8"], "-> out.png 8x8 (scaled to 40x24) at 10 bits;"),
             (TABLE + ["--cut-off", "50", "--compare", "--zoom", "2"],
              "-> out.png 164x48 (scaled to 40x24) at 10 bits; tables, side by side: ")]
    for extra, wanted in cases:
        r = run(PREVIEW, extra + ["--depth", "10", "in.png", "out.png"], d)
        assert r.returncode == 0 and wanted in r.stdout, (extra, r.stdout)
        assert "10-bit between passes" in r.stdout, r.stdout


def check_a_picture_read_as_it_is_scaled():
    """A PNG, or a raw PGM or PPM, of a plain run is read on a thread of its own while its
    bands are scaled: the same picture as a run that reads it whole (one that measures),
    8 and 16-bit and interlaced, at any thread count, from a file or a slow pipe; a file
    that fails part way is the run's input error, with nothing written."""
    d = scratch()
    import numpy as np
    from PIL import Image
    rng = np.random.default_rng(4)
    y, x = np.mgrid[0:333, 0:251]
    rgb = np.clip(np.stack([x, y, x ^ y], -1) % 256 + rng.integers(-9, 9, (333, 251, 3)),
                  0, 255).astype(np.uint8)
    Image.fromarray(rgb).save(d / "rgb.png")
    Image.fromarray(rgb).save(d / "laced.png", interlace=1)
    Image.fromarray((rgb[:, :, 0].astype(np.uint16) * 257 + 3)).save(d / "wide.png")
    (d / "rgb.ppm").write_bytes(b"P6 # raw\n251 333\n255\n" + rgb.tobytes())
    (d / "gray.pgm").write_bytes(b"P5\n251 333\n255\n" + rgb[:, :, 1].tobytes())
    for name in ("rgb.png", "laced.png", "wide.png", "rgb.ppm", "gray.pgm"):
        for size in (["--size", "120x500"], ["--size", "500x120", "--crop", "10,20,300,90"]):
            whole = run(PREVIEW, TABLE + size + ["--measure", name, "whole.png"], d)
            assert whole.returncode == 0, whole
            want = np.asarray(Image.open(d / "whole.png"))
            for threads in ("1", "3"):
                r = run(PREVIEW, TABLE + size + ["--threads", threads, name, "rows.png"], d)
                assert r.returncode == 0, (name, size, r)
                assert np.array_equal(np.asarray(Image.open(d / "rows.png")), want), (name, size)
                assert r.stdout.split(" -> ")[0] == whole.stdout.split(" -> ")[0], r.stdout
    data = (d / "rgb.png").read_bytes()
    for cut in (60, len(data) // 3, len(data) - 20):
        (d / "cut.png").write_bytes(data[:cut])
        before = listing(d)
        r = run(PREVIEW, TABLE + ["--size", "300x300", "cut.png", "out.png"], d)
        assert r.returncode == 1 and "cut.png: not a readable PNG" in r.stderr, (cut, r)
        assert listing(d) == before, (cut, listing(d))
    # The PPM from a pipe that gives it in small pieces, its header split among them.
    whole = run(PREVIEW, TABLE + ["--size", "120x500", "--measure", "rgb.ppm", "whole.ppm"], d)
    assert whole.returncode == 0, whole
    ppm = (d / "rgb.ppm").read_bytes()
    slow = subprocess.Popen([PREVIEW, *TABLE, "--size", "120x500", "--threads", "3", "-",
                             "slow.ppm"], cwd=d, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    for at in range(0, len(ppm), 40000):
        slow.stdin.write(ppm[at:at + 40000] if at else ppm[:5])
        slow.stdin.flush()
        if at == 0:
            time.sleep(0.05)
            slow.stdin.write(ppm[5:40000])
        time.sleep(0.01)
    slow.stdin.close()
    assert slow.wait(timeout=60) == 0, slow.stderr.read()
    assert (d / "slow.ppm").read_bytes() == (d / "whole.ppm").read_bytes()
    samples = len(ppm) - len(b"P6 # raw\n251 333\n255\n")
    for cut in (30, samples // 3, samples - 1):
        (d / "cut.ppm").write_bytes(ppm[:len(ppm) - samples + cut])
        before = listing(d)
        for threads in ("1", "3"):
            r = run(PREVIEW, TABLE + ["--threads", threads, "--size", "300x300", "cut.ppm",
                                      "out.ppm"], d)
            assert r.returncode == 1 and r.stderr == (
                f"swlut-preview: cut.ppm: the file is truncated: {cut} bytes of samples, "
                f"{samples} needed\n"), (cut, r)
            assert listing(d) == before, (cut, listing(d))


def check_messages():
    d = scratch()
    r = run(PREVIEW, TABLE + ["--size", "0x4", "in.png", "out.png"], d)
    assert r.returncode == 2 and "each side must be at least 1" in r.stderr, r
    r = run(PREVIEW, TABLE + ["--scale", "1" + "0" * 300, "in.png", "out.png"], d)
    assert r.returncode == 1 and "gives an output beyond the limit" in r.stderr, r
    (d / "p54.pgm").write_bytes(b"P54 4 255\n" + bytes(16))
    r = run(PREVIEW, TABLE + ["p54.pgm", "out.pgm"], d)
    assert r.returncode == 1 and "malformed header" in r.stderr, r
    assert not (d / "out.pgm").exists() and not (d / "out.png").exists()
    # swlut: the clamp message comes before the parser's, in one pipe.
    for args, message in [(["-g", "1.5", "-x"], "invalid option -- 'x'"),
                          (["-g", "1.5", "-f"], "option requires an argument -- 'f'")]:
        r = subprocess.run([SWLUT, *args], cwd=d, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        lines = r.stdout.splitlines()
        assert lines[0] == "maximum gain = 1.4, set gain = 1.4", lines
        assert lines[1] == f"{SWLUT}: {message}", lines
        assert lines[2] == "Options:", lines


def check_plain_pnm_is_read():
    d = scratch()
    gray = np.arange(15, dtype=np.uint8).reshape(3, 5) * 17
    rgb = np.arange(18, dtype=np.uint8).reshape(2, 3, 3) * 13
    (d / "g.pgm").write_text("P2\n# plain\n5 3\n255\n" +
                             "\n".join(" ".join(str(v) for v in row) for row in gray) + "\n")
    (d / "g5.pgm").write_bytes(b"P5\n5 3\n255\n" + gray.tobytes())
    (d / "c.ppm").write_text("P3 3 2 255 " + " ".join(str(v) for v in rgb.flatten()))
    (d / "c6.ppm").write_bytes(b"P6\n3 2\n255\n" + rgb.tobytes())
    for plain, raw, out in [("g.pgm", "g5.pgm", "o.pgm"), ("c.ppm", "c6.ppm", "o.ppm")]:
        r = run(PREVIEW, TABLE + ["--scale", "2", plain, "plain-" + out], d)
        assert r.returncode == 0, r
        run(PREVIEW, TABLE + ["--scale", "2", raw, "raw-" + out], d)
        assert (d / ("plain-" + out)).read_bytes() == (d / ("raw-" + out)).read_bytes(), plain
    (d / "bad.pgm").write_text("P2 2 1 255 7 256")
    r = run(PREVIEW, TABLE + ["bad.pgm", "x.pgm"], d)
    assert r.returncode == 1 and "above the maxval 255" in r.stderr, r


def check_kernel_csv_counts():
    # The q the scale visits, from the source positions: those whose taps all land on
    # the picture somewhere are the rows; the rest are counted as left out.
    d = scratch()
    weights, _ = read_table(d / "fc60G1.00_SWLUT.txt")
    for (w_in, h_in), (w_out, h_out) in [((13, 11), (29, 7)), ((40, 24), (17, 61))]:
        r = run(PREVIEW, TABLE + ["--pattern", "zoneplate", "--pattern-size", f"{w_in}x{h_in}",
                                  "--size", f"{w_out}x{h_out}", "--kernel-csv", "k.csv",
                                  "--measure", "o.png"], d)
        assert r.returncode == 0, r
        rows = [line.split(",") for line in (d / "k.csv").read_text().splitlines()[1:]]
        for axis, n_in, n_out in (("h", w_in, w_out), ("v", h_in, h_out)):
            index, _ = plan(n_in, n_out, weights, 128, "centre")
            p = [((2 * x + 1) * n_in - n_out) * 65536 // (2 * n_out) for x in range(n_out)]
            qs = [(v & 0xFFFF) >> 8 for v in p]
            inside = {q for q, idx in zip(qs, index) if idx.min() >= 0 and idx.max() < n_in}
            off = set(qs) - inside
            got = [(int(row[1]), int(row[2])) for row in rows if row[0] == axis]
            wanted = [(q, min(q, 127) if q <= 128 else 256 - q) for q in sorted(inside)]
            assert got == wanted, (axis, got, wanted)
            line = next(l for l in r.stdout.splitlines() if l.startswith(f"{axis} kernel:"))
            assert line.endswith(f"; {len(off)} q seen only off the picture left out"), line


def check_c_exports_of_colliding_names():
    d = scratch()
    tables = {}
    for cut_off, gain in [(30, "1.0"), (40, "1.0"), (50, "1.0"), (70, "1.0"), (80, "1.0"),
                          (62, "1.25"), (62, "1.254")]:
        sub = d / f"t{cut_off}-{gain}"
        sub.mkdir()
        run(SWLUT, ["-f", str(cut_off), "-g", gain, "-m", "1"], sub)
        tables[(cut_off, gain)] = next(sub.iterdir())
    # Names that make one identifier; "" is standard input (the base name "stdin").
    groups = [[("a.txt", (30, "1.0")), ("a-txt", (40, "1.0"))],
              [("_", (50, "1.0")), ("\u00e9", (70, "1.0")), ("", (80, "1.0"))],
              [("fc62G1.25_SWLUT.txt", (62, "1.25")), ("fc62G1.25_SWLUT.txt", (62, "1.254"))]]
    source = "#include <stdint.h>\n"
    uses = []
    for k, group in enumerate(groups):
        for side, (name, table) in zip("abc", group):
            folder = d / f"pair{k}{side}"
            folder.mkdir()
            target = folder / name if name else folder / "-"
            data = tables[table].read_bytes()
            if name:
                target.write_bytes(data)
                r = run(INSPECT, ["--export", "c", "-o", f"../h{k}{side}.h", name], folder)
            else:  # an empty name: standard input, named by what the program calls it
                r = run(INSPECT, ["--export", "c", "-o", f"../h{k}{side}.h", "-"], folder,
                        input=data.decode())
            assert r.returncode == 0, (name, r)
            header = (d / f"h{k}{side}.h").read_text()
            symbol = header.split("static const uint64_t ")[1].split("_words")[0]
            assert "__" not in symbol and not symbol.startswith("_"), symbol
            source += f'#include "h{k}{side}.h"\n'
            uses.append((symbol, data))
    source += "#include <stdio.h>\nint main(void) {\n"
    for symbol, _ in uses:
        source += f'  printf("%llx\\n", (unsigned long long){symbol}_words[1]);\n'
    source += "  return 0;\n}\n"
    (d / "both.c").write_text(source)
    build = subprocess.run(["cc", "-std=c99", "-Wall", "-Werror", "-o", "both", "both.c"], cwd=d,
                           capture_output=True, text=True)
    assert build.returncode == 0, build.stderr
    printed = subprocess.run([str(d / "both")], capture_output=True, text=True).stdout.split()
    for (symbol, data), word in zip(uses, printed):
        values = [int(t, 16) for t in data.decode().split()]
        assert int(word, 16) == sum(values[5 + b] << (8 * b) for b in range(5)), symbol
    assert len(set(symbol for symbol, _ in uses)) == len(uses), uses
    # The same table always gives the same symbol.
    again = run(INSPECT, ["--export", "c", "a.txt"], d / "pair0a").stdout
    assert uses[0][0] + "_words" in again


def check_export_reads_standard_input():
    d = scratch()
    data = (d / "fc60G1.00_SWLUT.txt").read_text()
    r = run(INSPECT, ["--export", "memh", "-"], d, input=data)
    assert r.returncode == 0, r
    wanted = run(INSPECT, ["--export", "memh", "fc60G1.00_SWLUT.txt"], d).stdout
    # The words are the same; only the provenance names its source.
    assert [l for l in r.stdout.splitlines() if not l.startswith("//")] == \
        [l for l in wanted.splitlines() if not l.startswith("//")]


def main() -> int:
    return run_checks(globals())


if __name__ == "__main__":
    sys.exit(main())
