import inspect

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression, LogisticRegression

from vexo.diagnoser import frailscan
from vexo.diagnoser.frailscan import BaseSlicing, HDRSlicing, HistogramSlicing


@pytest.fixture(scope="module")
def regression():
    rs = np.random.RandomState(0)
    x = rs.uniform(0, 10, size=(600, 3))
    noise = np.where(x[:, 1] > 7, 3.0, 0.2) * rs.normal(size=600)
    y = x[:, 0] + noise
    model = LinearRegression().fit(x[:300], y[:300])
    return model, x[:300], y[:300], x[300:], y[300:]


class NotAnEstimator:
    def predict(self, x):
        return np.zeros(len(x))


# ---- Module and classes ----------------------------------------------------------------------


def test_class_table_order_bases_and_docs():
    table = ["BaseSlicing", "HistogramSlicing", "HDRSlicing", "TreeSlicing", "EnsembleTreeSlicing",
             "ManualSlicing", "DuziDide", "DuzidideGraph"]
    assert [name for name in vars(frailscan) if name in table] == table
    for name in ("HistogramSlicing", "HDRSlicing", "TreeSlicing", "EnsembleTreeSlicing"):
        assert issubclass(getattr(frailscan, name), BaseSlicing)
    for name in ("ManualSlicing", "DuziDide", "DuzidideGraph"):
        assert not issubclass(getattr(frailscan, name), BaseSlicing)
    firsts = {
        "BaseSlicing": "Base slice class for analyzing 1D or 2D numerical features.",
        "HistogramSlicing": "Histogram based slicing for analyzing 1D or 2D numerical features.",
        "HDRSlicing": "High Density Regions based slicing for analyzing 1D or 2D numerical features.",
        "ManualSlicing": "Specify a weak region by manually specifying a slice condition.",
    }
    for name, first in firsts.items():
        doc = getattr(frailscan, name).__doc__
        assert doc.startswith("\n    " + first)
    assert "Example\n    ----------" in HistogramSlicing.__doc__
    assert frailscan.DuziDide.__doc__.startswith("Weak-spot driver")


def test_module_binds_library_names():
    for name in ("scipy", "np", "pd", "copy", "plt", "LinearSegmentedColormap", "display",
                 "KernelDensity", "is_regressor", "is_classifier", "DecisionTreeRegressor",
                 "DecisionTreeClassifier", "plot_tree", "XGBRegressor", "XGBClassifier",
                 "lowess", "widgets", "sns"):
        assert hasattr(frailscan, name), name


@pytest.mark.parametrize("cls, params", [
    (BaseSlicing, ["estimator", "feature_names", "threshold_ratio", "threshold", "min_support",
                   "n_bins", "score_config"]),
    (HistogramSlicing, ["estimator", "feature_names", "threshold_ratio", "threshold",
                        "min_support", "n_bins", "score_config"]),
    (HDRSlicing, ["estimator", "feature_names", "threshold_ratio", "threshold", "min_support",
                  "kde_subsample_size", "n_bins", "score_config", "random_state"]),
])
def test_constructor_parameters_in_order(cls, params):
    doc = cls.__init__.__doc__
    positions = [doc.index(p + ":") for p in params]
    assert positions == sorted(positions)


def test_hdr_positional_sixth_argument_is_subsample_size():
    h = HistogramSlicing(LinearRegression(), None, 1.3, None, 30, 7)
    d = HDRSlicing(LinearRegression(), None, 1.3, None, 30, 7)
    assert h.n_bins == 7
    assert d.kde_subsample_size == 7 and d.n_bins == 10 and d.random_state == 0


# ---- Score configuration and construction ---------------------------------------------------


def test_defaults_for_regressor_and_classifier():
    r = BaseSlicing(LinearRegression())
    assert (r.score_name, r._sign, r.threshold_ratio, r.threshold, r.min_support, r.n_bins,
            r.score_config, r.feature_names) == ("MSE", -1, 1.3, None, 30, 10, None, None)
    c = BaseSlicing(LogisticRegression())
    assert (c.score_name, c._sign) == ("ACC", 1)
    assert c.threshold_ratio == 1 / 1.3


def test_default_scores_flatten_their_arguments():
    mse = BaseSlicing(LinearRegression()).scoring
    out = mse(np.array([[1.0], [2.0]]), np.array([1.5, 2.0]))
    assert out.ndim == 1 and out.tolist() == [0.25, 0.0]
    acc = BaseSlicing(LogisticRegression()).scoring
    got = acc(np.array([0, 1, 1]), np.array([0, 0, 1]))
    assert got.tolist() == [1, 0, 1] and got.dtype.kind == "i"
    assert mse is not BaseSlicing(LinearRegression()).scoring


