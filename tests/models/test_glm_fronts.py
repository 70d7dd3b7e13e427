import math
import pickle
from copy import deepcopy

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone, is_classifier, is_regressor
from sklearn.linear_model import Lasso, LinearRegression, Ridge

from vexo.models.glm import (
    GLMClassifier,
    GLMRegressor,
    VxElasticNet,
    VxLasso,
    VxLinearRegression,
    VxLogisticRegression,
    VxRidge,
)


def _data(seed=0, n=60):
    rng = np.random.default_rng(seed)
    x = np.c_[rng.normal(size=n), rng.normal(size=n)]
    y = 1.5 * x[:, 0] - 0.5 * x[:, 1] + 0.1 * rng.normal(size=n)
    return x, y


@pytest.mark.parametrize(
    "args, cls, expected",
    [
        ((), VxLinearRegression, {}),
        ((0.1,), VxLasso, {"alpha": 0.1}),
        ((0, 2), VxRidge, {"alpha": 2}),
        ((1, 1), VxElasticNet, {"alpha": 2.0, "l1_ratio": 0.5}),
        ((1, 3), VxElasticNet, {"alpha": 4.0, "l1_ratio": 0.25}),
    ],
)
def test_regressor_builds_the_wrapper_of_its_penalty(args, cls, expected):
    front = GLMRegressor(*args)
    model = front.__model__
    assert type(model) is cls
    defaults = cls().get_params()
    params = model.get_params()
    for key, value in defaults.items():
        want = expected.get(key, value)
        assert params[key] == want and type(params[key]) is type(want), key
    assert model.meta_info is None


def test_elastic_net_alpha_is_l1_over_weight():
    l1, l2 = 0.1, 0.2
    model = GLMRegressor(l1, l2).__model__
    weight = l1 / (l1 + l2)
    assert model.l1_ratio == weight
    assert model.alpha == l1 / weight  # computed as written, not as l1 + l2


@pytest.mark.parametrize(
    "args, expected",
    [
        ((), {"penalty": "none", "C": 1.0, "solver": "lbfgs", "l1_ratio": None}),
        ((0.5,), {"penalty": "l1", "C": 2.0, "solver": "liblinear", "l1_ratio": None}),
        ((0, 4), {"penalty": "l2", "C": 0.25, "solver": "lbfgs", "l1_ratio": None}),
        ((1, 1), {"penalty": "elasticnet", "C": 0.5, "solver": "saga", "l1_ratio": 0.5}),
    ],
)
def test_classifier_builds_logistic_regression_of_its_penalty(args, expected):
    model = GLMClassifier(*args).__model__
    assert type(model) is VxLogisticRegression
    params = model.get_params()
    for key, value in expected.items():
        assert params[key] == value, key
    assert params["max_iter"] == 100 and params["multi_class"] == "auto"


@pytest.mark.parametrize("zero", [0, 0.0, -0.0, False])
def test_zero_like_strengths_count_as_zero(zero):
    assert type(GLMRegressor(zero, zero).__model__) is VxLinearRegression
    assert GLMClassifier(zero, zero).__model__.penalty == "none"


def test_nan_strength_counts_as_non_zero():
    model = GLMRegressor(float("nan")).__model__
    assert type(model) is VxLasso and math.isnan(model.alpha)


@pytest.mark.parametrize("front", [GLMRegressor, GLMClassifier])
def test_strengths_cancelling_out_raise_zero_division(front):
    with pytest.raises(ZeroDivisionError):
        front(1, -1)


@pytest.mark.parametrize("front", [GLMRegressor, GLMClassifier])
@pytest.mark.parametrize(
    "args, kwargs",
    [((), {"l1_regularization": 1}), ((1, 2, 3), {}), ((), {"alpha": 1})],
)
def test_constructor_refuses_other_arguments(front, args, kwargs):
    with pytest.raises(TypeError):
        front(*args, **kwargs)


