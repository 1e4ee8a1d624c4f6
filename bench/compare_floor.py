#!/usr/bin/env python3
"""Times a whole `swlut -m 1` run against the floor program, side by side.

    python3 bench/compare_floor.py [--build build/default] [--rounds 10] [--runs 10]

Both run from one temporary directory, with hyperfine (Debian's package) spawning them
without a shell. The runs are interleaved in blocks: each round times both programs,
in alternating order, and the medians are taken over all rounds. Prints the medians
and the ratio swlut / floor.
"""

import argparse
import json
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/default", type=pathlib.Path)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--runs", type=int, default=10, help="runs of each program per round")
    args = parser.parse_args()
    if shutil.which("hyperfine") is None:
        print("hyperfine not found (apt-get install hyperfine)", file=sys.stderr)
        return 2
    swlut = (args.build / "swlut").resolve()
    floor = (args.build / "swlut_floor").resolve()
    commands = {"swlut -m 1": f"{swlut} -m 1", "floor": str(floor)}
    times: dict[str, list[float]] = {name: [] for name in commands}
    with tempfile.TemporaryDirectory() as tmp:
        report = pathlib.Path(tmp) / "round.json"
        for r in range(args.rounds):
            order = list(commands) if r % 2 == 0 else list(reversed(commands))
            subprocess.run(
                ["hyperfine", "-N", "--style", "none", "--warmup", "5", "--runs", str(args.runs),
                 "--export-json", str(report), *[commands[name] for name in order]],
                cwd=tmp, check=True, stdout=subprocess.DEVNULL)
            for name, result in zip(order, json.loads(report.read_text())["results"]):
                times[name].extend(result["times"])
    medians = {name: statistics.median(t) for name, t in times.items()}
    for name, t in times.items():
        print(f"{name:>12}: median {medians[name] * 1e6:8.1f} us over {len(t)} runs "
              f"(min {min(t) * 1e6:.1f}, max {max(t) * 1e6:.1f})")
    print(f"{'ratio':>12}: {medians['swlut -m 1'] / medians['floor']:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
