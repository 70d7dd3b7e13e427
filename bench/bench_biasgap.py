"""Overfit region detection against the plain numpy formulation on the same data.

Times OverFit(...).diagnose with the "histogram" and "tree" detectors on one and two slicing
features at 1e5 and 1e6 rows, beside the same search written with numpy masks (one mask per bin,
leaf and region, tests/helpers/biasgap_numpy_reference.py), checks that both keep the same
regions, and prints the ratio (baseline / vexo). Both sides pay the same model predictions and
the same nearest-neighbour query, which dominate on few features; the "search" columns time the
detection alone, from scores and neighbour gaps already computed.
"""

import numpy as np
from sklearn.tree import DecisionTreeRegressor

from vexo.diagnoser.biasgap import HistogramDetector, OverFit

from common import best_of  # also puts the tests' numpy references on the path
import biasgap_numpy_reference as reference



def make_data(n, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.uniform(-1, 1, (2 * n, 2))
    # Noisier where x0 > 0.3: a deep tree memorises that noise, so regions are found there.
    noise = np.where(x[:, 0] > 0.3, 0.8, 0.1)
    y = np.sin(3 * x[:, 0]) * x[:, 1] + noise * rng.normal(size=2 * n)
    model = DecisionTreeRegressor(max_depth=14, random_state=0).fit(x[:n], y[:n])
    return model, x[:n], y[:n], x[n:], y[n:]



def search_only(model, data, method, fnames, repeat):
    """The region search alone: the scores and neighbour gaps of one fit are reused."""
    train_x, train_y, test_x, test_y = data
    fidx = [int(f[1:]) for f in fnames]
    ref = reference.Detector(model, n_bins=10, min_support=20)
    test_score, train_score = ref.prepare(train_x, train_y, test_x, test_y, fidx)

    def baseline():
        if method == "histogram":
            if len(fidx) == 1:
                return ref.fit1d(train_x[:, fidx[0]], test_x[:, fidx[0]], train_score, test_score)
            return ref.fit2d(train_x[:, fidx], test_x[:, fidx], train_score, test_score)
        np.random.seed(0)
        return ref.tree_search(train_x, test_x, train_score, test_score)

    det = HistogramDetector(model, threshold=ref.threshold, threshold_ratio=1.2)
    det.fidx = fidx

    def mine():
        if len(fidx) == 1:
            return det._fit1d(train_x[:, fidx[0]], test_x[:, fidx[0]], train_score, test_score)
        return det._fit2d(train_x[:, fidx], test_x[:, fidx], train_score, test_score)

    t_base, _ = best_of(baseline, repeat)
    if method != "histogram":
        return None, t_base  # the tree search is timed within the whole run only
    t_mine, _ = best_of(mine, repeat)
    return t_mine, t_base


SIZES = (100_000, 1_000_000)


def main():
    print(f"{'rows':>9} {'method':>9} {'features':>9} {'vexo s':>8} {'numpy s':>8} {'ratio':>6}"
          f" {'search vexo':>11} {'search numpy':>12} {'ratio':>6} {'regions':>7}")
    for n in SIZES:
        model, *data = make_data(n)
        repeat = 3 if n <= 100_000 else 1
        for method in ("histogram", "tree"):
            for fnames in (["X0"], ["X0", "X1"]):
                drv = OverFit(model, method=method)
                drv.fit(*data)

                def run_vexo():
                    np.random.seed(0)
                    drv.diagnose(*fnames) if len(fnames) == 2 else drv.diagnose(fnames[0])
                    return drv.diag.detected_region_stats

                def run_numpy():
                    np.random.seed(0)
                    ref = reference.Detector(model, threshold_ratio=1.2, min_support=20)
                    return ref.run(method, *data, [int(f[1:]) for f in fnames])

                t_vexo, mine = best_of(run_vexo, repeat)
                t_base, base = best_of(run_numpy, repeat)
                same = [s["Gap"] for s in mine] == [s["Gap"] for s in base]
                found = len(mine)
                s_mine, s_base = search_only(model, data, method, fnames, repeat)
                search = (f"{s_mine:11.3f} {s_base:12.3f} {s_base / s_mine:6.1f}" if s_mine
                          else f"{'-':>11} {s_base:12.3f} {'-':>6}")
                print(f"{n:>9} {method:>9} {len(fnames):>9} {t_vexo:8.3f} {t_base:8.3f} "
                      f"{t_base / t_vexo:6.2f} {search} {found:7d}{'' if same else '  RESULTS DIFFER'}",
                      flush=True)


if __name__ == "__main__":
    main()
