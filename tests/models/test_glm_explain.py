import warnings

import numpy as np
import pandas as pd
import pytest
from sklearn.exceptions import NotFittedError

from vexo.models.glm import (GLMRegressor, VxLasso, VxLinearRegression, VxLogisticRegression,
                             VxRidge)


def _colour_model():
    meta = {"colour": {"type": "categorical"}, "a": {"type": "continuous"}}
    x = np.array([[0, 1.0], [1, 2.0], [2, 0.5], [2, 3.0]])
    est = VxLinearRegression(meta_info=meta).fit(x, np.array([1.0, 3.0, 2.0, 5.0]))
    return est, x


def test_global_explanation_record():
    est, x = _colour_model()
    record = est.global_explain(x)
    assert list(record) == ["coefficient", "intercept", "coefficient_names",
                            "feature_importance", "feature_names", "coefficient_hier"]
    assert record["coefficient"] is est.coef_show
    assert record["intercept"] is est.intercept_show
    assert record["coefficient_names"] is est.new_feature_names
    assert record["feature_names"] is est.feature_names
    assert record["coefficient_hier"] is est.coefficient_hier
    assert record["feature_importance"].shape == (2,)
    assert record["feature_importance"].sum() == pytest.approx(1.0)


def test_continuous_importance_is_share_of_coefficient_variance():
    rng = np.random.default_rng(0)
    x = rng.normal(size=(200, 3)) * [1.0, 2.0, 0.5]
    y = x @ [1.0, -0.5, 3.0] + rng.normal(size=200)
    est = GLMRegressor()
    est.fit(x, y)
    c = est.coef_show
    expected = c**2 * x.var(axis=0)
    np.testing.assert_allclose(est.global_explain(x)["feature_importance"],
                               expected / expected.sum(), rtol=1e-10)


def test_local_explanation_of_a_category():
    est, x = _colour_model()
    a, b = est.coef_show[1], est.coef_show[2]
    centred = est.local_explain(np.array([[2, 0.0]]))
    assert list(centred) == ["feature_names", "scores", "original_feature"]
    assert centred["feature_names"] is est.feature_names
    assert centred["scores"][0] == pytest.approx(b - (a + 2 * b) / 4, rel=1e-12)
    assert centred["original_feature"]["colour"].tolist() == ["colour_2"]
    raw = est.local_explain(np.array([[2, 0.0]]), centered=False)
    assert raw["scores"][0] == pytest.approx(b, rel=1e-12)
    reference = est.local_explain(np.array([[0, 0.0]]), centered=False)
    assert reference["scores"][0] == 0
    assert reference["original_feature"]["colour"].tolist() == ["colour_0"]


def test_local_explanation_of_a_continuous_feature():
    meta = {"age": {"type": "continuous"}, "z": {"type": "continuous"}}
    x = np.array([[30.0, 1.0], [40.0, 0.0], [50.0, 2.0], [40.0, 1.0]])  # age mean 40
    est = VxLinearRegression(meta_info=meta).fit(x, np.array([1.0, 2.0, 4.0, 2.0]))
    c = est.coef_show[0]
    row = np.array([[50.0, 1.0]])
    assert est.local_explain(row)["scores"][0] == pytest.approx(10 * c, rel=1e-12)
    assert est.local_explain(row, centered=False)["scores"][0] == pytest.approx(50 * c, rel=1e-12)
    assert est.local_explain(row)["original_feature"]["age"] == "age"


@pytest.mark.parametrize("classifier", [False, True])
def test_local_scores_add_up_to_the_linear_score(classifier):
    rng = np.random.default_rng(4)
    x = np.c_[rng.normal(size=60), rng.integers(0, 4, 60), rng.normal(size=60)]
    meta = {"a": {"type": "continuous"}, "c": {"type": "categorical"},
            "b": {"type": "continuous"}, "y": {"type": "target"}}
    y = x[:, 0] - x[:, 2] + (x[:, 1] == 2) + 0.3 * rng.normal(size=60)
    if classifier:
        est = VxLogisticRegression(meta_info=meta).fit(x, (y > 0).astype(int))
        linear = est.decision_function
    else:
        est = VxLinearRegression(meta_info=meta).fit(x, y)
        linear = est.predict
    mean_score = linear(x).mean()
    for row in x[:5]:
        row = row[None, :]
        centred = est.local_explain(row)["scores"]
        raw = est.local_explain(row, centered=False)["scores"]
        assert sum(centred) == pytest.approx(linear(row)[0] - mean_score, abs=1e-10)
        assert sum(raw) == pytest.approx(linear(row)[0] - est.intercept_show, abs=1e-10)


def test_other_types_get_no_local_score():
    meta = {"n": {"type": "numerical"}, "a": {"type": "continuous"}}
    x = np.array([[1.0, 2.0], [2.0, 1.0], [3.0, 5.0]])
    est = VxLinearRegression(meta_info=meta).fit(x, np.array([1.0, 2.0, 3.0]))
    local = est.local_explain(x[:1])
    assert local["feature_names"] == ["n", "a"]
    assert len(local["scores"]) == 1
    assert list(local["original_feature"]) == ["a"]


def test_local_explain_refuses_more_than_one_row():
    est, x = _colour_model()
    with pytest.raises(ValueError, match="exactly one row, got 4 rows"):
        est.local_explain(x)
    with pytest.raises(ValueError, match="Reshape your data"):
        est.local_explain(x[0])


def test_all_zero_coefficients_give_zero_importances_quietly():
    rng = np.random.default_rng(1)
    x = rng.normal(size=(30, 2))
    est = VxLasso(alpha=1e6, fit_intercept=False).fit(x, rng.normal(size=30))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        importance = est.global_explain(x)["feature_importance"]
    np.testing.assert_array_equal(importance, [0.0, 0.0])