def test_score_config_replaces_the_default_without_asking_the_kind():
    def f(label, pred):
        return np.zeros(len(label))

    s = BaseSlicing(LogisticRegression(), score_config={
        "score_name": "FP rate", "greater_is_better": False, "score_func": f})
    assert (s.score_name, s._sign, s.threshold_ratio) == ("FP rate", -1, 1.3)
    assert s.scoring is f
    # A configuration also serves an estimator of neither kind.
    odd = BaseSlicing(NotAnEstimator(), score_config={
        "score_name": "", "greater_is_better": 1, "score_func": f})
    assert (odd.score_name, odd._sign) == ("", 1)


@pytest.mark.parametrize("greater, sign", [(1, 1), ("yes", 1), (0, -1), ("", -1), (None, -1)])
def test_greater_is_better_by_truth_value(greater, sign):
    s = BaseSlicing(LinearRegression(), score_config={
        "score_name": "s", "greater_is_better": greater, "score_func": len})
    assert s._sign == sign


@pytest.mark.parametrize("missing", ["score_name", "greater_is_better", "score_func"])
def test_incomplete_score_config_is_a_key_error(missing):
    cfg = {"score_name": "s", "greater_is_better": True, "score_func": len}
    del cfg[missing]
    with pytest.raises(KeyError):
        BaseSlicing(LinearRegression(), score_config=cfg)


@pytest.mark.parametrize("ratio, sign_positive, stored", [
    (2, True, 0.5), (0, True, 0), (-1.5, True, -1.5), (0.5, False, 0.5)])
def test_ratio_rule(ratio, sign_positive, stored):
    est = LogisticRegression() if sign_positive else LinearRegression()
    s = BaseSlicing(est, threshold_ratio=ratio, threshold=0.25)
    assert s.threshold_ratio == stored and s.threshold == 0.25


def test_estimator_of_neither_kind_needs_a_score_config():
    with pytest.raises(AttributeError, match="_sign"):
        BaseSlicing(NotAnEstimator())
    with pytest.raises(TypeError):
        BaseSlicing(LogisticRegression(), threshold_ratio=None)


# ---- Slice operations --------------------------------------------------------------------------


@pytest.fixture
def one():
    s = BaseSlicing(LinearRegression())
    s.fidx = [0]
    return s


@pytest.fixture
def two():
    s = BaseSlicing(LinearRegression())
    s.fidx = [0, 1]
    return s


@pytest.mark.parametrize("x, lb, ub, right, rows", [
    ([1, 2, 3, 4], 2, 4, False, [1, 2]),
    ([1, 2, 3, 4], 2, 4, True, [1, 2, 3]),
    ([1, 2, 3, 4], 3, 3, False, []),
    ([1, 2, 3, 4], 3, 3, True, [2]),
    ([1.0, np.nan, 3.0], -np.inf, np.inf, True, [0, 2]),
    ([0.5, 1.5, 2.5], 1.5, 2.5, np.True_, [1, 2]),
])
def test_get_index_one_feature(one, x, lb, ub, right, rows):
    got = one.get_index(np.array(x), lb, ub, right=right)
    assert got.tolist() == rows and got.dtype == np.intp
    # The second pair plays no part with one slicing feature.
    assert one.get_index(np.array(x), lb, ub, 0, 1, right).tolist() == rows


def test_two_feature_mode_cuts_the_second_pair(two):
    x = np.array([0.5, 1.5, 2.5])
    scores = np.array([1.0, 2.0, 4.0])
    assert two.get_index(x, 100, 200, 1, 3).tolist() == [1, 2]
    rule = two.get_rule_list(x, scores, 100, 200, 1, 3)
    assert rule == [{"splits": {"f0": {"lb": 100, "ub": 200}, "f1": {"lb": 1, "ub": 3}},
                     "values": 3.0, "counts": 2}]
    two.threshold = 1.0
    region = two.evaluate_slice(x, scores, 100, 200, 1, 3)
    assert region == [{"lb1": 100, "ub1": 200, "lb2": 1, "ub2": 3}]
    assert list(region[0]) == ["lb1", "ub1", "lb2", "ub2"]
    with pytest.raises(TypeError):
        two.get_index(x, 100, 200)


def test_rule_of_an_empty_slice(one):
    rule = one.get_rule_list(np.array([1.0, 2.0]), np.array([1.0, 1.0]), 5, 6)
    assert rule == [{"splits": {"f0": {"lb": 5, "ub": 6}}, "values": 0, "counts": 0}]
    assert type(rule[0]["values"]) is int
    one.threshold = None  # an empty slice is never compared
    assert one.evaluate_slice(np.array([1.0, 2.0]), np.array([1.0, 1.0]), 5, 6) == []


