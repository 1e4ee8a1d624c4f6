"""Every #include of the C and C++ sources follows the layout's arrows.

Each folder is a library (or the programs, the module, the page, the benchmarks, the
tests) and may include its own headers and those of the folders its arrows reach,
directly or through others; nothing but the programs' folder and the tests includes an
app/ header. The arrows are the ones docs/development.md draws. A unit test beside its
code may also include the core API and the tests' helpers.

Usage: include_rules_test.py SOURCE_DIR
"""

import pathlib
import re
import sys

# Each folder's arrows: the folders whose headers it includes directly. The core is
# src/swlut.h and src/swlut.cpp.
ARROWS = {
    "coef": set(),
    "lut": {"coef"},
    "analysis": {"coef", "lut"},
    "scale": {"coef", "lut"},
    "core": {"analysis", "coef", "lut", "scale"},
    "fit": {"core"},
    "io": {"lut", "scale"},
    "threads": {"scale"},
    "measure": {"fit", "io", "scale", "core"},
    "app": {"measure", "fit", "io", "threads", "core", "analysis"},
    "python": {"measure", "fit", "io", "threads", "core", "analysis"},
    "web": {"core", "scale", "fit"},
    "bench": {"measure", "fit", "io", "threads", "core", "analysis"},
    "tools": {"measure", "fit", "io", "threads", "core", "analysis"},
    "tests": {"app", "measure", "fit", "io", "threads", "core", "analysis"},
}
TEST_HELPERS = {"test_tables.h", "run_program.h", "png_fixture.h"}
SOURCES = ("*.c", "*.cpp", "*.h", "*.inc")


def reach(folder: str) -> set:
    """The folders `folder` may include: its arrows, followed to their ends."""
    seen, todo = set(), [folder]
    while todo:
        for f in ARROWS[todo.pop()]:
            if f not in seen:
                seen.add(f)
                todo.append(f)
    return seen | {folder}


def folder_of(path: pathlib.Path, root: pathlib.Path) -> str | None:
    parts = path.relative_to(root).parts
    if parts[0] == "src":
        return "core" if len(parts) == 2 else parts[1]
    return parts[0] if parts[0] in ARROWS else None


def included_folder(name: str, including: str) -> str:
    if name == "swlut.h":
        return "core"
    if name in TEST_HELPERS:
        return "tests"
    return name.split("/")[0] if "/" in name else including  # a header beside the file


def violations(root: pathlib.Path) -> list:
    found = []
    for pattern in SOURCES:
        for path in sorted(root.rglob(pattern)):
            rel = path.relative_to(root)
            if rel.parts[0] in ("build", ".git"):
                continue
            folder = folder_of(path, root)
            if folder is None:
                continue
            allowed = reach(folder)
            if path.stem.endswith("_test"):
                allowed |= reach("core") | {"tests", folder}
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not m:
                    continue
                target = included_folder(m.group(1), folder)
                if target not in allowed:
                    found.append(f"{rel}:{number}: {folder} includes {m.group(1)} ({target}), "
                                 f"which its arrows do not reach")
    return found


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve()
    # The rules themselves: a few includes that must be refused, and some that must not.
    assert "app" not in reach("python") and "app" not in reach("web")
    assert "io" not in reach("scale") and "threads" not in reach("core")
    assert {"coef", "lut", "scale"} <= reach("measure")
    found = violations(root)
    for v in found:
        print(v)
    print(f"{len(found)} include(s) against the layout's arrows")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
