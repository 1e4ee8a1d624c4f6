#!/usr/bin/env python3
"""Every example command in the README and in docs/ runs as written, against the built
programs (the build directory first on PATH), each page's commands in order in a scratch
directory of its own, and prints what the page quotes after it.

An indented block is examples: a line "$ COMMAND" is run and the lines after it, up to
the next "$ ", are what it must print (standard output, then standard error), the run
line's thread count made equal first; any other line that begins with a program is run
and must succeed. Synopses, messages and formulas are not commands. What cannot run
here is skipped and listed: builds and installs (.ci/run makes the builds), servers, the
page, benchmarks, and commands whose tool is missing (ffmpeg, or the Python module in a
sanitizer build). The pictures and clips a page calls "your own" are made first:
photo.png from a pattern, clip.mkv by ffmpeg.

Usage: docs_examples_test.py PROJECT_DIR BUILD_DIR"""

from __future__ import annotations

import os
import pathlib
import re
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from check_runner import scratch_dir, run_checks  # noqa: E402

ROOT = pathlib.Path(sys.argv[1]).resolve()
BUILD = pathlib.Path(sys.argv[2]).resolve()
PROGRAMS = {"swlut", "swlut-inspect", "swlut-preview", "ffmpeg", "/usr/bin/python3", "python3",
            "cmake", "cd"}


def runnable(text: str) -> bool:
    """Whether a line begins with a program (a message "swlut-inspect: ..." does not)."""
    first = text.split()[0] if text.split() else ""
    return first in PROGRAMS or first.startswith(("PYTHONPATH=", "build/"))


# Why a command is not run here, by what it starts with or holds.
SKIPS = [
    (re.compile(r"^cmake --(workflow|preset|build)"), "a build (.ci/run makes every build)"),
    (re.compile(r"^cmake --install|apt-get"), "an install"),
    (re.compile(r"\$HOME/\.local"), "uses the install above"),
    (re.compile(r"http\.server"), "a server for the page"),
    (re.compile(r"web_page_test|swlut-tuner"), "the page (tested in headless Chromium by .ci/run)"),
    (re.compile(r"_bench\b|compare_floor|compare_scalers|compare_video"), "a benchmark"),
    (re.compile(r"gen_kernel_bank\.py"), "rewrites a source file (the regeneration check runs it)"),
]


def blocks(page: pathlib.Path):
    """The indented blocks of a page: (line number, lines without the indent)."""
    lines = page.read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        if lines[i].startswith("    ") and (i == 0 or not lines[i - 1].strip()):
            start, block = i + 1, []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                block.append(lines[i][4:])
                i += 1
            while block and not block[-1].strip():
                block.pop()
            yield start, block
        else:
            i += 1


def examples(block: list) -> list:
    """(command, quoted output lines or None) in a block's order."""
    found = []
    i = 0
    while i < len(block):
        line = block[i]
        quoted = line.startswith("$ ")
        text = line[2:] if quoted else line
        if not quoted and not runnable(text):
            i += 1
            continue
        command = text
        while command.endswith("\\") and i + 1 < len(block):
            i += 1
            command = command[:-1] + " " + block[i].strip()
        i += 1
        output = None
        if quoted:
            output = []
            while i < len(block) and not block[i].startswith("$ "):
                output.append(block[i])
                i += 1
        # A synopsis names its arguments: [OPTIONS], FILE, <cut-off>.
        if not quoted and re.search(r"\[[A-Z-]+[^\]]*\]|<[a-z -]+>| FORMAT | FILE$", command):
            continue
        found.append((command, output))
    return found


def inline_examples(page: pathlib.Path) -> list:
    """The README's examples in its prose: code spans that begin with a program and give it
    arguments (a span may wrap onto the next line)."""
    text = re.sub(r"^    .*$", "", page.read_text(encoding="utf-8"), flags=re.M)
    found = []
    for m in re.finditer(r"`([^`]+)`", text, flags=re.S):
        span = " ".join(m.group(1).split())
        if runnable(span) and len(span.split()) > 1 and span.split()[0] != "cmake":
            found.append((text[:m.start()].count("\n") + 1, span))
    return found


def same_threads(text: str) -> str:
    return re.sub(r"; \d+ threads?$", "; N threads", text, flags=re.M)


def make_own_files(d: pathlib.Path, env: dict) -> None:
    """The files the docs call a reader's own."""
    subprocess.run(["swlut-preview", "--cut-off", "60", "--pattern", "zoneplate",
                    "--pattern-size", "96x64", "photo.png"], cwd=d, env=env, check=True,
                   capture_output=True)
    if shutil.which("ffmpeg"):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=64x36:rate=25", "-frames:v", "3", "clip.mkv"],
                       cwd=d, check=True, capture_output=True)


def run_pages() -> tuple[list, list, int]:
    env = dict(os.environ)
    env["PATH"] = f"{BUILD}:{env['PATH']}"
    failures, skipped, ran = [], [], 0
    for page in [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]:
        d = scratch_dir("swlut-docs-")
        make_own_files(d, env)
        found = [(start, command, output) for start, block in blocks(page)
                 for command, output in examples(block)]
        if page.name == "README.md":
            found += [(line, span, None) for line, span in inline_examples(page)]
            found.sort(key=lambda f: f[0])
        for start, command, output in found:
            # A build followed by its program: the build is skipped, the program run.
            build = re.match(r"(cmake --workflow --preset \w+) && (.*)$", command)
            if build:
                skipped.append(f"{page.relative_to(ROOT)}:{start}: {build.group(1)}  "
                               "[a build (.ci/run makes every build)]")
                command = build.group(2)
            where = f"{page.relative_to(ROOT)}:{start}: {command}"
            reason = next((why for pattern, why in SKIPS if pattern.search(command)), None)
            if reason is None and "ffmpeg" in command and not shutil.which("ffmpeg"):
                reason = "needs ffmpeg"
            if reason is None and "PYTHONPATH=" in command and \
                    not list((BUILD / "python").glob("swlut*.so")):
                reason = "needs the Python module, which this build does not make"
            if reason:
                skipped.append(f"{where}  [{reason}]")
                continue
            # The build tree's programs as the docs name them from the project's root.
            line = re.sub(r"\bbuild/(default|release)/", f"{BUILD}/", command)
            line = line.replace("bench/", f"{ROOT}/bench/").replace("tests/", f"{ROOT}/tests/")
            r = subprocess.run(["bash", "-o", "pipefail", "-c", line], cwd=d, env=env,
                               capture_output=True, text=True, timeout=300)
            ran += 1
            if r.returncode != 0:
                failures.append(f"{where}\n  status {r.returncode}: {r.stderr.strip()[:400]}")
                continue
            if output is not None:
                printed = same_threads((r.stdout + r.stderr).rstrip("\n"))
                quoted = same_threads("\n".join(output).rstrip("\n"))
                if printed != quoted:
                    failures.append(f"{where}\n  printed:\n{printed}\n  the page quotes:\n"
                                    f"{quoted}")
    return failures, skipped, ran


def check_every_example_runs_as_written():
    failures, skipped, ran = run_pages()
    print(f"{ran} example commands run; {len(skipped)} skipped:")
    for s in skipped:
        print("  skipped " + s)
    for f in failures:
        print("FAILED " + f, file=sys.stderr)
    assert ran >= 10, ran
    assert not failures, f"{len(failures)} examples fail"


if __name__ == "__main__":
    sys.exit(run_checks(globals()))