@pytest.mark.parametrize("sign, threshold, mean, weak", [
    (-1, 2.0, 2.0, True), (-1, 2.0, 1.99, False), (1, 0.8, 0.8, True), (1, 0.8, 0.81, False),
    (-1, 2.0, np.nan, False)])
def test_weak_test(one, sign, threshold, mean, weak):
    one._sign, one.threshold = sign, threshold
    out = one.evaluate_slice(np.array([1.0, 2.0]), np.array([mean, mean]), 0, 3)
    assert out == ([{"lb1": 0, "ub1": 3}] if weak else [])


def test_slice_operations_need_fidx():
    s = BaseSlicing(LinearRegression())
    with pytest.raises(AttributeError):
        s.get_index(np.array([1.0]), 0, 1)


# ---- Fit and region table --------------------------------------------------------------------


class FixedRegions(HistogramSlicing):
    """A strategy whose hook reports the regions it is given."""

    def __init__(self, estimator, regions, fidx=(1,), **kw):
        super().__init__(estimator, **kw)
        self.regions = regions
        self.fixed_fidx = list(fidx)

    def _fit(self, x, y, scores, fnames):
        self.x, self.y, self.scores = x, y, scores
        self.threshold = 1.0
        self.feature_names = ["X0", "X1", "X2"]
        self.fidx = self.fixed_fidx
        self.rule_list = []
        self.weak_region = self.regions


def test_region_table_columns_and_order(regression):
    model, trx, tr_y, tex, te_y = regression
    s = HistogramSlicing(model, min_support=5)
    table = s.fit(trx, tr_y, tex, te_y, fnames=["X1"], use_test=True)
    assert list(table.columns) == ["[X1", "X1)", "#Test", "#Train", "test_MSE", "train_MSE", "Gap"]
    assert list(table.index) == list(range(len(table)))
    gaps = table["Gap"].tolist()
    assert gaps == sorted(gaps, reverse=True)
    item = s.weak_region_stats[0]
    assert list(item)[:2] == ["lb1", "ub1"]
    assert list(item)[2:] == ["#Train", "#Test", "train_MSE All", "train_MSE", "test_MSE All",
                              "test_MSE", "Gap"]
    assert item["train_MSE"] == item["train_MSE All"].mean()
    two = s.fit(trx, tr_y, tex, te_y, fnames=["X0", "X1"])
    assert list(two.columns)[:4] == ["[X0", "X0)", "[X1", "X1)"] and two.shape[1] == 9


def test_upper_bound_includes_the_scored_maximum(regression):
    model, trx, tr_y, tex, te_y = regression
    top = trx[:, 1].max()
    s = FixedRegions(model, [{"lb1": 5.0, "ub1": top}, {"lb1": 5.0, "ub1": trx[np.argsort(trx[:, 1])[-2], 1]}])
    s.fit(trx, tr_y, tex, te_y, fnames=["X1"], use_test=False)
    by_ub = {item["ub1"]: item for item in s.weak_region_stats}
    assert by_ub[top]["#Train"] == np.sum(trx[:, 1] >= 5.0)
    # The test rows above the training maximum are not inside.
    assert by_ub[top]["#Test"] == np.sum((tex[:, 1] >= 5.0) & (tex[:, 1] <= top))
    second = trx[np.argsort(trx[:, 1])[-2], 1]
    assert by_ub[second]["#Train"] == np.sum((trx[:, 1] >= 5.0) & (trx[:, 1] < second))


def test_two_feature_upper_bound_uses_the_band_maximum(regression):
    model, trx, tr_y, tex, te_y = regression
    lb = next(lb for lb in range(9) if trx[(trx[:, 0] >= lb) & (trx[:, 0] < lb + 1), 1].max()
              < trx[:, 1].max())
    band = (trx[:, 0] >= lb) & (trx[:, 0] < lb + 1)
    top_in_band = trx[band, 1].max()
    s = FixedRegions(model, [{"lb1": float(lb), "ub1": lb + 1.0, "lb2": 0.0, "ub2": top_in_band,
                              "lb2q": 0, "ub2q": 100}],
                     fidx=(0, 1))
    table = s.fit(trx, tr_y, tex, te_y, fnames=["X0", "X1"], use_test=False)
    assert s.weak_region_stats[0]["#Train"] == band.sum()
    assert "lb2q" in s.weak_region_stats[0] and "lb2q" not in table.columns


