import math

import numpy as np
import pandas as pd
import pytest
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.linear_model import LinearRegression, LogisticRegression

from vexo.diagnoser import biasgap
from vexo.diagnoser.biasgap import BaseDetector, HistogramDetector, TreeDetector


class Identity(RegressorMixin, BaseEstimator):
    """Predicts the first column: per-row errors are easy to place."""

    def predict(self, x):
        return np.asarray(x)[:, 0]


class Neither(BaseEstimator):
    def predict(self, x):
        return np.zeros(len(x))


@pytest.fixture(scope="module")
def regressor():
    return LinearRegression().fit(np.c_[np.arange(5.0)], np.arange(5.0))


@pytest.fixture(scope="module")
def classifier():
    return LogisticRegression().fit(np.c_[np.arange(6.0)], [0, 0, 0, 1, 1, 1])


def test_module_classes_bases_and_docs():
    assert issubclass(HistogramDetector, BaseDetector)
    assert issubclass(TreeDetector, BaseDetector)
    for name in ("OverFit", "UnderFit", "OverFitComp", "OverfitGraph"):
        assert not issubclass(getattr(biasgap, name), BaseDetector)
    assert biasgap.OverFitComp.__doc__ == biasgap.OverFit.__doc__
    assert BaseDetector.__doc__ == (
        "\n    Base Overfit and Underfit Detector class for analyzing 1D or 2D numerical features.\n    ")
    lines = biasgap.UnderFit.__doc__.split("\n")
    assert lines[1] == "    Detect underfit regions based on 1D or 2D features."
    assert lines[3:5] == ["    Example", "    " + "-" * 10]
    assert lines[6] == " " * 18 + "min_support=20)"
    assert biasgap.OverFit.__doc__.split("\n")[6] == " " * 19 + "min_support=20)"
    for name in ("np", "pd", "scipy", "copy", "plt", "NearestNeighbors", "DecisionTreeRegressor",
                 "is_regressor", "is_classifier", "lowess", "widgets", "sns", "display"):
        assert hasattr(biasgap, name)


def test_constructor_defaults(regressor):
    det = HistogramDetector(regressor)
    assert (det.mode, det.threshold, det.n_neighbors, det.min_support, det.n_bins) == (
        "Overfit", None, 1, 30, 10)
    assert det.feature_names is None and det.score_config is None
    assert det.threshold_ratio == 1.3
    tree = TreeDetector(regressor, min_support=50, max_depth=2)
    assert tree.max_depth == 2 and tree.min_support == 50
    assert tree.tree_estimator.get_params()["min_samples_leaf"] == 50
    assert tree.tree_estimator.get_params()["max_depth"] == 2
    # Positional: max_depth sits before min_support in the tree detector only.
    args = (regressor, None, "Overfit", 1.3, None, 1, 4)
    assert TreeDetector(*args).max_depth == 4 and TreeDetector(*args).min_support == 30
    assert HistogramDetector(*args).min_support == 4


@pytest.mark.parametrize("kind, mode, name, sign, ratio", [
    ("regressor", "Overfit", "MSE", -1, 1.3),
    ("regressor", "Underfit", "MSE", 1, 1 / 1.3),
    ("classifier", "Overfit", "ACC", 1, 1 / 1.3),
    ("classifier", "Underfit", "ACC", -1, 1.3),
    ("classifier", "underfit", "ACC", -1, 1.3),
    ("classifier", "", "ACC", -1, 1.3),
])
def test_score_direction_and_ratio(request, kind, mode, name, sign, ratio):
    det = BaseDetector(request.getfixturevalue(kind), mode=mode)
    assert (det.score_name, det._sign) == (name, sign)
    assert det.threshold_ratio == pytest.approx(ratio, rel=0, abs=0)


def test_default_score_functions(regressor, classifier):
    mse = BaseDetector(regressor).scoring
    assert mse(np.array([[1.0], [2.0]]), np.array([0.5, 4.0])).tolist() == [0.25, 4.0]
    acc = BaseDetector(classifier).scoring
    out = acc(np.array([1, 0, 1]), np.array([[1], [1], [1]]))
    assert out.tolist() == [1, 0, 1] and out.dtype.kind == "i"


