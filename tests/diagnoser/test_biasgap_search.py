import numpy as np
import pytest
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.ensemble import RandomForestClassifier, RandomForestRegressor
from sklearn.tree import DecisionTreeRegressor

from vexo.diagnoser.biasgap import HistogramDetector, OverFit, TreeDetector, UnderFit

import biasgap_numpy_reference as reference
from unit_scaling import Zero, same_as_first_units


def make_data(kind, n=1200, seed=0, ties=False):
    rng = np.random.default_rng(seed)
    x = rng.uniform(-1, 1, (n, 3))
    if ties:
        # Many repeated values, some exactly on bin edges.
        x[:, 0] = np.round(x[:, 0] * 5) / 5
        x[:, 1] = np.round(x[:, 1] * 3) / 3
    if kind == "regressor":
        y = x[:, 0] ** 2 + 0.5 * x[:, 1] + 0.3 * rng.normal(size=n)
        model = RandomForestRegressor(n_estimators=10, max_depth=6, random_state=0)
    else:
        y = (x[:, 0] + 0.4 * rng.normal(size=n) > 0).astype(int)
        model = RandomForestClassifier(n_estimators=10, max_depth=6, random_state=0)
    half = n // 2
    model.fit(x[:half], y[:half])
    return model, x[:half], y[:half], x[half:], y[half:]


CASES = [
    (kind, mode, fnames, ties)
    for kind in ("regressor", "classifier")
    for mode in ("Overfit", "Underfit")
    for fnames in (["X0"], ["X1", "X0"])
    for ties in (False, True)
]


def assert_same_records(mine, ref):
    assert len(mine) == len(ref)
    for a, b in zip(mine, ref):
        assert list(a) == list(b)
        for key in a:
            if isinstance(a[key], dict):
                assert_same_records([a[key]], [b[key]])
            elif isinstance(a[key], np.ndarray):
                assert np.array_equal(a[key], b[key])
            else:
                assert a[key] == b[key] or (np.isnan(a[key]) and np.isnan(b[key])), key


@pytest.mark.parametrize("kind, mode, fnames, ties", CASES)
@pytest.mark.parametrize("method", ["histogram", "tree"])
def test_search_matches_numpy_formulation(method, kind, mode, fnames, ties):
    model, train_x, train_y, test_x, test_y = make_data(kind, ties=ties)
    cls = HistogramDetector if method == "histogram" else TreeDetector
    det = cls(model, mode=mode, threshold_ratio=1.05, min_support=20)
    # The tree learner breaks ties between features at random: same draws for both.
    np.random.seed(7)
    table = det.fit(train_x, train_y, test_x, test_y, fnames=fnames)
    fidx = [int(f[1:]) for f in fnames]
    ref = reference.Detector(model, mode=mode, threshold_ratio=1.05, min_support=20)
    np.random.seed(7)
    stats = ref.run(method, train_x, train_y, test_x, test_y, fidx)
    assert det.fidx == fidx and det.threshold == ref.threshold
    assert np.array_equal(det.score_diff, ref.score_diff)
    assert_same_records(det.rule_list, ref.rule_list)
    assert_same_records(det.detected_region, ref.detected_region)
    if method == "histogram":
        assert np.array_equal(det.bins1d, ref.bins1d)
        if len(fnames) == 2:
            assert_same_records(det.bin_stats, ref.bin_stats)
    assert [s["Gap"] for s in det.detected_region_stats] == [s["Gap"] for s in stats]
    assert [s["#Test"] for s in det.detected_region_stats] == [s["#Test"] for s in stats]
    if stats:
        assert len(table) == len(stats)
    else:
        assert table == f"No {mode} regions detected."


class ThroughMethods(HistogramDetector):
    """Replacing a slice method sends the search through the object's own methods."""

    def get_rule_list(self, *args, **kwargs):
        return super().get_rule_list(*args, **kwargs)


@pytest.mark.parametrize("fnames", [["X0"], ["X0", "X1"]])
def test_bucketed_search_equals_method_calls(fnames):
    model, train_x, train_y, test_x, test_y = make_data("regressor", ties=True, seed=3)
    a = HistogramDetector(model, threshold_ratio=1.0, min_support=5, n_bins=7)
    b = ThroughMethods(model, threshold_ratio=1.0, min_support=5, n_bins=7)
    a.fit(train_x, train_y, test_x, test_y, fnames=fnames)
    b.fit(train_x, train_y, test_x, test_y, fnames=fnames)
    assert a.detected_region
    assert_same_records(a.rule_list, b.rule_list)
    assert_same_records(a.detected_region, b.detected_region)


