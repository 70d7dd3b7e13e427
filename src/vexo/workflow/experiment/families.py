"""Model families the experiment trains: their keys, default parameters and estimator builders."""

import copy

import numpy as np
from interpret.glassbox import ExplainableBoostingClassifier, ExplainableBoostingRegressor
from sklearn.base import (BaseEstimator, ClassifierMixin, RegressorMixin, is_classifier,
                          is_regressor)

from vexo.models.gam import GAMClassifier, GAMRegressor
from vexo.models.gaminet import GAMINetClassifier, GAMINetRegressor
from vexo.models.glm import GLMClassifier, GLMRegressor
from vexo.models.levels import LevelBaseline, glm_tolerates_unseen_levels
from vexo.models.reludnn import ReluDNNClassifier, ReluDNNRegressor
from vexo.models.tree import VxDecisionTreeClassifier, VxDecisionTreeRegressor

__all__ = ["MODEL_KEYS", "DEFAULT_PARAMS", "family_of", "build_estimator", "merge_params",
           "fit_estimator", "task_of", "with_task_tags", "RegressorFront", "ClassifierFront"]

# The six model keys of the hyper-parameter table, with its parameter names and defaults.
DEFAULT_PARAMS = {
    "glm": {"l1_regularzation": 0.0, "l2_regularzation": 0.0},
    "gam": {"spline_order": 3, "n_splines": 20, "lam": 0.6, "max_iter": 100},
    # criterion None: the task's own default (a regression tree cannot take "gini").
    "tree": {"criterion": None, "max_depth": 5, "min_samples_leaf": 5, "ccp_alpha": 0.0},
    "ebm": {"interactions": 10, "outer_bags": 8, "inner_bags": 0, "max_bins": 256,
            "feature_names": None, "max_interaction_bins": 32, "max_rounds": 5000,
            "early_stopping_rounds": 50, "early_stopping_tolerance": 0.0001, "random_state": 0},
    "gaminet": {"interact_num": 10, "batch_size": 1000, "mono_increasing_list": [],
                "mono_decreasing_list": [], "subnet_size_main_effect": [20],
                "subnet_size_interaction": [20, 20], "max_epochs": [1000, 1000, 1000],
                "learning_rates": [0.001, 0.001, 0.0001], "n_jobs": 8,
                "early_stop_thres": ["auto", "auto", "auto"], "random_state": 0},
    "reludnn": {"hidden_layer_sizes": [40, 40], "max_epochs": 1000, "learning_rate": 0.001,
                "batch_size": 500, "l1_reg": 0.00001, "dropout_prob": 0, "val_ratio": 0.2,
                "iht": False, "phase_epochs": 1, "threshold": 0.1, "device": "cpu",
                "verbose": "False", "n_epoch_no_change": 20, "random_state": 0},
}
MODEL_KEYS = tuple(DEFAULT_PARAMS)

_CLASS_FAMILY = {
    "GLMRegressor": "glm", "GLMClassifier": "glm",
    "GAMRegressor": "gam", "GAMClassifier": "gam",
    "VxDecisionTreeRegressor": "tree", "VxDecisionTreeClassifier": "tree",
    "ExplainableBoostingRegressor": "ebm", "ExplainableBoostingClassifier": "ebm",
    "GAMINetRegressor": "gaminet", "GAMINetClassifier": "gaminet",
    "ReluDNNRegressor": "reludnn", "ReluDNNClassifier": "reludnn",
}


def family_of(estimator):
    """Family key of an estimator, told by its class name; "others" for any other class."""
    return _CLASS_FAMILY.get(type(estimator).__name__, "others")


