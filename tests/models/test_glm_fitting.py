import warnings

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from scipy.special import expit, softmax
from sklearn.base import clone
from sklearn.exceptions import NotFittedError
from sklearn.linear_model import ElasticNet, Lasso, LinearRegression, LogisticRegression, Ridge
from sklearn.multiclass import OneVsRestClassifier

from glm_tables import unscaled
from vexo.models.glm import (
    GLMClassifier,
    VxElasticNet,
    VxLasso,
    VxLinearRegression,
    VxLogisticRegression,
    VxRidge,
)

META = {
    "a": {"type": "continuous"},
    "b": {"type": "continuous"},
    "colour": {"type": "categorical"},
    "y": {"type": "target"},
}
FITTED = ["mean_", "coef_show", "intercept_show", "cate_dict"]


def _data(seed=0, n=90, classes=None):
    rng = np.random.default_rng(seed)
    x = np.c_[rng.normal(size=n), rng.normal(size=n) * 3 + 1, rng.integers(0, 3, n)]
    score = 1.2 * x[:, 0] - 0.4 * x[:, 1] + 0.8 * (x[:, 2] == 1) - 1.5 * (x[:, 2] == 2)
    y = score + 0.2 * rng.normal(size=n)
    if classes == 2:
        y = (y > np.median(y)).astype(int)
    elif classes == 3:
        y = np.digitize(y, np.quantile(y, [1 / 3, 2 / 3]))
    return x, y


def test_regressor_on_column_target():
    x, y = _data()
    est = VxLinearRegression(meta_info=META)
    assert est.fit(x, y.reshape(-1, 1)) is est
    pred = est.predict(x)
    assert pred.shape == (len(x),)
    assert est.coef_show.shape == (5,)
    np.testing.assert_array_equal(est.coef_show, np.ravel(est.coef_))
    assert est.intercept_show == est.intercept_[0]
    np.testing.assert_array_equal(est.mean_, x.mean(axis=0))  # the codes' mean included
    plain = LinearRegression().fit(est.get_processed_data(x), y.reshape(-1, 1))
    np.testing.assert_allclose(pred, plain.predict(est.get_processed_data(x)).ravel())


@pytest.mark.parametrize("cls", [VxLinearRegression, VxLasso, VxRidge, VxElasticNet])
@pytest.mark.parametrize("fit_intercept", [True, False])
def test_intercept_show_on_flat_target(cls, fit_intercept):
    x, y = _data()
    est = cls(meta_info=META, fit_intercept=fit_intercept).fit(x, y)
    assert est.intercept_show == np.ravel(est.intercept_)[0]
    if not fit_intercept:
        assert est.intercept_show == 0.0
    assert est.predict(x).shape == (len(x),)


def test_two_class_logistic_regression():
    x, y = _data(classes=2)
    est = VxLogisticRegression(meta_info=META).fit(x, y)
    scores = est.decision_function(x)
    assert scores.shape == (len(x),)
    np.testing.assert_array_equal(est.predict(x), np.where(scores > 0, 1, 0))
    np.testing.assert_array_equal(est.predict_proba(x)[:, 1] > 0.5, scores > 0)
    assert est.coef_show.shape == (5,)
    assert 0 <= est.score(x, y) <= 1


def test_three_class_logistic_regression():
    x, y = _data(classes=3)
    est = VxLogisticRegression(meta_info=META).fit(x, y)
    assert est.decision_function(x).shape == (len(x), 3)
    assert est.coef_show.shape == (15,)
    np.testing.assert_array_equal(est.coef_show[5:10], est.coef_[1])
    assert est.intercept_show == est.intercept_[0]
    np.testing.assert_allclose(est.predict_proba(x).sum(axis=1), 1.0)


def test_cate_dict_is_mean_category_coefficient():
    meta = {"colour": {"type": "categorical"}, "a": {"type": "continuous"}}
    x = np.array([[0, 1.0], [1, 2.0], [2, 0.5], [2, 3.0]])
    est = VxLinearRegression(meta_info=meta).fit(x, np.array([1.0, 3.0, 2.0, 5.0]))
    a_coef, b_coef = est.coef_show[1], est.coef_show[2]
    assert list(est.cate_dict) == ["colour"]
    assert est.cate_dict["colour"] == pytest.approx((0 + a_coef + 2 * b_coef) / 4, rel=1e-12)
    est.get_cate_mean(x[:1])
    assert est.cate_dict == {"colour": 0.0}


