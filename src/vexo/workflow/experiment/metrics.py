"""Metrics the experiment ranks models by, computed from predictions under the data set's metric names."""

import numpy as np
from sklearn import metrics as skm

from vexo.diagnoser.modelset import class_proba

__all__ = ["GREATER_IS_BETTER", "score_predictions", "predictions"]

GREATER_IS_BETTER = {"MSE": False, "MAE": False, "R2": True, "ACC": True, "AUC": True,
                     "Recall": True, "Precision": True, "F1": True}


def predictions(estimator, x, task_type):
    """Predicted values (regression) or (labels, positive-class probabilities) (classification):
    the probabilities of the greater class, which the scores take as positive, read in its column
    by the estimator's `classes_` (the last column without classes_).

    Refuses (ValueError) an answer that is not one value per row of `x`, and values or
    probabilities that are NaN or infinite: every metric would fail on them in the library's
    words, or score them silently.
    """
    n = len(x)
    if task_type == "Regression":
        values = _per_row(np.asarray(estimator.predict(x), dtype=float), n, "predict")
        return _finite(values, "predict"), None
    labels = _per_row(np.asarray(estimator.predict(x)), n, "predict")
    proba = np.asarray(estimator.predict_proba(x), dtype=float)
    if proba.ndim == 2 and proba.shape[0] == n:
        proba = class_proba(estimator, proba)
    return labels, _finite(_per_row(proba, n, "predict_proba"), "predict_proba")


def _per_row(values, n, call):
    if values.ndim > 2 or (values.ndim == 2 and values.shape[1] != 1) or values.size != n:
        raise ValueError(f"{call} must give one value per row, but gave an array of shape "
                         f"{values.shape} for {n} row{'s' if n != 1 else ''}")
    return values.ravel()


def _finite(values, call):
    bad = int(np.count_nonzero(~np.isfinite(values)))
    if bad:
        raise ValueError(f"{call} gave NaN or an infinite value for {bad} of {len(values)} rows; "
                         "the scores need a finite value for every row")
    return values


def score_predictions(name, y, pred, proba=None):
    """The metric `name` of predictions `pred` (and probabilities `proba`) against targets `y`."""
    y = np.asarray(y).ravel()
    if name == "MSE":
        return float(skm.mean_squared_error(y, pred))
    if name == "MAE":
        return float(skm.mean_absolute_error(y, pred))
    if name == "R2":
        return float(skm.r2_score(y, pred))
    if name == "ACC":
        return float(skm.accuracy_score(y, pred))
    if name == "AUC":
        if proba is None or np.unique(y).size < 2:
            return float("nan")
        return float(skm.roc_auc_score(y, proba))
    if name == "Recall":
        return float(skm.recall_score(y, pred, zero_division=0))
    if name == "Precision":
        return float(skm.precision_score(y, pred, zero_division=0))
    if name == "F1":
        return float(skm.f1_score(y, pred, zero_division=0))
    raise ValueError(f"Unknown metric {name!r}; known: {', '.join(GREATER_IS_BETTER)}.")
