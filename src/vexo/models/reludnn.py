"""ReLU network model family: scikit-learn MLPs with ReLU units and their exact local linear models."""

import numpy as np
import pandas as pd
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.metrics import log_loss
from sklearn.model_selection import train_test_split
from sklearn.neural_network import MLPClassifier, MLPRegressor
from sklearn.utils.validation import check_is_fitted

from vexo.models.levels import LevelBaseline

__all__ = ["ReluDNNRegressor", "ReluDNNClassifier", "LocalLinearModels"]

_TOL = 1e-4  # smallest drop of the validation loss that counts as progress, as scikit-learn's


class _ReluDNNBase(BaseEstimator):
    def __init__(self, hidden_layer_sizes=(40, 40), max_epochs=1000, learning_rate=0.001,
                 batch_size=500, l1_reg=1e-05, dropout_prob=0, val_ratio=0.2, iht=False,
                 phase_epochs=1, threshold=0.1, device="cpu", verbose="False",
                 n_epoch_no_change=20, random_state=0):
        self.hidden_layer_sizes = hidden_layer_sizes
        self.max_epochs = max_epochs
        self.learning_rate = learning_rate
        self.batch_size = batch_size
        self.l1_reg = l1_reg
        self.dropout_prob = dropout_prob
        self.val_ratio = val_ratio
        self.iht = iht
        self.phase_epochs = phase_epochs
        self.threshold = threshold
        self.device = device
        self.verbose = verbose
        self.n_epoch_no_change = n_epoch_no_change
        self.random_state = random_state

    # What the MLP cannot do is refused here rather than silently ignored.
    def _mlp_params(self, n_rows):
        sizes = self.hidden_layer_sizes
        if np.isscalar(sizes):
            sizes = [sizes]
        sizes = tuple(int(v) for v in sizes)
        if not sizes or min(sizes) < 1:
            raise ValueError(f"hidden_layer_sizes must be a non-empty list of positive integers, "
                             f"got {self.hidden_layer_sizes!r}.")
        if float(self.dropout_prob) != 0.0:
            raise ValueError("dropout_prob must be 0: the MLP of this package has no dropout.")
        if bool(self.iht):
            raise ValueError("iht must be False: the MLP of this package has no iterative hard "
                             "thresholding.")
        if str(self.device).lower() != "cpu":
            raise ValueError(f"device must be 'cpu', got {self.device!r}.")
        if not 0.0 < float(self.val_ratio) < 1.0:
            raise ValueError(f"val_ratio must lie strictly between 0 and 1, got {self.val_ratio!r}.")
        if float(self.l1_reg) < 0:
            raise ValueError(f"l1_reg must be non-negative, got {self.l1_reg!r}.")
        # Early stopping holds rows out first; a batch larger than what is left is clipped.
        n_fit = max(n_rows - int(np.ceil(float(self.val_ratio) * n_rows)), 1)
        return dict(
            hidden_layer_sizes=sizes, activation="relu", solver="adam", alpha=0.0,
            batch_size=int(min(int(self.batch_size), n_fit)),
            learning_rate_init=float(self.learning_rate), random_state=self.random_state,
            verbose=str(self.verbose) == "True" or self.verbose is True)

    @property
    def notes(self):
        """How the parameters are applied, as texts."""
        return ["l1_reg is an L1 penalty on the weights, applied as a soft-threshold step after "
                "every epoch; val_ratio of the training rows are held out and training stops "
                "after n_epoch_no_change epochs without a better validation loss, keeping the "
                "best epoch's weights."]

    def _fit_mlp(self, X, target, scale_target):
        X = np.asarray(X, dtype=float)
        if X.ndim != 2:
            raise ValueError(f"X must be a two-dimensional array, got {X.ndim} dimension(s).")
        # Adam needs standardised inputs (and targets) to train well; the scaling is folded into
        # the first and last layers afterwards, so the fitted network, and with it every local
        # linear model, works on the caller's own units.
        x_mean, x_scale = X.mean(axis=0), X.std(axis=0)
        x_scale[x_scale == 0] = 1.0
        y_mean, y_scale = 0.0, 1.0
        if scale_target:
            y_mean, y_scale = float(np.mean(target)), float(np.std(target)) or 1.0
            target = (target - y_mean) / y_scale
        self.mlp_ = self._mlp_class(**self._mlp_params(X.shape[0]))
        self.n_epochs_ = self._train_epochs((X - x_mean) / x_scale, target)
        w0, b0 = self.mlp_.coefs_[0], self.mlp_.intercepts_[0]
        self.mlp_.coefs_[0] = w0 / x_scale[:, None]
        self.mlp_.intercepts_[0] = b0 - (x_mean / x_scale) @ w0
        self.mlp_.coefs_[-1] = self.mlp_.coefs_[-1] * y_scale
        self.mlp_.intercepts_[-1] = self.mlp_.intercepts_[-1] * y_scale + y_mean
        self.n_features_in_ = X.shape[1]
        return self

    def _train_epochs(self, X, target):
        """Adam epochs with an L1 soft-threshold after each and early stopping on a hold-out;
        the weights of the best epoch are kept. Returns the number of epochs run."""
        classify = isinstance(self.mlp_, MLPClassifier)
        fit_x, val_x, fit_y, val_y = train_test_split(
            X, target, test_size=float(self.val_ratio), random_state=self.random_state,
            stratify=target if classify else None)
        n_steps = int(np.ceil(len(fit_x) / self.mlp_.batch_size))
        shrink = float(self.learning_rate) * float(self.l1_reg) * n_steps
        best, best_loss, stale, epoch = None, np.inf, 0, 0
        for epoch in range(1, int(self.max_epochs) + 1):
            if classify:
                self.mlp_.partial_fit(fit_x, fit_y, classes=np.array([0, 1]))
            else:
                self.mlp_.partial_fit(fit_x, fit_y)
            if shrink > 0:
                self.mlp_.coefs_ = [np.sign(w) * np.maximum(np.abs(w) - shrink, 0.0)
                                    for w in self.mlp_.coefs_]
            if classify:
                loss = log_loss(val_y, self.mlp_.predict_proba(val_x)[:, 1], labels=[0, 1])
            else:
                loss = float(np.mean((self.mlp_.predict(val_x) - val_y) ** 2))
            if loss < best_loss - _TOL:
                best_loss, stale = loss, 0
                best = ([w.copy() for w in self.mlp_.coefs_],
                        [b.copy() for b in self.mlp_.intercepts_])
            else:
                stale += 1
                if stale >= int(self.n_epoch_no_change):
                    break
        if best is not None:
            self.mlp_.coefs_, self.mlp_.intercepts_ = best
        return epoch

    def _check_x(self, X):
        check_is_fitted(self, "mlp_")
        X = np.asarray(X, dtype=float)
        if X.ndim != 2 or X.shape[1] != self.n_features_in_:
            raise ValueError(f"X must have {self.n_features_in_} columns, got shape {X.shape}.")
        # A categorical level without training rows takes its column's baseline level (set by
        # the experiment when it trains the network).
        baseline = getattr(self, "level_baseline_", None)
        return baseline.apply(X) if isinstance(baseline, LevelBaseline) else X

    @property
    def coefs_(self):
        """Weight matrices of the fitted layers, input layer first."""
        check_is_fitted(self, "mlp_")
        return self.mlp_.coefs_

    @property
    def intercepts_(self):
        """Bias vectors of the fitted layers, input layer first."""
        check_is_fitted(self, "mlp_")
        return self.mlp_.intercepts_

    def output_layer(self, X):
        """The network's output before the final link: the prediction of a regressor, the
        log-odds of the second class of a classifier. One value per row of `X`."""
        X = self._check_x(X)
        a = X
        for w, b in zip(self.mlp_.coefs_[:-1], self.mlp_.intercepts_[:-1]):
            a = np.maximum(a @ w + b, 0.0)
        return (a @ self.mlp_.coefs_[-1] + self.mlp_.intercepts_[-1]).ravel()

    def activation_patterns(self, X):
        """Boolean matrix of the hidden units that are active (pre-activation > 0) for each row."""
        X = self._check_x(X)
        a, masks = X, []
        for w, b in zip(self.mlp_.coefs_[:-1], self.mlp_.intercepts_[:-1]):
            z = a @ w + b
            masks.append(z > 0)
            a = np.where(z > 0, z, 0.0)
        return np.hstack(masks)

    def local_linear_model(self, pattern):
        """Bias and weights of the network restricted to one activation pattern.

        `pattern` is one row of `activation_patterns`. Returns (bias, weights) such that
        `x @ weights + bias` equals `output_layer` for every row with that pattern.
        """
        check_is_fitted(self, "mlp_")
        pattern = np.asarray(pattern, dtype=bool)
        weights = np.eye(self.n_features_in_)
        bias = np.zeros(self.n_features_in_)
        start = 0
        for w, b in zip(self.mlp_.coefs_[:-1], self.mlp_.intercepts_[:-1]):
            mask = pattern[start:start + w.shape[1]]
            start += w.shape[1]
            weights = (weights @ w) * mask
            bias = (bias @ w + b) * mask
        weights = weights @ self.mlp_.coefs_[-1]
        bias = bias @ self.mlp_.coefs_[-1] + self.mlp_.intercepts_[-1]
        return float(bias[0]), weights[:, 0].copy()