def merge_params(key, params):
    """The family's default parameters overlaid with `params`; unknown names are refused.

    Every value is a copy (lists included), so editing one merged table reaches neither the
    defaults nor another experiment's table."""
    if key not in DEFAULT_PARAMS:
        raise ValueError(f"Unknown model key {key!r}; known: {', '.join(MODEL_KEYS)}.")
    if params is not None and not isinstance(params, dict):
        raise ValueError(f"The parameters of {key!r} must be a dictionary of parameter name -> "
                         f"value, got {type(params).__name__}.")
    params = dict(params or {})
    unknown = [name for name in params if name not in DEFAULT_PARAMS[key]]
    if unknown:
        raise ValueError(f"Unknown parameter(s) for {key!r}: {', '.join(map(str, unknown))}; "
                         f"known: {', '.join(DEFAULT_PARAMS[key])}.")
    merged = copy.deepcopy(DEFAULT_PARAMS[key])
    merged.update(copy.deepcopy(params))
    return merged


def build_estimator(key, params, data):
    """An unfitted estimator of family `key` for the task and features of `data`.

    `params` are the family's table parameters (merged with the defaults). Returns the estimator
    and a list of notes on parameters applied differently from how they were given.
    """
    params = merge_params(key, params)
    regression = data.task_type == "Regression"
    notes = []
    if key == "glm":
        cls = GLMRegressor if regression else GLMClassifier
        est = cls(l1_regularzation=params["l1_regularzation"],
                  l2_regularzation=params["l2_regularzation"])
        meta = {name: {"type": "categorical" if kind == "categorical" else "continuous"}
                for name, kind in zip(data.feature_names, data.feature_types)}
        # The level texts by code, so that what the fit says of a level names it as the data do.
        for name, levels in (getattr(data, "categories", None) or {}).items():
            if meta.get(name, {}).get("type") == "categorical":
                meta[name]["values"] = [str(level) for level in levels]
        meta[_target_key(data)] = {"type": "target"}
        est.set_params(meta_info=meta)
        return est, notes
    if key == "gam":
        cls = GAMRegressor if regression else GAMClassifier
        return cls(feature_types=list(data.feature_types),
                   feature_names=list(data.feature_names), **params), notes
    if key == "tree":
        params = dict(params)
        # A criterion of the other task is kept: the tree refuses it by name when it trains.
        if params["criterion"] is None:
            params.pop("criterion")
        cls = VxDecisionTreeRegressor if regression else VxDecisionTreeClassifier
        return cls(**params), notes
    if key == "ebm":
        params = dict(params)
        if params["feature_names"] is None:
            params["feature_names"] = list(data.feature_names)
        cls = ExplainableBoostingRegressor if regression else ExplainableBoostingClassifier
        types = ["nominal" if kind == "categorical" else "continuous"
                 for kind in data.feature_types]
        # One process per fit: the data sets are small and worker start-up dominates otherwise.
        return cls(feature_types=types, n_jobs=1, **params), notes
    if key == "gaminet":
        cls = GAMINetRegressor if regression else GAMINetClassifier
        return cls(**params), notes
    if key == "reludnn":
        cls = ReluDNNRegressor if regression else ReluDNNClassifier
        est = cls(feature_types=list(data.feature_types), **params)
        return est, list(est.notes)
    raise ValueError(f"Unknown model key {key!r}; known: {', '.join(MODEL_KEYS)}.")


class _Front(BaseEstimator):
    """An estimator without scikit-learn's tags, behind a front that has them: the diagnosers
    and the library's own helpers tell regressors from classifiers by the tags, and refuse an
    object without them. Fitting and predicting are the estimator's own; so is every attribute
    the front lacks (`classes_`, `coef_`, ...)."""

    def __init__(self, estimator=None):
        self.estimator = estimator

    def fit(self, X, y, **kwargs):
        self.estimator.fit(X, y, **kwargs)
        self.fitted_ = True
        return self

    def predict(self, X):
        return self.estimator.predict(X)

    def __getattr__(self, name):
        # Only reached for what the front lacks; never for its own state while it is rebuilt.
        if name.startswith("__") or name in ("estimator", "fitted_"):
            raise AttributeError(name)
        return getattr(self.estimator, name)


class RegressorFront(RegressorMixin, _Front):
    """A regressor without scikit-learn's tags, stated as a regressor (see `with_task_tags`)."""

    _estimator_type = "regressor"


