"""Tree-based weak-spot slicing against a plain numpy cell scan on the same data.

Run with the package importable (``scripts/dev`` staging, or an installed vexo):

    python bench/bench_tree_slicers.py [--sizes 100000 1000000] [--repeat 2] [--threads N]

``--threads`` sets the booster's ``n_jobs`` (default 1; 0 keeps xgboost's default of every
core, which is slow on a machine busy with other work). The compared steps run after the fit,
so the thread count changes only the "_fit" column.

For each size, method ("tree", "xgb") and number of slicing features (1, 2) it times the
slicer's hook ``_fit`` on precomputed per-row scores (surrogate fit, leaves or grid cells, weak
regions). The surrogate fit (scikit-learn's tree, xgboost's booster) is the same work on both
sides and dominates, so the comparison times what follows it on the fitted surrogate:
- "tree": the leaf walk, against the fitted tree's own routing of the rows (``apply``) and
  ``np.bincount`` of counts and score sums per leaf;
- "xgb": rule extraction, effects and grid cells, against the booster's tree table read row by
  row (pandas ``apply``) and one full-column mask per grid cell.
Both sides must agree on every cell's row count and mean. Ratios are numpy time / vexo time.
"""
import argparse
import time

import numpy as np
from sklearn.base import BaseEstimator, RegressorMixin

from vexo.diagnoser.frailscan import EnsembleTreeSlicing, TreeSlicing

from common import best_of


class FirstColumn(RegressorMixin, BaseEstimator):
    """A model that ignores every feature but the first: it misses the bump in x1."""

    def fit(self, x, y):
        return self

    def predict(self, x):
        return np.asarray(x)[:, 0]