# -- the one-feature interval search -----------------------------------------------------------

def searcher(threshold, sign=-1, min_support=1, n_bins=5, fidx=(0,)):
    model, *_ = make_data("regressor", n=40)
    det = HistogramDetector(model, min_support=min_support, n_bins=n_bins, threshold=threshold)
    det._sign, det.fidx = sign, list(fidx)
    return det


def test_flagged_runs_merge_and_support_decides():
    # Five bins over 0..5; bins 1, 2 and 4 hold a positive gap.
    test_x = np.r_[np.full(5, 0.5), np.full(13, 1.5), np.full(12, 2.5), np.full(5, 3.5),
                   np.full(11, 4.5), [0.0, 5.0]]
    gap_bins = {1, 2, 4}
    test_s = np.array([1.0 if int(v) in gap_bins and v != 5.0 else 0.0 for v in test_x])
    test_s[-1] = 1.0  # the largest value sits in the last bin, which includes its upper edge
    train_x = np.arange(0.25, 5, 0.5)
    det = searcher(threshold=0.5, min_support=20)
    regions, rules, edges = det._fit1d(train_x, test_x, np.zeros(len(train_x)), test_s)
    assert edges.tolist() == [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]
    assert regions == [{"lb1": 1.0, "ub1": 3.0}]  # bin 4 has 12 test rows: too few
    assert rules[0]["splits"] == {"f0": {"lb": 1.0, "ub": 3.0}} and rules[0]["counts"] == 25
    assert [r["splits"]["f0"]["lb"] for r in rules[1:]] == [0.0, 3.0, 4.0]
    det.min_support = 12
    regions, rules, _ = det._fit1d(train_x, test_x, np.zeros(len(train_x)), test_s)
    assert regions == [{"lb1": 1.0, "ub1": 3.0}, {"lb1": 4.0, "ub1": 5.0}]
    assert [r["counts"] for r in rules] == [25, 12, 6, 5]


def test_single_value_feature():
    det = searcher(threshold=0.0, n_bins=10)
    regions, rules, edges = det._fit1d(np.array([2.0, 2.0]), np.full(4, 2.0), np.zeros(2),
                                       np.ones(4))
    assert edges.tolist() == [1.5, 2.5]
    assert regions == [{"lb1": 2.0, "ub1": 2.0}]
    assert rules == [{"splits": {"f0": {"lb": 1.5, "ub": 2.5}}, "values": 1.0, "counts": 4}]


def test_every_bin_flagged():
    test_x = np.arange(10.0)
    det = searcher(threshold=0.0, n_bins=5, min_support=10)
    regions, rules, _ = det._fit1d(test_x, test_x, np.zeros(10), np.ones(10))
    assert regions == [{"lb1": 0.0, "ub1": 9.0}]
    assert rules == [{"splits": {"f0": {"lb": 0.0, "ub": 9.0}}, "values": 1.0, "counts": 10}]
    det.min_support = 11
    regions, rules, _ = det._fit1d(test_x, test_x, np.zeros(10), np.ones(10))
    assert regions == [] and len(rules) == 5


def test_no_bin_flagged_and_training_values_outside():
    det = searcher(threshold=10.0, n_bins=3)
    regions, rules, edges = det._fit1d(np.array([-5.0, 9.0]), np.array([0.0, 1.0, 2.0, 3.0]),
                                       np.array([7.0, 7.0]), np.zeros(4))
    assert regions == [] and len(rules) == 3
    # The outside training values fall in no bin: every bin is one-sided, gap 0.
    assert [r["values"] for r in rules] == [0, 0, 0]


def test_two_feature_percentiles_and_empty_bins():
    det = searcher(threshold=0.0, n_bins=2, fidx=(0, 1))
    test = np.array([[0.0, 1.0], [0.0, 2.0], [0.0, 3.0], [0.0, 4.0], [10.0, 0.0]])
    train = np.array([[0.0, 1.0], [5.0, 2.0], [-3.0, 9.0]])
    regions, rules, edges = det._fit2d(train, test, np.zeros(3), np.r_[0.0, 1.0, 1.0, 1.0, 0.0])
    assert edges.tolist() == [0.0, 5.0, 10.0]
    # The second bin holds the training row at 5.0 but only the test row at 10.0.
    assert [s["support"] for s in det.bin_stats] == [4, 1]
    assert det.bin_stats[0]["lb2"] == 1.0 and det.bin_stats[0]["ub2"] == 4.0
    first = [r for r in regions if r["lb1"] == 0.0]
    assert first and all(r["ub1"] == 5.0 for r in first)
    for r in first:
        assert 0.0 <= r["lb2q"] <= r["ub2q"] <= 100.0
    assert any(r["ub2"] == 4.0 and r["ub2q"] == 100.0 for r in first)


