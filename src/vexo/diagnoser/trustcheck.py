"""Reliability of fitted models by split-conformal prediction on the test rows (`Reliability`) and its figures (`ReliabilityGraph`).

`Reliability(models, x, y, x_train, y_train, alpha=0.1, ...)` takes a dict of fitted models of
one kind (one model or several). The test rows are split at random into two halves shared by
all models: the first calibrates, the second evaluates.

Regressors: the conformity score of a row is |y - prediction| / scale, the scale being the mean
absolute training residual of the model on the row's `n_neighbors` nearest training rows
(standardised features; among at most `n_reference` training rows drawn at random). With q the ceil((n_cal + 1)(1 - alpha))-th smallest calibration score,
the interval is prediction +/- q * scale; its width is 2 q scale.
Binary classifiers: the score is 1 - the probability of the true class; the prediction set holds
each class whose score is at most q; its "width" is its size (0, 1 or 2). An isotonic map fitted
on the calibration half gives the calibrated probabilities of the evaluation half.
An alpha whose quantile the calibration half cannot support (ceil((n_cal + 1)(1 - alpha)) >
n_cal) raises ValueError instead of returning an unbounded interval.

A row is unreliable when its width exceeds `threshold_ratio` times the median width.

Payloads (dicts; "data" is a DataFrame with a "Model Name" column):
- `diagnose_coverage()`: "alpha", "expected" (1 - alpha), "data" (columns "Model Name",
  "Expected Coverage", "Empirical Coverage" over a grid of levels), "summary" (per model at
  alpha: "Expected Coverage", "Empirical Coverage", "Average Width").
- `diagnose_bandwidth()`: "alpha", "kind" ("Interval Width" or "Prediction Set Size"), "data"
  (columns "Model Name" and the kind, one row per evaluation row).
- `diagnose_perf(bins=20, target="original")`, classifiers only: calibration diagram data with
  "target" and "data" (columns "Model Name", "Mean Predicted Probability", "Observed
  Frequency", "Count", one row per non-empty bin of equal width).
- `diagnose_calibration()`: both diagrams of `diagnose_perf` with "Target" ("original" or
  "calibrated") in one table, and the Brier score of each ("brier").
- `diagnose_result()`: table per model of expected and empirical coverage, average and median
  width and the share of unreliable rows at `threshold_ratio` 1.1.
- `diagnose_psi(threshold_ratio=1.1)`: population stability index of each feature between the
  reliable and the unreliable evaluation rows ("data": "Model Name", "Feature", "PSI"; NaN for
  a model without unreliable or without reliable rows), with "unreliable" (model name -> its
  unreliable evaluation rows) and "rows" (the evaluation rows).
- `diagnose_marginal(feature, bins=10, threshold_ratio=1.1)` (bins, here and in the diagrams,
  from 1 to 100): per bin of one feature, the rows, the average width and the unreliable share
  ("data": "Model Name", "Bin", "Lower", "Upper", "Count", "Average Width", "Unreliable Share").
  A categorical feature has one bin per level (Lower = Upper = its code, whatever `bins` is)
  and a "Level" column with the level texts; every level of the data has its row, a level
  without evaluation rows with Count 0 and NaN measures, and "unmeasured" maps its text to the
  reason ("no test rows", or "calibration rows only" when its test rows all fell in the
  calibration half). Rows missing the feature are in no bin ("missing" counts them).

Settings are checked by name: `alpha` strictly between 0 and 1, `threshold_ratio` a finite
number above 0, `bins`, `n_neighbors` and `n_reference` whole numbers.

`ReliabilityGraph` draws them from result records, reading only record["value"] and labelling by
the models in the data.
"""

from __future__ import annotations

import math
import warnings

import numpy as np
import pandas as pd
from sklearn.isotonic import IsotonicRegression
from sklearn.neighbors import NearestNeighbors

from vexo.diagnoser.modelset import (
    CLASSIFICATION, REGRESSION, ModelSet, as_generator, check_alpha, check_frame_columns,
    check_ratio, check_whole,
    finite_rows, from_experiment, numeric_rows, plural,
)
from vexo.diagnoser.resilience import psi_table
from vexo.drawing import literal_texts