@pytest.mark.parametrize("greater, mode, sign, inverted", [
    (True, "Overfit", 1, True), (True, "Underfit", -1, False),
    (0, "Overfit", -1, False), ("", "Overfit", -1, False),
])
def test_score_config_any_estimator(greater, mode, sign, inverted):
    func = lambda y, p: np.abs(y - p)  # noqa: E731
    det = BaseDetector(Neither(), mode=mode, threshold_ratio=2.0,
                       score_config={"score_name": "MAE", "greater_is_better": greater,
                                     "score_func": func})
    assert det.score_name == "MAE" and det.scoring is func and det._sign == sign
    assert det.threshold_ratio == (0.5 if inverted else 2.0)


def test_ratio_left_alone_unless_positive(classifier):
    assert BaseDetector(classifier, threshold_ratio=0).threshold_ratio == 0
    assert BaseDetector(classifier, threshold_ratio=-2).threshold_ratio == -2
    one = BaseDetector(classifier, threshold_ratio=1).threshold_ratio
    assert one == 1.0 and isinstance(one, float)
    with pytest.raises(TypeError):
        BaseDetector(classifier, threshold_ratio=None)


def test_missing_score_config_key_and_unknown_estimator():
    with pytest.raises(KeyError, match="greater_is_better"):
        BaseDetector(Neither(), score_config={"score_name": "x"})
    # Neither a regressor nor a classifier: the message says what is needed.
    with pytest.raises(AttributeError, match="neither a regressor nor a classifier.*score_config"):
        HistogramDetector(Neither())


# -- slice rule and gap test -------------------------------------------------------------------

def one_feature_detector(sign, threshold):
    det = BaseDetector(Identity())
    det.fidx = [0]
    det._sign, det.threshold = sign, threshold
    return det


SLICE = (np.array([1, 2, 3]), np.array([1, 2, 3]), np.array([1.0, 1.0, 4.0]),
         np.array([2.0, 2.0, 2.0]))


def test_rule_of_a_slice():
    det = one_feature_detector(-1, 1.0)
    assert det.get_rule_list(*SLICE, 1, 3) == [
        {"splits": {"f0": {"lb": 1, "ub": 3}}, "values": 1.0, "counts": 2}]
    assert det.get_rule_list(*SLICE, 1, 3, right=True)[0]["values"] == 0.0
    assert det.get_rule_list(*SLICE, 1, 3, right=True)[0]["counts"] == 3
    two = BaseDetector(Identity())
    two.fidx = [0, 1]
    rule = two.get_rule_list(*SLICE, -5, 5, 1, 3)[0]
    assert rule["splits"] == {"f0": {"lb": -5, "ub": 5}, "f1": {"lb": 1, "ub": 3}}
    assert rule["values"] == 1.0
    two._sign, two.threshold = -1, 1.0
    assert two.evaluate_slice(*SLICE, -5, 5, 1, 3) == [{"lb1": -5, "ub1": 5, "lb2": 1, "ub2": 3}]


@pytest.mark.parametrize("sign, threshold, flagged", [
    (-1, 1.0, True), (-1, 1.5, False), (1, 1.0, True), (1, 0.5, False)])
def test_gap_test_equality_passes(sign, threshold, flagged):
    det = one_feature_detector(sign, threshold)
    assert det.evaluate_slice(*SLICE, 1, 3) == ([{"lb1": 1, "ub1": 3}] if flagged else [])


def test_one_sided_slices():
    det = one_feature_detector(-1, -1.0)
    only_train = (np.array([1.0]), np.array([5.0]), np.array([1.0]), np.array([9.0]))
    rule = det.get_rule_list(*only_train, 0, 2)[0]
    assert rule["values"] == 0 and type(rule["values"]) is int and rule["counts"] == 0
    assert det.evaluate_slice(*only_train, 0, 2) == []
    # Test rows without training rows: gap 0, flagged when 0 passes the threshold.
    assert det.evaluate_slice(*only_train, 4, 6) == [{"lb1": 4, "ub1": 6}]
    det.threshold = 1.0
    assert det.evaluate_slice(*only_train, 4, 6) == []


