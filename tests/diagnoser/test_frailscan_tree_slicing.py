"""TreeSlicing: surrogate decision tree on the per-row scores, leaves as slices."""
import numpy as np
import pytest
from frailscan_band import band_fixtures
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

from vexo.diagnoser.frailscan import TreeSlicing

INF = float("inf")


data, regressor, classifier = band_fixtures(rows=1200)


class Neither(BaseEstimator):
    def predict(self, x):
        return np.zeros(len(x))


def mse(est, x, y):
    return (y - est.predict(x)) ** 2


def test_construction(regressor, classifier):
    s = TreeSlicing(regressor)
    assert isinstance(s.tree_estimator, DecisionTreeRegressor)
    assert s.tree_estimator.get_params()["max_depth"] == 3
    assert s.tree_estimator.get_params()["min_samples_leaf"] == 30
    assert (s.max_depth, s.min_support, s.n_bins, s.threshold_ratio) == (3, 30, 10, 1.3)
    c = TreeSlicing(classifier, None, 1.3, None, 4, 25)
    assert isinstance(c.tree_estimator, DecisionTreeClassifier)
    assert (c.tree_estimator.max_depth, c.tree_estimator.min_samples_leaf) == (4, 25)
    assert c.score_name == "ACC" and c.threshold_ratio == pytest.approx(1 / 1.3)
    config = {"score_name": "ERR", "greater_is_better": False, "score_func": lambda a, b: a}
    n = TreeSlicing(Neither(), score_config=config)
    assert not hasattr(n, "tree_estimator")


@pytest.mark.parametrize(
    "fnames, fidx",
    [(["X1"], [1]), (["X1", "X1"], [1]), (["X1", "X0"], [1, 0]), (["X2", "X0", "X2"], [2, 0])],
)
def test_slicing_columns(data, regressor, fnames, fidx):
    x, y = data
    s = TreeSlicing(regressor)
    s._fit(x, y, mse(regressor, x, y), fnames)
    assert s.fidx == fidx
    assert s.feature_names == ["X0", "X1", "X2"]
    assert s.tree_estimator.n_features_in_ == len(fidx)
    for region in s.weak_region:
        assert list(region) == (["lb1", "ub1"] if len(fidx) == 1 else ["lb1", "lb2", "ub1", "ub2"])
        assert x[:, fidx[0]].min() <= region["lb1"] < region["ub1"] <= x[:, fidx[0]].max()


@pytest.mark.parametrize("fnames, match", [
    ([], r"^Only Support at most two slicing features\. No slicing feature was given"),
    (["X0", "X1", "X2"], r"^Only Support at most two slicing features\. fnames names 3 features "
                         r"\('X0', 'X1', 'X2'\): remove the extra feature 'X2'\.$"),
])
def test_wrong_number_of_features(data, regressor, fnames, match):
    x, y = data
    s = TreeSlicing(regressor)
    with pytest.raises(ValueError, match=match):
        s._fit(x, y, mse(regressor, x, y), fnames)
    assert s.x is x and s.threshold is not None and len(s.fidx) == len(fnames)
    assert not hasattr(s, "rule_list") and not hasattr(s, "weak_region")


def test_unknown_name(data, regressor):
    x, y = data
    with pytest.raises(ValueError):
        TreeSlicing(regressor)._fit(x, y, mse(regressor, x, y), ["X9"])


@pytest.mark.parametrize("bad_side", ["left", "right"])
def test_depth_one_regions_are_clipped(regressor, bad_side):
    x = np.linspace(1.0, 9.0, 200).reshape(-1, 1)
    low = x[:, 0] < 4.0
    scores = np.where(low if bad_side == "left" else ~low, 5.0, 1.0)
    s = TreeSlicing(regressor, max_depth=1)
    s._fit(x, x[:, 0], scores, ["X0"])
    split = s.tree_estimator.tree_.threshold[0]
    left, right = s.rule_list
    assert left["splits"] == {"f0": {"ub": split, "lb": -INF}}
    assert right["splits"] == {"f0": {"lb": split, "ub": INF}}
    assert (left["counts"], right["counts"]) == (low.sum(), (~low).sum())
    expected = {"lb1": 1.0, "ub1": split} if bad_side == "left" else {"lb1": split, "ub1": 9.0}
    assert s.weak_region == [expected]


def test_two_features_leaf_split_only_on_second(regressor):
    rng = np.random.default_rng(3)
    x = rng.uniform(0, 1, size=(600, 2))
    scores = np.where(x[:, 1] > 0.6, 4.0, 1.0)
    s = TreeSlicing(regressor, max_depth=1)
    s._fit(x, scores, scores, ["X0", "X1"])
    assert [list(r["splits"]) for r in s.rule_list] == [["f1"], ["f1"]]
    (region,) = s.weak_region
    assert list(region) == ["lb1", "lb2", "ub1", "ub2"]
    assert (region["lb1"], region["ub1"]) == (x[:, 0].min(), x[:, 0].max())
    assert region["lb2"] == s.tree_estimator.tree_.threshold[0]
    assert region["ub2"] == x[:, 1].max()