def test_second_fit_keeps_encoding_and_replaces_fitted_values():
    x, y = _data()
    est = VxRidge(meta_info=META).fit(x, y)
    encoder = est.new_meta["colour"]["encoder"]
    before = {name: getattr(est, name) for name in FITTED}
    x2, y2 = _data(seed=5)
    est.fit(x2, y2)
    assert est.new_meta["colour"]["encoder"] is encoder
    for name in FITTED:
        assert getattr(est, name) is not before[name]
    np.testing.assert_array_equal(est.mean_, x2.mean(axis=0))


@pytest.mark.parametrize(
    "est, method",
    [
        (VxLasso(meta_info=META), "predict"),
        (VxLogisticRegression(meta_info=META), "decision_function"),
        (VxLogisticRegression(meta_info=META), "predict_proba"),
        (GLMClassifier(), "predict"),
    ],
)
def test_prediction_before_fit_is_not_fitted_and_learns_nothing(est, method):
    x, _ = _data()
    with pytest.raises(NotFittedError):
        getattr(est, method)(x)
    assert not hasattr(est, "new_meta") and not hasattr(est, "feature_names")


def test_failed_first_fit_leaves_no_encoding():
    x, y = _data()
    est = VxLasso(meta_info=META)
    with pytest.raises(ValueError):
        est.fit(x, y[:-3])
    assert not hasattr(est, "new_meta") and not hasattr(est, "coef_show")
    with pytest.raises(ValueError, match="X has 2 features"):
        est.fit(x[:, :2], y)
    assert not hasattr(est, "feature_names")
    x2 = x.copy()
    x2[:, 2] += 3
    est.fit(x2, y)
    assert est.new_meta["colour"]["categories_"] == [3.0, 4.0, 5.0]


def test_fit_takes_a_frame_as_its_array():
    x, y = _data()
    frame = pd.DataFrame(x, columns=["a", "b", "colour"])
    from_frame = VxElasticNet(meta_info=META, alpha=0.01).fit(frame, y)
    from_array = VxElasticNet(meta_info=META, alpha=0.01).fit(x, y)
    # A frame's values are column-major, so numpy may sum the column means in another order.
    for name in ["mean_", "coef_show", "intercept_show"]:
        np.testing.assert_allclose(getattr(from_frame, name), getattr(from_array, name),
                                   rtol=1e-13)
    assert from_frame.cate_dict == pytest.approx(from_array.cate_dict, rel=1e-13)
    np.testing.assert_allclose(from_frame.predict(frame), from_array.predict(x), rtol=1e-13)
    np.testing.assert_allclose(from_frame.local_explain(frame.iloc[:1])["scores"],
                               from_array.local_explain(x[:1])["scores"], rtol=1e-12)
    np.testing.assert_allclose(from_frame.global_explain(frame)["feature_importance"],
                               from_array.global_explain(x)["feature_importance"], rtol=1e-12)


def test_several_targets_keep_their_columns():
    x, y = _data()
    targets = np.c_[y, 2 * y]
    est = VxRidge(meta_info=META).fit(x, targets)
    assert est.predict(x).shape == (len(x), 2)


def test_text_labelled_categories_fit_and_explain():
    meta = {"a": {"type": "continuous"}, "c": {"type": "categorical"}}
    rng = np.random.default_rng(2)
    labels = rng.choice(["red", "green", "blue"], 50)
    a = rng.normal(size=50)
    x = np.empty((50, 2), dtype=object)
    x[:, 0], x[:, 1] = a, labels
    y = a + (labels == "red")
    est = VxRidge(meta_info=meta, alpha=0.01).fit(x, y)
    assert est.mean_[0] == pytest.approx(a.mean()) and np.isnan(est.mean_[1])
    local = est.local_explain(x[:1])
    assert local["original_feature"]["c"].tolist() == ["c_" + str(
        ["blue", "green", "red"].index(labels[0]))]
    importance = est.global_explain(x)["feature_importance"]
    assert importance.sum() == pytest.approx(1.0)


# ---- Settings of the older scikit-learn, carried out on the installed one -------------------

def test_normalize_default_and_false_fit_as_plain_models():
    x, y = _data()
    for normalize in ["deprecated", False]:
        est = VxLasso(meta_info=META, alpha=0.05, normalize=normalize).fit(x, y)
        plain = Lasso(alpha=0.05).fit(est.get_processed_data(x), y)
        np.testing.assert_array_equal(est.coef_, plain.coef_)
        assert est.normalize == normalize