def test_slice_needs_fidx_and_threshold():
    det = BaseDetector(Identity())
    with pytest.raises(AttributeError, match="fidx"):
        det.get_rule_list(*SLICE, 1, 3)
    det.fidx = [0]
    with pytest.raises(TypeError):
        det.evaluate_slice(*SLICE, 1, 3)


def test_get_index_open_bounds_and_missing():
    det = BaseDetector(Identity())
    det.fidx = [0]
    x = np.array([np.nan, -1e300, 0.0, 1e300])
    assert det.get_index(x, -np.inf, np.inf).tolist() == [1, 2, 3]
    det.fidx = [0, 1]
    assert det.get_index(x, 100, 200, 0.0, 1e300, right=True).tolist() == [2, 3]


# -- region re-measurement and table -----------------------------------------------------------

class Planted(HistogramDetector):
    """A strategy that hands over fixed regions, to test the re-measurement alone."""

    def __init__(self, regions, fidx, threshold, sign=-1, **kw):
        # Score = target minus prediction, so gaps are exact in the tests' binary fractions.
        config = {"score_name": "MSE", "greater_is_better": False,
                  "score_func": lambda y, p: np.asarray(y, dtype=float) - np.asarray(p)}
        super().__init__(Identity(), threshold=threshold, score_config=config, **kw)
        self.planted, self.planted_fidx, self._sign = regions, fidx, sign

    def _fit(self, train_x, train_y, test_x, test_y, fnames):
        self.feature_names = ["a", "b"]
        self.fidx = self.planted_fidx
        self.detected_region = self.planted


def column_data(train_values, test_values, train_err, test_err):
    """Identity predicts column 0, so y = x0 + err gives the score err."""
    train_x = np.c_[train_values, np.zeros(len(train_values))].astype(float)
    test_x = np.c_[test_values, np.zeros(len(test_values))].astype(float)
    return (train_x, train_x[:, 0] + train_err, test_x, test_x[:, 0] + test_err)


def test_closed_upper_bound_follows_test_maximum():
    data = column_data([0, 1, 2, 3, 4], [0, 1, 2, 3], [1.0] * 5, [4.0] * 4)
    det = Planted([{"lb1": 2, "ub1": 3}], [0], threshold=0.5)
    table = det.fit(*data, fnames=["a"])
    assert list(table.columns) == ["[a", "a)", "#Test", "#Train", "test_MSE", "train_MSE", "Gap"]
    assert table.loc[0, ["#Test", "#Train"]].tolist() == [2, 2]
    det = Planted([{"lb1": 2, "ub1": 2.5}], [0], threshold=0.5)
    assert det.fit(*data, fnames=["a"]).loc[0, ["#Test", "#Train"]].tolist() == [1, 1]


def test_items_sorted_by_gap_and_regions_untouched():
    # Regions A, B, C with gaps 0.7, 1.2 and 0.7.
    data = column_data([0, 1, 2, 3, 4, 5], [0, 1, 2, 3, 4, 5], [1.0] * 6,
                       [1.7, 1.7, 2.2, 2.2, 1.7, 1.7])
    regions = [{"lb1": 0, "ub1": 2, "tag": "A"}, {"lb1": 2, "ub1": 4, "tag": "B"},
               {"lb1": 4, "ub1": 5, "tag": "C"}]
    det = Planted(regions, [0], threshold=0.5)
    table = det.fit(*data, fnames=["a"])
    assert [s["tag"] for s in det.detected_region_stats] == ["B", "A", "C"]
    assert table.index.tolist() == [0, 1, 2]
    assert table["Gap"].tolist() == pytest.approx([1.2, 0.7, 0.7])
    assert regions[0] == {"lb1": 0, "ub1": 2, "tag": "A"}
    item = det.detected_region_stats[0]
    assert list(item) == ["lb1", "ub1", "tag", "#Train", "#Test", "test_MSE All", "test_MSE",
                          "train_MSE All", "train_MSE", "Gap"]