# The most bins a diagram or a marginal view is cut into, as the panels' bins boxes allow: more
# only makes empty bins and, at millions, minutes of work.
MAX_BINS = 100

# Expected coverages of the coverage curve (those the calibration half supports are drawn).
_COVERAGE_GRID = tuple(np.round(np.arange(1, 20) / 20, 2))


def check_bins(bins):
    """`bins` as an int: a whole number from 1 to MAX_BINS, else an error naming it."""
    return check_whole("bins", bins, 1, MAX_BINS)


def check_threshold(threshold_ratio):
    """The bandwidth threshold: a finite ratio above 0."""
    return check_ratio("threshold_ratio", threshold_ratio,
                       "bandwidth threshold: a row is unreliable when its width exceeds this "
                       "ratio times the median width")


def conformal_rank(alpha, n_cal):
    """The rank ceil((n_cal + 1)(1 - alpha)) of the conformal quantile among n_cal scores."""
    return math.ceil((n_cal + 1) * (1.0 - alpha) - 1e-9)


def conformal_quantile(scores, alpha):
    """The split-conformal quantile of calibration `scores` at level 1 - alpha; ValueError when
    the calibration set is too small for that level."""
    alpha = check_alpha(alpha)
    n_cal = len(scores)
    rank = conformal_rank(alpha, n_cal)
    if rank > n_cal:
        need = math.ceil(1.0 / alpha) - 1
        raise ValueError(f"alpha={alpha:g} cannot be supported: the calibration half holds "
                         f"{plural(n_cal, 'row')} and a coverage of {1 - alpha:g} needs at least "
                         f"{plural(need, 'row')} there; use a larger alpha or more test rows")
    return float(np.partition(np.asarray(scores, dtype=np.float64), rank - 1)[rank - 1])