def make_data(n, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.uniform(0, 10, size=(n, 3))
    y = x[:, 0] + 6.0 * ((x[:, 1] > 7) & (x[:, 0] < 4)) + rng.normal(scale=0.5, size=n)
    model = FirstColumn().fit(x, y)
    return model, x, y, (y - model.predict(x)) ** 2



# ---- the numpy formulation ----------------------------------------------------------------

def numpy_leaf_scan(surrogate, x, scores, fidx):
    """Rows and mean of every leaf from the fitted tree itself: its routing of the rows
    (``apply``) and one ``np.bincount`` per statistic."""
    leaf = surrogate.apply(x[:, fidx])
    counts = np.bincount(leaf, minlength=surrogate.tree_.node_count)
    sums = np.bincount(leaf, weights=scores, minlength=surrogate.tree_.node_count)
    is_leaf = surrogate.tree_.children_left == -1
    return [(int(c), s / c if c else np.nan) for c, s in zip(counts[is_leaf], sums[is_leaf])]


def numpy_cell_scan(x, scores, fidx, bins_list, right=False):
    """The grid cells as a plain numpy scan: one mask over all rows per cell."""
    idx = [np.digitize(x[:, f], bins=b[1:-1], right=right) for f, b in zip(fidx, bins_list)]
    out = []
    if len(bins_list) == 1:
        for k in range(len(bins_list[0]) - 1):
            loc = np.where(idx[0] == k)[0]
            out.append((len(loc), np.mean(scores[loc]) if len(loc) else np.nan))
        return out
    for i in range(len(bins_list[0]) - 1):
        for j in range(len(bins_list[1]) - 1):
            loc = np.where((idx[0] == i) & (idx[1] == j))[0]
            out.append((len(loc), np.mean(scores[loc]) if len(loc) else np.nan))
    return out


def rowwise_rules(booster):
    """Leaf rules of the booster's tree table computed row by row with pandas apply."""
    table = booster.get_booster().trees_to_dataframe().set_index("ID")
    table["is_leaf"] = table.loc[:, ["Yes"]].isna().values[:, 0]
    table["features"] = table.apply(lambda r: -2 if r["is_leaf"] else int(r["Feature"][1:]), axis=1)
    table["thresholds"] = table.apply(lambda r: -2 if r["is_leaf"] else r["Split"], axis=1)
    table["root_index"] = table.apply(lambda r: table.index.get_loc(f"{r['Tree']}-0"), axis=1)
    table["children_left"] = table.apply(
        lambda r: -2 if r["is_leaf"] else table.index.get_loc(r["Yes"]) - r["root_index"], axis=1)
    table["children_right"] = table.apply(
        lambda r: -2 if r["is_leaf"] else table.index.get_loc(r["No"]) - r["root_index"], axis=1)
    rules = []
    for _, tree in table.groupby("Tree", sort=True):
        if (tree["Feature"] != "Leaf").sum() == 0:
            continue
        f, t = tree["features"].to_numpy(), tree["thresholds"].to_numpy()
        cl, cr = tree["children_left"].to_numpy(), tree["children_right"].to_numpy()
        stack = [(0, {})]
        while stack:
            i, rule = stack.pop()
            if f[i] == -2:
                rules.append({"splits": rule, "values": tree["Gain"].to_numpy()[i]})
                continue
            key = f"f{f[i]}"
            right = {k: dict(v) for k, v in rule.items()}
            b = right.setdefault(key, {"lb": t[i], "ub": np.inf})
            b["lb"] = max(b["lb"], t[i])
            left = {k: dict(v) for k, v in rule.items()}
            b = left.setdefault(key, {"ub": t[i], "lb": -np.inf})
            b["ub"] = min(b["ub"], t[i])
            stack += [(cr[i], right), (cl[i], left)]
    return rules


def grid_edges(slicer, k):
    main, inter = slicer.main_effect, slicer.interaction
    if k == 1:
        return [main["f0"]["split_unique_list"][0]]
    edges = []
    for axis, name in enumerate(("f0", "f1")):
        if name not in main:
            edges.append(np.array([-np.inf, np.inf]))
            continue
        parts = [main[name]["split_unique_list"][0]]
        if "f0 x f1" in inter:
            parts.append(inter["f0 x f1"]["split_unique_list"][axis])
        edges.append(np.unique(np.hstack(parts)))
    return edges


def same_cells(rules, reference):
    got = [(r["counts"], r["values"]) for r in rules]
    for (c1, v1), (c2, v2) in zip(got, reference):
        assert c1 == c2 and (v1 == v2 or (np.isnan(v1) and np.isnan(v2))), ((c1, v1), (c2, v2))
    assert len(got) == len(reference)


# ---- one case -----------------------------------------------------------------------------

def run_case(method, n, fnames, repeat, data, threads):
    model, x, y, scores = data
    fidx = [int(f[1:]) for f in fnames]
    make = TreeSlicing if method == "tree" else EnsembleTreeSlicing
    slicer = make(model, min_support=max(30, n // 1000))
    if method == "xgb" and threads:
        slicer.tree_estimator.set_params(n_jobs=threads)
    t_fit, _ = best_of(lambda: slicer._fit(x, y, scores, fnames), repeat)
    surrogate = slicer.tree_estimator

    if method == "tree":
        t_vexo, rules = best_of(lambda: list(slicer._dfs(surrogate.tree_, 0, {})), repeat)
        t_np, reference = best_of(lambda: numpy_leaf_scan(surrogate, x, scores, fidx), repeat)
        # The same leaves (the walk lists them in another order); sums in another order round
        # differently.
        got = sorted((r["counts"], r["values"]) for r in rules)
        reference = sorted(reference)
        assert [c for c, _ in got] == [c for c, _ in reference]
        assert np.allclose([v for _, v in got], [v for _, v in reference], rtol=1e-9)
    elif not slicer.all_rules:
        t_vexo = t_np = float("nan")
    else:
        def pipeline():
            slicer.extract_rules()
            slicer.transform_rules_to_effects()
            return slicer.combine_rules()

        t_vexo, rules = best_of(pipeline, repeat)
        edges = grid_edges(slicer, len(fidx))
        t_rows, row_rules = best_of(lambda: rowwise_rules(surrogate), repeat)
        assert len(row_rules) == len(slicer.all_rules)
        t_scan, reference = best_of(lambda: numpy_cell_scan(x, scores, fidx, edges), repeat)
        same_cells(rules, reference)
        t_np = t_rows + t_scan
    n_cells = len(slicer.rule_list) if hasattr(slicer, "rule_list") else 0
    print(f"{method:>6} {n:>9,} {len(fidx):>2} {n_cells:>6} {len(slicer.weak_region):>5} "
          f"{t_fit:>9.3f} {t_vexo:>10.4f} {t_np:>10.4f} {t_np / t_vexo:>7.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[100_000, 1_000_000])
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--threads", type=int, default=1)
    args = parser.parse_args()
    print("_fit: the whole hook (surrogate fit included); after fit: vexo's steps on the fitted "
          "surrogate vs the numpy formulation; ratio = numpy / vexo")
    print(f"{'method':>6} {'rows':>9} {'k':>2} {'cells':>6} {'weak':>5} "
          f"{'_fit s':>9} {'vexo s':>10} {'numpy s':>10} {'ratio':>7}")
    for n in args.sizes:
        data = make_data(n)
        repeat = args.repeat if n <= 200_000 else 1
        for method in ("tree", "xgb"):
            for fnames in (["X1"], ["X1", "X0"]):
                run_case(method, n, fnames, repeat, data, args.threads)


if __name__ == "__main__":
    main()
