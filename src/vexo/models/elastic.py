"""Elastic-net logistic regression solved to its optimum, deterministically.

scikit-learn solves this penalty only by stochastic average gradient (saga), which on columns of
unequal scale stops far from the optimum within its iterations and moves with its random order.
Here the same objective,

    sum_i s_i * loss_i(W, b) + (l1_ratio / C) * |W|_1 + (1 - l1_ratio) / (2 C) * |W|_2^2

(s_i the sample and class weights, the intercept unpenalised; one coefficient row for two
classes, one per class with the multinomial loss for more), is handed to scipy's L-BFGS-B with
W split into its positive and negative parts, which turns the L1 term into a linear one under
bounds. The columns are centred and scaled for the solver only; the penalty stays on the caller's
own scale.
"""

import warnings

import numpy as np
from scipy.optimize import minimize
from scipy.special import expit, logsumexp
from sklearn.exceptions import ConvergenceWarning
from sklearn.preprocessing import LabelEncoder
from sklearn.utils.class_weight import compute_sample_weight
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_X_y

__all__ = ["fit_logistic_elastic_net"]

# Far beyond what ordinary data need (tens to a few hundred iterations); the tolerances are tight
# enough that the coefficients sit within rounding of the optimum, not merely near it.
_MAX_ITER = 20000
_FTOL = 0.0
_GTOL = 1e-10


def _objective(X, Y, weights, l1, l2, scale, fit_intercept):
    """The objective over z = [V+, V-, b] on the scaled columns, with its gradient (one column
    of `Y` for two classes, one per class otherwise)."""
    k, p = Y.shape[1], X.shape[1]
    binary = k == 1
    l1_scaled = np.tile(l1 / scale, k)      # |w_j| = |v_j| / scale_j
    l2_scaled = np.tile(l2 / scale**2, k)

    def value(z):
        vp, vm = z[:k * p], z[k * p:2 * k * p]
        v = vp - vm
        b = z[2 * k * p:] if fit_intercept else np.zeros(k)
        eta = X @ v.reshape(k, p).T + b
        if binary:
            loss = np.logaddexp(0.0, eta[:, 0]) - Y[:, 0] * eta[:, 0]
            resid = (expit(eta[:, 0]) - Y[:, 0])[:, None]
        else:
            lse = logsumexp(eta, axis=1)
            loss = lse - np.sum(Y * eta, axis=1)
            resid = np.exp(eta - lse[:, None]) - Y
        resid = resid * weights[:, None]
        grad_v = (resid.T @ X).ravel() + l2_scaled * v
        total = (weights @ loss + l1_scaled @ (vp + vm) + 0.5 * l2_scaled @ (v * v))
        grad = [grad_v + l1_scaled, -grad_v + l1_scaled]
        if fit_intercept:
            grad.append(resid.sum(axis=0))
        return total, np.concatenate(grad)

    return value


def _best_shift(coef, l1, l2):
    """`coef` (classes x features) moved by the one shift per feature that minimises the
    penalty. Adding the same number to every class's coefficient of a feature leaves the
    multinomial loss unchanged; the solver barely sees that direction on a column of large scale,
    so the penalty's own minimum along it is taken exactly: the convex piecewise quadratic
    sum_k l1 |w_k + c| + l2/2 (w_k + c)^2 has its minimum at a kink (c = -w_k) or where its slope
    vanishes for one count of positive terms."""
    k = coef.shape[0]
    candidates = [np.zeros((1, coef.shape[1])), -coef]     # no shift stays a candidate, first
    if l2 > 0:
        signs = np.arange(-k, k + 1, 2)[:, None]
        candidates.append(-(coef.sum(axis=0) + (l1 / l2) * signs) / k)
    candidates = np.vstack(candidates)                     # (candidates, features)
    moved = coef[None, :, :] + candidates[:, None, :]      # (candidates, classes, features)
    penalty = l1 * np.abs(moved).sum(axis=1) + 0.5 * l2 * (moved * moved).sum(axis=1)
    best = candidates[np.argmin(penalty, axis=0), np.arange(coef.shape[1])]
    return coef + best


def fit_logistic_elastic_net(estimator, X, y, sample_weight=None):
    """Fit `estimator` (a LogisticRegression with an elastic-net `l1_ratio` strictly between 0
    and 1) on the design matrix `X` and labels `y`: sets `classes_`, `coef_`, `intercept_`,
    `n_iter_` and `n_features_in_` as the estimator's own fit does, and returns it. Its `C`,
    `l1_ratio`, `fit_intercept` and `class_weight` are read; the iterations are the solver's."""
    X, y = check_X_y(X, y, dtype=np.float64, y_numeric=False)
    check_classification_targets(y)
    encoder = LabelEncoder().fit(y)
    classes = encoder.classes_
    if classes.size < 2:
        raise ValueError("This solver needs samples of at least 2 classes in the data, but the "
                         f"data contains only one class: {classes[0]!r}")
    codes = encoder.transform(y)
    weights = np.ones(len(y)) if sample_weight is None else np.asarray(sample_weight, float)
    if estimator.class_weight is not None:
        weights = weights * compute_sample_weight(estimator.class_weight, y)
    C, ratio = float(estimator.C), float(estimator.l1_ratio)
    if not C > 0:
        raise ValueError(f"C must be a positive number, got C={estimator.C!r}.")
    l1, l2 = ratio / C, (1.0 - ratio) / C
    fit_intercept = bool(estimator.fit_intercept)

    binary = classes.size == 2
    k, n_features = (1 if binary else classes.size), X.shape[1]
    Y = (codes[:, None] == (np.array([1]) if binary else np.arange(k))).astype(float)
    # The solver's own coordinates: centred (the intercept takes the shift) and scaled columns.
    shift = X.mean(axis=0) if fit_intercept else np.zeros(n_features)
    scale = X.std(axis=0) if fit_intercept else np.sqrt(np.mean(X * X, axis=0))
    scale = np.where(scale > 0, scale, 1.0)
    Xs = (X - shift) / scale

    value = _objective(Xs, Y, weights, l1, l2, scale, fit_intercept)
    start = np.zeros(2 * k * n_features + (k if fit_intercept else 0))
    bounds = [(0.0, None)] * (2 * k * n_features) + [(None, None)] * (k if fit_intercept else 0)
    result = minimize(value, start, jac=True, method="L-BFGS-B", bounds=bounds,
                      options={"maxiter": _MAX_ITER, "maxfun": 2 * _MAX_ITER, "ftol": _FTOL,
                               "gtol": _GTOL})
    if not result.success and result.nit >= _MAX_ITER:
        warnings.warn(ConvergenceWarning(
            f"The elastic-net logistic regression did not converge within {_MAX_ITER} "
            "iterations."), stacklevel=2)
    z = result.x
    coef = ((z[:k * n_features] - z[k * n_features:2 * k * n_features]).reshape(k, n_features)
            / scale)
    intercept = (z[2 * k * n_features:] - coef @ shift) if fit_intercept else np.zeros(k)
    if not binary:
        coef = _best_shift(coef, l1, l2)
        # The multinomial loss leaves the unpenalised intercepts free up to a shared constant:
        # they sum to zero, as scikit-learn's do.
        intercept = intercept - intercept.mean()
    estimator.classes_ = classes
    estimator.coef_ = coef
    estimator.intercept_ = intercept
    estimator.n_iter_ = np.array([result.nit], dtype=np.int32)
    estimator.n_features_in_ = n_features
    return estimator
