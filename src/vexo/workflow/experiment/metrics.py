"""Metrics the experiment ranks models by, computed from predictions under the data set's metric names."""

import numpy as np
from sklearn import metrics as skm

__all__ = ["GREATER_IS_BETTER", "score_predictions", "predictions"]

GREATER_IS_BETTER = {"MSE": False, "MAE": False, "R2": True, "ACC": True, "AUC": True,
                     "Recall": True, "Precision": True, "F1": True}


def predictions(estimator, x, task_type):
    """Predicted values (regression) or (labels, second-class probabilities) (classification)."""
    if task_type == "Regression":
        return np.asarray(estimator.predict(x), dtype=float).ravel(), None
    labels = np.asarray(estimator.predict(x)).ravel()
    proba = np.asarray(estimator.predict_proba(x))
    return labels, proba[:, -1] if proba.ndim == 2 else proba.ravel()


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
