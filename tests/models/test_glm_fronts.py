import math
import pickle

import numpy as np
import pandas as pd
import pytest
from sklearn.base import is_classifier, is_regressor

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
