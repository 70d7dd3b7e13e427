"""Plain numpy formulation of the histogram and density scans and of the region table.

The compiled slicers must give exactly these results (same bounds, counts and means as numpy
computes them, ties at the threshold falling the same way); the tests compare against it and the
benchmark times it.
"""
import numpy as np
import pandas as pd
import scipy.stats

COVERAGE = np.linspace(5, 100, 10)[::-1]


def _index(x, lb, ub, right):
    upper = (x <= ub) if right else (x < ub)
    return np.where((x >= lb) & upper)[0]


class Settings:
    def __init__(self, threshold, sign, n_bins, min_support, one_feature, weak_test=True):
        self.threshold = threshold
        self.sign = sign
        self.n_bins = n_bins
        self.min_support = min_support
        self.one = one_feature
        self.weak_test = weak_test


def _splits(st, fixed, lb, ub):
    if st.one:
        return {"f0": {"lb": lb, "ub": ub}}
    return {"f0": {"lb": fixed[0], "ub": fixed[1]}, "f1": {"lb": lb, "ub": ub}}


def _rule(x, scores, lb, ub, right, st, fixed):
    idx = _index(x, lb, ub, right)
    value = np.mean(scores[idx]) if len(idx) else 0
    return {"splits": _splits(st, fixed, lb, ub), "values": value, "counts": len(idx)}


def _region(lb, ub, st, fixed):
    if st.one:
        return {"lb1": lb, "ub1": ub}
    return {"lb1": fixed[0], "ub1": fixed[1], "lb2": lb, "ub2": ub}


def _is_weak(x, scores, lb, ub, right, st):
    if not st.weak_test:
        return False
    idx = _index(x, lb, ub, right)
    if not len(idx):
        return False
    return st.sign * np.mean(scores[idx]) <= st.sign * st.threshold


def _merge(x, scores, weak, rules, lbold, ubold, st, fixed):
    if not weak:
        return [], rules
    pairs = sorted(weak, key=lambda p: p[0])
    merged = [list(pairs[0])]
    for lb, ub in pairs[1:]:
        if lb <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], ub)
        else:
            merged.append([lb, ub])
    regions = []
    for lb, ub in merged:
        if st.min_support <= len(_index(x, lb, ub, ubold == ub)) and \
                _is_weak(x, scores, lb, ub, ubold == ub, st):
            regions.append(_region(max(lb, lbold), min(ub, ubold), st, fixed))
    key, lo_key, hi_key = ("f0", "lb1", "ub1") if st.one else ("f1", "lb2", "ub2")
    out, excluded = [], set()
    for reg in regions:
        inside = [i for i, r in enumerate(rules)
                  if r["splits"][key]["lb"] >= reg[lo_key] and r["splits"][key]["ub"] <= reg[hi_key]]
        excluded.update(inside)
        if inside:
            lo = min(rules[i]["splits"][key]["lb"] for i in inside)
            hi = max(rules[i]["splits"][key]["ub"] for i in inside)
            out.append(_rule(x, scores, lo, hi, ubold == hi, st, fixed))
    out += [r for i, r in enumerate(rules) if i not in excluded]
    return regions, out


def edges_on_values(valid, k, other=()):
    """numpy's equal-width edges over `valid`, each inner edge a value of `valid` or `other` (the
    unscored rows) lies within rounding of moved onto the nearest such value (the smaller of two
    as near): the tolerance is 8 units in the last place of the range's magnitude, at most a
    quarter of a bin (units in the last place of the edges' type: float32 rounds coarser)."""
    edges = np.histogram(valid, bins=k)[1]
    valid = np.concatenate([valid, np.asarray(other, float)])
    valid = valid[(valid >= edges[0]) & (valid <= edges[-1])]
    lo, hi = edges[0], edges[-1]
    tol = min(8 * np.finfo(edges.dtype).eps * max(abs(lo), abs(hi)), (hi - lo) / k / 4)
    if k < 2 or not tol > 0:
        return edges
    for j in range(1, k):
        gap = np.abs(valid - edges[j])
        if gap.min() <= tol:
            edges[j] = valid[gap == gap.min()].min()
    return edges


def _bins(x, scores, valid, k, st, fixed, other=()):
    lbold, ubold = valid.min(), valid.max()
    edges = edges_on_values(valid, k, other)
    rules, weak = [], []
    for i in range(len(edges) - 1):
        lb, ub = edges[i], edges[i + 1]
        rules.append(_rule(x, scores, lb, ub, ubold == ub, st, fixed))
        if _is_weak(x, scores, lb, ub, ubold == ub, st):
            weak.append((lb, ub))
    regions, rules = _merge(x, scores, weak, rules, lbold, ubold, st, fixed)
    return regions, rules, edges