@pytest.mark.parametrize("sign, threshold, gaps, kept", [
    (-1, 0.5, [0.75, 0.5, 0.25], [0.75, 0.5]),
    (1, -0.5, [-0.75, -0.5, -0.25], [-0.5, -0.75]),
])
def test_gap_test_of_regions(sign, threshold, gaps, kept):
    # Binary fractions keep the equality case exact.
    train_err, test_err = [0.0] * 3, gaps
    data = column_data([0, 1, 2], [0, 1, 2], train_err, test_err)
    regions = [{"lb1": i, "ub1": i + 0.5} for i in range(3)]
    det = Planted(regions, [0], threshold=threshold, sign=sign)
    table = det.fit(*data, fnames=["a"])
    assert table["Gap"].tolist() == kept


def test_region_without_training_rows_is_dropped_and_nothing_found_text():
    data = column_data([0, 1], [5, 6], [1.0, 1.0], [9.0, 9.0])
    det = Planted([{"lb1": 5, "ub1": 6}], [0], threshold=-100.0)
    assert det.fit(*data, fnames=["a"]) == "No Overfit regions detected."
    assert det.detected_region_stats == []
    det = Planted([], [0], threshold=0.0, mode="Underfit")
    assert det.fit(*data, fnames=["a"]) == "No Underfit regions detected."


def test_region_without_test_rows_is_never_kept():
    data = column_data([0, 1, 2], [0, 1], [1.0] * 3, [9.0] * 2)
    det = Planted([{"lb1": 2, "ub1": 3}, {"lb1": 0, "ub1": 1}], [0], threshold=0.0)
    table = det.fit(*data, fnames=["a"])
    assert table[["[a", "a)"]].values.tolist() == [[0, 1]]


def test_two_feature_table_and_band_maximum():
    # Column b's largest test value (9) lies outside the band a in [0, 1]; inside, it is 2.
    train_x = np.array([[0, 2], [0, 2], [0, 1], [0, 9]], dtype=float)
    test_x = np.array([[0, 2], [0, 1], [5, 9]], dtype=float)
    y_train, y_test = train_x[:, 0] + 1.0, test_x[:, 0] + 2.0
    det = Planted([{"lb1": 0, "ub1": 1, "lb2": 1, "ub2": 2, "lb2q": 0.0}], [0, 1], threshold=0.1)
    table = det.fit(train_x, y_train, test_x, y_test, fnames=["a", "b"])
    assert list(table.columns) == ["[a", "a)", "[b", "b)", "#Test", "#Train", "test_MSE",
                                   "train_MSE", "Gap"]
    # ub2 = 2 is the band's maximum, so it is closed: both train rows with b = 2 count.
    assert table.loc[0, ["#Test", "#Train"]].tolist() == [2, 3]
    det = Planted([{"lb1": 0, "ub1": 1, "lb2": 1, "ub2": 9}], [0, 1], threshold=0.1)
    det2 = det.fit(train_x, y_train, test_x, y_test, fnames=["a", "b"])
    # 9 is the whole column's maximum but not the band's: the bound stays open.
    assert det2.loc[0, ["#Test", "#Train"]].tolist() == [2, 3]


def test_failed_fit_leaves_empty_stats():
    data = column_data([0, 1], [0, 1], [1.0] * 2, [9.0] * 2)
    det = Planted([{"lb1": 0, "ub1": 1}], [0], threshold=0.0)
    det.fit(*data, fnames=["a"])
    assert det.detected_region_stats
    det.planted = [{"lb1": 0}]
    with pytest.raises(KeyError):
        det.fit(*data, fnames=["a"])
    assert det.detected_region_stats == []


def test_chart_state_entries():
    data = column_data([0, 1], [0, 1], [1.0] * 2, [9.0] * 2)
    det = HistogramDetector(Identity(), min_support=1)
    with pytest.raises(AttributeError, match="detected_region_stats"):
        det.diagnose_overfit()
    det.fit(*data, fnames=["X0"])
    state = det.diagnose_overfit()
    assert list(state) == ["detected_region_stats", "fidx", "rule_list", "x", "y", "threshold",
                           "score_name", "_sign", "n_bins", "score_diff", "mode", "feature_names"]
    again = det.diagnose_overfit()
    assert again is not state and all(again[k] is state[k] for k in state)
    assert state["x"] is data[2] and state["rule_list"] is det.rule_list
