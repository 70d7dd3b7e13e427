"""Executes the example notebooks headless and saves them, outputs and figures included.

    python scripts/run_notebooks.py [OUT_DIR] [NOTEBOOK...]

Defaults: every examples/*.ipynb, saved under out/notebooks/. Exits non-zero when a cell fails
or a panel shows an error notification.
"""
from __future__ import annotations

import json
import os
import sys
import time
from pathlib import Path
from queue import Empty

import nbformat
from nbclient import NotebookClient

ROOT = Path(__file__).resolve().parents[1]
WIDGET_STATE = "application/vnd.jupyter.widget-state+json"


def problems(notebook) -> list[str]:
    """Error outputs of the cells, and error notifications that panels showed in their areas."""
    found = []
    for index, cell in enumerate(notebook.cells):
        for output in cell.get("outputs", []):
            if output.get("output_type") == "error":
                found.append(f"cell {index}: {output.get('ename')}: {output.get('evalue')}")
    state = json.dumps(notebook.metadata.get("widgets", {}).get(WIDGET_STATE, {}))
    if "notification error" in state:
        found.append("a panel shows an error notification")
    return found


def poll_in_slices(channel, seconds: float = 1.0) -> None:
    """Make `channel` wait for a message in slices of `seconds`, up to the timeout asked for.
    A busy machine can let the socket's wake-up pass unseen; the wait then lasted until the whole
    timeout ran out (three minutes for a cell that took four seconds). Each slice looks again."""
    get_msg = channel.get_msg

    async def sliced(timeout=None):
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            left = seconds if deadline is None else max(0.0, deadline - time.monotonic())
            try:
                return await get_msg(timeout=min(seconds, left))
            except Empty:
                if deadline is not None and time.monotonic() >= deadline:
                    raise

    channel.get_msg = sliced


def run(path: Path, out_dir: Path, timeout: int = 180) -> list[str]:
    """Execute `path` in a fresh kernel, save it in `out_dir` and return what went wrong."""
    notebook = nbformat.read(path, as_version=4)
    # The kernel draws figures inline, whatever backend the caller's shell chose.
    env = {k: v for k, v in os.environ.items() if k != "MPLBACKEND"}
    # The kernel starts in the notebook's folder; relative import paths must still hold there.
    if env.get("PYTHONPATH"):
        env["PYTHONPATH"] = os.pathsep.join(
            str(Path(p).resolve()) for p in env["PYTHONPATH"].split(os.pathsep) if p)
    # Every cell runs, so the report lists each failure and the panels' state is kept.
    client = NotebookClient(notebook, timeout=timeout, kernel_name="python3", allow_errors=True,
                            resources={"metadata": {"path": str(path.parent)}})

    def sliced_waits(**_):
        poll_in_slices(client.kc.shell_channel)
        poll_in_slices(client.kc.iopub_channel)

    client.on_notebook_start = sliced_waits
    failures = []
    try:
        client.execute(env=env)
    except Exception as err:  # noqa: BLE001 - a timeout or a dead kernel is one more finding
        failures.append(f"{type(err).__name__}: {str(err).splitlines()[0] if str(err) else ''}")
    out_dir.mkdir(parents=True, exist_ok=True)
    nbformat.write(notebook, out_dir / path.name)
    return failures + problems(notebook)


def main(argv: list[str]) -> int:
    out_dir = Path(argv[0]) if argv else ROOT / "out" / "notebooks"
    paths = [Path(p) for p in argv[1:]] or sorted((ROOT / "examples").glob("*.ipynb"))
    status = 0
    for path in paths:
        print(f"== {path.name}")
        for problem in run(path, out_dir):
            print(f"   {problem}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