class ClassifierFront(ClassifierMixin, _Front):
    """A classifier without scikit-learn's tags, stated as a classifier (see
    `with_task_tags`)."""

    _estimator_type = "classifier"

    def predict_proba(self, X):
        return self.estimator.predict_proba(X)


def task_of(estimator):
    """(task, how it was told, whether scikit-learn's tags told it) of an estimator.

    Tags decide where they name a kind; an object without them (any object with `fit` and
    `predict`) is judged by its `_estimator_type`, else by `predict_proba` or `classes_`
    (a classifier) or their absence (a regressor)."""
    try:
        if is_regressor(estimator):
            return "Regression", "", True
        if is_classifier(estimator):
            return "Classification", "", True
    except AttributeError:  # no scikit-learn tags
        pass
    mark = getattr(estimator, "_estimator_type", None)
    if mark in ("regressor", "classifier"):
        return ("Regression" if mark == "regressor" else "Classification",
                f"its _estimator_type is {mark!r}", False)
    if callable(getattr(estimator, "predict_proba", None)):
        return "Classification", "it has predict_proba", False
    if hasattr(estimator, "classes_"):
        return "Classification", "it has classes_", False
    return "Regression", "it has neither predict_proba nor classes_", False


def with_task_tags(estimator, task, fitted=False):
    """`estimator` behind a front with scikit-learn's tags of `task` ("Regression" or
    "Classification"); `front.estimator` is the object given. `fitted`: the estimator is
    trained already, and the front reads as fitted without a fit of its own."""
    front = (RegressorFront if task == "Regression" else ClassifierFront)(estimator)
    if fitted:
        front.fitted_ = True
    return front


def _target_key(data):
    # The linear models' meta_info keeps the target last; its name must not clash with a feature.
    name = data.target_name or "target"
    while name in data.feature_names:
        name = name + "_"
    return name


# The families whose libraries cannot train on an attribute without any value in the training
# rows (the others learn nothing from it and train), and how a message names them.
_NEED_VALUES = {"categorical": ("gam", "reludnn"), "numerical": ("glm", "gam", "reludnn")}
_FAMILY_TEXT = {"glm": "the linear model", "gam": "the GAM", "reludnn": "the ReLU network"}


def _refuse_empty_attributes(key, x, categorical, feature_names):
    categorical = {int(j) % x.shape[1] for j in categorical or ()} if x.shape[1] else set()
    for j in np.flatnonzero(np.isnan(x).all(axis=0)) if len(x) else ():
        kind = "categorical" if j in categorical else "numerical"
        if key not in _NEED_VALUES[kind]:
            continue
        name = feature_names[j] if feature_names is not None else f"X{j}"
        raise ValueError(
            f'The {kind} attribute "{name}" has no value in any training row, so '
            f"{_FAMILY_TEXT[key]} cannot train on it. Exclude it in the data panel, or give it "
            "values, and prepare the data again.")


def fit_estimator(key, estimator, x, y, task_type, categorical=(), feature_names=None):
    """Fit `estimator` of family `key` on rows `x`, `y` and make it predict a categorical level
    it never saw as its baseline for that attribute.

    `categorical` lists the positions of the categorical columns of `x`, `feature_names` names
    its columns. The linear models encode such a level as their reference level (no
    coefficient of its own); the tree takes the column's most frequent training level, and so
    does the ReLU network on its own (for a missing value too); GAMs give the factor term zero
    and EBMs their unknown-level bin (zero score) on their own. An attribute without any value
    in the training rows is refused by name (`ValueError`) for the families that cannot train
    on it. Returns the estimator.
    """
    _refuse_empty_attributes(key, x, categorical, feature_names)
    if task_type == "Regression" and key == "glm":
        y = y.reshape(-1, 1)  # the linear models keep a column intercept
    estimator.fit(x, y)
    if key == "glm":
        glm_tolerates_unseen_levels(estimator)
    elif key == "tree":
        estimator.level_baseline_ = LevelBaseline(x, categorical)
    return estimator