def test_single_leaf_spans_the_range_and_ties_are_weak(regressor):
    x = np.column_stack([np.full(100, 3.0), np.linspace(0, 1, 100)])
    scores = np.full(100, 2.0)
    s = TreeSlicing(regressor, threshold=2.0)
    s._fit(x, scores, scores, ["X0"])
    assert s.rule_list == [{"splits": {}, "values": 2.0, "counts": 100}]
    assert s.weak_region == [{"lb1": 3.0, "ub1": 3.0}]
    s2 = TreeSlicing(regressor, threshold=2.0)
    s2._fit(x, scores, scores, ["X1", "X0"])
    assert s2.weak_region == [{"lb1": 0.0, "lb2": 3.0, "ub1": 1.0, "ub2": 3.0}]


def test_threshold_is_derived_once(data, regressor):
    x, y = data
    s = TreeSlicing(regressor)
    scores = mse(regressor, x, y)
    s._fit(x, y, scores, ["X1"])
    assert s.threshold == pytest.approx(1.3 * scores.mean())
    first = s.threshold
    s._fit(x[:300], y[:300], scores[:300] * 10, ["X0"])
    assert s.threshold == first


def test_classifier_leaf_values_are_accuracies(data, classifier):
    x, _ = data
    labels = (x[:, 0] + x[:, 1] > 10).astype(int)
    scores = (classifier.predict(x[:, :1]) == labels).astype(int)
    s = TreeSlicing(classifier, max_depth=2)
    s._fit(x[:, :2], labels, scores, ["X1"])
    assert isinstance(s.tree_estimator, DecisionTreeClassifier)
    col = x[:, 1]
    for r in s.rule_list:
        b = r["splits"]["f0"]
        inside = (col > b["lb"]) & (col <= b["ub"])
        assert r["counts"] == inside.sum()
        assert r["values"] == pytest.approx(scores[inside].mean())
        weak = r["values"] <= s.threshold
        region = {"lb1": max(b["lb"], col.min()), "ub1": min(b["ub"], col.max())}
        assert (region in s.weak_region) == weak


@pytest.mark.parametrize("score", [0, 1])
def test_classifier_with_equal_scores(data, classifier, score):
    # Every scored row right (or every one wrong): one slice, the whole range, which is no worse
    # than the data's own level; against a threshold given by the caller it is judged.
    x, _ = data
    labels = classifier.predict(x[:, :1]) if score else 1 - classifier.predict(x[:, :1])
    s = TreeSlicing(classifier)
    s._fit(x, labels, np.full(len(x), score), ["X0"])
    assert s.rule_list == [{"splits": {}, "values": float(score), "counts": len(x)}]
    assert s.weak_region == []
    given = TreeSlicing(classifier, threshold=float(score))
    given._fit(x, labels, np.full(len(x), score), ["X0"])
    assert given.weak_region == [{"lb1": x[:, 0].min(), "ub1": x[:, 0].max()}]


def test_classifier_with_real_valued_score_config(data, classifier):
    x, _ = data
    labels = (x[:, 0] > 5).astype(int)
    config = {
        "score_name": "Brier",
        "greater_is_better": False,
        "score_func": lambda label, pred: (np.ravel(label) - np.ravel(pred) * 0.9) ** 2,
    }
    s = TreeSlicing(classifier, score_config=config)
    scores = config["score_func"](labels, classifier.predict(x[:, :1]))
    s._fit(x, labels, scores, ["X1"])
    assert isinstance(s.tree_estimator, DecisionTreeRegressor)
    assert sum(r["counts"] for r in s.rule_list) == len(x)


def test_estimator_of_neither_kind_with_score_config(data):
    x, y = data
    config = {"score_name": "AE", "greater_is_better": False,
              "score_func": lambda a, b: np.abs(np.ravel(a) - np.ravel(b))}
    s = TreeSlicing(Neither(), score_config=config)
    s._fit(x, y, np.abs(y), ["X0"])
    assert isinstance(s.tree_estimator, DecisionTreeRegressor)
    assert len(s.rule_list) > 1


def test_missing_values_do_not_spoil_region_bounds(regressor):
    x = np.linspace(0, 10, 400).reshape(-1, 1)
    x[::50] = np.nan
    scores = np.where(x[:, 0] > 6, 3.0, 1.0)
    s = TreeSlicing(regressor, max_depth=1)
    s._fit(x, scores, scores, ["X0"])
    for region in s.weak_region:
        assert not np.isnan(region["lb1"]) and not np.isnan(region["ub1"])
        assert region["ub1"] == np.nanmax(x)