def test_text_strength_fails_where_the_case_computes():
    with pytest.raises(TypeError):
        GLMClassifier("a")
    with pytest.raises(TypeError):
        GLMRegressor("a", 1)
    assert GLMRegressor("a").__model__.alpha == "a"  # passed on unvalidated


class _Neither:
    def __eq__(self, other):
        return False

    def __ne__(self, other):
        return False


def test_value_matching_no_case_leaves_front_without_model():
    front = GLMRegressor(_Neither())
    with pytest.raises(AttributeError):
        front.fit
    assert "__model__" not in vars(front)


def test_front_forwards_reads_to_its_model():
    front = GLMRegressor(0.01)
    assert type(front).__name__ == "GLMRegressor"
    assert type(front).__module__ == "vexo.models.glm"
    assert is_regressor(front) and not is_classifier(front)
    assert is_classifier(GLMClassifier())
    with pytest.raises(AttributeError):
        front.coef_
    x, y = _data()
    fitted = front.fit(x, y.reshape(-1, 1))
    assert fitted is front.__model__  # the wrapper's fit returns the wrapper
    np.testing.assert_array_equal(front.coef_, front.__model__.coef_)
    assert front.predict(x).shape == (len(x),)


def test_assignment_stays_on_front():
    front = GLMRegressor(0.1)
    front.alpha = 5
    assert front.alpha == 5
    assert front.__model__.alpha == 0.1


def test_front_without_constructor_never_recurses():
    front = GLMClassifier.__new__(GLMClassifier)
    for name in ["fit", "coef_", "__model__", "anything"]:
        with pytest.raises(AttributeError):
            getattr(front, name)


def test_front_fits_without_meta_info_as_continuous_columns():
    x, y = _data()
    front = GLMRegressor()
    front.fit(x, y)
    assert front.feature_names == ["X0", "X1"]
    assert front.coefficient_hier == ["Numeric", "Numeric"]
    assert front.meta_info is None
    np.testing.assert_allclose(front.coef_show, [1.5, -0.5], atol=0.1)


def test_front_fitted_on_a_frame_without_meta_info_names_features_by_its_columns():
    x, y = _data()
    front = GLMRegressor()
    front.fit(pd.DataFrame(x, columns=["height", "weight"]), y)
    assert front.feature_names == ["height", "weight"]
    assert front.new_feature_names == ["height", "weight"]
    assert list(front.local_explain(x[:1])["original_feature"]) == ["height", "weight"]


def test_front_meta_info_set_through_parameter_methods():
    rng = np.random.default_rng(1)
    x = np.c_[rng.normal(size=40), rng.integers(0, 3, 40)]
    y = (x[:, 0] + (x[:, 1] == 2) > 0.5).astype(int)
    meta = {"a": {"type": "continuous"}, "c": {"type": "categorical"}, "y": {"type": "target"}}
    front = GLMClassifier(0, 1)
    front.set_params(meta_info=meta)
    assert front.__model__.meta_info is meta
    front.fit(x, y)
    assert front.new_feature_names == ["a", "c_0", "c_1", "c_2"]
    proba = front.predict_proba(x)
    assert proba.shape == (40, 2)
    np.testing.assert_array_equal(front.predict(x), (proba[:, 1] > 0.5).astype(int))


def test_front_survives_pickling():
    x, y = _data()
    front = GLMRegressor(0.01)
    front.fit(x, y)
    copy = pickle.loads(pickle.dumps(front))
    np.testing.assert_array_equal(copy.predict(x), front.predict(x))


# ---- The regressor's strengths on one scale (the mean squared error) --------------------------

_SCALE_META = {"a": {"type": "continuous"}, "b": {"type": "continuous"},
               "colour": {"type": "categorical"}, "y": {"type": "target"}}


