"""GLMClassifier fits reach the optimum of their documented objective
sum log-loss + l1 |w|_1 + l2/2 |w|^2 (intercept free) for every penalty, and say so when a
coefficient has none. Every reference is fitted by statsmodels or scikit-learn directly."""
import pickle
import re
import warnings

import numpy as np
import pytest
import statsmodels.api as sm
from sklearn.base import clone
from sklearn.exceptions import ConvergenceWarning
from sklearn.linear_model import LogisticRegression

from glm_tables import unscaled
from vexo.models.glm import GLMClassifier

CONTINUOUS = {"type": "continuous"}
LEVELS = {"x0": CONTINUOUS, "colour": {"type": "categorical"}, "y": {"type": "target"}}


def _front(l1=0, l2=0, meta=None, **settings):
    front = GLMClassifier(l1, l2)
    front.set_params(meta_info=meta, **settings)
    return front


def _fit_silently(front, x, y):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no ConvergenceWarning, nor any other
        front.fit(x, y)
    return front


def _rate_case(seed=0, n=300):
    """300 rows, X ~ N(0, 1)^3, y = [x0 + N(0, 0.5) > 1]: a base rate of 0.157."""
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(n, 3))
    y = (x[:, 0] + rng.normal(0, 0.5, n) > 1).astype(int)
    return x, y


def _level_case(seed=1, n=200, rare=(3,), rare_rows=(3,), rare_class=(1,), classes=2):
    """A continuous x0 and a categorical colour with levels 0-2 on most rows; each rare level
    (code, row count, class) holds rows of one class only."""
    rng = np.random.default_rng(seed)
    x0 = rng.normal(size=n)
    colour = rng.choice(3, n, p=[0.5, 0.3, 0.2])
    score = 0.8 * x0 + np.array([0.0, 0.7, -0.6])[colour]
    if classes == 2:
        y = (rng.random(n) < 1 / (1 + np.exp(-score))).astype(int)
    else:
        y = np.digitize(score + 0.6 * rng.logistic(size=n), [-0.4, 0.5])
    start = 0
    for code, rows, cls in zip(rare, rare_rows, rare_class):
        colour[start:start + rows] = code
        y[start:start + rows] = cls
        start += rows
    return np.c_[x0, colour], y


def _live(design):
    """The encoded columns that are not all zero (the reference level's column is)."""
    return design.any(axis=0)


def _logit(design, y, weights=None):
    """statsmodels' converged unpenalised fit: (intercept, coefficients)."""
    X = sm.add_constant(design, has_constant="add")
    if weights is None:
        params = sm.Logit(y, X).fit(method="newton", tol=1e-14, maxiter=100, disp=0).params
    else:
        params = sm.GLM(y, X, family=sm.families.Binomial(), freq_weights=weights).fit(
            tol=1e-14, maxiter=100).params
    return params[0], params[1:]


def _sum_log_loss(design, y, coef, intercept):
    eta = design @ np.ravel(coef) + intercept
    return float(np.sum(np.logaddexp(0.0, eta) - y * eta))


# ---- L1 alone: a free intercept, the documented optimum ------------------------------------

@pytest.mark.parametrize("l1", [1, 5, 20])
def test_l1_alone_is_the_optimum_with_a_free_intercept(l1):
    x, y = _rate_case()
    assert y.mean() == pytest.approx(0.157, abs=5e-4)
    meta = {"a": CONTINUOUS, "b": CONTINUOUS, "c": CONTINUOUS}
    front = _fit_silently(_front(l1, meta=meta), x, y)
    # The score equation of a free intercept: mean predicted probability = training rate
    # (the intercept-penalising solver gave 0.160, 0.173 and 0.223).
    assert front.predict_proba(x)[:, 1].mean() == pytest.approx(y.mean(), abs=1e-9)
    reference = sm.Logit(y, sm.add_constant(x)).fit_regularized(
        alpha=np.r_[0.0, np.full(3, float(l1))], acc=1e-14, maxiter=10_000, disp=0).params
    np.testing.assert_allclose(front.intercept_, reference[:1], atol=2e-6)
    np.testing.assert_allclose(front.coef_[0], reference[1:], atol=2e-6)
    if l1 == 5:
        assert round(front.intercept_[0], 3) == -2.756  # not -2.331
    # Continuous as l2 goes to zero, and the same every time.
    near = _fit_silently(_front(l1, 1e-9, meta=meta), x, y)
    np.testing.assert_allclose(front.coef_, near.coef_, atol=1e-7)
    np.testing.assert_allclose(front.intercept_, near.intercept_, atol=1e-7)
    again = _fit_silently(_front(l1, meta=meta), x, y)
    np.testing.assert_array_equal(front.coef_, again.coef_)
    np.testing.assert_array_equal(front.intercept_, again.intercept_)
    assert front.__model__.get_params()["solver"] == "liblinear"  # the settings stay as built