def test_normalize_true_scales_columns_by_their_centred_norm():
    x, y = _data()
    est = VxRidge(meta_info=META, alpha=2.0, normalize=True).fit(x, y)
    design = est.get_processed_data(x)
    scale = np.sqrt(design.var(axis=0) * len(design))
    scale[design.var(axis=0) == 0] = 1.0  # the reference column colour_0
    plain = Ridge(alpha=2.0).fit(design / scale, y)
    np.testing.assert_allclose(est.coef_, plain.coef_ / scale, rtol=1e-10)
    np.testing.assert_allclose(est.predict(x), plain.predict(design / scale), rtol=1e-10)
    assert est.normalize is True
    # Least squares does not depend on the scale; without an intercept nothing is scaled.
    ols = VxLinearRegression(meta_info=META, normalize=True).fit(x, y)
    np.testing.assert_allclose(ols.predict(x), LinearRegression().fit(design, y).predict(design))
    no_intercept = VxRidge(meta_info=META, normalize=True, fit_intercept=False).fit(x, y)
    np.testing.assert_array_equal(
        no_intercept.coef_, Ridge(fit_intercept=False).fit(design, y).coef_)


@pytest.mark.parametrize(
    "settings, reference",
    [
        ({}, {}),
        ({"penalty": "none"}, {"C": np.inf}),
        ({"penalty": "l2", "C": 0.3}, {"C": 0.3}),
        ({"penalty": "l1", "C": 0.5, "solver": "liblinear", "random_state": 0},
         {"l1_ratio": 1.0, "C": 0.5, "solver": "liblinear", "random_state": 0}),
        ({"penalty": "elasticnet", "C": 0.5, "l1_ratio": 0.3, "solver": "saga", "max_iter": 5000,
          "random_state": 0},
         {"l1_ratio": 0.3, "C": 0.5, "solver": "saga", "max_iter": 5000, "random_state": 0}),
    ],
)
def test_penalty_texts_map_to_current_logistic_regression(settings, reference):
    x, y = _data(classes=2)
    est = VxLogisticRegression(meta_info=META, **settings)
    before = est.get_params()
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no deprecation of the old texts reaches the caller
        est.fit(x, y)
    design = est.get_processed_data(x)
    plain = LogisticRegression(**reference).fit(design, y)
    np.testing.assert_allclose(est.coef_, plain.coef_, rtol=1e-8, atol=1e-10)
    np.testing.assert_allclose(est.predict_proba(x), plain.predict_proba(design), rtol=1e-8)
    after = est.get_params()
    assert all(after[k] is before[k] for k in before)  # the settings themselves stay


@pytest.mark.parametrize(
    "settings, text",
    [
        ({"penalty": "elasticnet", "solver": "saga"}, "l1_ratio must be specified"),
        ({"multi_class": "both"}, "multi_class should be"),
        ({"multi_class": "multinomial", "solver": "liblinear"}, "multinomial backend"),
        ({"penalty": "l3"}, "penalty"),
        ({"penalty": "l1"}, "supports only 'l2' or None"),
    ],
)
def test_refused_logistic_settings(settings, text):
    x, y = _data(classes=2)
    est = VxLogisticRegression(meta_info=META, **settings)
    with pytest.raises(ValueError, match=text):
        est.fit(x, y)
    assert est.get_params()["penalty"] == settings.get("penalty", "l2")


def test_one_vs_rest_for_the_l1_front_and_explicit_ovr():
    # The L1 front keeps the one-vs-rest layout of its liblinear settings; each class against
    # the rest is the optimum of sum log-loss + 0.5 |w|_1 with a free intercept (statsmodels,
    # the reference level's zero column left out).
    x, y = _data(classes=3)
    front = GLMClassifier(0.5)
    front.set_params(meta_info=META, random_state=0)
    front.fit(x, y)
    design = front.get_processed_data(x)
    live = design.any(axis=0)
    scores = []
    for label in range(3):
        params = sm.Logit((y == label).astype(float), sm.add_constant(design[:, live])) \
            .fit_regularized(alpha=np.r_[0.0, np.full(live.sum(), 0.5)], acc=1e-14,
                             maxiter=10_000, disp=0).params
        np.testing.assert_allclose(front.intercept_[label], params[0], atol=5e-6)
        np.testing.assert_allclose(front.coef_[label, live], params[1:], atol=5e-6)
        assert front.coef_[label, ~live] == 0.0
        scores.append(expit(design[:, live] @ params[1:] + params[0]))
    scores = np.array(scores).T
    np.testing.assert_allclose(front.predict_proba(x), scores / scores.sum(axis=1, keepdims=True),
                               atol=5e-6)
    np.testing.assert_array_equal(front.classes_, [0, 1, 2])
    assert front.coef_show.shape == (15,)

    ovr = VxLogisticRegression(meta_info=META, multi_class="ovr").fit(x, y)
    reference = OneVsRestClassifier(LogisticRegression()).fit(design, y)
    np.testing.assert_allclose(ovr.decision_function(x), reference.decision_function(design),
                               rtol=1e-5, atol=1e-6)
    np.testing.assert_array_equal(ovr.predict(x), reference.predict(design))


