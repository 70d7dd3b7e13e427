import inspect
import pickle
import warnings

import numpy as np
import pytest
from sklearn.base import BaseEstimator, clone
from sklearn.linear_model import ElasticNet, Lasso, LinearRegression, LogisticRegression, Ridge
from sklearn.model_selection import GridSearchCV
from sklearn.utils.estimator_checks import parametrize_with_checks

from vexo.models import glm
from vexo.models.glm import (
    BaseVxLinear,
    VxElasticNet,
    VxLasso,
    VxLinearRegression,
    VxLogisticRegression,
    VxRidge,
)

WRAPPERS = {
    VxElasticNet: ElasticNet,
    VxLinearRegression: LinearRegression,
    VxLasso: Lasso,
    VxRidge: Ridge,
    VxLogisticRegression: LogisticRegression,
}

SIGNATURES = {
    VxElasticNet: [
        ("meta_info", None), ("alpha", 1.0), ("l1_ratio", 0.5), ("fit_intercept", True),
        ("normalize", "deprecated"), ("precompute", False), ("max_iter", 1000),
        ("copy_X", True), ("tol", 0.0001), ("warm_start", False), ("positive", False),
        ("random_state", None), ("selection", "cyclic"),
    ],
    VxLinearRegression: [
        ("meta_info", None), ("fit_intercept", True), ("normalize", "deprecated"),
        ("copy_X", True), ("n_jobs", None), ("positive", False),
    ],
    VxLasso: [
        ("meta_info", None), ("alpha", 1.0), ("fit_intercept", True),
        ("normalize", "deprecated"), ("precompute", False), ("copy_X", True),
        ("max_iter", 1000), ("tol", 0.0001), ("warm_start", False), ("positive", False),
        ("random_state", None), ("selection", "cyclic"),
    ],
    VxRidge: [
        ("meta_info", None), ("alpha", 1.0), ("fit_intercept", True),
        ("normalize", "deprecated"), ("copy_X", True), ("max_iter", None), ("tol", 0.001),
        ("solver", "auto"), ("positive", False), ("random_state", None),
    ],
    VxLogisticRegression: [
        ("meta_info", None), ("penalty", "l2"), ("dual", False), ("tol", 0.0001), ("C", 1.0),
        ("fit_intercept", True), ("intercept_scaling", 1), ("class_weight", None),
        ("random_state", None), ("solver", "lbfgs"), ("max_iter", 100),
        ("multi_class", "auto"), ("verbose", 0), ("warm_start", False), ("n_jobs", None),
        ("l1_ratio", None),
    ],
}


@pytest.mark.parametrize("cls", list(WRAPPERS), ids=lambda c: c.__name__)
def test_class_layout(cls):
    assert cls.__mro__[1] is BaseVxLinear
    assert cls.__mro__[2] is WRAPPERS[cls]
    assert issubclass(BaseVxLinear, BaseEstimator)
    for c in (cls, BaseVxLinear):
        assert c.__module__ == "vexo.models.glm"
        assert getattr(glm, c.__name__) is c
    assert cls.__doc__.rstrip().endswith("``meta_info`` and the model's own).")


@pytest.mark.parametrize("cls", list(SIGNATURES), ids=lambda c: c.__name__)
def test_constructor_signature_order_and_defaults(cls):
    params = list(inspect.signature(cls.__init__).parameters.values())
    assert params[0].name == "self"
    got = [(p.name, p.default) for p in params[1:]]
    assert got == SIGNATURES[cls]
    for (_, default), (_, want) in zip(got, SIGNATURES[cls]):
        assert type(default) is type(want)
    est = cls()
    assert vars(est) == dict(SIGNATURES[cls])  # every keyword stored, nothing else
    assert sorted(est.get_params()) == sorted(name for name, _ in SIGNATURES[cls])


def test_parameter_counts_and_positions():
    assert len(VxLogisticRegression().get_params()) == 16
    assert len(VxLinearRegression().get_params()) == 6
    meta = {"a": {"type": "continuous"}}
    assert VxLasso(meta).meta_info is meta
    assert VxLinearRegression(None, False).fit_intercept is False
    ridge = VxRidge()
    assert (ridge.alpha, ridge.tol, ridge.solver, ridge.max_iter, ridge.normalize) == (
        1.0, 0.001, "auto", None, "deprecated")