# ---- No penalty and L2 alone: run to convergence ------------------------------------------

def _constant_column_case():
    """A column that holds 50000 on every row beside x0, x1 and a level: scikit-learn's lbfgs
    stops at its 100 iterations with a summed log-loss of 57.074 where the optimum is 57.032."""
    rng = np.random.default_rng(0)
    n = 100
    x0, x1, colour = rng.normal(size=n), rng.normal(size=n), rng.integers(0, 3, n)
    score = 0.9 * x0 - 0.8 * x1 + np.array([0.0, 0.5, -0.5])[colour]
    y = (rng.random(n) < 1 / (1 + np.exp(-score))).astype(int)
    meta = {"x0": CONTINUOUS, "x1": CONTINUOUS, "colour": {"type": "categorical"},
            "store": CONTINUOUS}
    return np.c_[x0, x1, colour, np.full(n, 50_000.0)], y, meta


def test_unpenalised_fit_with_a_constant_column_reaches_the_optimum():
    x, y, meta = _constant_column_case()
    front = _fit_silently(_front(meta=meta), x, y)
    design = front.get_processed_data(x)
    live = _live(design)
    live[-1] = False  # the constant column is the intercept's twin
    intercept, coef = _logit(design[:, live], y)
    ours = _sum_log_loss(design, y, front.coef_, front.intercept_[0])
    best = _sum_log_loss(design[:, live], y, coef, intercept)
    assert round(best, 3) == 57.032
    assert ours == pytest.approx(best, abs=1e-9)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        stopped = LogisticRegression(C=np.inf).fit(design, y)
    assert _sum_log_loss(design, y, stopped.coef_, stopped.intercept_[0]) > best + 0.03
    # Of the coefficient vectors that reach the optimum, the one of least norm: the constant
    # column's coefficient is zero and the intercept carries it.
    assert abs(front.coef_[0, -1]) * 50_000 < 1e-6  # its share of the score
    np.testing.assert_allclose(front.coef_[0, live], coef, rtol=1e-8, atol=1e-10)
    carried = front.intercept_[0] + 50_000 * front.coef_[0, -1]
    assert carried == pytest.approx(intercept, rel=1e-8)
    assert front.coef_[0, 2] == 0.0  # the reference level's column


@pytest.mark.parametrize("class_weight", [None, {0: 1.0, 1: 3.0}])
def test_unpenalised_binary_fit_equals_statsmodels(class_weight):
    x, y = _level_case(rare=(), rare_rows=(), rare_class=())
    front = _fit_silently(_front(meta=LEVELS, class_weight=class_weight), x, y)
    design = front.get_processed_data(x)
    live = _live(design)
    weights = None if class_weight is None else np.where(y == 1, 3.0, 1.0)
    intercept, coef = _logit(design[:, live], y, weights)
    np.testing.assert_allclose(front.coef_[0, live], coef, rtol=1e-9, atol=1e-12)
    assert front.intercept_[0] == pytest.approx(intercept, rel=1e-9)


def test_unpenalised_multinomial_fit_equals_statsmodels():
    x, y = _level_case(rare=(), rare_rows=(), rare_class=(), classes=3)
    front = _fit_silently(_front(meta=LEVELS), x, y)
    design = front.get_processed_data(x)
    live = _live(design)
    reference = sm.MNLogit(y, sm.add_constant(design[:, live])).fit(
        method="newton", tol=1e-14, maxiter=100, disp=0).params.T  # against class 0
    ours = np.c_[front.intercept_, front.coef_[:, live]]
    np.testing.assert_allclose(ours[1:] - ours[0], reference, rtol=1e-9, atol=1e-12)
    # The coefficients of least norm among the equivalent ones: they sum to zero over classes.
    np.testing.assert_allclose(ours.sum(axis=0), 0.0, atol=1e-12)


def _unscaled(classes):
    """The unequal-scale table of `classes` classes with its meta_info."""
    x, y = unscaled(classes=classes)
    return x, y, {"income": CONTINUOUS, "age": CONTINUOUS, "level": {"type": "categorical"}}


