"""Small fitted models and data shared by the robustness, reliability and resilience tests."""
import matplotlib.pyplot as plt
import numpy as np
import pytest
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor


class RecordingRegressor(RegressorMixin, BaseEstimator):
    """Predicts the sum of the features and keeps every batch it was asked to predict."""

    def fit(self, X, y):
        return self

    def predict(self, X):
        self.__dict__.setdefault("seen", []).append(np.array(X, copy=True))
        return np.asarray(X).sum(axis=1)


class Predicts(RegressorMixin, BaseEstimator):
    """Fits nothing; answers predict with `answer` of the rows it is given."""

    def __init__(self, answer=None):
        self.answer = answer

    def fit(self, X, y):
        return self

    def predict(self, X):
        return self.answer(np.asarray(X))


def regression_data(n=1200, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(n, 4))
    x[:, 3] = rng.integers(0, 3, size=n)  # categorical codes
    y = 2 * x[:, 0] + x[:, 1] ** 2 + 0.5 * x[:, 3] + rng.normal(scale=0.5, size=n)
    return x, y


def classification_data(n=1200, seed=0):
    x, _ = regression_data(n, seed)
    rng = np.random.default_rng(seed + 1)
    logit = 1.5 * x[:, 0] - x[:, 1] + 0.3 * x[:, 3]
    y = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int)
    return x, y


def fitted(task, n=1200, seed=0):
    """(models, x_train, y_train, x_test, y_test) with a linear model and a tree, 2:1 split."""
    x, y = regression_data(n, seed) if task == "Regression" else classification_data(n, seed)
    cut = 2 * n // 3
    xt, yt = x[:cut], y[:cut]
    if task == "Regression":
        models = {"lr": LinearRegression().fit(xt, yt),
                  "tree": DecisionTreeRegressor(max_depth=4, random_state=0).fit(xt, yt)}
    else:
        models = {"lr": LogisticRegression().fit(xt, yt),
                  "tree": DecisionTreeClassifier(max_depth=4, random_state=0).fit(xt, yt)}
    return models, xt, yt, x[cut:], y[cut:]


@pytest.fixture
def shown(monkeypatch):
    """The figures that were current each time pyplot.show was called."""
    figures = []
    monkeypatch.setattr(plt, "show", lambda *a, **k: figures.append(plt.gcf()))
    return figures