def numpy_histogram_1d(x, scores, st, fixed=(None, None), other=()):
    valid = x[~np.isnan(x)]
    return _bins(x, scores, valid, min(st.n_bins, len(np.unique(valid))), st, fixed, other)


def numpy_hdr_1d(x, scores, st, hdr, fixed=(None, None), other=()):
    valid = x[~np.isnan(x)]
    if len(np.unique(valid)) <= st.n_bins:
        return _bins(x, scores, valid, len(np.unique(valid)), st, fixed, other)[:2]
    lbold, ubold = valid.min(), valid.max()
    hdr_dict = hdr(x, prob=COVERAGE, bandwidth=0.1 * (ubold - lbold))
    edges = np.unique(np.hstack([[lbold, ubold]] + list(hdr_dict.values())))
    rules = [_rule(x, scores, edges[i], edges[i + 1], ubold == edges[i + 1], st, fixed)
             for i in range(len(edges) - 1)]
    weak, lo, hi = [], lbold, ubold
    for pts in hdr_dict.values():
        if len(pts) != 2:
            continue
        a, b = min(pts[0], pts[1]), max(pts[0], pts[1])
        for lb, ub, right in ((a, b, hi == b), (lo, a, hi == a), (b, hi, True)):
            if _is_weak(x, scores, lb, ub, right, st):
                weak.append((lb, ub))
        lo, hi = a, b
    return _merge(x, scores, weak, rules, lbold, ubold, st, fixed)


def numpy_2d(x2, scores, st, inner, other2=np.empty((0, 2))):
    """`other2`: the unscored rows' two slicing columns, whose values the edges may stand on."""
    first, second = x2[:, 0], x2[:, 1]
    ok = ~np.isnan(first)
    valid = first[ok]
    n_unique = len(np.unique(valid))
    k = n_unique if n_unique < st.n_bins else st.n_bins
    edges = edges_on_values(valid, k, other2[:, 0])
    other_bin = np.digitize(other2[:, 0], edges[1:-1])
    other_ok = ~np.isnan(other2[:, 0])
    which = np.digitize(first, edges[1:-1])
    lo0, hi0 = valid.min(), valid.max()
    regions, rules = [], []
    for j in range(k):
        rows = np.where((which == j) & ok)[0]
        if not len(rows):
            continue
        lb1, ub1 = max(edges[j], lo0), min(edges[j + 1], hi0)
        found = inner(second[rows], scores[rows], st, fixed=(lb1, ub1),
                      other=other2[(other_bin == j) & other_ok, 1])
        rules += found[1]
        vals = second[rows][~np.isnan(second[rows])]
        for reg in found[0]:
            reg["lb2q"] = scipy.stats.percentileofscore(vals, reg["lb2"], kind="strict")
            top = reg["ub2"] == vals.max()
            reg["ub2q"] = scipy.stats.percentileofscore(vals, reg["ub2"], kind="weak" if top else "strict")
            regions.append(reg)
    return regions, rules, edges


def numpy_table(estimator, train_x, train_y, test_x, test_y, regions, fidx, names, scored_x):
    def nanmax(v):
        v = v[~np.isnan(v)]
        return v.max() if len(v) else np.nan

    items = []
    for reg in regions:
        item = dict(reg)
        f0 = fidx[0]
        right1 = reg["ub1"] == nanmax(scored_x[:, f0])

        def cond1(m):
            c = m[:, f0]
            return (c >= reg["lb1"]) & ((c <= reg["ub1"]) if right1 else (c < reg["ub1"]))

        conds = [cond1(train_x), cond1(test_x)]
        if len(fidx) > 1:
            f1 = fidx[1]
            right2 = reg["ub2"] == nanmax(scored_x[cond1(scored_x), f1])
            for i, m in enumerate((train_x, test_x)):
                c = m[:, f1]
                conds[i] = conds[i] & (c >= reg["lb2"]) & ((c <= reg["ub2"]) if right2 else (c < reg["ub2"]))
        for side, cond, xs, ys in (("train", conds[0], train_x, train_y), ("test", conds[1], test_x, test_y)):
            idx = np.where(cond)[0]
            item["#" + side.capitalize()] = len(idx)
            if len(idx):
                item[side + "_MSE"] = np.mean((ys[idx].ravel() - estimator.predict(xs[idx]).ravel()) ** 2)
            else:
                item[side + "_MSE"] = np.nan
        item["Gap"] = item["test_MSE"] - item["train_MSE"]
        items.append(item)
    numbers = sorted([i for i in items if not np.isnan(i["Gap"])], key=lambda i: i["Gap"], reverse=True)
    items = numbers + [i for i in items if np.isnan(i["Gap"])]
    cols = ["lb1", "ub1"] + (["lb2", "ub2"] if len(fidx) > 1 else []) + \
        ["#Test", "#Train", "test_MSE", "train_MSE", "Gap"]
    rename = {"lb1": "[" + names[fidx[0]], "ub1": names[fidx[0]] + ")"}
    if len(fidx) > 1:
        rename.update({"lb2": "[" + names[fidx[1]], "ub2": names[fidx[1]] + ")"})
    return pd.DataFrame(items).loc[:, cols].rename(columns=rename)