@pytest.mark.parametrize("classes", [2, 3])
@pytest.mark.parametrize("l2", [0.5, 50.0])
def test_l2_alone_converges_where_lbfgs_stopped(classes, l2):
    x, y, meta = _unscaled(classes)
    front = _fit_silently(_front(0, l2, meta=meta), x, y)
    design = front.get_processed_data(x)
    # Newton's method to a tiny tolerance is the optimum of the same objective
    # (C = 1/l2 weighs the summed loss against |w|^2 / 2, the intercept unpenalised).
    reference = LogisticRegression(C=1 / l2, solver="newton-cholesky", tol=1e-12,
                                   max_iter=1000).fit(design, y)
    expected = reference.coef_
    if classes > 2:
        # Moving every class's coefficient of a column alike leaves the loss unchanged, so only
        # the penalty decides that direction: its optimum sums to zero over the classes. The
        # reference stops 6e-10 off it on the income column (1e-5 of that coefficient).
        np.testing.assert_allclose(front.coef_.sum(axis=0), 0.0, atol=1e-12)
        expected = expected - expected.mean(axis=0)
    np.testing.assert_allclose(front.coef_, expected, rtol=1e-8, atol=1e-13)
    np.testing.assert_allclose(front.intercept_, reference.intercept_, rtol=1e-7, atol=1e-9)
    with pytest.warns(ConvergenceWarning):
        stopped = LogisticRegression(C=1 / l2).fit(design, y)  # what the front used to run
    assert np.abs(stopped.coef_ - reference.coef_).max() > 1e-3


# ---- Separation: said, named, and the other coefficients converged ------------------------

def _separation_message(what, m, one=True, others=True, rest_of=None):
    p = f"{(m + 0.5) / (m + 1):.4g}"
    prefix = "" if rest_of is None else f"For class {rest_of!r} against the rest: "
    own = "row to its" if m == 1 else "rows to their"
    return (f"{prefix}The classes are separated by {what}, so "
            f"{'its coefficient has' if one else 'their coefficients have'} no finite optimum "
            f"(the likelihood keeps rising as {'it grows' if one else 'they grow'}). "
            f"{'It is' if one else 'They are'} set by fitting the {m} separated {own} own class "
            f"at probability {p} (({m} + 1/2) / ({m} + 1)) instead of 1"
            + ("; every other coefficient is its converged value on the other rows."
               if others else "."))


def _separated_fit(front, x, y):
    with pytest.warns(ConvergenceWarning) as record:
        front.fit(x, y)
    assert len(record) == 1  # one warning, and no other
    return str(record[0].message)


@pytest.mark.parametrize("rare_class", [1, 0])
def test_a_separated_level_is_named_and_the_other_coefficients_converge(rare_class):
    x, y = _level_case(rare_class=(rare_class,))
    front = _front(meta=LEVELS)
    message = _separated_fit(front, x, y)
    level = "level 3 of feature 'colour' (encoded column 'colour_3')"
    assert message == _separation_message(level, 3)
    assert "0.875" in message
    # The other coefficients are those of the fit without the level's three rows.
    design = front.get_processed_data(x)
    rest = x[:, 1] != 3
    live = _live(design[rest])
    intercept, coef = _logit(design[rest][:, live], y[rest])
    np.testing.assert_allclose(front.coef_[0, live], coef, rtol=1e-8, atol=1e-11)
    assert front.intercept_[0] == pytest.approx(intercept, rel=1e-8)
    # The level's own coefficient: finite, and its rows predict their class at 0.875 on
    # average ((3 + 1/2) / (3 + 1)).
    level_coef = front.coef_[0, front.new_feature_names.index("colour_3")]
    assert np.isfinite(level_coef) and np.sign(level_coef) == (1 if rare_class else -1)
    own = front.predict_proba(x[~rest])[:, rare_class]
    assert own.mean() == pytest.approx(0.875, abs=1e-9)
    # The same every time, warning included.
    again = _front(meta=LEVELS)
    assert _separated_fit(again, x, y) == message
    np.testing.assert_array_equal(again.coef_, front.coef_)
    np.testing.assert_array_equal(again.intercept_, front.intercept_)


