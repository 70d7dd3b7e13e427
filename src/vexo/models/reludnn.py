"""ReLU network model family: scikit-learn MLPs with ReLU units and their exact local linear models."""

import numpy as np
import pandas as pd
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.metrics import log_loss
from sklearn.model_selection import train_test_split
from sklearn.neural_network import MLPClassifier, MLPRegressor
from sklearn.utils.validation import check_is_fitted

from vexo.models.levels import LevelBaseline, level_text

__all__ = ["ReluDNNRegressor", "ReluDNNClassifier", "LocalLinearModels", "NetworkInputs"]

_TOL = 1e-4  # smallest drop of the validation loss that counts as progress, as scikit-learn's


class NetworkInputs:
    """The network's inputs for rows of attribute values: a numeric column as it is, a
    categorical column (integer codes) as one 0/1 input per level that training rows hold.

    A missing value takes the value the data preparation gives it: the column's most frequent
    training level for a categorical column, its training median for a numeric one. A level no
    training row holds takes the most frequent training level too.

    Parameters: `X`, the training matrix; `categorical`, the categorical column positions.
    Attributes: `n_columns`; `column_of_input` (the column of each input); `level_of_input`
    (the level code of each input, NaN for a numeric column); `levels` (categorical column ->
    its training levels, ascending); `fill` (the value of each column that a missing value
    takes). A column without any value in the training rows is refused (`ValueError`).
    """

    def __init__(self, X, categorical=()):
        X = np.asarray(X, dtype=float)
        self.n_columns = X.shape[1]
        categorical = sorted({int(j) % self.n_columns for j in categorical or ()})
        baseline = LevelBaseline(X, categorical)
        empty = [j for j in range(self.n_columns) if np.isnan(X[:, j]).all()]
        if empty:
            raise ValueError(
                f"column {empty[0]} holds no value in any training row: the network has "
                "nothing to learn from it and no value to fill it with.")
        self.levels = {j: baseline.levels[j] for j in categorical}
        self.fill = np.array([baseline.baseline[j] if j in self.levels
                              else np.median(X[~np.isnan(X[:, j]), j])
                              for j in range(self.n_columns)])
        columns, levels = [], []
        for j in range(self.n_columns):
            codes = self.levels.get(j)
            if codes is None:
                columns.append(j)
                levels.append(np.nan)
            else:
                columns.extend([j] * codes.size)
                levels.extend(codes.tolist())
        self.column_of_input = np.array(columns, dtype=np.int64)
        self.level_of_input = np.array(levels, dtype=float)

    @property
    def n_inputs(self):
        """The number of network inputs."""
        return int(self.column_of_input.size)

    def filled(self, X):
        """`X` with every missing value, and every level no training row holds, replaced by its
        column's fill value (a copy)."""
        X = np.array(X, dtype=float)
        for j in range(self.n_columns):
            column = X[:, j]
            gap = np.isnan(column)
            if j in self.levels:
                gap |= ~np.isin(column, self.levels[j])
            column[gap] = self.fill[j]
        return X

    def encode(self, X):
        """The input matrix of the rows of `X` (one row each, one column per input)."""
        X = self.filled(X)
        out = X[:, self.column_of_input]
        categorical = ~np.isnan(self.level_of_input)
        out[:, categorical] = out[:, categorical] == self.level_of_input[categorical]
        return out