class Reliability:
    """Split-conformal reliability of one or several fitted models on the test rows.

    Parameters: `models` (dict of name -> fitted estimator, one kind), `x`, `y` (test rows),
    `x_train`, `y_train` (training rows: residual scales of regressors), `alpha` (0.1, the
    miscoverage level in (0, 1)), `feature_names` (default "X0", ...), `categorical_index`
    (column positions of categorical codes), `category_labels` (column position -> level texts),
    `n_neighbors` (10), `n_reference` (2000: training
    rows, drawn at random when there are more, that the neighbours are searched among),
    `random_state` (0 or a numpy Generator; draws the calibration half and the reference rows). Computed in the constructor; `scores_cal`,
    `scores_eval`, `quantile`, `width`, `covered` and (classifiers) `proba`, `proba_calibrated`
    are stored per model name.
    """

    def __init__(self, models, x, y, x_train, y_train, alpha=0.1, feature_names=None,
                 categorical_index=(), n_neighbors=10, n_reference=2000, random_state=0,
                 category_labels=None):
        self.alpha = check_alpha(alpha)
        n_neighbors = check_whole("n_neighbors", n_neighbors)
        n_reference = check_whole("n_reference", n_reference)
        ms = self.models = ModelSet.build(models, x, y, feature_names, categorical_index,
                                          category_labels)
        check_frame_columns(x, x_train=x_train)
        n = ms.x.shape[0]
        if n < 4:
            raise ValueError(f"x must hold at least four test rows, to calibrate on half and "
                             f"evaluate on the other, got {n}")
        rng = as_generator(random_state)
        perm = rng.permutation(n)
        self.cal_idx = np.sort(perm[: n // 2])
        self.eval_idx = np.sort(perm[n // 2:])
        preds = [ms.predict(i, ms.x) for i in range(len(ms.names))]
        if ms.task == REGRESSION:
            scales = self._scales(x_train, y_train, n_neighbors, n_reference, rng)
        self.scores_cal, self.scores_eval, self.quantile = {}, {}, {}
        self.width, self.covered, self.proba, self.proba_calibrated = {}, {}, {}, {}
        self._eval_pred, self._eval_scale = {}, {}
        y_cal, y_eval = ms.y[self.cal_idx], ms.y[self.eval_idx]
        for i, name in enumerate(ms.names):
            p = preds[i]
            if ms.task == REGRESSION:
                s = np.abs(ms.y - p) / scales[i]
            else:
                s = np.where(ms.y == 1, 1.0 - p, p)
            self.scores_cal[name] = s[self.cal_idx]
            self.scores_eval[name] = s[self.eval_idx]
            q = conformal_quantile(self.scores_cal[name], self.alpha)
            self.quantile[name] = q
            self.covered[name] = self.scores_eval[name] <= q
            if ms.task == REGRESSION:
                self._eval_scale[name] = scales[i][self.eval_idx]
                self.width[name] = 2.0 * q * self._eval_scale[name]
            else:
                pe = p[self.eval_idx]
                self.width[name] = ((1.0 - pe <= q).astype(float) + (pe <= q).astype(float))
                iso = IsotonicRegression(y_min=0.0, y_max=1.0, out_of_bounds="clip")
                iso.fit(p[self.cal_idx], y_cal)
                self.proba[name] = pe
                self.proba_calibrated[name] = iso.predict(pe)
            self._eval_pred[name] = p[self.eval_idx]
        self._y_eval = y_eval

    def _scales(self, x_train, y_train, k, n_reference, rng):
        ms = self.models
        x_train = finite_rows("x_train", x_train)
        y_train = numeric_rows("y_train", y_train).ravel()
        bad = int(np.sum(~np.isfinite(y_train)))
        if bad:
            # A missing target would give its neighbours' residual scale as NaN.
            raise ValueError(f"y_train must hold finite numbers, but {plural(bad, 'row')} of the "
                             "training rows hold NaN or an infinite value")
        if x_train.ndim != 2 or x_train.shape[1] != ms.x.shape[1] or len(y_train) != len(x_train):
            raise ValueError("x_train must have the columns of x and one y_train value per row")
        # The scale is a local average: a seeded sample of the training rows serves as well as
        # all of them, and keeps the neighbour search fast on large data.
        if len(x_train) > n_reference:
            keep = np.sort(rng.choice(len(x_train), n_reference, replace=False))
            x_train, y_train = x_train[keep], y_train[keep]
        k = max(1, min(k, len(x_train)))
        # numpy warns of the mean of a column without any value; such a column is centred at 0
        # with spread 1 here, so it draws no row nearer, and the warning would tell nothing.
        with np.errstate(invalid="ignore"), warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            centre = np.nan_to_num(np.nanmean(x_train, axis=0))
            spread = np.nan_to_num(np.nanstd(x_train, axis=0))
        spread[spread == 0] = 1.0

        def standard(rows):
            # A missing value sits at the column's mean: it neither draws rows near nor far.
            return np.nan_to_num((rows - centre) / spread, nan=0.0)

        nn = NearestNeighbors(n_neighbors=k, algorithm="brute").fit(standard(x_train))
        idx = nn.kneighbors(standard(ms.x), return_distance=False)
        scales = []
        for i in range(len(ms.names)):
            resid = np.abs(y_train - ms.predict(i, x_train))
            scale = resid[idx].mean(axis=1)
            # A model that fits its neighbours exactly still gets a positive scale.
            floor = 1e-6 * max(float(resid.mean()), float(np.std(ms.y)), 1e-12)
            scales.append(np.maximum(scale, floor))
        return scales

    @property
    def kind(self):
        """What a row's width measures: "Interval Width" or "Prediction Set Size"."""
        return "Interval Width" if self.models.task == REGRESSION else "Prediction Set Size"

    def _unreliable(self, name, threshold_ratio):
        w = self.width[name]
        return w > check_threshold(threshold_ratio) * np.median(w)

    def diagnose_coverage(self):
        """Payload of empirical against expected coverage (see the module docstring)."""
        rows, summary = [], []
        for name in self.models.names:
            cal = self.scores_cal[name]
            for level in _COVERAGE_GRID:
                a = round(1.0 - level, 12)
                if conformal_rank(a, len(cal)) > len(cal):
                    continue
                q = conformal_quantile(cal, a)
                rows.append((name, level, float(np.mean(self.scores_eval[name] <= q))))
            summary.append((name, 1.0 - self.alpha, float(np.mean(self.covered[name])),
                            float(np.mean(self.width[name]))))
        return {"alpha": self.alpha, "expected": 1.0 - self.alpha,
                "data": pd.DataFrame(rows, columns=["Model Name", "Expected Coverage",
                                                    "Empirical Coverage"]),
                "summary": pd.DataFrame(summary, columns=["Model Name", "Expected Coverage",
                                                          "Empirical Coverage", "Average Width"])}

    def diagnose_bandwidth(self):
        """Payload of the interval widths (regressors) or set sizes (classifiers) per row."""
        parts = [pd.DataFrame({"Model Name": name, self.kind: self.width[name]})
                 for name in self.models.names]
        return {"alpha": self.alpha, "kind": self.kind,
                "data": pd.concat(parts, ignore_index=True)}

    def _diagram(self, name, target, bins):
        p = self.proba[name] if target == "original" else self.proba_calibrated[name]
        edges = np.linspace(0.0, 1.0, bins + 1)
        b = np.clip(np.searchsorted(edges, p, side="right") - 1, 0, bins - 1)
        count = np.bincount(b, minlength=bins)
        mean_p = np.bincount(b, weights=p, minlength=bins)
        freq = np.bincount(b, weights=self._y_eval, minlength=bins)
        keep = count > 0
        return pd.DataFrame({"Model Name": name, "Mean Predicted Probability":
                             mean_p[keep] / count[keep], "Observed Frequency":
                             freq[keep] / count[keep], "Count": count[keep]})

    def _check_diagram(self, bins, target):
        if self.models.task != CLASSIFICATION:
            raise ValueError("calibration diagrams are drawn for classifiers only")
        if target not in ("original", "calibrated"):
            raise ValueError(f'target must be "original" or "calibrated", got {target!r}')
        return check_bins(bins)

    def diagnose_perf(self, bins=20, target="original"):
        """Calibration diagram of the evaluation half: probabilities "original" or "calibrated"
        (isotonic) in `bins` (20) equal-width bins. Classifiers only."""
        bins = self._check_diagram(bins, target)
        data = pd.concat([self._diagram(n, target, bins) for n in self.models.names],
                         ignore_index=True)
        return {"target": target, "bins": bins, "data": data}

    def diagnose_calibration(self, bins=10):
        """Both calibration diagrams (column "Target") and Brier scores before and after."""
        bins = self._check_diagram(bins, "original")
        parts, brier = [], []
        for name in self.models.names:
            for target in ("original", "calibrated"):
                part = self._diagram(name, target, bins)
                part.insert(1, "Target", target)
                parts.append(part)
                p = self.proba[name] if target == "original" else self.proba_calibrated[name]
                brier.append((name, target, float(np.mean((p - self._y_eval) ** 2))))
        return {"bins": bins, "data": pd.concat(parts, ignore_index=True),
                "brier": pd.DataFrame(brier, columns=["Model Name", "Target", "Brier Score"])}

    def diagnose_result(self, threshold_ratio=1.1):
        """Summary table per model: coverage, widths and the unreliable share."""
        rows = []
        for name in self.models.names:
            w = self.width[name]
            rows.append((name, 1.0 - self.alpha, float(np.mean(self.covered[name])),
                         float(np.mean(w)), float(np.median(w)),
                         float(np.mean(self._unreliable(name, threshold_ratio)))))
        return pd.DataFrame(rows, columns=["Model Name", "Expected Coverage",
                                           "Empirical Coverage", "Average " + self.kind,
                                           "Median " + self.kind, "Unreliable Share"])

    def diagnose_psi(self, threshold_ratio=1.1):
        """PSI of each feature between the reliable and the unreliable evaluation rows."""
        ms = self.models
        ratio = check_threshold(threshold_ratio)
        x_eval = ms.x[self.eval_idx]
        parts, unreliable = [], {}
        for name in ms.names:
            bad = self._unreliable(name, ratio)
            unreliable[name] = int(bad.sum())
            parts.append(psi_table(name, x_eval[~bad], x_eval[bad], ms.feature_names,
                                   ms.categorical_index))
        return {"threshold_ratio": ratio, "unreliable": unreliable, "rows": len(self.eval_idx),
                "data": pd.concat(parts, ignore_index=True)}

    def diagnose_marginal(self, feature, bins=10, threshold_ratio=1.1):
        """Average width and unreliable share within `bins` (10) equal-width bins of a numeric
        feature, or within each level of a categorical one."""
        ms = self.models
        col = ms.column(feature, "feature")
        bins = check_bins(bins)
        ratio = check_threshold(threshold_ratio)
        v = ms.x[self.eval_idx, col]
        known = np.isfinite(v)
        categorical = ms.is_categorical(col)
        # Rows missing the feature belong to no bin (searchsorted would put NaN in the last).
        b = np.full(len(v), -1, dtype=np.intp)
        unmeasured = {}
        if categorical:
            codes = self.models.level_codes(col)
            b[known] = np.searchsorted(codes, v[known])
            lower = upper = codes
            # A level is named with the reason it has no bar: every level of the data is listed,
            # not only those the evaluation half happens to hold.
            tested = ms.x[:, col]
            for c in codes:
                if not np.any(v == c):
                    unmeasured[ms.level_text(col, c)] = (
                        "calibration rows only" if np.any(tested == c) else "no test rows")
        elif known.any():
            lo, hi = v[known].min(), v[known].max()
            edges = np.linspace(lo, hi, bins + 1) if hi > lo else np.array([lo, lo])
            b[known] = np.clip(np.searchsorted(edges, v[known], side="right") - 1, 0,
                               len(edges) - 2)
            lower, upper = edges[:-1], edges[1:]
        else:
            lower = upper = np.zeros(0)
        rows = []
        for name in ms.names:
            bad = self._unreliable(name, ratio)
            for j in range(len(lower)):
                sel = b == j
                cnt = int(sel.sum())
                if cnt == 0:
                    if not categorical:
                        continue
                    # A level without evaluation rows keeps its row, with nothing measured.
                    rows.append((name, j, float(lower[j]), float(upper[j]), 0, np.nan, np.nan,
                                 ms.level_text(col, lower[j])))
                    continue
                row = (name, j, float(lower[j]), float(upper[j]), cnt,
                       float(self.width[name][sel].mean()), float(bad[sel].mean()))
                rows.append(row + (ms.level_text(col, lower[j]),) if categorical else row)
        columns = ["Model Name", "Bin", "Lower", "Upper", "Count", "Average Width",
                   "Unreliable Share"] + (["Level"] if categorical else [])
        out = {"feature": feature, "threshold_ratio": ratio, "kind": self.kind,
               "categorical": categorical, "missing": int((~known).sum()),
               "data": pd.DataFrame(rows, columns=columns)}
        if categorical:
            out["unmeasured"] = unmeasured
        return out

    @classmethod
    def from_experiment(cls, experiment, model_list, alpha=0.1, **kwargs):
        """The comparison of the registered models `model_list` on the experiment's test set."""
        models, tx, ty, trx, try_, names, cat, labels = from_experiment(experiment, model_list)
        return cls(models, tx, ty, trx, try_, alpha=alpha, feature_names=names,
                   categorical_index=cat, category_labels=labels, **kwargs)


def _plt():
    import matplotlib.pyplot as plt
    return plt


def _finish(fig, ax, title, xlabel, ylabel, legend=True):
    ax.set_title(title)
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    if legend:
        ax.legend(title="Model Name")
    fig.tight_layout()
    _plt().show()


def _beyond_whiskers(values):
    """How many of `values` a box plot's whiskers (1.5 box heights past the box) do not reach."""
    values = np.asarray(values, float)
    if values.size == 0:
        return 0
    q1, q3 = np.percentile(values, [25, 75])
    reach = 1.5 * (q3 - q1)
    return int(np.sum((values < q1 - reach) | (values > q3 + reach)))


class ReliabilityGraph:
    """Static drawings of reliability records; each reads only record["value"]."""

    @staticmethod
    @literal_texts
    def plot_coverage(result, figsize=(8, 6)):
        """Empirical against expected coverage per model, with the diagonal and the requested
        level marked. `result`: a result record; `figsize` (8, 6). Returns None."""
        value = result["value"]
        plt = _plt()
        fig, ax = plt.subplots(figsize=figsize)
        ax.plot([0, 1], [0, 1], linestyle="--", color="grey", label="Ideal")
        summary = value["summary"].set_index("Model Name")
        for name, part in value["data"].groupby("Model Name", sort=False):
            line, = ax.plot(part["Expected Coverage"], part["Empirical Coverage"], marker="o",
                            markersize=3, label=str(name))
            ax.scatter([value["expected"]], [summary.loc[name, "Empirical Coverage"]],
                       s=80, color=line.get_color(), edgecolor="black", zorder=3)
        ax.axvline(value["expected"], color="grey", linewidth=0.8)
        ax.set_xlim(0, 1)
        ax.set_ylim(0, 1.02)
        _finish(fig, ax, f"Coverage (expected {value['expected']:.2f})", "Expected Coverage",
                "Empirical Coverage")

    @staticmethod
    @literal_texts
    def plot_bandwidth(result, figsize=(8, 6)):
        """Interval widths as boxes per model (regressors), or the share of each prediction
        set size per model (classifiers). The boxes draw no width beyond their whiskers; a
        printed line counts those, of all widths. `result`: a result record; `figsize` (8, 6)."""
        value = result["value"]
        kind, data = value["kind"], value["data"]
        plt = _plt()
        fig, ax = plt.subplots(figsize=figsize)
        names = list(dict.fromkeys(data["Model Name"]))
        if kind == "Interval Width":
            groups = [data.loc[data["Model Name"] == n, kind].to_numpy(float) for n in names]
            ax.boxplot(groups, showfliers=False, showmeans=True)
            ax.set_xticks(range(1, len(names) + 1), [str(n) for n in names])
            _finish(fig, ax, "Prediction Interval Width", "Model Name", kind, legend=False)
            beyond = sum(_beyond_whiskers(g) for g in groups)
            if beyond:
                # The boxes draw no point past their whiskers: the reader learns how many.
                print(f"Not drawn: {beyond} of {sum(len(g) for g in groups)} interval widths "
                      "lie beyond the whiskers (1.5 box heights); the means count them.")
            return
        width = 0.8 / len(names)
        for i, name in enumerate(names):
            sizes = data.loc[data["Model Name"] == name, kind].to_numpy(int)
            share = np.bincount(sizes, minlength=3)[:3] / len(sizes)
            ax.bar(np.arange(3) + (i - (len(names) - 1) / 2) * width, share, width=width,
                   label=str(name))
        ax.set_xticks(range(3), ["0", "1", "2"])
        _finish(fig, ax, "Prediction Set Size", kind, "Share of Samples")

    @staticmethod
    @literal_texts
    def plot_perf(result, figsize=(8, 6)):
        """Calibration diagram: observed frequency against mean predicted probability per bin,
        one curve per model, with the diagonal. `result`: a result record; `figsize` (8, 6)."""
        value = result["value"]
        plt = _plt()
        fig, ax = plt.subplots(figsize=figsize)
        ax.plot([0, 1], [0, 1], linestyle="--", color="grey", label="Ideal")
        for name, part in value["data"].groupby("Model Name", sort=False):
            ax.plot(part["Mean Predicted Probability"], part["Observed Frequency"], marker="o",
                    label=str(name))
        ax.set_xlim(0, 1)
        ax.set_ylim(0, 1)
        target = "Calibrated" if value["target"] == "calibrated" else "Original"
        _finish(fig, ax, f"Reliability Diagram ({target})", "Mean Predicted Probability",
                "Observed Frequency")