def test_one_vs_rest_class_weight_becomes_sample_weight():
    x, y = _data(classes=3)
    weights = {0: 1.0, 1: 3.0, 2: 0.5}
    est = VxLogisticRegression(meta_info=META, multi_class="ovr", class_weight=weights).fit(x, y)
    assert est.class_weight is weights
    design = est.get_processed_data(x)
    sample_weight = np.vectorize(weights.get)(y)
    first = LogisticRegression().fit(design, y == 0, sample_weight=sample_weight)
    np.testing.assert_allclose(est.coef_[0], first.coef_[0], rtol=1e-6)


@pytest.mark.parametrize(
    "settings, text",
    [
        ({"penalty": "none", "C": 0.5}, "penalty='none' will ignore the C and l1_ratio"),
        ({"penalty": "l2", "l1_ratio": 0.5}, "only used when penalty is 'elasticnet'"),
    ],
)
def test_ignored_logistic_settings_are_noticed(settings, text):
    x, y = _data(classes=2)
    with pytest.warns(UserWarning, match=text):
        VxLogisticRegression(meta_info=META, **settings).fit(x, y)


# ---- The classifier's elastic net: one fit, at the optimum of its objective ----------------


def _kkt_violation(front, x, y, l1, l2):
    """Largest violation of the optimality conditions of
    sum_i loss_i + l1 |W|_1 + l2/2 |W|^2 (intercepts unpenalised), recounted in numpy."""
    design = front.get_processed_data(x)
    W = np.atleast_2d(front.coef_)
    eta = design @ W.T + front.intercept_
    if W.shape[0] == 1:
        resid = expit(eta) - (y == front.classes_[1])[:, None]
    else:
        resid = softmax(eta, axis=1) - (y[:, None] == front.classes_)
    grad = resid.T @ design + l2 * W  # the smooth part
    nonzero = W != 0
    violation = np.where(nonzero, np.abs(grad + l1 * np.sign(W)),
                         np.maximum(np.abs(grad) - l1, 0))
    # Relative to the size of the gradient terms, and the intercepts' own condition.
    scale = np.abs(resid).T @ np.abs(design) + 1
    return max((violation / scale).max(), np.abs(resid.sum(axis=0)).max() / len(y))


@pytest.mark.parametrize("classes", [2, 3])
@pytest.mark.parametrize("l1, l2", [(1.0, 1.0), (0.2, 5.0), (3.0, 0.1)])
def test_elastic_net_classifier_is_repeatable_and_optimal(classes, l1, l2):
    x, y = unscaled(classes=classes)
    meta = {"income": {"type": "continuous"}, "age": {"type": "continuous"},
            "level": {"type": "categorical"}, "y": {"type": "target"}}
    fits = []
    for _ in range(2):
        front = GLMClassifier(l1, l2)
        front.set_params(meta_info=meta)
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # no ConvergenceWarning, nor any other
            front.fit(x, y)
        fits.append(front)
    np.testing.assert_array_equal(fits[0].coef_, fits[1].coef_)
    np.testing.assert_array_equal(fits[0].intercept_, fits[1].intercept_)
    # saga's 100 passes leave violations of 0.3 to 0.7 on these rows.
    assert _kkt_violation(fits[0], x, y, l1, l2) < 1e-4
    assert fits[0].__model__.get_params()["solver"] == "saga"  # the settings stay as built


def test_elastic_net_classifier_on_separable_rows_stays_finite_and_optimal():
    # Scores in the thousands: the loss and its gradient must not overflow on the way.
    rng = np.random.default_rng(0)
    x = rng.normal(size=(200, 1)) * 1000
    y = (x[:, 0] > 0).astype(int)
    front = GLMClassifier(0.01, 0.01)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        front.fit(x, y)
    assert np.isfinite(front.coef_).all()
    assert _kkt_violation(front, x, y, 0.01, 0.01) < 1e-4


