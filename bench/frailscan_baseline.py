"""The weak-region search and its table as a competent numpy user writes them: bin means by
np.bincount, slice sums from one sort and cumulative sums, the Gaussian kernel density as exact
numpy sums (queries in blocks) with scipy's brentq on it, and whole-column masks per region.
Results equal vexo's up to the rounding of sums taken in another order."""
import numpy as np
import pandas as pd
from scipy.optimize import brentq

COVERAGE = np.linspace(5, 100, 10)[::-1]


def scores_of(model, x, y):
    return (np.ravel(y) - np.ravel(model.predict(x))) ** 2


def _merge_bins(weak, counts, edges, min_support):
    """Runs of consecutive weak bins (touching bins merge) with enough rows: index ranges."""
    out, i, k = [], 0, len(weak)
    while i < k:
        if not weak[i]:
            i += 1
            continue
        j = i
        while j + 1 < k and weak[j + 1]:
            j += 1
        if counts[i:j + 1].sum() >= min_support:
            out.append((i, j + 1))
        i = j + 1
    return out


def histogram_regions(x, scores, threshold, sign, n_bins, min_support):
    """Weak intervals of one column: [(lb, ub), ...]."""
    ok = ~np.isnan(x)
    v, s = x[ok], scores[ok]
    k = min(n_bins, len(pd.unique(v)))
    edges = np.histogram_bin_edges(v, bins=k)
    idx = np.minimum(np.searchsorted(edges, v, side="right") - 1, k - 1)
    counts = np.bincount(idx, minlength=k)
    with np.errstate(invalid="ignore", divide="ignore"):
        means = np.bincount(idx, weights=s, minlength=k) / counts
    weak = (counts > 0) & (sign * means <= sign * threshold)
    return [(edges[i], edges[j]) for i, j in _merge_bins(weak, counts, edges, min_support)]


def kernel_density(values, h, at, block=8):
    """Exact Gaussian kernel density at the points `at`, as np.exp sums over all values."""
    at = np.atleast_1d(np.asarray(at, dtype=float))
    out = np.empty(len(at))
    for i in range(0, len(at), block):
        z = (at[i:i + block, None] - values[None, :]) / h
        out[i:i + block] = np.exp(-0.5 * z * z).sum(axis=1)
    return out / (len(values) * h * np.sqrt(2 * np.pi))


def root(values, h, level, a, b, sign_a):
    """Where the density crosses `level` in [a, b], clipped to the data: a crossing beyond an end
    of the data is that end, decided by the sign at the end (brentq's tolerance alone could land
    a rounding step inside and drop the end value from the widest region)."""
    f = lambda t: kernel_density(values, h, t)[0] - level
    lo, hi = values.min(), values.max()
    if a < hi < b:
        e = f(hi)
        if e == 0 or (e > 0) == (sign_a > 0):
            return hi
    if a < lo < b:
        e = f(lo)
        if e == 0 or (e > 0) != (sign_a > 0):
            return lo
    xtol = 2e-12 * h  # the tolerance in units of the kernel's width, as for any units
    r = brentq(lambda t, lv: kernel_density(values, h, t)[0] - lv, a, b, args=(level,), xtol=xtol)
    # A level taken from a sampled value crosses exactly at that data value: the root is put there.
    reach = 4 * (xtol + 4 * np.finfo(float).eps * abs(r))
    near = np.unique(values[(values >= max(a, r - reach)) & (values <= min(b, r + reach))])
    near = near[kernel_density(values, h, near) - level == 0] if len(near) else near
    return near[np.argmin(np.abs(near - r))] if len(near) else r


def hdr_points(values, bandwidth, size=500, random_state=0):
    rng = np.random.RandomState(random_state)
    sample = rng.choice(values, size)
    sample_density = kernel_density(values, bandwidth, sample)
    grid = np.linspace(values.min() - 5 * bandwidth, values.max() + 5 * bandwidth, size)
    grid_density = kernel_density(values, bandwidth, grid)
    peak = np.max(sample_density)
    scale = peak if peak > 0 and np.isfinite(peak) else 1.0
    out, levels = {}, []
    for p in COVERAGE:
        level = np.quantile(sample_density, 1 - p / 100)
        key = round(np.float64(level / scale), 5)  # levels told apart relative to the peak
        if key in levels:
            continue
        levels.append(key)
        diff = grid_density - level
        if np.all(diff < 0):
            m = grid[np.argmax(grid_density)]
            pts = [m - p / level / 200, m + p / level / 200]
        else:
            crossings = np.nonzero(diff[:-1] * diff[1:] < 0)[0]
            pts = list(grid[diff == 0]) + [root(values, bandwidth, level, grid[i], grid[i + 1], diff[i])
                                           for i in crossings]
        out[p] = np.sort(np.clip(np.array(pts, dtype=float), values.min(), values.max()))
    return out