def test_logistic_importance_uses_decision_values():
    rng = np.random.default_rng(2)
    x = rng.normal(size=(100, 2)) * [1.0, 3.0]
    est = VxLogisticRegression().fit(x, (x[:, 0] + 0.2 * x[:, 1] > 0).astype(int))
    expected = est.coef_show**2 * x.var(axis=0)
    np.testing.assert_allclose(est.global_explain(x)["feature_importance"],
                               expected / expected.sum(), rtol=1e-10)


def test_three_class_explanations():
    rng = np.random.default_rng(3)
    x = np.c_[rng.normal(size=90), rng.integers(0, 3, 90)]
    meta = {"a": {"type": "continuous"}, "c": {"type": "categorical"}}
    est = VxLogisticRegression(meta_info=meta).fit(x, np.digitize(x[:, 0], [-0.5, 0.5]))
    record = est.global_explain(x)
    assert record["coefficient"].shape == (12,)
    # pooled variance of the n x 3 decision values of the probe moving only `a`
    probe = np.zeros_like(x)
    probe[:, 0] = x[:, 0]
    var_a = est.decision_function(probe).var()
    probe = np.zeros_like(x)
    probe[:, 1] = x[:, 1]
    var_c = est.decision_function(probe).var()
    np.testing.assert_allclose(record["feature_importance"],
                               [var_a / (var_a + var_c), var_c / (var_a + var_c)], rtol=1e-12)
    # local scores and cate_dict read the first class's block
    row = np.array([[0.3, 2]])
    raw = est.local_explain(row, centered=False)["scores"]
    assert raw == pytest.approx([0.3 * est.coef_[0][0], est.coef_[0][3]], rel=1e-12)


def _old_importance(est, x):
    # Every other feature at the raw value 0, as the explanation first probed.
    variances = []
    for i in range(x.shape[1]):
        probe = np.zeros_like(x, dtype=float)
        probe[:, i] = x[:, i]
        variances.append(np.var(est.predict(probe)))
    return np.array(variances) / np.sum(variances)


def test_categories_probed_at_their_first_category():
    rng = np.random.default_rng(5)
    meta = {"a": {"type": "continuous"}, "c": {"type": "categorical"},
            "d": {"type": "categorical"}}
    codes = np.c_[rng.normal(size=80), rng.integers(0, 3, 80), rng.integers(0, 2, 80)]
    y = codes[:, 0] + (codes[:, 1] == 1) - 2 * (codes[:, 2] == 1) + 0.1 * rng.normal(size=80)
    est = VxLinearRegression(meta_info=meta).fit(codes, y)
    importance = est.global_explain(codes)["feature_importance"]
    np.testing.assert_allclose(importance, _old_importance(est, codes), rtol=1e-12)
    # The same features coded 1..3 and 5..6: 0 is no category, the importances stay.
    shifted = codes + [0, 1, 5]
    est2 = VxLinearRegression(meta_info=meta).fit(shifted, y)
    np.testing.assert_allclose(est2.global_explain(shifted)["feature_importance"], importance,
                               rtol=1e-8)


def test_explanations_take_frames():
    est, x = _colour_model()
    frame = pd.DataFrame(x, columns=["colour", "a"])
    np.testing.assert_allclose(est.global_explain(frame)["feature_importance"],
                               est.global_explain(x)["feature_importance"], rtol=1e-13)
    assert est.local_explain(frame.iloc[[1]])["scores"] == est.local_explain(x[[1]])["scores"]


@pytest.mark.parametrize("meta", [None, {"a": {"type": "continuous"}}])
def test_explanations_before_fit_fail_clearly(meta):
    est = VxLinearRegression(meta_info=meta)
    # scikit-learn's not-fitted error is also an AttributeError, as a missing value gave
    with pytest.raises(NotFittedError):
        est.global_explain(np.ones((2, 1)))
    with pytest.raises(AttributeError):
        est.local_explain(np.ones((1, 1)))
    assert not hasattr(est, "new_meta")


def _constant_columns(n_rows, n_cols=4):
    return np.tile(np.arange(1.0, n_cols + 1), (n_rows, 1))


@pytest.mark.parametrize("make, x", [
    # Explained over one row: nothing varies.
    (lambda: VxLinearRegression().fit(np.random.default_rng(0).normal(size=(20, 3)),
                                      np.arange(20.0)), np.ones((1, 3))),
    # Explained over constant columns of a fitted model.
    (lambda: VxRidge().fit(np.random.default_rng(0).normal(size=(20, 4)), np.arange(20.0)),
     _constant_columns(20)),
    # A classifier fitted on constant features: its decision values only move by rounding.
    (lambda: VxLogisticRegression().fit(_constant_columns(40), np.arange(40) % 2),
     _constant_columns(40)),
], ids=["one row", "constant columns", "constant classifier"])
def test_nothing_moving_the_output_gives_zero_importances(make, x):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        importance = make().global_explain(x)["feature_importance"]
    np.testing.assert_array_equal(importance, np.zeros(x.shape[1]))


def test_one_constant_feature_gets_zero_and_the_rest_share_one():
    rng = np.random.default_rng(2)
    x = rng.normal(size=(50, 3))
    est = VxLinearRegression().fit(x, x @ [1.0, 2.0, 3.0])
    probe = x.copy()
    probe[:, 1] = 7.0
    importance = est.global_explain(probe)["feature_importance"]
    assert importance[1] == 0.0 and importance.sum() == pytest.approx(1.0)