@pytest.mark.parametrize("classes, class_weight", [(2, None), (3, None), (2, {0: 1.0, 1: 3.0})])
def test_elastic_net_classifier_meets_the_converged_library_fit(classes, class_weight):
    # On columns of one scale scikit-learn's saga converges; run to a tiny tolerance it is the
    # optimum of the same objective.
    x, y = _data(seed=4, n=150, classes=classes)
    x = x.copy()
    x[:, 1] = (x[:, 1] - 1) / 3
    front = GLMClassifier(0.5, 1.5)
    front.set_params(meta_info=META, class_weight=class_weight)
    front.fit(x, y)
    design = front.get_processed_data(x)
    reference = LogisticRegression(C=0.5, l1_ratio=0.25, solver="saga", tol=1e-12,
                                   max_iter=200_000, random_state=0,
                                   class_weight=class_weight).fit(design, y)
    np.testing.assert_allclose(front.coef_, reference.coef_, atol=1e-4)
    np.testing.assert_allclose(front.intercept_, reference.intercept_, atol=1e-4)
    np.testing.assert_allclose(front.predict_proba(x), reference.predict_proba(design),
                               atol=1e-5)


def test_elastic_net_solver_is_the_fronts_and_survives_copies():
    x, y = unscaled()
    meta = {"income": {"type": "continuous"}, "age": {"type": "continuous"},
            "level": {"type": "categorical"}, "y": {"type": "target"}}
    front = GLMClassifier(1.0, 1.0)
    front.set_params(meta_info=meta)
    front.fit(x, y)
    copied = clone(front.__model__).fit(x, y)
    np.testing.assert_array_equal(copied.coef_, front.coef_)


# ---- Predictions and explanations take exactly the features fitted --------------------------

def _fitted_models():
    x, y = _data()
    _, labels = _data(classes=2)
    return x, [VxLinearRegression(meta_info=META).fit(x, y),
               GLMClassifier(0.5, 0.5).set_params(meta_info=META).fit(x, labels)]


@pytest.mark.parametrize("width", [2, 4, 5])
@pytest.mark.parametrize("method", ["predict", "decision_function", "predict_proba",
                                    "global_explain", "local_explain"])
def test_other_widths_are_refused_naming_both(width, method):
    x, models = _fitted_models()
    rng = np.random.default_rng(0)
    wide = np.c_[x, rng.normal(size=(len(x), 2))][:, :width]
    for model in models:
        if not hasattr(model, method):
            continue
        assert model.n_features_in_ == 3  # raw features, not the 5 encoded columns
        rows = wide[:1] if method == "local_explain" else wide
        argname = "x" if method.endswith("explain") else "X"
        with pytest.raises(ValueError, match=f"^{argname} has {width} features, but "
                                             f"{type(model).__name__} is expecting 3 features"):
            getattr(model, method)(rows)


def test_fitted_width_still_predicts_as_the_library_does():
    x, (regressor, classifier) = _fitted_models()
    design = regressor.get_processed_data(x)
    plain = LinearRegression().fit(design, _data()[1])
    np.testing.assert_allclose(regressor.predict(x), plain.predict(design), rtol=1e-10)
    assert regressor.n_features_in_ == 3 and design.shape[1] == 5
    # A matrix with the target column after the features still fits (meta_info names it).
    _, y = _data()
    with_target = VxLinearRegression(meta_info=META).fit(np.c_[x, y], y)
    np.testing.assert_allclose(with_target.coef_, regressor.coef_, rtol=1e-12)
    assert with_target.n_features_in_ == 3
    with pytest.raises(ValueError, match="X has 4 features"):
        with_target.predict(np.c_[x, y])
    assert classifier.predict_proba(x).shape == (len(x), 2)


def test_a_diagnoser_takes_the_model_at_its_width_and_refuses_another():
    from vexo.diagnoser.scorecheck import Performance

    x, y = _data()
    model = VxLinearRegression(meta_info=META).fit(x, y)
    Performance(model).fit(x, y, x, y)  # taken at once: n_features_in_ is its width
    shifted = np.c_[np.ones(len(x)), x]
    with pytest.raises(ValueError, match="fitted on 3 features"):
        Performance(model).fit(shifted, y, shifted, y)