def test_empty_regions_nan_gaps_and_stable_order(regression):
    model, trx, tr_y, tex, te_y = regression
    regions = [{"lb1": 2.0, "ub1": 3.0}, {"lb1": 50.0, "ub1": 60.0}, {"lb1": 2.0, "ub1": 3.0},
               {"lb1": 8.0, "ub1": 9.0}]
    s = FixedRegions(model, regions)
    table = s.fit(trx, tr_y, tex, te_y, fnames=["X1"])
    empty = [i for i in s.weak_region_stats if i["#Train"] == 0][0]
    assert empty["train_MSE All"] == [] and np.isnan(empty["train_MSE"]) and np.isnan(empty["Gap"])
    # Not-a-number gaps go last; equal gaps keep the hook's order.
    assert np.isnan(table["Gap"].iloc[-1])
    assert s.weak_region_stats.index(empty) == 3
    same = [i for i in s.weak_region_stats if i["ub1"] == 3.0]
    assert same[0] is not same[1] and same[0]["Gap"] == same[1]["Gap"]
    assert s.weak_region == regions and all("Gap" not in r for r in regions)


def test_nothing_found_text_and_emptied_stats(regression):
    model, trx, tr_y, tex, te_y = regression
    s = FixedRegions(model, [{"lb1": 2.0, "ub1": 3.0}])
    s.fit(trx, tr_y, tex, te_y, fnames=["X1"])
    assert len(s.weak_region_stats) == 1
    s.regions = []
    assert s.fit(trx, tr_y, tex, te_y, fnames=["X1"], use_test=None) == "No weak regions detected."
    assert s.weak_region_stats == [] and s.use_test is None


def test_targets_are_selected_by_position(regression):
    model, trx, tr_y, tex, te_y = regression
    shuffled = pd.Series(tr_y, index=np.random.RandomState(1).permutation(len(tr_y)))
    s = FixedRegions(model, [{"lb1": 2.0, "ub1": 6.0}])
    a = s.fit(trx, tr_y, tex, te_y, fnames=["X1"])
    b = s.fit(trx, shuffled, tex, pd.Series(te_y, index=np.arange(len(te_y))[::-1]), fnames=["X1"])
    pd.testing.assert_frame_equal(a, b)


def test_bare_base_slicing_has_no_hook(regression):
    model, trx, tr_y, tex, te_y = regression
    with pytest.raises(AttributeError):
        BaseSlicing(model).fit(trx, tr_y, tex, te_y, fnames=["X1"])


# ---- Chart state and local view ----------------------------------------------------------------


CHART_KEYS = ["weak_region_stats", "fidx", "rule_list", "x", "y", "threshold", "score_name",
              "_sign", "n_bins", "scores", "feature_names", "use_test"]


def test_chart_state_keys_and_objects(regression):
    model, trx, tr_y, tex, te_y = regression
    s = HistogramSlicing(model, min_support=5)
    s.fit(trx, tr_y, tex, te_y, fnames=["X1"], use_test=False)
    state = s.diagnose_duzidide()
    assert list(state) == CHART_KEYS
    assert state["x"] is s.x and state["rule_list"] is s.rule_list and state["use_test"] is False
    f = FixedRegions(model, [])
    f.fit(trx, tr_y, tex, te_y, fnames=["X1"])
    del f.rule_list
    state = f.diagnose_duzidide()
    assert state["rule_list"] is None and state["weak_region_stats"] == []
    with pytest.raises(AttributeError):
        HistogramSlicing(model).diagnose_duzidide()


def test_local_visualize_boxes_and_range_checks(regression, monkeypatch):
    model, trx, tr_y, tex, te_y = regression
    regions = [{"lb1": 2.0, "ub1": 3.0}, {"lb1": 7.0, "ub1": 9.0}, {"lb1": 50.0, "ub1": 60.0}]
    s = FixedRegions(model, regions)
    s.fit(trx, tr_y, tex, te_y, fnames=["X1"])
    monkeypatch.setattr(plt, "show", lambda *a, **k: None)
    assert s.local_visualize(3) == "This weak regions id does not exist."
    assert plt.get_fignums() == []
    with pytest.raises(IndexError):
        s.local_visualize(-4)
    assert plt.get_fignums() == []
    assert s.local_visualize(0, figsize=(5, 2)) is None
    fig = plt.gcf()
    ax = fig.axes[0]
    assert tuple(fig.get_size_inches()) == (5, 2)
    assert [t.get_text() for t in ax.get_yticklabels()] == ["Train", "Test"]
    assert ax.get_xlabel() == "MSE"
    # -1 is the region with the smallest gap; an empty score list still draws the other box.
    assert s.local_visualize(-1) is None