def test_fit_returns_region_table(data, regressor):
    x, y = data
    s = TreeSlicing(regressor)
    table = s.fit(x[:600], y[:600], x[600:], y[600:], fnames=["X1"])
    assert list(table.columns) == ["[X1", "X1)", "#Test", "#Train", "test_MSE", "train_MSE", "Gap"]
    assert len(table) == len(s.weak_region) > 0
    # the leaves above x1 = 7 carry the noise
    assert table["[X1"].min() >= 6.5


def test_visualize_tree(data, regressor):
    import matplotlib.pyplot as plt

    x, y = data
    s = TreeSlicing(regressor, feature_names=["a", "b", "c"])
    s._fit(x, y, mse(regressor, x, y), ["b"])
    s.visualize_tree()
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (14, 6)
    texts = [t.get_text() for t in fig.axes[0].texts if "samples" in t.get_text()]
    assert len(texts) == s.tree_estimator.tree_.node_count
    assert any(t.startswith("b <=") for t in texts)
    # filled boxes take the node colours, not white
    boxes = [t.get_bbox_patch() for t in fig.axes[0].texts if "samples" in t.get_text()]
    assert any(tuple(b.get_facecolor()[:3]) != (1.0, 1.0, 1.0) for b in boxes)


# -- rows without a value of a slicing feature -------------------------------------------------

class FilledRegressor(RegressorMixin, BaseEstimator):
    """A tree fitted with missing values read as 0, fed the same way."""

    def __init__(self, model=None):
        self.model = model

    def predict(self, x):
        return self.model.predict(np.nan_to_num(np.asarray(x, float)))


class FilledClassifier(ClassifierMixin, FilledRegressor):
    @property
    def classes_(self):
        return self.model.classes_


def holed_problem(holes, classify):
    """Two uniform features, a tenth of the rows without a value in each column of `holes`;
    the noise triples above 0.5 in the first."""
    rng = np.random.default_rng(0)
    n = 900
    x = rng.uniform(0, 1, (n, 2))
    for j in holes:
        x[rng.random(n) < 0.1, j] = np.nan
    filled = np.nan_to_num(x)
    y = 2 * filled[:, 0] + np.sin(5 * filled[:, 1]) + rng.normal(0, 1, n) * (1 + 2 * (filled[:, 0] > 0.5))
    if classify:
        y = (y > np.median(y)).astype(int)
        return x, y, FilledClassifier(DecisionTreeClassifier(max_depth=3, random_state=0).fit(filled, y))
    return x, y, FilledRegressor(DecisionTreeRegressor(max_depth=4, random_state=0).fit(filled, y))


def rows_inside(xm, bounds):
    """Rows with a value on every slicing column and lb <= v < ub on each bounded one, the upper
    bound closed at the column's largest value."""
    keep = ~np.isnan(xm).any(axis=1)
    for j, (lb, ub) in bounds.items():
        v = xm[:, j]
        keep &= (v >= lb) & ((v <= ub) if ub == np.nanmax(v) else (v < ub))
    return keep


@pytest.mark.parametrize("classify", [False, True])
@pytest.mark.parametrize("fnames, holes", [
    (["X0"], [0]), (["X0", "X1"], [0]), (["X0", "X1"], [1]), (["X1", "X0"], [0, 1]),
])
def test_rules_and_regions_hold_the_rows_inside_their_bounds(fnames, holes, classify):
    from vexo.diagnoser.frailscan import DuziDide

    x, y, est = holed_problem(holes, classify)
    dd = DuziDide(est, method="tree", min_support=10)
    dd.fit(x[:600], y[:600], x[600:], y[600:])
    dd.diagnose(*fnames)
    s = dd.diag
    xm = x[:600][:, [int(f[1]) for f in fnames]]
    pred = est.predict(x[:600])
    scores = (pred == y[:600]).astype(int) if classify else (y[:600] - pred) ** 2
    lost = np.isnan(xm).any(axis=1)
    assert lost.sum() > 40
    counted = 0
    for rule in s.rule_list:
        inside = rows_inside(xm, {int(k[1]): (b["lb"], b["ub"]) for k, b in rule["splits"].items()})
        assert rule["counts"] == inside.sum(), rule
        if inside.any():
            assert rule["values"] == pytest.approx(scores[inside].mean(), rel=1e-12), rule
        else:
            assert np.isnan(rule["values"]), rule
        counted += rule["counts"]
    assert counted == (~lost).sum()  # the leaves share out the rows with every value
    # A weak region is weak and large enough on its own rows.
    assert s.weak_region
    for region in s.weak_region:
        keys = [("lb1", "ub1"), ("lb2", "ub2")][:len(fnames)]
        inside = rows_inside(xm, {j: (region[lo], region[hi]) for j, (lo, hi) in enumerate(keys)})
        assert inside.sum() >= 10
        assert s._sign * scores[inside].mean() <= s._sign * s.threshold
