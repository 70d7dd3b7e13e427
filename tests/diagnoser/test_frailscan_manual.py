import numpy as np
import pandas as pd
import pytest
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.linear_model import LinearRegression, LogisticRegression

from vexo.diagnoser.frailscan import ManualSlicing


@pytest.fixture(scope="module")
def data():
    rs = np.random.RandomState(0)
    x = rs.uniform(0, 1, size=(400, 3))
    y = 2 * x[:, 0] + rs.normal(size=400) * 0.1
    return LinearRegression().fit(x, y), x[:200], y[:200], x[200:], y[200:]


def test_series_of_counts_and_means(data):
    model, trx, tr_y, tex, te_y = data
    m = ManualSlicing(model)
    out = m.fit(trx, tr_y, tex, te_y, {"X1": {"lb": 0.2, "ub": 0.6}, "X2": {"lb": -np.inf, "ub": 0.5}})
    assert isinstance(out, pd.Series)
    assert list(out.index) == ["#Train", "#Test", "train_MSE", "test_MSE"]
    inside = (trx[:, 1] >= 0.2) & (trx[:, 1] < 0.6) & (trx[:, 2] < 0.5)
    assert out["#Train"] == inside.sum()
    assert out["train_MSE"] == np.mean((tr_y[inside] - model.predict(trx[inside])) ** 2)
    # After fit the scores are the training set's, and default names were made.
    assert len(m.scores) == len(trx) and m.feature_names == ["X0", "X1", "X2"]


def test_empty_config_upper_bound_and_order(data):
    model, trx, tr_y, tex, te_y = data
    m = ManualSlicing(model)
    score, support = m.evaluate(trx, tr_y, {})
    assert support == len(trx) and score == np.mean(m.scores)
    top = trx[:, 0].max()
    _, below = m.evaluate(trx, tr_y, {"X0": {"lb": 0.5, "ub": top}})
    _, open_top = m.evaluate(trx, tr_y, {"X0": {"lb": 0.5, "ub": np.inf}})
    assert open_top == below + 1
    a = m.evaluate(trx, tr_y, {"X0": {"lb": 0.1, "ub": 0.9}, "X1": {"lb": 0.3, "ub": 1}})
    b = m.evaluate(trx, tr_y, {"X1": {"lb": 0.3, "ub": 1}, "X0": {"lb": 0.1, "ub": 0.9}})
    assert a == b


def test_empty_slice_has_no_score_and_no_prediction(data):
    model, trx, tr_y, tex, te_y = data

    class Counting(RegressorMixin, BaseEstimator):
        calls = []

        def predict(self, x):
            self.calls.append(len(x))
            if len(x) == 0:
                raise ValueError("no rows")
            return model.predict(x)

    est = Counting()
    m = ManualSlicing(est)
    score, support = m.evaluate(trx, tr_y, {"X0": {"lb": 5, "ub": 6}})
    assert support == 0 and np.isnan(score) and est.calls == [len(trx)]


def test_missing_values_and_duplicate_names(data):
    model, trx, tr_y, tex, te_y = data

    class FirstColumn(RegressorMixin, BaseEstimator):
        def predict(self, x):
            return np.asarray(x)[:, 0]

    holes = trx.copy()
    holes[:10, 1] = np.nan
    m = ManualSlicing(FirstColumn(), feature_names=("a", "b", "b"))
    _, support = m.evaluate(holes, tr_y, {"b": {"lb": -np.inf, "ub": np.inf}})
    assert support == len(trx) - 10 and m.feature_names == ["a", "b", "b"]


def test_targets_by_position_and_classifier_score(data):
    model, trx, tr_y, tex, te_y = data
    labels = (tr_y > np.median(tr_y)).astype(int)
    clf = LogisticRegression().fit(trx, labels)
    m = ManualSlicing(clf)
    shuffled = pd.Series(labels, index=np.random.RandomState(2).permutation(len(labels)))
    a = m.evaluate(trx, labels, {"X0": {"lb": 0.3, "ub": 0.8}})
    b = m.evaluate(trx, shuffled, {"X0": {"lb": 0.3, "ub": 0.8}})
    assert a == b and m.score_name == "ACC"


def test_configured_score_reported_raw_and_errors(data):
    model, trx, tr_y, tex, te_y = data

    def fp(label, pred):
        return ((np.ravel(label) == 0) & (np.ravel(pred) == 1)).astype(int)

    labels = (tr_y > 1).astype(int)
    clf = LogisticRegression().fit(trx, labels)
    m = ManualSlicing(clf, score_config={"score_name": "FP rate", "greater_is_better": False,
                                         "score_func": fp})
    out = m.fit(trx, labels, trx, labels, {"X2": {"lb": 0, "ub": 0.2}})
    assert list(out.index)[2:] == ["train_FP rate", "test_FP rate"]
    assert 0 <= out["train_FP rate"] <= 1
    with pytest.raises(ValueError):
        m.evaluate(trx, labels, {"nope": {"lb": 0, "ub": 1}})
    with pytest.raises(KeyError):
        m.evaluate(trx, labels, {"X0": {"lb": 0}})
    with pytest.raises(AttributeError):
        m.evaluate(trx, labels, None)


def test_estimator_of_neither_kind_is_accepted_until_scored(data):
    model, trx, tr_y, tex, te_y = data

    class Plain:
        def predict(self, x):
            return np.zeros(len(x))

    m = ManualSlicing(Plain())
    assert not hasattr(m, "scoring")
    with pytest.raises(AttributeError):
        m.evaluate(trx, tr_y, {})


class _Complex(RegressorMixin, BaseEstimator):
    def predict(self, x):
        return np.asarray(x)[:, 0] * (1 + 1j)


@pytest.mark.parametrize("model, config, error, message", [
    (None, {"X7": {"lb": 0, "ub": 1}}, ValueError,
     r"^slice_config feature 'X7' is not a feature name; the features are 'X0', 'X1', 'X2'$"),
    (_Complex(), {}, TypeError,
     r"^estimator\.predict\(x\) returned complex numbers \(dtype complex128\)"),
])
def test_bad_slices_and_predictions_are_refused_by_name(data, model, config, error, message):
    fitted, trx, tr_y, tex, te_y = data
    with pytest.raises(error, match=message):
        ManualSlicing(model or fitted).fit(trx, tr_y, tex, te_y, config)
