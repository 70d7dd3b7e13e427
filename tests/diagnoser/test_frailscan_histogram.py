import numpy as np
import pytest
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.linear_model import LinearRegression
from sklearn.tree import DecisionTreeRegressor

import frailscan_numpy_reference as ref
from unit_scaling import Zero, same_as_first_units
from vexo.diagnoser.frailscan import HistogramSlicing


def slicer(fidx=(0,), threshold=1.0, sign=-1, n_bins=10, min_support=5, cls=HistogramSlicing):
    s = cls(LinearRegression(), n_bins=n_bins, min_support=min_support, threshold=threshold)
    s._sign = sign
    s.fidx = list(fidx)
    return s


def settings(s):
    return ref.Settings(s.threshold, s._sign, s.n_bins, s.min_support, len(s.fidx) == 1)


def column(seed, n, kind):
    rs = np.random.RandomState(seed)
    if kind == "uniform":
        x = rs.uniform(-3, 7, n)
    elif kind == "ties":  # many values exactly on the bin edges
        x = rs.randint(0, 21, n).astype(float)
    elif kind == "grid":  # values on the edges only up to rounding (tenths in other units)
        x = np.round(rs.uniform(0, 2, n), 1) * 0.7
    else:  # missing values mixed in
        x = rs.normal(size=n)
        x[rs.rand(n) < 0.1] = np.nan
    scores = rs.exponential(size=n) * (1 + 4 * (np.nan_to_num(x) > np.nanquantile(x, 0.7)))
    return x, scores


@pytest.mark.parametrize("kind", ["uniform", "ties", "grid", "missing"])
@pytest.mark.parametrize("sign, n_bins, min_support", [(-1, 10, 30), (1, 7, 5), (-1, 25, 200)])
def test_one_feature_scan_matches_numpy(kind, sign, n_bins, min_support):
    x, scores = column(n_bins + sign, 5000, kind)
    if sign == 1:
        scores = -scores
    threshold = 1.2 * np.mean(scores) if sign == -1 else np.mean(scores) / 1.2
    s = slicer(threshold=threshold, sign=sign, n_bins=n_bins, min_support=min_support)
    regions, rules, edges = s._fit1d(x, scores)
    want = ref.numpy_histogram_1d(x, scores, settings(s))
    assert regions == want[0]
    assert rules == want[1]
    np.testing.assert_array_equal(edges, want[2])
    assert sum(r["counts"] for r in rules) == np.sum(~np.isnan(x))


def test_threshold_tie_is_weak():
    # A bin whose mean equals the threshold exactly is weak.
    x = np.array([0.0, 1.0, 2.0, 3.0])
    scores = np.array([1.0, 1.0, 3.0, 3.0])
    s = slicer(threshold=3.0, n_bins=2, min_support=1)
    regions, rules, _ = s._fit1d(x, scores)
    assert regions == [{"lb1": 1.5, "ub1": 3.0}]
    assert rules[0] == {"splits": {"f0": {"lb": 1.5, "ub": 3.0}}, "values": 3.0, "counts": 2}


def test_two_valued_feature_gets_two_bins_the_last_closed():
    x = np.array([0.0] * 5 + [1.0] * 5)
    s = slicer(threshold=100.0)
    regions, rules, edges = s._fit1d(x, np.ones(10))
    assert edges.tolist() == [0.0, 0.5, 1.0]
    assert [(r["splits"]["f0"]["lb"], r["splits"]["f0"]["ub"], r["counts"]) for r in rules] == [
        (0.0, 0.5, 5), (0.5, 1.0, 5)]
    assert regions == []


def test_single_value_gets_one_half_open_bin_and_no_merged_rule():
    x = np.full(40, 2.0)
    s = slicer(threshold=0.5, min_support=30)
    regions, rules, edges = s._fit1d(x, np.ones(40))
    assert edges.tolist() == [1.5, 2.5]
    assert regions == [{"lb1": 2.0, "ub1": 2.0}]
    assert rules == [{"splits": {"f0": {"lb": 1.5, "ub": 2.5}}, "values": 1.0, "counts": 40}]


