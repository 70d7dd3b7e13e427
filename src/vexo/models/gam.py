"""GAM model family: penalised spline additive models on pygam, with their shape functions."""

import contextlib
import io
import warnings

import numpy as np
from pygam import LinearGAM, LogisticGAM, f, s
from scipy.special import expit
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.exceptions import ConvergenceWarning
from sklearn.utils.validation import check_is_fitted

__all__ = ["GAMRegressor", "GAMClassifier"]


def _check_x(X, n_features=None):
    X = np.asarray(X, dtype=float)
    if X.ndim != 2:
        raise ValueError(f"X must be a two-dimensional array, got {X.ndim} dimension(s).")
    if n_features is not None and X.shape[1] != n_features:
        raise ValueError(f"X has {X.shape[1]} columns; the model was fitted on {n_features}.")
    return X


class _GAMBase(BaseEstimator):
    _gam_class = None

    def __init__(self, spline_order=3, n_splines=20, lam=0.6, max_iter=100,
                 feature_types=None, feature_names=None):
        self.spline_order = spline_order
        self.n_splines = n_splines
        self.lam = lam
        self.max_iter = max_iter
        self.feature_types = feature_types
        self.feature_names = feature_names

    def _terms(self, n_features):
        types = self._types(n_features)
        terms = None
        for j, kind in enumerate(types):
            if kind == "categorical":
                term = f(j, lam=self.lam)
            else:
                term = s(j, n_splines=self.n_splines, spline_order=self.spline_order,
                         lam=self.lam)
            terms = term if terms is None else terms + term
        return terms

    def _types(self, n_features):
        if self.feature_types is None:
            return ["numerical"] * n_features
        types = list(self.feature_types)
        if len(types) != n_features:
            raise ValueError(f"feature_types has {len(types)} entries for {n_features} features.")
        return ["categorical" if t == "categorical" else "numerical" for t in types]

    def _fit_gam(self, X, target):
        if int(self.n_splines) <= int(self.spline_order):
            raise ValueError(f"n_splines ({self.n_splines}) must be greater than spline_order "
                             f"({self.spline_order}).")
        self.feature_types_ = self._types(X.shape[1])
        self.feature_names_ = (list(self.feature_names) if self.feature_names is not None
                               else [f"X{j}" for j in range(X.shape[1])])
        self.n_features_in_ = X.shape[1]
        # The training levels of each factor term: a level outside them gets a zero term.
        self.seen_levels_ = {j: np.unique(X[~np.isnan(X[:, j]), j])
                             for j, kind in enumerate(self.feature_types_)
                             if kind == "categorical"}
        self.gam_ = self._gam_class(self._terms(X.shape[1]), max_iter=int(self.max_iter))
        X, _ = self._level_positions(X)
        # pygam's logit link divides by mu(1 - mu), which saturates on separable rows; the
        # iterations recover, so the transient warnings carry no information.
        printed = io.StringIO()
        with np.errstate(divide="ignore", invalid="ignore", over="ignore"), \
                contextlib.redirect_stdout(printed):
            self.gam_.fit(X, target)
        # pygam prints its convergence failure; it becomes a warning the caller can record.
        self.converged_ = "did not converge" not in printed.getvalue()
        if not self.converged_:
            warnings.warn(ConvergenceWarning(
                f"The GAM's iterations did not converge within max_iter={self.max_iter}."),
                stacklevel=3)
        return self

    def _level_positions(self, X):
        """`X` with each categorical code replaced by its position among the column's training
        levels (a copy), and per column the mask of the rows that hold a training level. pygam's
        factor term spreads one coefficient per distinct training code over equal-width bins from
        the smallest code to the largest, so codes with a gap between them (a level only the test
        rows hold) would share a bin and its effect; positions 0 .. k-1 give every training level
        a bin of its own. Other values are left as they are."""
        X = np.array(X, dtype=float)
        seen_rows = {}
        for j, levels in getattr(self, "seen_levels_", {}).items():
            column = X[:, j]
            seen = np.isin(column, levels)
            column[seen] = np.searchsorted(levels, column[seen])
            seen_rows[j] = seen
        return X, seen_rows

    def _with_seen_levels(self, X):
        """`X` checked, in the codes the factor terms were fitted on, each level without
        training rows (or missing) replaced by a trained one, and the masks of those rows per
        column (their factor term is then set to zero)."""
        X, seen_rows = self._level_positions(_check_x(X, self.n_features_in_))
        unseen = {}
        for j, seen in seen_rows.items():
            if not seen.all() and self.seen_levels_[j].size:
                X[~seen, j] = 0  # the position of the first training level
                unseen[j] = ~seen
        return X, unseen

    def term_contributions(self, X):
        """Contribution of each feature's term for the rows of `X`.

        Returns an (n, p) array: column j is feature j's shape function at the rows; their sum
        plus `intercept_` is the model's linear predictor (the prediction for a regressor, the
        log-odds of the second class for a classifier). A categorical level without training
        rows, or a missing one, contributes zero: it has no effect of its own.
        """
        check_is_fitted(self, "gam_")
        X, unseen = self._with_seen_levels(X)
        out = np.column_stack([self.gam_.partial_dependence(term=j, X=X)
                               for j in range(self.n_features_in_)])
        for j, mask in unseen.items():
            out[mask, j] = 0.0
        return out

    @property
    def intercept_(self):
        """The fitted intercept term of the linear predictor."""
        check_is_fitted(self, "gam_")
        return float(self.gam_.coef_[-1])

    def linear_predictor(self, X):
        """The linear predictor (sum of the terms and the intercept) for the rows of `X`."""
        check_is_fitted(self, "gam_")
        X, unseen = self._with_seen_levels(X)
        eta = np.asarray(self.gam_._linear_predictor(X), dtype=float).copy()
        for j, mask in unseen.items():
            eta[mask] -= self.gam_.partial_dependence(term=j, X=X[mask])
        return eta


