"""How long a clean build of the package takes, before and after a change of the build, with a
given number of compile jobs: each tree is built into a wheel from an empty build folder by

    pip wheel --no-deps --no-build-isolation <tree>     (CMAKE_BUILD_PARALLEL_LEVEL=<jobs>)

so the time is the configure, compile and link only (no download, no dependency install).

    python bench/bench_build.py [--before REF] [--after REF] [--jobs 2 8]

The trees are the committed states REF exported with git archive (the working copy's edits are
not built). --before defaults to the commit before the build was split into binding and kernel
code, --after to HEAD. The runs alternate (before, after for each job count), so that load from
other work on the machine falls on both alike. The interpreter needs scikit-build-core, pybind11,
cmake and ninja (scripts/setup-dev puts them in .venv).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def git(*args):
    return subprocess.run(["git", "-C", str(ROOT), *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def default_before():
    first = git("log", "--reverse", "--format=%H", "-S", "VEXO_KERNEL_SOURCES", "--",
                "CMakeLists.txt").splitlines()
    return f"{first[0]}^" if first else "HEAD"


def export(ref, into):
    into.mkdir(parents=True)
    archive = subprocess.run(["git", "-C", str(ROOT), "archive", ref], check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", str(into)], input=archive, check=True)


def build(tree, jobs, scratch):
    """Wall seconds of one clean wheel build of `tree` with `jobs` compile jobs."""
    out = scratch / "wheel"
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=str(jobs))
    cmd = [sys.executable, "-m", "pip", "wheel", "-q", "--no-deps", "--no-build-isolation",
           "-w", str(out), "-C", f"build-dir={scratch / 'build'}", str(tree)]
    start = time.perf_counter()
    done = subprocess.run(cmd, env=env, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"build of {tree} with {jobs} jobs failed:\n{done.stdout}\n{done.stderr}")
    return seconds


def minutes(seconds):
    return f"{int(seconds // 60)}:{seconds % 60:04.1f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", default=None, help="git ref of the earlier build")
    parser.add_argument("--after", default="HEAD", help="git ref of the later build")
    parser.add_argument("--jobs", type=int, nargs="+", default=[2, 8])
    args = parser.parse_args()
    before = args.before or default_before()
    refs = {"before": git("rev-parse", "--short", before),
            "after": git("rev-parse", "--short", args.after)}
    cores = len(os.sched_getaffinity(0))  # the cores this process may run on (taskset)
    print(f"before = {refs['before']}, after = {refs['after']}, {cores} cores, "
          f"pip wheel --no-deps --no-build-isolation, clean build folder each run")
    rows = []
    with tempfile.TemporaryDirectory(prefix="vexo-bench-build-") as tmp:
        tmp = Path(tmp)
        trees = {}
        for name, ref in refs.items():
            trees[name] = tmp / name
            export(ref, trees[name])
        for jobs in args.jobs:
            times = {}
            for name in ("before", "after"):
                times[name] = build(trees[name], jobs, tmp / f"{name}-{jobs}")
                print(f"  {name} with {jobs} jobs: {minutes(times[name])}", flush=True)
            rows.append((jobs, times["before"], times["after"]))
    print()
    print(f"{'jobs':>4}  {'before':>8}  {'after':>8}  {'after/before':>12}")
    for jobs, b, a in rows:
        print(f"{jobs:>4}  {minutes(b):>8}  {minutes(a):>8}  {a / b:>12.2f}")


if __name__ == "__main__":
    main()