def test_weak_bins_merge_and_small_intervals_keep_their_rules():
    x = np.repeat(np.arange(10) + 0.5, 10)
    x = np.concatenate([[0.0, 10.0], x])
    scores = np.ones(len(x))
    weak_bins = {2, 3, 4, 7}
    for b in weak_bins:
        scores[(x >= b) & (x < b + 1)] = 5.0
    s = slicer(threshold=3.0, min_support=30)
    regions, rules, _ = s._fit1d(x, scores)
    assert regions == [{"lb1": 2.0, "ub1": 5.0}]
    assert rules[0] == {"splits": {"f0": {"lb": 2.0, "ub": 5.0}}, "values": 5.0, "counts": 30}
    assert [r["splits"]["f0"]["lb"] for r in rules[1:]] == [0.0, 1.0, 5.0, 6.0, 7.0, 8.0, 9.0]


@pytest.mark.parametrize("min_support, kept", [(30, True), (31, False)])
def test_support_filter_boundary(min_support, kept):
    x = np.repeat(np.arange(10) + 0.5, 10)
    x = np.concatenate([[0.0, 10.0], x])
    scores = np.where((x >= 2) & (x < 5), 5.0, 1.0)
    s = slicer(threshold=3.0, min_support=min_support)
    regions, rules, _ = s._fit1d(x, scores)
    assert (regions == [{"lb1": 2.0, "ub1": 5.0}]) is kept
    assert len(rules) == (8 if kept else 10)


def test_overridden_slice_operations_are_used_and_agree():
    calls = []

    class Recording(HistogramSlicing):
        def get_rule_list(self, x, scores, lb1, ub1, lb2=None, ub2=None, right=False):
            calls.append((lb1, ub1, bool(right)))
            return super().get_rule_list(x, scores, lb1, ub1, lb2, ub2, right)

    x, scores = column(3, 3000, "ties")
    fast = slicer(threshold=1.2 * scores.mean())
    slow = slicer(threshold=1.2 * scores.mean(), cls=Recording)
    a, b = fast._fit1d(x, scores), slow._fit1d(x, scores)
    assert a[0] == b[0] and a[1] == b[1]
    assert len(calls) == 10 and calls[-1][2] and not any(c[2] for c in calls[:-1])


# ---- Two features ---------------------------------------------------------------------------


@pytest.mark.parametrize("kind", ["uniform", "ties", "grid", "missing"])
def test_two_feature_scan_matches_numpy(kind):
    first, _ = column(7, 6000, kind)
    second, scores = column(8, 6000, kind)
    s = slicer(fidx=(0, 1), threshold=1.2 * np.mean(scores), min_support=20)
    x2 = np.column_stack([first, second])
    regions, rules, edges = s._fit2d(x2, scores)
    want = ref.numpy_2d(x2, scores, settings(s), ref.numpy_histogram_1d)
    assert regions == want[0] and rules == want[1]
    np.testing.assert_array_equal(edges, want[2])
    assert len(s.bin_stats) == len(edges) - 1
    assert sum(b["support"] for b in s.bin_stats) == np.sum(~np.isnan(first))
    for reg in regions:
        assert list(reg) == ["lb1", "ub1", "lb2", "ub2", "lb2q", "ub2q"]


def test_bins_of_few_values_and_empty_bins():
    first = np.array([1.0] * 10 + [2.0] * 10 + [10.0] * 10)
    second = np.tile(np.arange(10.0), 3)
    s = slicer(fidx=(0, 1), threshold=100.0)
    regions, rules, edges = s._fit2d(np.column_stack([first, second]), np.ones(30))
    assert edges.tolist() == [1.0, 4.0, 7.0, 10.0]
    assert [b["support"] for b in s.bin_stats] == [20, 0, 10]
    empty = s.bin_stats[1]
    assert (empty["lb1"], empty["ub1"]) == (4.0, 7.0) and np.isnan(empty["lb2"]) and np.isnan(empty["ub2"])
    assert {r["splits"]["f0"]["lb"] for r in rules} == {1.0, 7.0}


def test_percent_positions_within_the_bin():
    first = np.zeros(4)
    second = np.array([1.0, 2.0, 3.0, 4.0])
    s = slicer(fidx=(0, 1), threshold=2.0, n_bins=3, min_support=1)
    scores = np.array([0.0, 5.0, 0.0, 0.0])
    regions, _, _ = s._fit2d(np.column_stack([first, second]), scores)
    assert regions == [{"lb1": 0.0, "ub1": 0.0, "lb2": 2.0, "ub2": 3.0, "lb2q": 25.0, "ub2q": 50.0}]
    s.threshold = 0.0
    regions, _, _ = s._fit2d(np.column_stack([first, second]), np.ones(4))
    assert (regions[0]["lb2q"], regions[0]["ub2q"]) == (0.0, 100.0)