class ReluDNNRegressor(RegressorMixin, _ReluDNNBase):
    """ReLU network regressor on scikit-learn's `MLPRegressor` (adam, early stopping; inputs and
    targets standardised for training, the scaling folded back into the weights).

    Parameters (defaults) are the hyper-parameter table's: `hidden_layer_sizes` ((40, 40)),
    `max_epochs` (1000), `learning_rate` (0.001), `batch_size` (500, capped at the row count),
    `l1_reg` (1e-05, L1 penalty on the weights), `dropout_prob` (0; any other value is
    refused), `val_ratio` (0.2, early-stopping hold-out), `iht` (False; True is refused),
    `phase_epochs` and `threshold` (used only with `iht`), `device` ("cpu" only), `verbose`
    ("False"), `n_epoch_no_change` (20), `random_state` (0).
    """

    _mlp_class = MLPRegressor

    def fit(self, X, y):
        """Fit on `X` and targets `y`; returns the estimator."""
        return self._fit_mlp(X, np.asarray(y, dtype=float).ravel(), scale_target=True)

    def predict(self, X):
        """Predictions for the rows of `X`, a one-dimensional array."""
        return self.output_layer(X)


class ReluDNNClassifier(ClassifierMixin, _ReluDNNBase):
    """ReLU network binary classifier on scikit-learn's `MLPClassifier`; parameters as
    `ReluDNNRegressor`. The local linear models describe the log-odds of the second class."""

    _mlp_class = MLPClassifier

    def fit(self, X, y):
        """Fit on `X` and binary labels `y`; returns the estimator. More than two classes are
        refused with a `ValueError`."""
        y = np.asarray(y).ravel()
        self.classes_ = np.unique(y)
        if self.classes_.size != 2:
            raise ValueError(f"ReluDNNClassifier needs exactly two classes, got "
                             f"{self.classes_.size}.")
        return self._fit_mlp(X, (y == self.classes_[1]).astype(int), scale_target=False)

    def decision_function(self, X):
        """Log-odds of the second class for the rows of `X`."""
        return self.output_layer(X)

    def predict_proba(self, X):
        """Class probabilities, an (n, 2) array in the order of `classes_`."""
        p1 = 1.0 / (1.0 + np.exp(-self.output_layer(X)))
        return np.column_stack([1.0 - p1, p1])

    def predict(self, X):
        """Predicted labels: the second class where its log-odds are positive."""
        return self.classes_[(self.output_layer(X) > 0).astype(int)]