class GAMRegressor(RegressorMixin, _GAMBase):
    """Additive regression model: one penalised spline per numeric feature, one factor term per
    categorical feature (pygam's `LinearGAM`).

    Parameters: `spline_order` (3), `n_splines` (20), `lam` smoothing penalty (0.6), `max_iter`
    (100), `feature_types` (None: every feature numeric; else one "numerical"/"categorical" text
    per column), `feature_names` (None: "X0", "X1", ...).
    """

    _gam_class = LinearGAM

    def fit(self, X, y):
        """Fit on the feature matrix `X` (categorical columns as integer codes) and targets `y`;
        returns the estimator."""
        X = _check_x(X)
        return self._fit_gam(X, np.asarray(y, dtype=float).ravel())

    def predict(self, X):
        """Predictions for the rows of `X`, a one-dimensional array."""
        return self.linear_predictor(X)  # the identity link


class GAMClassifier(ClassifierMixin, _GAMBase):
    """Additive binary classifier (pygam's `LogisticGAM`) with the same terms and parameters as
    `GAMRegressor`; the terms add up to the log-odds of the second class of `classes_`."""

    _gam_class = LogisticGAM

    def fit(self, X, y):
        """Fit on `X` and binary labels `y`; returns the estimator. More than two classes are
        refused with a `ValueError`."""
        X = _check_x(X)
        y = np.asarray(y).ravel()
        self.classes_ = np.unique(y)
        if self.classes_.size != 2:
            raise ValueError(f"GAMClassifier needs exactly two classes, got {self.classes_.size}.")
        return self._fit_gam(X, (y == self.classes_[1]).astype(float))

    def predict_proba(self, X):
        """Class probabilities, an (n, 2) array in the order of `classes_`."""
        p1 = expit(self.linear_predictor(X))  # the logit link
        return np.column_stack([1.0 - p1, p1])

    def decision_function(self, X):
        """Log-odds of the second class for the rows of `X`."""
        return self.linear_predictor(X)

    def predict(self, X):
        """Predicted labels, the second class where its probability exceeds one half."""
        return self.classes_[(self.predict_proba(X)[:, 1] > 0.5).astype(int)]