@pytest.mark.parametrize("cls", ["HistogramSlicing", "HDRSlicing"])
def test_two_feature_scan_refuses_scores_shorter_than_the_rows(cls):
    # Rows past the end of the scores must not be read: numpy's own index error, as scores[rows].
    import vexo.diagnoser.frailscan as fs
    x = np.random.RandomState(0).normal(size=(5000, 2))
    s = slicer(fidx=(0, 1), cls=getattr(fs, cls))
    with pytest.raises(IndexError):
        s._fit2d(x, np.ones(3))


# ---- The fit hook -----------------------------------------------------------------------------


@pytest.fixture(scope="module")
def data():
    rs = np.random.RandomState(0)
    x = rs.uniform(0, 10, size=(400, 3))
    y = x[:, 0] + np.where(x[:, 1] > 7, 3.0, 0.2) * rs.normal(size=400)
    model = LinearRegression().fit(x, y)
    return model, x[:200], y[:200], x[200:], y[200:]


@pytest.mark.parametrize("fnames, fidx", [(["X1", "X1"], [1]), (["X2", "X0"], [2, 0]), (["X1"], [1])])
def test_slicing_positions(data, fnames, fidx):
    model, trx, tr_y, tex, te_y = data
    s = HistogramSlicing(model, min_support=10)
    s.fit(trx, tr_y, tex, te_y, fnames=fnames)
    assert s.fidx == fidx
    assert s.feature_names == ["X0", "X1", "X2"]
    assert hasattr(s, "bins1d") and not hasattr(s, "kde")


def test_more_than_two_features_are_refused(data):
    model, trx, tr_y, tex, te_y = data
    s = HistogramSlicing(model)
    with pytest.raises(ValueError, match=r"^Only Support at most two slicing features\. .*"
                                         r"remove the extra feature 'X2'\.$"):
        s.fit(trx, tr_y, tex, te_y, fnames=["X0", "X1", "X2"])
    assert s.fidx == [0, 1, 2] and s.weak_region == [] and s.rule_list == []
    with pytest.raises(ValueError):
        s.fit(trx, tr_y, tex, te_y, fnames=["nope"])


def test_threshold_of_the_first_fit_is_kept(data):
    model, trx, tr_y, tex, te_y = data
    s = HistogramSlicing(model, min_support=10)
    s.fit(trx, tr_y, tex, te_y, fnames=["X1"], use_test=False)
    first = s.threshold
    assert first == 1.3 * np.mean(s.scores)
    s.fit(trx, tr_y, tex, te_y, fnames=["X0"], use_test=True)
    assert s.threshold == first
    fixed = HistogramSlicing(model, threshold=0.25)
    fixed.fit(trx, tr_y, tex, te_y, fnames=["X1"])
    assert fixed.threshold == 0.25


def test_default_names_follow_the_data_of_each_fit(data):
    model, trx, tr_y, tex, te_y = data
    s = HistogramSlicing(model, min_support=10)
    s.fit(trx, tr_y, tex, te_y, fnames=["X1"])
    wide = np.column_stack([trx, trx[:, :2]])
    wide_model = LinearRegression().fit(wide, tr_y)
    s.estimator = wide_model
    s.fit(wide, tr_y, np.column_stack([tex, tex[:, :2]]), te_y, fnames=["X4"])
    assert s.feature_names == ["X0", "X1", "X2", "X3", "X4"] and s.fidx == [4]
    named = HistogramSlicing(model, feature_names=("a", "b", "c"))
    named.fit(trx, tr_y, tex, te_y, fnames=["b"])
    assert named.feature_names == ["a", "b", "c"]


def test_equal_scores_give_no_weak_region():
    x = np.random.RandomState(0).uniform(size=(300, 2))
    y = 2 * x[:, 0] + x[:, 1]
    model = DecisionTreeRegressor().fit(x, y)  # zero error on its own data
    for fnames in (["X0"], ["X0", "X1"]):
        s = HistogramSlicing(model, min_support=5)
        assert s.fit(x, y, x, y, fnames=fnames, use_test=False) == "No weak regions detected."
        assert s.weak_region == [] and sum(r["counts"] for r in s.rule_list) == 300