def numpy_diagnose(estimator, train_x, train_y, test_x, test_y, method, fidx, names, hdr,
                   ratio=1.2, n_bins=10, min_support=20):
    """DuziDide(estimator, method=method).diagnose(...) with the default regression score."""
    scores = (train_y.ravel() - estimator.predict(train_x).ravel()) ** 2
    mean = np.mean(scores)
    threshold = mean / ratio if mean < 0 else ratio * mean
    st = Settings(threshold, -1, n_bins, min_support, len(fidx) == 1,
                  weak_test=not np.all(scores == scores[0]))
    if method == "histogram":
        inner = numpy_histogram_1d
    else:
        def inner(x, s, st, fixed=(None, None), other=()):
            return numpy_hdr_1d(x, s, st, hdr, fixed, other)
    if len(fidx) == 1:
        regions = inner(train_x[:, fidx[0]], scores, st, other=test_x[:, fidx[0]])[0]
    else:
        regions = numpy_2d(train_x[:, fidx[:2]], scores, st, inner, test_x[:, fidx[:2]])[0]
    if not regions:
        return "No weak regions detected."
    return numpy_table(estimator, train_x, train_y, test_x, test_y, regions, fidx, names, train_x)


def _on_data_value(v, kde, r, level, xtol, a, b):
    """A level taken from a sampled value crosses exactly at that data value: a root within the
    root finder's reach of a data value whose density is the level is put on that value."""
    reach = 4 * (xtol + 4 * np.finfo(float).eps * abs(r))
    near = np.unique(v[(v >= max(a, r - reach)) & (v <= min(b, r + reach))])
    if len(near):
        near = near[np.exp(kde.score_samples(near.reshape(-1, 1))) - level == 0]
    return near[np.argmin(np.abs(near - r))] if len(near) else r


def sklearn_hdr(x, prob, bandwidth=0.1, size=500, random_state=0):
    """HDRSlicing.hdr with every density from scikit-learn's KernelDensity and its roots from
    scipy's brentq on it (tolerance in units of the bandwidth, a crossing at a data value put on
    that value): the formulation the compiled kernel sums must agree with."""
    from scipy.optimize import brentq
    from sklearn.neighbors import KernelDensity

    v = np.ravel(np.asarray(x))
    if v.dtype.kind == "f":
        v = v[~np.isnan(v)]
    rng = np.random.RandomState(random_state)
    kde = KernelDensity(kernel="gaussian", bandwidth=bandwidth).fit(v.reshape(-1, 1))
    sample = rng.choice(v, size)
    sample_density = np.exp(kde.score_samples(sample.reshape(-1, 1)))
    grid = np.linspace(v.min() - 5 * bandwidth, v.max() + 5 * bandwidth, size)
    grid_density = np.exp(kde.score_samples(grid.reshape(-1, 1)))

    def func(at, falpha):
        return np.exp(kde.score_samples(np.reshape(at, (-1, 1))))[0] - falpha

    # Levels are told apart to 5 decimals of the densest sampled value's density, so that the
    # levels of c * x are those of x (densities scale by 1 / c).
    peak = np.max(sample_density)
    scale = peak if peak > 0 and np.isfinite(peak) else 1.0
    out, levels = {}, []
    for p in prob:
        if p == 0:
            continue
        level = np.quantile(sample_density, 1 - p / 100)
        key = round(np.float64(level / scale), 5)
        if key in levels:
            continue
        levels.append(key)
        diff = grid_density - level
        if np.all(diff < 0):
            m = grid[np.argmax(grid_density)]
            pts = [m - p / level / 200, m + p / level / 200]
        else:
            pts = list(grid[diff == 0])
            pts += [_on_data_value(v, kde, brentq(func, grid[i], grid[i + 1], args=(level,),
                                                  xtol=2e-12 * bandwidth),
                                   level, 2e-12 * bandwidth, grid[i], grid[i + 1])
                    for i in range(len(grid) - 1) if diff[i] * diff[i + 1] < 0]
        out[p] = np.sort(np.clip(np.array(pts, dtype=float), v.min(), v.max()))
    return out