def test_constant_first_feature():
    det = searcher(threshold=0.0, n_bins=4, fidx=(0, 1))
    test = np.array([[3.0, 1.0], [3.0, 2.0], [3.0, 3.0]])
    train = np.array([[1.0, 1.0], [9.0, 2.0]])
    regions, rules, edges = det._fit2d(train, test, np.zeros(2), np.ones(3))
    assert edges.tolist() == [2.5, 3.5]
    assert det.bin_stats == [{"lb1": 3.0, "ub1": 3.0, "lb2": 1.0, "ub2": 3.0, "support": 3}]
    # Training rows outside the test range still land in the only bin.
    assert all(r["splits"]["f0"] == {"lb": 3.0, "ub": 3.0} for r in rules)
    assert regions and all((r["lb1"], r["ub1"]) == (3.0, 3.0) for r in regions)


def test_empty_first_feature_bin_gets_placeholder():
    det = searcher(threshold=0.0, n_bins=3, fidx=(0, 1))
    test = np.array([[0.0, 1.0], [0.5, 1.0], [2.5, 2.0], [3.0, 2.0]])
    # A training row in the empty middle bin is not searched.
    regions, rules, _ = det._fit2d(np.array([[1.5, 1.0]]), test, np.ones(1), np.zeros(4))
    middle = det.bin_stats[1]
    assert (middle["lb1"], middle["ub1"], middle["support"]) == (1.0, 2.0, 0)
    assert np.isnan(middle["lb2"]) and np.isnan(middle["ub2"])
    assert len(det.bin_stats) == 3
    assert all(r["splits"]["f0"]["lb"] != 1.0 for r in rules)


# -- shared first half of _fit -----------------------------------------------------------------

def test_neighbour_gaps_names_and_slicing_columns():
    model, train_x, train_y, test_x, test_y = make_data("regressor", n=200)
    det = TreeDetector(model, n_neighbors=3)
    det.fit(train_x, train_y, test_x, test_y, fnames=["X2", "X0", "X2"])
    assert det.feature_names == ["X0", "X1", "X2"] and det.fidx == [2, 0]
    train_score = (train_y - model.predict(train_x)) ** 2
    test_score = (test_y - model.predict(test_x)) ** 2
    idx = det.neigh.kneighbors(test_x)[1]
    assert np.array_equal(det.score_diff, test_score - train_score[idx].mean(axis=1))
    assert det.x is test_x and det.y is test_y
    hist = HistogramDetector(model, feature_names=("a", "b", "c"))
    # a third feature would not be sliced on: refused by name
    with pytest.raises(ValueError, match=r"remove the extra feature 'c'\.$"):
        hist.fit(train_x, train_y, test_x, test_y, fnames=["a", "b", "c"])
    assert hist.feature_names == ["a", "b", "c"] and hist.fidx == [0, 1, 2]
    assert hist.detected_region == []


def test_threshold_derived_once_and_given_threshold_kept():
    model, train_x, train_y, test_x, test_y = make_data("regressor", n=200)
    det = HistogramDetector(model, threshold_ratio=1.5)
    det.fit(train_x, train_y, test_x, test_y, fnames=["X0"])
    first = det.threshold
    assert first == (1.5 - 1) * np.mean((train_y - model.predict(train_x)) ** 2)
    det.fit(train_x[:50], train_y[:50], test_x, test_y, fnames=["X1"])
    assert det.threshold == first
    fixed = TreeDetector(model, threshold=0.25, threshold_ratio=9.0)
    fixed.fit(train_x, train_y, test_x, test_y, fnames=["X0"])
    assert fixed.threshold == 0.25
    flat = HistogramDetector(model, threshold_ratio=1)
    flat.fit(train_x, train_y, test_x, test_y, fnames=["X0"])
    assert flat.threshold == 0


def test_unknown_name_and_too_many_tree_features():
    model, train_x, train_y, test_x, test_y = make_data("regressor", n=100)
    det = TreeDetector(model)
    with pytest.raises(ValueError, match="'nope' is not a feature name"):
        det.fit(train_x, train_y, test_x, test_y, fnames=["nope"])
    assert det.score_diff.shape == (50,) and not hasattr(det, "fidx")
    with pytest.raises(ValueError, match="Only Support at most two slicing features."):
        det.fit(train_x, train_y, test_x, test_y, fnames=["X0", "X1", "X2"])
    assert det.detected_region_stats == []