def test_negative_mean_score_keeps_the_threshold_on_the_worse_side():
    rs = np.random.RandomState(1)
    x = rs.uniform(size=(300, 1))
    y = x[:, 0] + rs.normal(size=300)
    model = LinearRegression().fit(x, y)

    def neg_abs_error(label, pred):  # larger is better, always negative
        return -np.abs(np.ravel(label) - np.ravel(pred)) - 1.0

    cfg = {"score_name": "NAE", "greater_is_better": True, "score_func": neg_abs_error}
    s = HistogramSlicing(model, score_config=cfg, min_support=5)
    s.fit(x, y, x, y, fnames=["X0"], use_test=False)
    mean = np.mean(s.scores)
    assert mean < 0 and s.threshold < mean
    assert s.threshold == mean / s.threshold_ratio
    smaller = HistogramSlicing(model, score_config=dict(cfg, greater_is_better=False))
    smaller.fit(x, y, x, y, fnames=["X0"], use_test=False)
    assert smaller.threshold > np.mean(smaller.scores)


class FirstColumn(RegressorMixin, BaseEstimator):
    """Predicts the first column; blind to missing values elsewhere."""

    def predict(self, x):
        return np.asarray(x)[:, 0]


def test_missing_values_fall_in_no_slice(data):
    _, trx, tr_y, tex, te_y = data
    model = FirstColumn()
    holes = trx.copy()
    holes[::7, 1] = np.nan
    s = HistogramSlicing(model, min_support=5)
    s.fit(holes, tr_y, tex, te_y, fnames=["X1"], use_test=False)
    assert sum(r["counts"] for r in s.rule_list) == np.sum(~np.isnan(holes[:, 1]))
    assert s.bins1d[0] == np.nanmin(holes[:, 1]) and s.bins1d[-1] == np.nanmax(holes[:, 1])


# ---- Values on the bin edges, in any units ----------------------------------------------------


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
@pytest.mark.parametrize("n_bins", [10, 5, 4, 20])
def test_grid_values_on_an_edge_open_the_bin_above_it(n_bins, dtype):
    # Tenths of 0.7 lie on the edges of 10, 5 or 20 bins only up to rounding (that of float32
    # for a float32 column); each must open the bin it stands on (as in exact arithmetic), never
    # close the bin below by an ulp.
    grid = (np.round(np.arange(0, 2.05, 0.1), 1) * 0.7).astype(dtype)
    x = np.repeat(grid, 3)
    scores = np.ones(len(x))
    s = slicer(threshold=2.0, n_bins=n_bins, min_support=1)  # no bin weak: one rule per bin
    _, rules, edges = s._fit1d(x, scores)
    step = (float(grid[-1]) - float(grid[0])) / n_bins
    position = grid / step  # in bins; a whole number up to rounding for a value on an edge
    on_edge = grid[np.abs(position - np.round(position)) < 1e-4]
    assert len(on_edge) == n_bins + 1
    for v in on_edge:
        assert v in edges, (v, edges)
    # Every rule counts the values from its lower edge up to (not including) its upper edge.
    for rule in rules:
        lb, ub = rule["splits"]["f0"]["lb"], rule["splits"]["f0"]["ub"]
        assert rule["counts"] == np.sum((x >= lb) & ((x <= ub) if ub == x.max() else (x < ub)))
    bins = np.minimum(np.floor(np.round(position, 3)), n_bins - 1)
    assert [r["counts"] for r in rules] == [3 * np.sum(bins == i) for i in range(n_bins)]


class RescaledFirst(RegressorMixin, BaseEstimator):
    """A fitted model fed its first feature in units `c` times its own."""

    def __init__(self, model=None, c=1.0):
        self.model, self.c = model, c

    def predict(self, x):
        x = np.array(x, dtype=float)
        x[:, 0] /= self.c
        return self.model.predict(x)