def test_two_separated_levels_are_named_together():
    # Level 3: three "yes" rows; level 4: two "no" rows.
    x, y = _level_case(rare=(3, 4), rare_rows=(3, 2), rare_class=(1, 0))
    front = _front(meta=LEVELS)
    message = _separated_fit(front, x, y)
    assert message == _separation_message(
        "level 3 of feature 'colour' (encoded column 'colour_3') and level 4 of feature "
        "'colour' (encoded column 'colour_4')", 5, one=False)
    proba = front.predict_proba(x[:5])
    assert proba[:3, 1].mean() == pytest.approx(5.5 / 6, abs=1e-9)
    assert proba[3:5, 0].mean() == pytest.approx(5.5 / 6, abs=1e-9)
    rest = x[:, 1] < 3
    design = front.get_processed_data(x)
    live = _live(design[rest])
    intercept, coef = _logit(design[rest][:, live], y[rest])
    np.testing.assert_allclose(front.coef_[0, live], coef, rtol=1e-8, atol=1e-11)


def test_a_separated_level_of_a_multinomial_fit():
    x, y = _level_case(rare_class=(2,), classes=3)
    front = _front(meta=LEVELS)
    message = _separated_fit(front, x, y)
    assert message == _separation_message(
        "level 3 of feature 'colour' (encoded column 'colour_3')", 3)
    rest = x[:, 1] != 3
    design = front.get_processed_data(x)
    live = _live(design[rest])
    reference = sm.MNLogit(y[rest], sm.add_constant(design[rest][:, live])).fit(
        method="newton", tol=1e-14, maxiter=100, disp=0).params.T
    ours = np.c_[front.intercept_, front.coef_[:, live]]
    np.testing.assert_allclose(ours[1:] - ours[0], reference, rtol=1e-8, atol=1e-11)
    assert front.predict_proba(x[~rest])[:, 2].mean() < 1.0
    assert np.isfinite(front.coef_).all()


def test_a_feature_that_gives_the_classes_away():
    rng = np.random.default_rng(4)
    x = rng.normal(size=(60, 1))
    y = (x[:, 0] > 0.2).astype(int)
    front = _front(meta={"x0": CONTINUOUS})
    message = _separated_fit(front, x, y)
    assert message == _separation_message("feature 'x0'", 60, others=False)
    assert np.isfinite(front.coef_).all() and front.coef_[0, 0] > 0
    np.testing.assert_array_equal(front.predict(x), y)


def test_one_vs_rest_names_the_class_it_separates():
    # The level's rows are all of class 2: each class against the rest is separated by it.
    x, y = _level_case(rare_class=(2,), classes=3)
    front = _front(meta=LEVELS, multi_class="ovr")
    with pytest.warns(ConvergenceWarning) as record:
        front.fit(x, y)
    level = "level 3 of feature 'colour' (encoded column 'colour_3')"
    assert [str(w.message) for w in record] == [
        _separation_message(level, 3, rest_of=label) for label in (0, 1, 2)]


@pytest.mark.parametrize("l1, l2", [(1, 0), (0, 1), (1, 1), (1e-3, 0), (0, 1e-3)])
def test_a_penalty_keeps_separated_rows_finite_and_silent(l1, l2):
    x, y = _level_case()
    front = _fit_silently(_front(l1, l2, meta=LEVELS), x, y)
    assert np.isfinite(front.coef_).all()
    # The unpenalised intercept's score equation holds on every penalty.
    assert front.predict_proba(x)[:, 1].mean() == pytest.approx(y.mean(), abs=1e-9)


# ---- Settings, copies and refusals -----------------------------------------------------------

@pytest.mark.parametrize("l1, l2", [(0, 0), (2, 0), (0, 2), (1, 1)])
def test_the_solver_survives_clone_and_pickle(l1, l2):
    x, y, meta = _unscaled(2)
    front = _fit_silently(_front(l1, l2, meta=meta), x, y)
    copies = [clone(front.__model__), pickle.loads(pickle.dumps(_front(l1, l2, meta=meta)))]
    for copy in copies:
        _fit_silently(copy, x, y)
        np.testing.assert_array_equal(copy.coef_, front.coef_)


@pytest.mark.parametrize(
    "class_weight, text",
    [({0: -1.0, 1: 1.0}, "finite and non-negative, got -1.0 (class_weight={0: -1.0, 1: 1.0})"),
     ({0: 0.0, 1: 1.0}, "at least 2 classes with a positive weight, got only class 1 "
                         "(class_weight={0: 0.0, 1: 1.0})")],
)
def test_weights_that_leave_no_objective_are_refused(class_weight, text):
    x, y = _level_case()
    with pytest.raises(ValueError, match=re.escape(text)):
        _front(meta=LEVELS, class_weight=class_weight).fit(x, y)
