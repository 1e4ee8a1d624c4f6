"""Runs a test script's check_* functions, every one even after a failure, and lists the
ones that failed: so that a run against an older build says which behaviours it lacks.

Scratch directories come from scratch_dir(): each is removed once its check has run,
also when the check fails, unless SWLUT_KEEP_TEST_DIRS=1 is set, which keeps a failing
check's directories and prints their paths. A test that needs a device as an output
makes its own node there (device_node), never naming one of the system's."""

from __future__ import annotations

import os
import pathlib
import shutil
import stat
import sys
import tempfile
import traceback

_made: list[pathlib.Path] = []


def scratch_dir(prefix: str = "swlut-test-") -> pathlib.Path:
    d = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
    _made.append(d)
    return d


def device_node(directory: pathlib.Path, name: str, kind: str) -> pathlib.Path | None:
    """A character device of our own in `directory`: "null" (takes every byte) or "full"
    (every write fails with ENOSPC), as the kernel's devices 1:3 and 1:7 are. None when
    the node cannot be made or opened (not root, a nodev mount): the caller skips."""
    minor = {"null": 3, "full": 7}[kind]
    path = directory / name
    try:
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, minor))
        os.close(os.open(path, os.O_WRONLY))
    except OSError:
        if path.exists() or path.is_symlink():
            path.unlink()
        return None
    return path


def _clean(failed: bool, name: str) -> None:
    keep = failed and os.environ.get("SWLUT_KEEP_TEST_DIRS") == "1"
    while _made:
        d = _made.pop()
        if keep:
            print(f"kept {name}'s directory: {d}", file=sys.stderr)
        else:
            shutil.rmtree(d, ignore_errors=True)


def run_checks(namespace: dict, only: str | None = None) -> int:
    checks = [(name, f) for name, f in namespace.items()
              if name.startswith("check_") and (only is None or name == only)]
    failed = []
    for name, check in checks:
        ok = False
        try:
            check()
            ok = True
        except Exception:  # noqa: BLE001 -- every check runs, each failure is listed
            failed.append(name)
            print(f"FAILED {name}:\n{traceback.format_exc()}", file=sys.stderr)
        finally:
            _clean(not ok, name)
    print(f"{len(checks) - len(failed)} of {len(checks)} checks passed")
    if failed:
        print("failed: " + ", ".join(failed))
    return 1 if failed else 0
