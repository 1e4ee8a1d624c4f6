"""Runs a test script's check_* functions, every one even after a failure, and lists the
ones that failed: so that a run against an older build says which behaviours it lacks."""

from __future__ import annotations

import sys
import traceback


def run_checks(namespace: dict, only: str | None = None) -> int:
    checks = [(name, f) for name, f in namespace.items()
              if name.startswith("check_") and (only is None or name == only)]
    failed = []
    for name, check in checks:
        try:
            check()
        except Exception:  # noqa: BLE001 -- every check runs, each failure is listed
            failed.append(name)
            print(f"FAILED {name}:\n{traceback.format_exc()}", file=sys.stderr)
    print(f"{len(checks) - len(failed)} of {len(checks)} checks passed")
    if failed:
        print("failed: " + ", ".join(failed))
    return 1 if failed else 0
