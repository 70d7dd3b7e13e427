"""The GAM's factor terms: each training level has an effect of its own, whatever gaps the codes
leave, and a level without training rows has none."""

import numpy as np
import pytest
from pygam import LinearGAM, LogisticGAM, f, s

from vexo.models.gam import GAMClassifier, GAMRegressor

# Level 2 never appears in the training rows; 3 and 4 sit on either side of the gap that left,
# with very different effects.
EFFECTS = np.array([0.0, 2.0, -3.0, 12.0, 0.0, -2.0, 4.0])
TRAINED = np.array([0, 1, 3, 4, 5, 6])


def _rows(seed, n, codes=TRAINED):
    rng = np.random.default_rng(seed)
    level = rng.choice(codes, n)
    a = rng.normal(size=n)
    return np.c_[a, level], level, a, rng


def _regression(seed=0, n=700):
    x, level, a, rng = _rows(seed, n)
    return x, EFFECTS[level] + np.sin(a) + 0.5 * rng.normal(size=n)


def _classification(seed=0, n=1500):
    x, level, a, rng = _rows(seed, n)
    # Log-odds effects small enough that no level separates.
    eta = 0.25 * EFFECTS[level] - 0.5 + a
    return x, (rng.random(n) < 1 / (1 + np.exp(-eta))).astype(int)


def _direct(gam_class, x, target):
    """pygam fitted by hand on the codes numbered 0 .. k-1 in level order."""
    positions = np.searchsorted(TRAINED, x[:, 1])
    gam = gam_class(s(0, n_splines=20, spline_order=3, lam=0.6) + f(1, lam=0.6), max_iter=100)
    return gam.fit(np.c_[x[:, 0], positions], target), positions


@pytest.mark.parametrize("cls, gam_class, data", [
    (GAMRegressor, LinearGAM, _regression),
    (GAMClassifier, LogisticGAM, _classification),
])
def test_levels_either_side_of_a_missing_code_keep_their_own_effects(cls, gam_class, data):
    x, target = data()
    model = cls(feature_types=["numerical", "categorical"]).fit(x, target)
    grid = np.c_[np.zeros(7), np.arange(7)]
    terms = model.term_contributions(grid)[:, 1]
    # The same additive model fitted on the training levels numbered without gaps.
    direct, _ = _direct(gam_class, x, target)
    expected = direct.partial_dependence(term=1, X=np.c_[np.zeros(6), np.arange(6)])
    np.testing.assert_allclose(terms[TRAINED], expected, rtol=1e-6, atol=1e-8)
    np.testing.assert_allclose(model.linear_predictor(x), direct._linear_predictor(
        np.c_[x[:, 0], np.searchsorted(TRAINED, x[:, 1])]), rtol=1e-6, atol=1e-8)
    assert terms[2] == 0.0  # no training row: no effect of its own
    # The planted effects come back, with no two neighbours merged (12 against 0 at 3 and 4).
    scale = 1.0 if cls is GAMRegressor else 0.25
    planted = scale * (EFFECTS[TRAINED] - EFFECTS[TRAINED].mean())
    learned = terms[TRAINED] - terms[TRAINED].mean()
    tolerance = 0.3 if cls is GAMRegressor else 0.25
    np.testing.assert_allclose(learned, planted, atol=tolerance)
    assert terms[3] - terms[4] > (10.0 if cls is GAMRegressor else 2.0)


def test_regressor_predicts_rows_of_every_training_level_at_the_noise_level():
    x, y = _regression(seed=1)
    model = GAMRegressor(feature_types=["numerical", "categorical"]).fit(x, y)
    test_x, _, a, rng = _rows(7, 3000)
    truth = EFFECTS[test_x[:, 1].astype(int)] + np.sin(a)
    test_y = truth + 0.5 * rng.normal(size=len(a))
    pred = model.predict(test_x)
    for code in TRAINED:
        rows = test_x[:, 1] == code
        # Within the noise (variance 0.25) plus a small fitting error, for each level alone.
        assert np.mean((pred[rows] - test_y[rows]) ** 2) < 0.4, code
    # A row of the unseen level is predicted as if its term were zero.
    row = np.array([[0.3, 2.0]])
    assert model.predict(row)[0] == pytest.approx(
        model.intercept_ + model.term_contributions(row)[0, 0])
