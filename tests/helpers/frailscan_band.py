"""Slicer test data: three features uniform on [0, 10] whose target is the first one, noisy only
where the second exceeds 7, with a linear regressor and a one-split classifier fitted to it."""
import numpy as np
import pytest
from sklearn.linear_model import LinearRegression
from sklearn.tree import DecisionTreeClassifier


def band_fixtures(rows):
    """The module-scoped fixtures ``data`` ((x, y) of ``rows`` rows), ``regressor`` and
    ``classifier``; a test module binds them by name: ``data, regressor, classifier = ...``."""

    @pytest.fixture(scope="module")
    def data():
        rng = np.random.default_rng(0)
        x = rng.uniform(0, 10, size=(rows, 3))
        y = x[:, 0] + (x[:, 1] > 7) * 4 * rng.normal(size=rows)
        return x, y

    @pytest.fixture(scope="module")
    def regressor(data):
        x, y = data
        return LinearRegression().fit(x, y)

    @pytest.fixture(scope="module")
    def classifier(data):
        x, _ = data
        labels = (x[:, 0] + x[:, 1] > 10).astype(int)
        return DecisionTreeClassifier(max_depth=1, random_state=0).fit(x[:, :1], labels)

    return data, regressor, classifier