def test_constructor_refuses_unknown_or_extra_arguments():
    with pytest.raises(TypeError, match="unexpected keyword argument 'l1'"):
        VxLasso(l1=1)
    with pytest.raises(TypeError, match="too many positional arguments"):
        VxLinearRegression(None, True, "deprecated", True, None, False, 1)


def test_set_params_get_params_clone_and_repr():
    meta = {"a": {"type": "continuous"}, "c": {"type": "categorical"}}
    est = VxElasticNet(alpha=2.0, l1_ratio=0.25)
    assert est.get_params()["alpha"] == 2.0 and est.get_params()["l1_ratio"] == 0.25
    assert est.get_params()["max_iter"] == 1000
    est.set_params(meta_info=meta, tol=0.01)
    assert est.meta_info is meta and est.tol == 0.01
    twin = clone(est)
    assert type(twin) is VxElasticNet and twin is not est
    assert twin.get_params()["meta_info"] == meta
    assert twin.get_params()["tol"] == 0.01
    assert repr(VxLasso(alpha=0.1)) == "VxLasso(alpha=0.1)"
    assert repr(VxLogisticRegression()) == "VxLogisticRegression()"
    with pytest.raises(ValueError, match="Invalid parameter"):
        est.set_params(nope=1)


def test_methods_have_real_signatures():
    assert list(inspect.signature(VxLasso.fit).parameters) == ["self", "x", "y"]
    assert list(inspect.signature(VxLasso().predict).parameters) == ["X"]
    sig = inspect.signature(BaseVxLinear.local_explain)
    assert sig.parameters["centered"].default is True
    with pytest.raises(TypeError):
        VxLasso().fit(np.ones((3, 1)), np.ones(3), sample_weight=None)


def test_fitted_wrapper_pickles_and_clones_unfitted():
    rng = np.random.default_rng(0)
    x = np.c_[rng.normal(size=30), rng.integers(0, 3, 30)]
    y = rng.integers(0, 2, 30)
    meta = {"a": {"type": "continuous"}, "c": {"type": "categorical"}}
    est = VxLogisticRegression(meta_info=meta).fit(x, y)
    copy = pickle.loads(pickle.dumps(est))
    np.testing.assert_array_equal(copy.predict_proba(x), est.predict_proba(x))
    assert copy.cate_dict == est.cate_dict
    assert not hasattr(clone(est), "new_meta")


def test_grid_search_over_wrapper_parameters():
    rng = np.random.default_rng(3)
    x = np.c_[rng.normal(size=80), rng.integers(0, 4, 80)]
    y = x[:, 0] + (x[:, 1] == 3) + 0.1 * rng.normal(size=80)
    meta = {"a": {"type": "continuous"}, "c": {"type": "categorical"}}
    search = GridSearchCV(VxRidge(meta_info=meta), {"alpha": [0.01, 10.0]}, cv=3).fit(x, y)
    assert search.best_params_ == {"alpha": 0.01}
    assert search.best_estimator_.new_feature_names == ["a", "c_0", "c_1", "c_2", "c_3"]


# The wrappers' fitted values (coef_show, intercept_show, cate_dict) and encoding attributes
# (feature_names, new_meta, new_feature_names, coefficient_hier) are public names of the
# interface, which scikit-learn's naming convention for fitted attributes does not foresee.
EXPECTED_FAILED = {
    "check_dont_overwrite_parameters": "the fitted values and encoding have public names",
}


def _expected_failed(est):
    failed = dict(EXPECTED_FAILED)
    if isinstance(est, VxRidge):
        # scikit-learn exempts its own Ridge: the default solver reports no iteration count.
        failed["check_non_transformer_estimators_n_iter"] = "Ridge reports no n_iter_"
    return failed


@parametrize_with_checks(
    [cls() for cls in WRAPPERS], expected_failed_checks=_expected_failed
)
def test_scikit_learn_estimator_checks(estimator, check):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        check(estimator)