def test_tree_regions_clip_to_test_range_and_sort_by_margin():
    model, train_x, train_y, test_x, test_y = make_data("regressor", n=1200)
    det = TreeDetector(model, threshold_ratio=1.0, min_support=30, max_depth=3)
    det.fit(train_x, train_y, test_x, test_y, fnames=["X0"])
    assert det.detected_region
    lo, hi = test_x[:, 0].min(), test_x[:, 0].max()
    keys = [det._sign * r["MSE"] for r in det.detected_region]
    assert keys == sorted(keys)
    for region in det.detected_region:
        assert list(region) == ["lb1", "ub1", "MSE", "Support"]
        assert lo <= region["lb1"] < region["ub1"] <= hi
    assert sum(r["counts"] for r in det.rule_list) == len(test_x)
    two = TreeDetector(model, threshold_ratio=1.0, min_support=30)
    two.fit(train_x, train_y, test_x, test_y, fnames=["X0", "X1"])
    assert all(list(r)[:4] == ["lb1", "lb2", "ub1", "ub2"] for r in two.detected_region)


def test_single_leaf_tree_covers_everything():
    model, train_x, train_y, test_x, test_y = make_data("regressor", n=100)
    det = TreeDetector(model, threshold=-1e9, min_support=1000)
    det.fit(train_x, train_y, test_x, test_y, fnames=["X1"])
    assert len(det.rule_list) == 1 and det.rule_list[0]["splits"] == {}
    region = det.detected_region[0]
    assert (region["lb1"], region["ub1"]) == (test_x[:, 1].min(), test_x[:, 1].max())
    assert region["Support"] == len(test_x)
    # The leaf's gap counts every training row; the region re-measured keeps the test range.
    everyone = np.mean((test_y - model.predict(test_x)) ** 2) - np.mean(
        (train_y - model.predict(train_x)) ** 2)
    assert det.rule_list[0]["values"] == everyone
    assert det.detected_region_stats[0]["#Test"] == len(test_x)


def test_dfs_is_lazy_and_walks_left_first():
    model, train_x, train_y, test_x, test_y = make_data("regressor", n=400)
    det = TreeDetector(model, max_depth=2, min_support=5)
    det.fit(train_x, train_y, test_x, test_y, fnames=["X0"])
    walk = det._dfs(det.tree_estimator.tree_, 0, {})
    assert iter(walk) is walk
    rules = list(walk)
    assert [r["splits"]["f0"]["lb"] for r in rules] == sorted(r["splits"]["f0"]["lb"] for r in rules)
    assert rules[0]["splits"]["f0"]["lb"] == -np.inf and rules[-1]["splits"]["f0"]["ub"] == np.inf


# -- the histogram bins of a feature in other units ------------------------------------------------

class Scaled(RegressorMixin, BaseEstimator):
    """A model fitted on x, fed every column in units c times its own."""

    def __init__(self, model=None, c=1.0):
        self.model, self.c = model, c

    def predict(self, x):
        return self.model.predict(np.asarray(x, float) / self.c)


TENTHS = np.round(np.arange(0, 1.05, 0.1), 1)


def grid_problem(n_features, seed):
    """Every column on the 0.1 grid (values on the equal-width edges of ten bins); the noise
    triples above 0.5 in the first column."""
    rng = np.random.default_rng(seed)
    n = 900
    x = rng.choice(TENTHS, (n, n_features))
    y = 2 * x[:, 0] + np.sin(9 * x[:, -1]) + rng.normal(0, 1, n) * (1 + 2 * (x[:, 0] > 0.5))
    return x, y, DecisionTreeRegressor(max_depth=4, random_state=0).fit(x, y)


def recount_regions(table, model, trx, try_, tex, tey):
    """#Test, #Train, test_MSE, train_MSE and Gap over the rows inside each printed region:
    lb <= v < ub, the upper bound closed only at the test rows' largest value (of the first
    feature's band for the second feature)."""
    n_features = (table.shape[1] - 5) // 2
    out = []
    for row in table.to_numpy(float):
        keep_tr, keep_te = np.ones(len(trx), bool), np.ones(len(tex), bool)
        for f in range(n_features):
            lb, ub = row[2 * f], row[2 * f + 1]
            top = tex[keep_te, f].max()

            def within(v):
                return (v >= lb) & ((v <= ub) if ub == top else (v < ub))

            keep_tr, keep_te = keep_tr & within(trx[:, f]), keep_te & within(tex[:, f])
        test = np.mean((tey[keep_te] - model.predict(tex[keep_te])) ** 2)
        train = np.mean((try_[keep_tr] - model.predict(trx[keep_tr])) ** 2)
        out.append([keep_te.sum(), keep_tr.sum(), test, train, test - train])
    return np.array(out)


