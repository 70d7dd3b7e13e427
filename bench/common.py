"""What the benchmarks share: best-of timing, the cores vexo uses, result comparison, and the
plain numpy references kept with the tests."""
import os
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

# The numpy formulations the tests check vexo against are on the path for the benchmarks too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "helpers"))


def linear_weak_band(n, seed=0):
    """A linear model fitted to n training rows of five uniform features, and n test rows: the
    noise is larger where X1 exceeds 0.7, a weak region to find, and the predictions cost little,
    so the times are those of the search and the tables. (model, train_x, train_y, test_x,
    test_y)."""
    from sklearn.linear_model import LinearRegression

    rng = np.random.default_rng(seed)
    x = rng.uniform(size=(2 * n, 5))
    y = x @ np.arange(1.0, 6.0) + rng.normal(size=2 * n) * (1 + 3 * (x[:, 1] > 0.7))
    model = LinearRegression().fit(x[:n], y[:n])
    return model, x[:n], y[:n], x[n:], y[n:]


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


def cores():
    """Threads vexo's kernels use: the cores this process may run on."""
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()


def same_table(a, b, rtol=1e-9):
    """'yes' when two region tables agree: the same texts, or the same columns with counts equal
    and bounds and means equal to `rtol` (sums taken in another order round differently; a
    density bound is a root found to brentq's tolerance); 'NO' with the first difference else."""
    if isinstance(a, str) or isinstance(b, str):
        return "yes" if a == b else f"NO: {a!r} / {b!r}"[:80]
    if list(a.columns) != list(b.columns) or a.shape != b.shape:
        return f"NO: shapes {a.shape} / {b.shape}"
    for col in a.columns:
        x, y = a[col].to_numpy(float), b[col].to_numpy(float)
        ok = np.array_equal(x, y) if col.startswith("#") else np.allclose(x, y, rtol=rtol, atol=0, equal_nan=True)
        if not ok:
            return f"NO: column {col}"
    return "yes"
