"""Shared groundwork of the robustness, reliability and resilience comparisons: the checked set of fitted models with their test data, one prediction per batch, per-row losses and the whole-set metrics."""

from __future__ import annotations

import math
from dataclasses import dataclass

import numpy as np
from scipy.stats import rankdata
from sklearn.base import is_classifier, is_regressor

REGRESSION = "Regression"
CLASSIFICATION = "Classification"


def _kind(estimator):
    # Estimators without scikit-learn tags are judged by their older `_estimator_type` mark.
    try:
        if is_regressor(estimator):
            return REGRESSION
        if is_classifier(estimator):
            return CLASSIFICATION
    except AttributeError:
        pass
    mark = getattr(estimator, "_estimator_type", None)
    if mark == "regressor":
        return REGRESSION
    if mark == "classifier":
        return CLASSIFICATION
    return None


def as_generator(random_state):
    """A numpy Generator: `random_state` itself when it is one, else seeded from it."""
    if isinstance(random_state, np.random.Generator):
        return random_state
    return np.random.default_rng(random_state)


def feature_list(features):
    """A lone feature name as a one-element list; None as []; other iterables as a list."""
    if features is None:
        return []
    if isinstance(features, (str, bytes)):
        return [features]
    return list(features)


@dataclass
class ModelSet:
    """Fitted models of one kind with the test rows they are compared on.

    `names` keeps the caller's order with repeats dropped; `task` is "Regression" or
    "Classification"; for classifiers `y` holds 1 for the positive class (the last of the first
    model's `classes_`) and 0 otherwise.
    """

    names: list
    estimators: list
    x: np.ndarray
    y: np.ndarray
    task: str
    feature_names: list
    categorical_index: frozenset

    @classmethod
    def build(cls, models, x, y, feature_names=None, categorical_index=()):
        """Checks `models` (a dict name -> fitted estimator, at least one) and the test arrays."""
        if not hasattr(models, "items"):
            raise TypeError("models must be a dict of model name to fitted estimator, got "
                            f"{type(models).__name__}")
        names, estimators = [], []
        for name, est in models.items():
            if name in names:
                continue
            names.append(name)
            estimators.append(est)
        if not names:
            raise ValueError("at least one model is needed, but models is empty")
        kinds = [_kind(est) for est in estimators]
        for name, kind in zip(names, kinds):
            if kind is None:
                raise ValueError(f"the model {name!r} is neither a regressor nor a classifier")
            if kind != kinds[0]:
                raise ValueError(f"models of one kind are compared: {names[0]!r} is a "
                                 f"{kinds[0].lower()} model but {name!r} is a {kind.lower()} model")
        x = np.asarray(x, dtype=np.float64)
        if x.ndim != 2:
            raise ValueError(f"x must be two-dimensional (rows by features), got shape {x.shape}")
        y = np.asarray(y).ravel()
        if y.shape[0] != x.shape[0]:
            raise ValueError(f"x has {x.shape[0]} rows but y has {y.shape[0]} values")
        if x.shape[0] < 2:
            raise ValueError(f"at least two test rows are needed, got {x.shape[0]}")
        if feature_names is None:
            feature_names = [f"X{i}" for i in range(x.shape[1])]
        feature_names = [str(f) for f in feature_names]
        if len(feature_names) != x.shape[1]:
            raise ValueError(f"{len(feature_names)} feature names for {x.shape[1]} columns of x")
        cat = frozenset(int(i) for i in categorical_index)
        if any(i < 0 or i >= x.shape[1] for i in cat):
            raise ValueError(f"categorical_index {sorted(cat)} out of range for {x.shape[1]} columns")
        task = kinds[0]
        if task == CLASSIFICATION:
            y = binary_target(estimators[0], y)
        else:
            y = y.astype(np.float64)
        return cls(names, estimators, x, y, task, feature_names, cat)

    @property
    def metric(self):
        """The whole-set metric: "MSE" for regressors (smaller is better), "AUC" for classifiers."""
        return "MSE" if self.task == REGRESSION else "AUC"

    def column(self, feature):
        """Column position of a feature name."""
        try:
            return self.feature_names.index(feature)
        except ValueError:
            raise ValueError(f"unknown feature {feature!r}; the features are "
                             f"{self.feature_names}") from None

    def predict(self, i, x):
        """Model i's prediction on rows `x`: values for regressors, positive-class
        probabilities (last column of predict_proba) for classifiers; flat float64."""
        est = self.estimators[i]
        if self.task == REGRESSION:
            return np.asarray(est.predict(x), dtype=np.float64).ravel()
        proba = np.asarray(est.predict_proba(x), dtype=np.float64)
        return proba[:, -1] if proba.ndim == 2 else proba.ravel()


def binary_target(estimator, y):
    """1 where `y` is the positive class (last of `classes_`, else the largest label), else 0."""
    classes = getattr(estimator, "classes_", None)
    labels = np.unique(y) if classes is None else np.asarray(classes)
    if len(labels) > 2:
        raise ValueError(f"binary classifiers only: {len(labels)} classes found")
    return (y == labels[-1]).astype(np.float64)


def row_loss(task, y, pred):
    """Per-row loss that orders the worst samples: absolute error, or |y - p| for classifiers."""
    return np.abs(y - pred)


def metric_rows(task, y, pred):
    """The metric of each row of `pred` (shape (r, n), or (n,)) against `y` of the same shape
    or (n,): mean squared error for regressors, ROC AUC (NaN with a single class) for classifiers."""
    pred = np.atleast_2d(pred)
    y = np.broadcast_to(y, pred.shape)
    if task == REGRESSION:
        return np.mean((y - pred) ** 2, axis=1)
    ranks = rankdata(pred, axis=1)
    n_pos = y.sum(axis=1)
    n_neg = y.shape[1] - n_pos
    with np.errstate(invalid="ignore", divide="ignore"):
        auc = ((ranks * y).sum(axis=1) - n_pos * (n_pos + 1) / 2) / (n_pos * n_neg)
    return np.where((n_pos > 0) & (n_neg > 0), auc, np.nan)


def worst_count(ratio, n):
    """Rows in the worst `ratio` share of n rows: ceil(ratio * n), at least one."""
    ratio = float(ratio)
    if not (0.0 < ratio <= 1.0):
        raise ValueError(f"the worst-sample ratio must lie in (0, 1], got {ratio}")
    return max(1, min(n, math.ceil(ratio * n - 1e-9)))


def worst_first(loss):
    """Row order from the largest loss down, along the last axis; ties keep the row order."""
    return np.argsort(-loss, axis=-1, kind="stable")


def from_experiment(experiment, model_list):
    """The models named in `model_list` (one name or a list; registered with `experiment`,
    repeats dropped) and the experiment's data: (models dict, test_x, test_y, train_x, train_y,
    feature names, categorical column positions)."""
    names = []
    for name in feature_list(model_list):
        if name in names:
            continue
        if name not in experiment.registered_pipeline:
            raise ValueError(f"{name!r} is not a registered model; registered: "
                             f"{list(experiment.registered_pipeline)}")
        names.append(name)
    if not names:
        raise ValueError("No model given; pass registered model names.")
    data = experiment.data
    models = {name: experiment.registered_pipeline[name].estimator for name in names}
    return (models, data.test_x, data.test_y, data.train_x, data.train_y,
            list(getattr(data, "feature_names", None) or data.nfeature_names),
            list(getattr(data, "cfeature_index_list", []) or []))
