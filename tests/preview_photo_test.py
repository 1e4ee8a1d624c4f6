#!/usr/bin/python3
"""swlut-preview on a real photograph against an independent computation.

Usage: preview_photo_test.py SWLUT SWLUT_PREVIEW

The photograph is scipy's raccoon face (1024x768 RGB, public domain), converted to a
PPM at test time; tests/scaler_reference.py scales it by the README's rules alone, and
every byte of the program's output must agree, under several switch settings.
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import warnings

import numpy as np
import scipy.misc

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import scaler_reference  # noqa: E402


def read_ppm(path: pathlib.Path) -> np.ndarray:
    data = path.read_bytes()
    header = data.split(b"\n", 3)
    assert header[0] == b"P6" and header[2] == b"255", header[:3]
    width, height = map(int, header[1].split())
    return np.frombuffer(header[3], dtype=np.uint8).reshape(height, width, 3)


def main() -> int:
    swlut, preview = sys.argv[1], sys.argv[2]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # Debian's scipy 1.10 has it here
        face = scipy.misc.face()
    assert face.shape == (768, 1024, 3), face.shape
    runs = [
        (["--size", "1500x1000"], {}),
        (["--size", "640x360", "--mapping", "end", "--edges", "zero"],
         {"mapping": "end", "edges": "zero"}),
        (["--size", "700x900", "--precision", "full", "--order", "vh", "--rounding", "pair-floor"],
         {"precision": "full", "order": "vh", "rounding": "pair-floor"}),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        d = pathlib.Path(tmp)
        (d / "face.ppm").write_bytes(b"P6\n1024 768\n255\n" + face.tobytes())
        subprocess.run([swlut, "-f", "62", "-g", "1.25", "-m", "1"], cwd=d, check=True)
        subprocess.run([swlut, "-f", "40", "-g", "1.4"], cwd=d, check=True)
        h_table = scaler_reference.read_table(d / "fc62G1.25_SWLUT.txt")
        v_table = scaler_reference.read_table(d / "fc40G1.40_SWLUT.txt")
        for args, switches in runs:
            run = subprocess.run([preview, "--htable", "fc62G1.25_SWLUT.txt", "--vtable",
                                  "fc40G1.40_SWLUT.txt", *args, "face.ppm", "out.ppm"],
                                 cwd=d, capture_output=True, text=True)
            assert run.returncode == 0, run.stderr
            got = read_ppm(d / "out.ppm")
            width, height = map(int, args[1].split("x"))
            for c in range(3):
                want = scaler_reference.scale(face[:, :, c], width, height, h_table, v_table,
                                              **switches)
                bad = np.argwhere(got[:, :, c] != want)
                assert bad.size == 0, (args, c, len(bad), bad[:5])
            print(f"{' '.join(args)}: {width}x{height}x3 bytes agree")
            # The portable passes, forced, write the same bytes.
            portable = subprocess.run([preview, "--htable", "fc62G1.25_SWLUT.txt", "--vtable",
                                       "fc40G1.40_SWLUT.txt", *args, "face.ppm", "portable.ppm"],
                                      cwd=d, capture_output=True, text=True,
                                      env={**os.environ, "SWLUT_PORTABLE": "1"})
            assert portable.returncode == 0, portable.stderr
            assert (d / "portable.ppm").read_bytes() == (d / "out.ppm").read_bytes(), args
    return 0


if __name__ == "__main__":
    sys.exit(main())