def _grid_problem(values):
    rs = np.random.RandomState(3)
    n = 1600
    x = np.column_stack([rs.choice(values, n), rs.uniform(0, 1, n)])
    y = np.sin(4 * x[:, 0]) + x[:, 1] + rs.normal(size=n) * (0.3 + 2 * (x[:, 0] > 0.25))
    model = DecisionTreeRegressor(max_depth=3, random_state=0).fit(x[: n // 2], y[: n // 2])
    return x, y, model


# Histogram: a 0.1 grid over 10 bins. Density: five values (fewer than n_bins), binned by
# fifths of their range, three of them on the inner edges.
GRIDS = {"histogram": np.round(np.arange(0, 1.05, 0.1), 1), "hdr": np.array([0, 0.1, 0.2, 0.3, 0.5])}


def _recounted(x, y, model, fidx, table, scored):
    """#Test, #Train, test_MSE, train_MSE and Gap recounted over the rows inside each printed
    region (an upper bound is closed when it is the largest scored value, of the first feature's
    band for the second)."""
    n = len(x) // 2
    out = []
    for row in table.to_numpy(float):
        keep = [np.ones(n, bool), np.ones(len(x) - n, bool)]
        band = np.ones(len(scored), bool)
        for k, f in enumerate(fidx):
            lb, ub = row[2 * k], row[2 * k + 1]
            top = scored[band, f].max()

            def within(v):
                return (v >= lb) & ((v <= ub) if ub == top else (v < ub))

            keep = [keep[0] & within(x[:n, f]), keep[1] & within(x[n:, f])]
            band &= within(scored[:, f])
        means = []
        for xs, ys, rows in ((x[n:], y[n:], keep[1]), (x[:n], y[:n], keep[0])):
            err = (ys[rows] - model.predict(xs[rows])) ** 2 if rows.any() else np.array([np.nan])
            means.append(err.mean())
        out.append([keep[1].sum(), keep[0].sum(), means[0], means[1], means[0] - means[1]])
    return np.array(out)


@pytest.mark.parametrize("use_test", [False, True])
@pytest.mark.parametrize("fnames", [("X0",), ("X0", "X1"), ("X1", "X0")])
@pytest.mark.parametrize("method", list(GRIDS))
def test_regions_of_a_grid_feature_in_other_units_are_its_regions_scaled(method, fnames, use_test):
    from vexo.diagnoser.frailscan import DuziDide

    x, y, model = _grid_problem(GRIDS[method])
    n = len(x) // 2
    fidx = [int(f[1]) for f in fnames]
    bounds = [c for k, f in enumerate(fnames) for c in (k * 2, k * 2 + 1) if f == "X0"]
    base = None
    for c in (1.0, 1e-9, 1 / 3, 0.7, 3.0, 1e9):
        xs = x.copy()
        xs[:, 0] *= c
        dd = DuziDide(RescaledFirst(model, c), method=method, min_support=10)
        dd.fit(xs[:n], y[:n], xs[n:], y[n:], use_test=use_test)
        dd.diagnose(*fnames)
        table = dd.output
        assert not isinstance(table, str), (c, table)
        got = table.to_numpy(float)
        scored = xs[n:] if use_test else xs[:n]
        np.testing.assert_allclose(got[:, 2 * len(fnames):],
                                   _recounted(xs, y, RescaledFirst(model, c), fidx, table, scored),
                                   rtol=1e-12, err_msg=str(c))
        got[:, bounds] /= c
        base = same_as_first_units(got, base, c, table)


@pytest.mark.parametrize("c", [1.0, 0.7, 3.0, 1e-9])
@pytest.mark.parametrize("fnames", [("X0",), ("X1", "X0")])
def test_an_edge_stands_on_a_value_only_the_unscored_rows_hold(fnames, c):
    # The training rows (scored) hold 0.65 but not 0.6; the test rows hold 0.6, on the edge that
    # opens the bad bin [0.6, 0.7). Their region rows must not depend on the units.
    from vexo.diagnoser.frailscan import DuziDide

    train0 = np.repeat(np.round([0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.65, 0.7, 0.8, 0.9, 1.0], 2), 20)
    test0 = np.repeat(np.round(np.arange(0, 1.05, 0.1), 1), 10)
    trx = np.column_stack([train0 * c, np.zeros(len(train0))])
    tex = np.column_stack([test0 * c, np.zeros(len(test0))])
    try_, tey = np.where(train0 >= 0.6, 3.0, 0.0), np.where(test0 >= 0.6, 3.0, 0.0)
    dd = DuziDide(Zero(), method="histogram", min_support=10)
    dd.fit(trx, try_, tex, tey)
    dd.diagnose(*fnames)
    table = dd.output
    lb, ub = table.iloc[0][["[X0", "X0)"]]
    assert len(table) == 1 and lb == 0.6 * c and ub == c
    assert table.iloc[0]["#Test"] == np.sum(test0 >= 0.6) == 50
    assert table.iloc[0]["#Train"] == np.sum(train0 >= 0.6) == 100
    assert table.iloc[0]["test_MSE"] == table.iloc[0]["train_MSE"] == 9.0
    assert not hasattr(dd.diag, "_unscored_x")  # lent to the scan for the fit only
