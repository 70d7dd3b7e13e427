"""Weak-spot slicing: DuziDide(...).diagnose against a plain numpy scan of the same data.

Run with the package importable (for example ``scripts/dev`` staging, or an installed vexo):

    python bench/bench_frailscan.py [--sizes 100000 1000000] [--repeat 3]

For each size and method ("histogram", "hdr") it times the whole ``diagnose`` run (scoring,
scan, region table) and the scan alone (``_fit1d`` / ``_fit2d``), checks that both give the same
region table, and prints the ratio numpy time / vexo time. The density intervals of "hdr" come
from scikit-learn's KernelDensity, which costs the same on both sides and dominates at these
sizes, so the scan comparison feeds both sides the same intervals; the density itself is timed
once at the end.
"""
import argparse
import time

import numpy as np
import pandas as pd

from common import best_of  # also puts the tests' numpy references on the path
import frailscan_numpy_reference as reference

COVERAGE = reference.COVERAGE
Settings = reference.Settings


# ---- Timing ---------------------------------------------------------------------------------------

_INTERVALS = {}


def stand_in_hdr(x, prob, bandwidth=0.1):
    """Central quantile intervals per coverage: intervals shared by both sides of a scan
    comparison (the density estimate itself is the same library call on both sides), computed
    once per column so that neither side is timed for them."""
    key = (len(x), float(np.nansum(x[:64])), float(np.nansum(x[-64:])), float(bandwidth))
    if key not in _INTERVALS:
        v = np.ravel(x)
        v = v[~np.isnan(v)]
        _INTERVALS[key] = {p: np.quantile(v, [0.5 - p / 200.0, 0.5 + p / 200.0]) for p in prob}
    return {p: pts.copy() for p, pts in _INTERVALS[key].items()}


def make_data(n, seed=0):
    from sklearn.datasets import make_friedman1
    from sklearn.linear_model import LinearRegression

    x, y = make_friedman1(n_samples=2 * n, n_features=5, noise=1.0, random_state=seed)
    # Larger noise where X1 is high: a weak region to find.
    y = y + np.where(x[:, 1] > 0.7, 3.0, 0.0) * np.random.RandomState(seed).normal(size=2 * n)
    model = LinearRegression().fit(x[:n], y[:n])
    return model, x[:n], y[:n], x[n:], y[n:]



def same_table(a, b):
    if isinstance(a, str) or isinstance(b, str):
        return a == b
    try:
        pd.testing.assert_frame_equal(a, b, check_exact=True, check_dtype=False)
        return True
    except AssertionError:
        return False


def main():
    from vexo.diagnoser.frailscan import DuziDide, HDRSlicing

    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="+", default=[100_000, 1_000_000])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    print(f"{'rows':>9} {'method':>9} {'features':>9} | {'diagnose':>25} | {'scan only':>25} | same")
    print(f"{'':>9} {'':>9} {'':>9} | {'vexo s':>8} {'numpy s':>8} {'ratio':>7} |"
          f" {'vexo s':>8} {'numpy s':>8} {'ratio':>7} |")
    for n in args.sizes:
        model, trx, tr_y, tex, te_y = make_data(n)
        names = [f"X{i}" for i in range(trx.shape[1])]
        for method in ("histogram", "hdr"):
            for fnames in (["X1"], ["X0", "X1"]):
                fidx = [names.index(f) for f in fnames]
                dd = DuziDide(model, method=method)
                dd.fit(trx, tr_y, tex, te_y)
                dd.diag.hdr = stand_in_hdr
                t_vexo, table = best_of(lambda: dd.diagnose(*fnames) and dd.output, args.repeat)
                t_np, ref = best_of(lambda: reference.numpy_diagnose(model, trx, tr_y, tex, te_y, method, fidx,
                                                           names, stand_in_hdr), args.repeat)
                # The scan alone, on the data diagnose scored.
                diag, scores = dd.diag, dd.diag.scores
                st = Settings(diag.threshold, diag._sign, diag.n_bins, diag.min_support, len(fidx) == 1)
                if len(fidx) == 1:
                    col = trx[:, fidx[0]]
                    vexo_scan = lambda: diag._fit1d(col, scores)  # noqa: E731
                    if method == "histogram":
                        np_scan = lambda: reference.numpy_histogram_1d(col, scores, st)  # noqa: E731
                    else:
                        np_scan = lambda: reference.numpy_hdr_1d(col, scores, st, stand_in_hdr)  # noqa: E731
                else:
                    pair = trx[:, fidx]
                    inner = reference.numpy_histogram_1d if method == "histogram" else (
                        lambda x, s, st, fixed=(None, None): reference.numpy_hdr_1d(x, s, st, stand_in_hdr, fixed))
                    vexo_scan = lambda: diag._fit2d(pair, scores)  # noqa: E731
                    np_scan = lambda: reference.numpy_2d(pair, scores, st, inner)  # noqa: E731
                s_vexo, _ = best_of(vexo_scan, args.repeat)
                s_np, _ = best_of(np_scan, args.repeat)
                same = same_table(table, ref)
                print(f"{n:>9} {method:>9} {len(fnames):>9} | {t_vexo:8.3f} {t_np:8.3f} {t_np / t_vexo:7.1f} |"
                      f" {s_vexo:8.4f} {s_np:8.4f} {s_np / s_vexo:7.1f} | {'yes' if same else 'NO'}")
    # The density estimate of "hdr": scikit-learn's KernelDensity on every row, evaluated at the
    # sample and once on the grid per call.
    model, trx, tr_y, tex, te_y = make_data(min(min(args.sizes), 100_000))
    slicer = HDRSlicing(model)
    col = trx[:, 1]
    t = time.perf_counter()
    slicer.hdr(col, COVERAGE, bandwidth=0.1 * (col.max() - col.min()))
    print(f"hdr density intervals on {len(col)} rows (scikit-learn KernelDensity): "
          f"{time.perf_counter() - t:.1f} s per call")


if __name__ == "__main__":
    main()
