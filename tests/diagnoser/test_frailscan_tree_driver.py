"""The weak-spot driver with the tree ("tree", its default) and boosted-tree ("xgb") methods."""
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from frailscan_boosters import one_booster_thread  # noqa: F401
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.linear_model import LogisticRegression

from vexo.diagnoser.frailscan import DuziDide, EnsembleTreeSlicing, TreeSlicing

pytestmark = pytest.mark.usefixtures("one_booster_thread")


class FirstColumn(RegressorMixin, BaseEstimator):
    def fit(self, x, y):
        return self

    def predict(self, x):
        return np.asarray(x)[:, 0]


@pytest.fixture(scope="module")
def problem():
    rng = np.random.default_rng(7)
    x = rng.uniform(0, 10, size=(3000, 3))
    # the model misses a bump for x1 > 7 and x0 < 4
    y = x[:, 0] + 6.0 * ((x[:, 1] > 7) & (x[:, 0] < 4)) + rng.normal(scale=0.3, size=3000)
    est = FirstColumn().fit(x, y)
    return est, x[:2000], y[:2000], x[2000:], y[2000:]


@pytest.mark.parametrize("method, kind", [("tree", TreeSlicing), ("xgb", EnsembleTreeSlicing)])
def test_driver_finds_the_weak_region(problem, method, kind):
    est, trx, try_, tex, tey = problem
    # few boosted trees keep the grid coarse enough for cells of min_support rows
    d = DuziDide(est, method=method, n_estimators=4) if method == "xgb" else DuziDide(est)
    d.fit(trx, try_, tex, tey)
    assert isinstance(d.diag, kind)
    assert (d.diag.threshold_ratio, d.diag.min_support) == (1.2, 20)
    if method == "tree":
        params = d.diag.tree_estimator.get_params()
        assert (params["max_depth"], params["min_samples_leaf"]) == (3, 20)

    d.diagnose(feature_name0="X1")
    one = d.output
    assert isinstance(one, pd.DataFrame)
    assert list(one.columns) == ["[X1", "X1)", "#Test", "#Train", "test_MSE", "train_MSE", "Gap"]
    assert (one["[X1"] >= 6.5).all() and (one["#Train"] > 0).all()

    d.diagnose(feature_name0="X1", feature_name1="X0")
    two = d.output
    assert isinstance(two, pd.DataFrame)
    assert list(two.columns)[:4] == ["[X1", "X1)", "[X0", "X0)"]
    assert (two["[X1"] >= 6.5).all()
    if method == "tree":
        assert (two["X0)"] <= 4.5).all()

    d.show(feature_name0="X1")
    assert plt.get_fignums()


def test_driver_with_a_perfect_classifier(problem):
    _, trx, _, tex, _ = problem
    labels_tr, labels_te = (trx[:, 0] > 5).astype(int), (tex[:, 0] > 5).astype(int)
    clf = LogisticRegression(C=1e6, max_iter=1000).fit(trx[:, :1] * 10, labels_tr)
    # right on every row: no split can be worse than another, so nothing is weak
    for method in ("tree", "xgb"):
        d = DuziDide(clf, method=method)
        d.fit(trx[:, :1] * 10, labels_tr, tex[:, :1] * 10, labels_te)
        d.diagnose(feature_name0="X0")
        assert (d.diag.scores == 1).all()
        assert d.output == "No weak regions detected."


class UntaggedFirstColumn:
    """A duck-typed regressor: no scikit-learn base class, only the older kind mark."""

    _estimator_type = "regressor"

    def predict(self, x):
        return np.asarray(x)[:, 0]


@pytest.mark.parametrize("method, surrogate", [("tree", "DecisionTreeRegressor"),
                                               ("xgb", "XGBRegressor")])
def test_estimator_without_scikit_learn_tags_gets_a_regression_surrogate(problem, method,
                                                                          surrogate):
    _, trx, try_, tex, tey = problem
    d = DuziDide(UntaggedFirstColumn(), method=method, n_estimators=4)
    d.fit(trx, try_, tex, tey)
    assert type(d.diag.tree_estimator).__name__ == surrogate
    d.diagnose(feature_name0="X1")
    assert isinstance(d.output, pd.DataFrame)
