#!/usr/bin/env python3
"""Every relative link and picture in the README and in docs/ names a file that exists.

Usage: docs_links_test.py PROJECT_DIR"""

from __future__ import annotations

import pathlib
import re
import sys

# [text](target) and ![alt](target), the target up to white space or ")".
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def broken_links(root: pathlib.Path) -> list:
    pages = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    broken = []
    for page in pages:
        text = page.read_text(encoding="utf-8")
        # Code blocks and spans are not links.
        text = re.sub(r"```.*?```", "", text, flags=re.S)
        text = re.sub(r"`[^`\n]*`", "", text)
        for target in LINK.findall(text):
            if re.match(r"[a-z][a-z0-9+.-]*:", target) or target.startswith("#"):
                continue  # a URL, or a place in the same page
            path = (page.parent / target.split("#")[0]).resolve()
            if not path.exists():
                broken.append(f"{page.relative_to(root)}: {target}")
    return broken, len(pages)


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve()
    broken, pages = broken_links(root)
    for b in broken:
        print("broken:", b)
    if pages < 2:
        print("no pages found under", root)
        return 1
    print(f"{pages} pages, {'no' if not broken else len(broken)} broken links")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
