"""Small estimators with known predictions, shared by the scorecheck tests."""
import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin


class ColumnRegressor(RegressorMixin, BaseEstimator):
    """Predicts column 0 of the features plus an offset."""

    def __init__(self, offset=0.0):
        self.offset = offset

    def fit(self, X, y):
        return self

    def predict(self, X):
        return np.asarray(X, dtype=float)[:, 0] + self.offset


class ColumnClassifier(ClassifierMixin, BaseEstimator):
    """Two or more classes; column 0 of the features is the probability of the last class, the
    others share the rest, and the label is the last class when that probability is >= 0.5."""

    def __init__(self, classes=(0, 1)):
        self.classes = classes

    def fit(self, X, y):
        return self

    @property
    def classes_(self):
        return np.asarray(self.classes)

    def predict_proba(self, X):
        p = np.asarray(X, dtype=float)[:, 0]
        k = len(self.classes)
        rest = np.repeat(((1 - p) / (k - 1))[:, None], k - 1, axis=1)
        return np.column_stack([rest, p])

    def predict(self, X):
        p = np.asarray(X, dtype=float)[:, 0]
        return np.where(p >= 0.5, self.classes_[-1], self.classes_[0])


class Recorder:
    """Wraps an estimator and records every prediction call as (method, number of rows)."""

    def __init__(self, inner, calls):
        self.inner = inner
        self.calls = calls

    def __getattr__(self, name):
        return getattr(self.inner, name)

    def __sklearn_tags__(self):
        return self.inner.__sklearn_tags__()

    def predict(self, X):
        self.calls.append(("predict", len(X)))
        return self.inner.predict(X)

    def predict_proba(self, X):
        self.calls.append(("predict_proba", len(X)))
        return self.inner.predict_proba(X)


class Neither(BaseEstimator):
    """Neither a regressor nor a classifier."""

    def predict(self, X):
        raise AssertionError("must not be asked")


def binary_data(seed=0, n_train=60, n_test=40):
    """Features whose column 0 is the positive-class probability, with noisy 0/1 targets."""
    rng = np.random.default_rng(seed)
    p_train, p_test = rng.uniform(size=n_train), rng.uniform(size=n_test)
    y_train = (rng.uniform(size=n_train) < p_train).astype(int)
    y_test = (rng.uniform(size=n_test) < p_test).astype(int)
    x_train = np.column_stack([p_train, rng.normal(size=n_train)])
    x_test = np.column_stack([p_test, rng.normal(size=n_test)])
    return x_train, y_train, x_test, y_test
