"""Prints pip constraints pinning every runtime dependency of pyproject.toml to its declared lower
bound ("numpy>=1.24" -> "numpy==1.24"), for a test run on the oldest versions the package says
it supports:  python scripts/floors.py > floors.txt && pip install -c floors.txt ..."""
import re
import sys
import tomllib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def floors(pyproject=ROOT / "pyproject.toml"):
    found = []
    for requirement in tomllib.loads(pyproject.read_text())["project"]["dependencies"]:
        match = re.fullmatch(r"\s*([A-Za-z0-9_.\-]+)\s*>=\s*([0-9][0-9A-Za-z.]*)\s*(,.*)?",
                             requirement)
        if match is None:
            sys.exit(f"no lower bound to pin in the dependency {requirement!r}")
        found.append(f"{match[1]}=={match[2]}")
    return found


if __name__ == "__main__":
    print("\n".join(floors()))