class LocalLinearModels:
    """The exact local linear models (LLMs) of a fitted ReLU network on a set of rows.

    Each distinct activation pattern of the rows is one region on which the network is linear;
    its bias and weights come from the layer weights (`local_linear_model`), never from a fit.
    LLMs are ordered by their row count, largest first.

    Attributes: `feature_names` (display names, one per column), `n_features`, `x` (the rows),
    `y` (their targets or None), `all_bias_weight` (m x (1 + p): bias then weights),
    `all_weights` (m x p), `all_biases` (m x 1), `count_llms` (rows per LLM),
    `sample_idx_by_llms` (row positions in `x` per LLM), `center_llms` (mean row per LLM),
    `ystd_llms` (spread of each LLM's response over all the rows), `nllms_top` (number of LLMs),
    `feature_importance` (percent share of each feature's contribution variance),
    `llm_index` (the LLM of every row).
    """

    def __init__(self, estimator, x, feature_names, y=None):
        x = np.asarray(x, dtype=float)
        patterns = estimator.activation_patterns(x)
        keys, llm_of_row, counts = np.unique(np.packbits(patterns, axis=1), axis=0,
                                             return_inverse=True, return_counts=True)
        llm_of_row = llm_of_row.ravel()
        order = np.argsort(-counts, kind="stable")
        rank = np.empty_like(order)
        rank[order] = np.arange(order.size)
        self.llm_index = rank[llm_of_row]
        m, p = order.size, x.shape[1]
        self.feature_names = list(feature_names)
        self.n_features = p
        self.x = x
        self.y = None if y is None else np.asarray(y).ravel()
        self.count_llms = counts[order].astype(int)
        self.sample_idx_by_llms = [np.flatnonzero(self.llm_index == k) for k in range(m)]
        self.all_bias_weight = np.empty((m, 1 + p))
        for k, rows in enumerate(self.sample_idx_by_llms):
            bias, weights = estimator.local_linear_model(patterns[rows[0]])
            self.all_bias_weight[k, 0] = bias
            self.all_bias_weight[k, 1:] = weights
        self.all_biases = self.all_bias_weight[:, :1].copy()
        self.all_weights = self.all_bias_weight[:, 1:].copy()
        self.center_llms = np.vstack([x[rows].mean(axis=0) for rows in self.sample_idx_by_llms])
        # Spread of each local model's response over all the rows, sqrt(w' C w): zero only for a
        # model without any slope (a dead region), whatever the number of rows it covers.
        cov = np.atleast_2d(np.cov(x, rowvar=False, bias=True))
        spread = np.einsum("kp,pq,kq->k", self.all_weights, cov, self.all_weights)
        self.ystd_llms = np.sqrt(np.clip(spread, 0.0, None))
        self.nllms_top = m
        contrib = x * self.all_weights[self.llm_index]
        var = contrib.var(axis=0)
        total = var.sum()
        self.feature_importance = (100.0 * var / total) if total > 0 else np.zeros(p)

    def output(self, x, llm_index=None):
        """The local linear models' output for rows of `x` (each row through its own LLM)."""
        idx = self.llm_index if llm_index is None else np.asarray(llm_index)
        return np.einsum("ij,ij->i", np.asarray(x, dtype=float), self.all_weights[idx]) \
            + self.all_biases[idx, 0]

    def summary(self):
        """One row per LLM: its row count, the mean and spread of the target and of the network
        output over its rows, as a DataFrame indexed "LLM 0", "LLM 1", ..."""
        out = self.output(self.x)
        rows = []
        for k, idx in enumerate(self.sample_idx_by_llms):
            row = {"Count": int(self.count_llms[k]),
                   "Response Mean": np.nan, "Response Std": np.nan,
                   "Output Mean": float(out[idx].mean()), "Output Std": float(out[idx].std())}
            if self.y is not None:
                row["Response Mean"] = float(np.mean(self.y[idx]))
                row["Response Std"] = float(np.std(self.y[idx]))
            rows.append(row)
        return pd.DataFrame(rows, index=[f"LLM {k}" for k in range(len(rows))])
