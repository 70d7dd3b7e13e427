"""Tree and boosted-tree searches do not depend on the size of the per-row scores: errors in tiny
or huge units give the regions of the same model in ordinary units."""
import numpy as np
import pandas as pd
import pytest
from frailscan_boosters import one_booster_thread  # noqa: F401
from sklearn.base import BaseEstimator, RegressorMixin

from vexo.diagnoser.biasgap import OverFit, UnderFit
from vexo.diagnoser.frailscan import DuziDide

pytestmark = pytest.mark.usefixtures("one_booster_thread")


class FirstColumnTimes(RegressorMixin, BaseEstimator):
    """Predicts the first feature in units `c` (targets are given in the same units)."""

    def __init__(self, c=1.0):
        self.c = c

    def fit(self, x, y):
        return self

    def predict(self, x):
        return np.asarray(x)[:, 0] * self.c


@pytest.fixture(scope="module")
def problem():
    rng = np.random.default_rng(7)
    x = rng.uniform(0, 10, size=(3000, 3))
    # the model misses a bump for x1 > 7 and x0 < 4, and is noisier there on the test rows
    y = x[:, 0] + 6.0 * ((x[:, 1] > 7) & (x[:, 0] < 4)) + rng.normal(scale=0.3, size=3000)
    y[2000:] += ((x[2000:, 1] > 7) * rng.normal(scale=2.0, size=1000))
    return x[:2000], y[:2000], x[2000:], y[2000:]


def _search(kind, problem, c):
    trx, try_, tex, tey = problem
    model = FirstColumnTimes(c)
    if kind in ("tree", "xgb"):
        d = DuziDide(model, method=kind, n_estimators=4)
    else:
        d = {"overfit": OverFit, "underfit": UnderFit}[kind](model, method="tree")
    d.fit(trx, try_ * c, tex, tey * c)
    d.diagnose(feature_name0="X1", feature_name1="X0")
    return d.output


# Errors of c give squared errors of c ** 2: 1e-21 gives scores near 1e-42, below every fixed
# floor of the surrogates; 1e21 gives scores beyond the 32-bit float range of the booster.
FACTORS = [1e-21, 1e-6, 1e-3, 2.0 ** -30, 1e3, 2.0 ** 40, 1e21]


@pytest.mark.parametrize("c", FACTORS)
@pytest.mark.parametrize("kind", ["tree", "xgb", "overfit", "underfit"])
def test_regions_do_not_depend_on_the_size_of_the_scores(problem, kind, c):
    base = _search(kind, problem, 1.0)
    scaled = _search(kind, problem, c)
    assert isinstance(base, pd.DataFrame) and len(base), base
    assert isinstance(scaled, pd.DataFrame), f"{kind} at {c}: {scaled!r}"
    assert list(scaled.columns) == list(base.columns)
    assert len(scaled) == len(base)
    bounds = [col for col in base.columns if col[0] == "[" or col[-1] == ")"]
    counts = [col for col in base.columns if col.startswith("#")]
    pd.testing.assert_frame_equal(scaled[bounds + counts], base[bounds + counts])
    scores = [col for col in base.columns if col not in bounds + counts]
    np.testing.assert_allclose(scaled[scores].to_numpy(float) / c ** 2,
                               base[scores].to_numpy(float), rtol=1e-6)