def _scale_data(n=1000):
    rng = np.random.default_rng(3)
    x = np.c_[rng.normal(size=n), rng.normal(size=n) * 3 + 1, rng.integers(0, 4, n)]
    y = 2.0 * x[:, 0] - 0.3 * x[:, 1] + np.array([0.0, 1.0, -2.0, 0.5])[x[:, 2].astype(int)]
    return x, y + rng.normal(size=n)


def _fitted(front, x, y):
    front.set_params(meta_info=_SCALE_META)
    front.fit(x, y)
    return front


@pytest.mark.parametrize(
    "l1, l2, reference",
    [
        # l1 -> 0 meets the l1 = 0 fit: Ridge with alpha n * l2.
        (0, 1.0, lambda n: Ridge(alpha=n * 1.0)),
        (1e-9, 1.0, lambda n: Ridge(alpha=n * 1.0)),
        (0, 0.05, lambda n: Ridge(alpha=n * 0.05)),
        (1e-9, 0.05, lambda n: Ridge(alpha=n * 0.05)),
        # l2 -> 0 meets the l2 = 0 fit: Lasso with alpha l1.
        (0.2, 0, lambda n: Lasso(alpha=0.2)),
        (0.2, 1e-9, lambda n: Lasso(alpha=0.2)),
        # Both to zero: least squares.
        (0, 1e-9, lambda n: LinearRegression()),
        (1e-9, 0, lambda n: LinearRegression()),
    ],
)
def test_regressor_fit_is_continuous_as_either_strength_goes_to_zero(l1, l2, reference):
    x, y = _scale_data()
    front = _fitted(GLMRegressor(l1, l2), x, y)
    design = front.get_processed_data(x)
    plain = reference(len(x)).fit(design, y)
    np.testing.assert_allclose(front.coef_show, plain.coef_, atol=1e-5)
    np.testing.assert_allclose(front.predict(x), plain.predict(design), atol=1e-5)


def test_regressor_penalty_is_on_the_mean_squared_error():
    # The objective 1/(2n)|y - Xw|^2 + l1|w|_1 + l2/2|w|^2, recounted at the fit and at nearby
    # points: the fit is its minimum, whatever the case the strengths fall in.
    x, y = _scale_data(n=300)
    for l1, l2 in [(0, 0.3), (0.05, 0.3), (0.05, 0)]:
        front = _fitted(GLMRegressor(l1, l2), x, y)
        design = front.get_processed_data(x)

        def objective(w, b):
            r = y - design @ w - b
            return r @ r / (2 * len(y)) + l1 * np.abs(w).sum() + l2 / 2 * w @ w

        w, b = np.ravel(front.coef_show), front.intercept_show
        best = objective(w, b)
        rng = np.random.default_rng(0)
        for _ in range(50):
            step = rng.normal(size=w.size) * 1e-3
            assert objective(w + step, b) >= best - 1e-9, (l1, l2)
    # The ridge case keeps its strength as given: only the fit reads it per row.
    assert GLMRegressor(0, 0.3).get_params()["alpha"] == 0.3


@pytest.mark.parametrize("copy", [
    lambda m: clone(m),
    lambda m: pickle.loads(pickle.dumps(m)),
    lambda m: deepcopy(m),
])
def test_ridge_case_keeps_its_scale_through_copies(copy):
    x, y = _scale_data(n=400)
    front = GLMRegressor(0, 0.5)
    front.set_params(meta_info=_SCALE_META)
    model = copy(front.__model__)
    model.fit(x, y)
    plain = Ridge(alpha=len(x) * 0.5).fit(model.get_processed_data(x), y)
    np.testing.assert_allclose(model.coef_show, plain.coef_, rtol=1e-10)
    # A VxRidge built directly keeps scikit-learn's summed scale.
    direct = VxRidge(meta_info=_SCALE_META, alpha=0.5).fit(x, y)
    np.testing.assert_allclose(direct.coef_show, Ridge(alpha=0.5).fit(
        direct.get_processed_data(x), y).coef_, rtol=1e-10)