# The neighbour search reads every column, so a unit comparison scales them all alike.
@pytest.mark.parametrize("driver, n_features, seed", [
    (OverFit, 1, 0), (OverFit, 1, 1), (OverFit, 2, 0), (UnderFit, 2, 0),
])
def test_histogram_regions_of_a_grid_feature_in_other_units_are_its_regions_scaled(
        driver, n_features, seed):
    x, y, model = grid_problem(n_features, seed)
    fnames = ["X0", "X1"][:n_features]
    base = None
    for c in (1.0, 0.7, 3.0, 1e-9, 1e9):
        xs = x * c
        d = driver(Scaled(model, c), method="histogram", min_support=10)
        d.fit(xs[:600], y[:600], xs[600:], y[600:])
        d.diagnose(*fnames)
        table = d.output
        assert not isinstance(table, str), (c, table)
        got = table.to_numpy(float)
        np.testing.assert_allclose(
            got[:, 2 * n_features:],
            recount_regions(table, Scaled(model, c), xs[:600], y[:600], xs[600:], y[600:]),
            rtol=1e-12, err_msg=str(c))
        # Every inner edge stands on a grid value: the bins open at tenths in any units.
        inner = d.diag.bins1d[1:-1] / c
        np.testing.assert_allclose(inner, np.round(inner, 1), rtol=0, atol=1e-12)
        got[:, :2 * n_features] /= c
        base = same_as_first_units(got, base, c, table)


@pytest.mark.parametrize("c", [1.0, 0.7, 3.0, 1e-9])
@pytest.mark.parametrize("fnames", [("X0",), ("X1", "X0")])
def test_an_edge_stands_on_a_value_only_the_training_rows_hold(fnames, c):
    # The test rows (whose range the edges span) hold 0.65 but not 0.6; the training rows hold
    # 0.6, on the edge that opens the bad bin [0.6, 0.7). The region's rows must not depend on
    # the units.
    train0 = np.repeat(np.round(np.arange(0, 1.05, 0.1), 1), 20)
    test0 = np.repeat(np.round([0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.65, 0.7, 0.8, 0.9, 1.0], 2), 10)
    trx = np.column_stack([train0 * c, np.zeros(len(train0))])
    tex = np.column_stack([test0 * c, np.zeros(len(test0))])
    d = OverFit(Zero(), method="histogram", min_support=10)
    d.fit(trx, np.ones(len(trx)), tex, np.where(test0 >= 0.6, 3.0, 1.0))
    d.diagnose(*fnames)
    table = d.output
    assert len(table) == 1
    assert (table.iloc[0]["[X0"], table.iloc[0]["X0)"]) == (0.6 * c, c)
    assert table.iloc[0]["#Test"] == np.sum(test0 >= 0.6) == 50
    assert table.iloc[0]["#Train"] == np.sum(train0 >= 0.6) == 100
    assert (table.iloc[0]["test_MSE"], table.iloc[0]["train_MSE"]) == (9.0, 1.0)


@pytest.mark.parametrize("mode", ["Overfit", "Underfit"])
@pytest.mark.parametrize("fnames", [["X0"], ["X1", "X0"]])
def test_tree_rules_hold_the_rows_inside_their_bounds(fnames, mode):
    model, train_x, train_y, test_x, test_y = make_data("regressor", ties=True)
    det = TreeDetector(model, mode=mode, threshold_ratio=1.0, min_support=20, max_depth=3)
    det.fit(train_x, train_y, test_x, test_y, fnames=fnames)
    fidx = [int(f[1:]) for f in fnames]
    train_s = (train_y - model.predict(train_x)) ** 2
    test_s = (test_y - model.predict(test_x)) ** 2

    def inside(x, splits):
        keep = np.ones(len(x), bool)
        for key, b in splits.items():
            v, top = x[:, fidx[int(key[1])]], test_x[:, fidx[int(key[1])]].max()
            keep &= (v >= b["lb"]) & ((v <= b["ub"]) if b["ub"] == top else (v < b["ub"]))
        return keep

    assert len(det.rule_list) > 2
    for rule in det.rule_list:
        tr, te = inside(train_x, rule["splits"]), inside(test_x, rule["splits"])
        assert rule["counts"] == te.sum(), rule
        assert rule["values"] == pytest.approx(test_s[te].mean() - train_s[tr].mean(), rel=1e-12)
    assert sum(r["counts"] for r in det.rule_list) == len(test_x)
