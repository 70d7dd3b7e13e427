"""What the benchmarks share: best-of timing, and the plain numpy references kept with the tests."""
import sys
import time
from pathlib import Path

# The numpy formulations the tests check vexo against are the benchmarks' baselines too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "helpers"))


def best_of(fn, repeat=3, after=None):
    """Shortest wall time of `repeat` calls of fn, and the last result; `after` runs after each."""
    best, out = float("inf"), None
    for _ in range(repeat):
        start = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - start)
        if after is not None:
            after()
    return best, out