def hdr_regions(x, scores, threshold, sign, n_bins, min_support):
    ok = ~np.isnan(x)
    v, s = x[ok], scores[ok]
    if len(pd.unique(v)) <= n_bins:
        return histogram_regions(x, scores, threshold, sign, n_bins, min_support)
    lo, hi = v.min(), v.max()
    points = hdr_points(v, 0.1 * (hi - lo))
    order = np.argsort(v, kind="stable")
    xs, cs = v[order], np.concatenate([[0.0], np.cumsum(s[order])])

    def stat(lb, ub, right):
        i = np.searchsorted(xs, lb, side="left")
        j = np.searchsorted(xs, ub, side="right" if right else "left")
        return max(j - i, 0), (cs[j] - cs[i]) / (j - i) if j > i else np.nan

    weak, a0, b0 = [], lo, hi
    for pts in points.values():
        if len(pts) != 2:
            continue
        a, b = pts
        for lb, ub, right in ((a, b, b0 == b), (a0, a, b0 == a), (b, b0, True)):
            n, mean = stat(lb, ub, right)
            if n and sign * mean <= sign * threshold:
                weak.append((lb, ub))
        a0, b0 = a, b
    merged = []
    for lb, ub in sorted(weak, key=lambda p: p[0]):
        if merged and lb <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], ub)
        else:
            merged.append([lb, ub])
    return [(lb, ub) for lb, ub in merged if stat(lb, ub, ub == hi)[0] >= min_support]


def regions_2d(x2, scores, find, n_bins, **kw):
    first, second = x2[:, 0], x2[:, 1]
    ok = ~np.isnan(first)
    k = min(n_bins, len(pd.unique(first[ok])))
    edges = np.histogram_bin_edges(first[ok], bins=k)
    which = np.where(ok, np.digitize(first, edges[1:-1]), k)
    order = np.argsort(which, kind="stable")
    bounds = np.searchsorted(which[order], np.arange(k + 1))
    out = []
    for j in range(k):
        rows = order[bounds[j]:bounds[j + 1]]
        if len(rows):
            for lb, ub in find(second[rows], scores[rows], n_bins=n_bins, **kw):
                out.append((edges[j], edges[j + 1], lb, ub))
    return out


def table(model, train_x, train_y, test_x, test_y, regions, fidx, names):
    """The region table of DuziDide.diagnose (training rows scored) with whole-column masks."""
    f0 = fidx[0]
    top0 = np.nanmax(train_x[:, f0])
    items = []
    for reg in regions:
        lb1, ub1 = reg[0], reg[1]

        def inside(m, col, lb, ub, top):
            c = m[:, col]
            return (c >= lb) & ((c <= ub) if ub == top else (c < ub))

        conds = [inside(train_x, f0, lb1, ub1, top0), inside(test_x, f0, lb1, ub1, top0)]
        item = {"lb1": lb1, "ub1": ub1}
        if len(fidx) > 1:
            f1 = fidx[1]
            top2 = np.nanmax(train_x[conds[0], f1])
            conds = [c & inside(m, f1, reg[2], reg[3], top2) for c, m in zip(conds, (train_x, test_x))]
            item.update(lb2=reg[2], ub2=reg[3])
        for side, cond, xs, ys in (("Train", conds[0], train_x, train_y), ("Test", conds[1], test_x, test_y)):
            item["#" + side] = int(cond.sum())
            item[side.lower() + "_MSE"] = scores_of(model, xs[cond], ys[cond]).mean() if cond.any() else np.nan
        item["Gap"] = item["test_MSE"] - item["train_MSE"]
        items.append(item)
    items.sort(key=lambda i: -i["Gap"])
    cols = ["lb1", "ub1"] + (["lb2", "ub2"] if len(fidx) > 1 else []) + \
        ["#Test", "#Train", "test_MSE", "train_MSE", "Gap"]
    rename = {"lb1": "[" + names[f0], "ub1": names[f0] + ")"}
    if len(fidx) > 1:
        rename.update({"lb2": "[" + names[fidx[1]], "ub2": names[fidx[1]] + ")"})
    return pd.DataFrame(items).loc[:, cols].rename(columns=rename)


def diagnose(model, train_x, train_y, test_x, test_y, method, fidx, names,
             ratio=1.2, n_bins=10, min_support=20):
    """DuziDide(model, method=method).diagnose(...) with the default regression score."""
    scores = scores_of(model, train_x, train_y)
    mean = scores.mean()
    threshold = mean / ratio if mean < 0 else ratio * mean
    find = histogram_regions if method == "histogram" else hdr_regions
    kw = dict(threshold=threshold, sign=-1, min_support=min_support)
    if len(fidx) == 1:
        regions = find(train_x[:, fidx[0]], scores, n_bins=n_bins, **kw)
    else:
        regions = regions_2d(train_x[:, fidx[:2]], scores, find, n_bins, **kw)
    if not regions:
        return "No weak regions detected."
    return table(model, train_x, train_y, test_x, test_y, regions, fidx, names)