class _ReluDNNBase(BaseEstimator):
    def __init__(self, hidden_layer_sizes=(40, 40), max_epochs=1000, learning_rate=0.001,
                 batch_size=500, l1_reg=1e-05, dropout_prob=0, val_ratio=0.2, iht=False,
                 phase_epochs=1, threshold=0.1, device="cpu", verbose="False",
                 n_epoch_no_change=20, random_state=0, feature_types=None):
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
        self.feature_types = feature_types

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

    def _categorical_columns(self, n_columns):
        if self.feature_types is None:
            return []
        types = list(self.feature_types)
        if len(types) != n_columns:
            raise ValueError(f"feature_types has {len(types)} entries for {n_columns} columns.")
        return [j for j, kind in enumerate(types) if kind == "categorical"]

    def _fit_mlp(self, X, target, scale_target):
        X = np.asarray(X, dtype=float)
        if X.ndim != 2:
            raise ValueError(f"X must be a two-dimensional array, got {X.ndim} dimension(s).")
        self.inputs_ = NetworkInputs(X, self._categorical_columns(X.shape[1]))
        self.n_features_in_ = X.shape[1]
        X = self.inputs_.encode(X)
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

    def network_inputs(self, X):
        """The network's input matrix for the rows of `X` (see `NetworkInputs`): what
        `activation_patterns` and `local_linear_model` work on."""
        check_is_fitted(self, "mlp_")
        X = np.asarray(X, dtype=float)
        if X.ndim != 2 or X.shape[1] != self.n_features_in_:
            raise ValueError(f"X must have {self.n_features_in_} columns, got shape {X.shape}.")
        # Infinity through the ReLU layers comes out as NaN without a word; NaN is a missing
        # value, which the inputs fill.
        infinite = np.isinf(X)
        if infinite.any():
            row, col = np.argwhere(infinite)[0]
            raise ValueError(f"X holds {int(infinite.sum())} infinite value(s), first at row "
                             f"{row}, column {col}: the network takes finite numbers (NaN for a "
                             "missing value).")
        return self.inputs_.encode(X)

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
        a = self.network_inputs(X)
        for w, b in zip(self.mlp_.coefs_[:-1], self.mlp_.intercepts_[:-1]):
            a = np.maximum(a @ w + b, 0.0)
        return (a @ self.mlp_.coefs_[-1] + self.mlp_.intercepts_[-1]).ravel()

    def activation_patterns(self, X):
        """Boolean matrix of the hidden units that are active (pre-activation > 0) for each row."""
        return self._input_patterns(self.network_inputs(X))

    def _input_patterns(self, inputs):
        # The patterns of rows already encoded, for callers that need the inputs as well.
        a, masks = inputs, []
        for w, b in zip(self.mlp_.coefs_[:-1], self.mlp_.intercepts_[:-1]):
            z = a @ w + b
            masks.append(z > 0)
            a = np.where(z > 0, z, 0.0)
        return np.hstack(masks)

    def local_linear_model(self, pattern):
        """Bias and weights of the network restricted to one activation pattern.

        `pattern` is one row of `activation_patterns`. Returns (bias, weights), one weight per
        network input, such that `network_inputs(x) @ weights + bias` equals `output_layer` for
        every row with that pattern.
        """
        check_is_fitted(self, "mlp_")
        pattern = np.asarray(pattern, dtype=bool)
        n_inputs = self.mlp_.coefs_[0].shape[0]
        weights = np.eye(n_inputs)
        bias = np.zeros(n_inputs)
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
    ("False"), `n_epoch_no_change` (20), `random_state` (0). `feature_types` (None: every
    column numeric; else one "numerical"/"categorical" text per column) makes each categorical
    column, given as integer codes, one input per training level (`NetworkInputs`, which also
    says how missing values and levels without training rows are filled).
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

    Each distinct activation pattern of the rows is one region on which the network is linear
    in its inputs; its bias and weights come from the layer weights (`local_linear_model`),
    never from a fit. LLMs are ordered by their row count, largest first, and models of equal
    count by the first row each holds (its smallest position in `x`). The network's inputs
    are its attributes' columns, a categorical attribute giving one 0/1 input per level, so an
    LLM has a weight per numeric attribute and per level (`NetworkInputs`).

    Parameters: `estimator` (a fitted network), `x` (rows of attribute values, categorical
    ones as codes), `feature_names` (display names, one per attribute), `y` (targets or None),
    `levels` (attribute position -> level texts, code i being text i; None: codes are shown).

    Attributes, per network input: `feature_names` (an attribute's name, or `name = "level"`
    for a level), `n_features`, `x` (the rows' inputs), `all_bias_weight` (m x (1 + p): bias
    then weights), `all_weights` (m x p), `feature_importance` (percent share of each input's
    contribution variance); per LLM: `all_biases` (m x 1), `count_llms` (rows per LLM),
    `sample_idx_by_llms` (row positions per LLM), `center_llms` (mean inputs per LLM),
    `ystd_llms` (spread of each LLM's response over all the rows), `nllms_top` (number of
    LLMs); per row: `llm_index` (its LLM). Per attribute: `attribute_names`,
    `attribute_inputs` (its input positions), `attribute_levels` (its level texts, one per
    input, or None for a numeric attribute) and `attribute_importance` (percent share of the
    variance of its summed contributions).
    """

    def __init__(self, estimator, x, feature_names, y=None, levels=None):
        rows = np.asarray(x, dtype=float)
        self._estimator = estimator
        x = estimator.network_inputs(rows)
        patterns = estimator._input_patterns(x)
        _, first_row, llm_of_row, counts = np.unique(
            np.packbits(patterns, axis=1), axis=0, return_index=True, return_inverse=True,
            return_counts=True)
        llm_of_row = llm_of_row.ravel()
        # Largest first; equal counts by the first row each model holds. Ordered by the patterns'
        # bytes instead, a view that draws the largest models would draw an arbitrary slice of
        # the one-row ones, as likely as not all of one level or region.
        order = np.lexsort((first_row, -counts))
        rank = np.empty_like(order)
        rank[order] = np.arange(order.size)
        self.llm_index = rank[llm_of_row]
        m, p = order.size, x.shape[1]
        self._name_inputs(estimator.inputs_, list(feature_names), levels or {})
        self.n_features = p
        self.x = x
        self.y = None if y is None else np.asarray(y).ravel()
        self.count_llms = counts[order].astype(int)
        self.sample_idx_by_llms = [np.flatnonzero(self.llm_index == k) for k in range(m)]
        self.all_bias_weight = np.empty((m, 1 + p))
        for k, idx in enumerate(self.sample_idx_by_llms):
            bias, weights = estimator.local_linear_model(patterns[idx[0]])
            self.all_bias_weight[k, 0] = bias
            self.all_bias_weight[k, 1:] = weights
        self.all_biases = self.all_bias_weight[:, :1].copy()
        self.all_weights = self.all_bias_weight[:, 1:].copy()
        self.center_llms = np.vstack([x[idx].mean(axis=0) for idx in self.sample_idx_by_llms])
        # Spread of each local model's response over all the rows, sqrt(w' C w): zero only for a
        # model without any slope (a dead region), whatever the number of rows it covers.
        cov = np.atleast_2d(np.cov(x, rowvar=False, bias=True))
        spread = np.einsum("kp,pq,kq->k", self.all_weights, cov, self.all_weights)
        self.ystd_llms = np.sqrt(np.clip(spread, 0.0, None))
        self.nllms_top = m
        contrib = x * self.all_weights[self.llm_index]
        self.feature_importance = _shares(contrib)
        self.attribute_importance = _shares(np.column_stack(
            [contrib[:, idx].sum(axis=1) for idx in self.attribute_inputs]))

    def _name_inputs(self, inputs, names, levels):
        self.attribute_names = names
        self.attribute_inputs, self.attribute_levels, self.feature_names = [], [], []
        for j, name in enumerate(names):
            idx = np.flatnonzero(inputs.column_of_input == j)
            self.attribute_inputs.append(idx)
            if j not in inputs.levels:
                self.attribute_levels.append(None)
                self.feature_names.append(name)
                continue
            texts = [level_text(levels.get(j), code) for code in inputs.level_of_input[idx]]
            self.attribute_levels.append(texts)
            self.feature_names.extend(f'{name} = "{text}"' for text in texts)

    def output(self, x, llm_index=None):
        """The local linear models' output for rows of attribute values `x`, each row through
        its own LLM (by default the LLM of the row at the same position of `self.x`)."""
        idx = self.llm_index if llm_index is None else np.asarray(llm_index)
        return self._output(self._estimator.network_inputs(x), idx)

    def _output(self, inputs, idx):
        return np.einsum("ij,ij->i", inputs, self.all_weights[idx]) + self.all_biases[idx, 0]

    def summary(self):
        """One row per LLM: its row count, the mean and spread of the target and of the network
        output over its rows, as a DataFrame indexed "LLM 0", "LLM 1", ..."""
        out = self._output(self.x, self.llm_index)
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


def _shares(contributions):
    """Percent share of each column's variance in the summed variance (zeros when none
    varies)."""
    var = contributions.var(axis=0)
    total = var.sum()
    return (100.0 * var / total) if total > 0 else np.zeros(contributions.shape[1])

