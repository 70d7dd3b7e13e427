"""Robustness of fitted models under Gaussian input noise (`Robustness`) and its figures (`RobustnessGraph`).

`Robustness(models, x, y, x_train, ...)` takes a dict of fitted models of one kind (one model
or several), the test rows and the training rows whose per-feature standard deviations scale the
noise. At noise level L the chosen numeric features get L times their training standard
deviation times a standard normal draw; the levels are 0, step, 2*step, ... and each is drawn
`n_repeats` times. The draws are made once and shared by every level and every model (common
random numbers), and each model predicts once per level on all repeats stacked. Level 0 is the
clean test set.

Payloads (`diagnose_perf()`, `diagnose_perf_worst(worst_ratio, xaxis="noise_level")`) are dicts
with "metric" ("MSE" for regressors, "AUC" for binary classifiers), "title", "xlabel", "ylabel"
and "data", a DataFrame with the columns "Model Name", "Noise Level", the metric (mean over the
repeats) and "Std" (its spread over the repeats); the worst-sample payload also has
"worst_ratio". The worst share of a repeat is its ceil(ratio * n) rows of largest absolute error
(|y - p| for classifiers), so a ratio of 1 gives the whole-set metric.

`RobustnessGraph.plot_perf` / `plot_perf_worst` take a result record ({"key", "model", "input",
"value"}) and `figsize`, read only record["value"] and label the curves by the models in its
data; where the metric is undefined (an AUC over rows of one class) the chart says so.

Categorical features are never perturbed: Gaussian noise on a level's code gives a number that
is no level (1.03 between "green" and "blue"), which the models would read as an unseen
category or a made-up order. "All Features" means the numeric ones; naming a categorical
feature, or leaving no numeric feature to perturb, is refused with a message.
"""

from __future__ import annotations

import numpy as np
import pandas as pd

from vexo.diagnoser.modelset import (
    ModelSet, as_generator, check_frame_columns, check_number, check_share, check_whole,
    feature_list, finite_rows, from_experiment, metric_rows, row_loss, undefined_note,
    worst_count, worst_first,
)
from vexo.drawing import literal_texts

ALL_FEATURES = "All Features"
# Worst-sample ratios computed with the levels; other ratios are computed when first asked for.
_RATIO_GRID = tuple(np.round(np.arange(1, 11) / 10, 2))
# Rows of one stacked prediction batch; larger batches are cut into pieces of this size.
_BATCH_ROWS = 2_000_000


def every_feature(features):
    """Whether `features` asks for every feature: "All Features" or an empty list or tuple."""
    if isinstance(features, str):
        return features == ALL_FEATURES
    return isinstance(features, (list, tuple)) and len(features) == 0


def _worst_metrics(task, y, pred, counts):
    """Metric of each repeat (row of `pred`) on its k rows of largest loss, for each k."""
    if task == "Regression":
        # Squared errors sorted once; the mean of every top-k share is a prefix sum.
        top = np.cumsum(np.sort((y - pred) ** 2, axis=1)[:, ::-1], axis=1)
        return {r: top[:, k - 1] / k for r, k in counts.items()}
    order = worst_first(row_loss(task, y, pred))
    out = {}
    for r, k in counts.items():
        idx = order[:, :k]
        out[r] = metric_rows(task, y[idx], np.take_along_axis(pred, idx, axis=1))
    return out


class Robustness:
    """Performance of one or several fitted models on the test rows as Gaussian noise grows.

    Parameters: `models` (dict of name -> fitted estimator, one kind), `x`, `y` (test rows),
    `x_train` (rows whose column standard deviations scale the noise), `feature_names` (default
    "X0", "X1", ...), `perturb_features` ("All Features" (default) or an empty list for every
    numeric feature, a list of names, or one name as text), `alpha_step` (0.01; noise step as a
    multiple of the training std, not negative), `n_levels` (11: levels 0 .. 10 steps),
    `n_repeats` (10 draws per level), `categorical_index` (column positions that are
    categorical codes; they cannot be perturbed), `random_state` (0, or a numpy Generator).
    The computation runs in the constructor; `levels`, `features`, `metric` and `perf` (the
    whole-set payload data) are stored.
    """

    def __init__(self, models, x, y, x_train, feature_names=None, perturb_features=ALL_FEATURES,
                 alpha_step=0.01, n_levels=11, n_repeats=10, categorical_index=(),
                 random_state=0):
        step = check_number("alpha_step", alpha_step, "a finite, non-negative number (the noise "
                            "step, in training standard deviations)", lambda v: v >= 0)
        n_levels = check_whole("n_levels", n_levels)
        n_repeats = check_whole("n_repeats", n_repeats)
        self.models = ModelSet.build(models, x, y, feature_names, categorical_index)
        check_frame_columns(x, x_train=x_train)
        x_train = finite_rows("x_train", x_train)
        if x_train.ndim != 2 or x_train.shape[1] != self.models.x.shape[1]:
            raise ValueError(f"x_train must have {self.models.x.shape[1]} columns like x, "
                             f"got shape {x_train.shape}")
        self.alpha_step = step
        self.features = self._resolve(perturb_features)
        if not self.features:
            raise ValueError("there is no numeric feature to perturb: every feature is "
                             "categorical or switched off, and noise on a category code is no "
                             "category")
        self._cols = np.array([self.models.column(f, "perturb_features") for f in self.features],
                              dtype=np.intp)
        self._scale = np.nanstd(x_train[:, self._cols], axis=0) if len(self._cols) else np.zeros(0)
        with np.errstate(over="ignore"):
            levels = np.arange(n_levels) * step
        if not np.isfinite(levels).all():
            raise ValueError(f"alpha_step {step:g} over {n_levels} noise levels goes "
                             "beyond the float range: choose a smaller step or fewer levels")
        # Rounded to 12 decimals against float noise; beyond 1e15 a float has no decimals, and
        # rounding would overflow.
        small = np.abs(levels) < 1e15
        levels[small] = np.round(levels[small], 12)
        self.levels = levels
        self.n_repeats = n_repeats
        self.metric = self.models.metric
        # One seed drawn from the caller's generator: every later pass redraws the same noise.
        self._seed = int(as_generator(random_state).integers(2**63 - 1))
        self._worst = {}
        whole, worst = self._run(_RATIO_GRID)
        self._whole = whole
        self._worst.update(worst)

    def _resolve(self, features):
        ms = self.models
        if features is None:
            # Not "nothing": an empty choice means every feature, and None reads as neither.
            raise TypeError('perturb_features must be "All Features", a feature name or a list '
                            "of feature names, got None")
        # Perturbing nothing would draw flat curves, every model looking perfectly robust: an
        # empty list means every feature, as "All Features" does.
        if every_feature(features):
            return [f for i, f in enumerate(ms.feature_names) if i not in ms.categorical_index]
        names = []
        for f in feature_list(features):
            if isinstance(f, str) and f == ALL_FEATURES:
                raise ValueError('perturb_features: "All Features" stands alone, not inside a '
                                 "list of features")
            col = ms.column(f, "perturb_features")
            if col in ms.categorical_index:
                raise ValueError(f"{f!r} is categorical: noise on a category code is no "
                                 "category, so perturb_features takes numeric features only")
            if f not in names:
                names.append(f)
        return names

    def _noise(self):
        n, k = self.models.x.shape[0], len(self._cols)
        rng = np.random.default_rng(self._seed)
        return rng.standard_normal((self.n_repeats, n, k)) * self._scale

    def _run(self, ratios):
        """Whole-set metrics (model, level, repeat) and worst-share metrics per ratio."""
        ms = self.models
        n = ms.x.shape[0]
        counts = {r: worst_count(r, n) for r in ratios}
        n_models, n_levels = len(ms.names), len(self.levels)
        whole = np.empty((n_models, n_levels, self.n_repeats))
        worst = {r: np.empty((n_models, n_levels, self.n_repeats)) for r in ratios}
        noise = self._noise() if len(self._cols) else None
        every_column = len(self._cols) == ms.x.shape[1]
        for li, level in enumerate(self.levels):
            clean = level == 0 or noise is None
            reps = 1 if clean else self.n_repeats
            batch = np.empty((reps, n, ms.x.shape[1]))
            batch[:] = ms.x
            if not clean:
                if every_column:
                    batch += level * noise
                else:
                    for j, c in enumerate(self._cols):
                        batch[:, :, c] += level * noise[:, :, j]
            batch = batch.reshape(reps * n, -1)
            for mi in range(n_models):
                pred = np.concatenate([ms.predict(mi, batch[s:s + _BATCH_ROWS])
                                       for s in range(0, batch.shape[0], _BATCH_ROWS)])
                pred = pred.reshape(reps, n)
                whole[mi, li] = metric_rows(ms.task, ms.y, pred)
                for r, values in _worst_metrics(ms.task, ms.y, pred, counts).items():
                    worst[r][mi, li] = values
                # The whole share is the whole set, to the last digit.
                for r, k in counts.items():
                    if k == n:
                        worst[r][mi, li] = whole[mi, li]
        return whole, worst

    def _table(self, values):
        rows = []
        for mi, name in enumerate(self.models.names):
            for li, level in enumerate(self.levels):
                v = values[mi, li]
                # Equal repeats (level 0, or nothing perturbed) report their value itself.
                if np.all(v == v[0]) or np.all(np.isnan(v)):
                    rows.append((name, level, float(v[0]), 0.0))
                else:
                    rows.append((name, level, float(np.mean(v)), float(np.std(v))))
        return pd.DataFrame(rows, columns=["Model Name", "Noise Level", self.metric, "Std"])

    @property
    def perf(self):
        """Whole-set metric per model and noise level (mean and std over the repeats)."""
        return self._table(self._whole)

    def diagnose_perf(self):
        """Payload of the whole-set robustness curves (see the module docstring)."""
        return {"metric": self.metric, "title": "Robustness Performance",
                "xlabel": "Noise Level", "ylabel": self.metric, "data": self.perf}

    def diagnose_perf_worst(self, worst_ratio=0.1, xaxis="noise_level"):
        """Payload of the metric on the worst `worst_ratio` share of each perturbed test set.

        `worst_ratio` in (0, 1]; `xaxis` must be "noise_level" (the curves run over the levels).
        """
        if xaxis != "noise_level":
            raise ValueError(f'xaxis must be "noise_level", got {xaxis!r}')
        ratio = check_share("worst_ratio", worst_ratio)
        key = round(ratio, 12)
        if key not in self._worst:
            self._worst.update(self._run((key,))[1])
        pct = f"{100 * ratio:g}%"
        return {"metric": self.metric, "worst_ratio": ratio,
                "title": f"Robustness on the Worst {pct} Samples", "xlabel": "Noise Level",
                "ylabel": f"{self.metric} (worst {pct})", "data": self._table(self._worst[key])}

    @classmethod
    def from_experiment(cls, experiment, model_list, perturb_features=ALL_FEATURES,
                        alpha_step=0.01, **kwargs):
        """The comparison of the registered models `model_list` on the experiment's test set;
        "All Features" (or an empty list) means the active numeric features. Other keywords go to
        the constructor."""
        models, tx, ty, trx, _, names, cat, _ = from_experiment(experiment, model_list)
        if every_feature(perturb_features):
            inactive = set(getattr(experiment.data, "inactive_feature", []) or [])
            perturb_features = [f for i, f in enumerate(names)
                                if i not in set(cat) and f not in inactive]
        return cls(models, tx, ty, trx, feature_names=names, perturb_features=perturb_features,
                   alpha_step=alpha_step, categorical_index=cat, **kwargs)


def _plt():
    import matplotlib.pyplot as plt
    return plt


@literal_texts
def _curves(value, figsize):
    plt = _plt()
    data = value["data"]
    metric = value["metric"]
    fig, ax = plt.subplots(figsize=figsize)
    for name, part in data.groupby("Model Name", sort=False):
        x = part["Noise Level"].to_numpy(float)
        m = part[metric].to_numpy(float)
        s = part["Std"].to_numpy(float)
        ax.plot(x, m, marker="o", label=str(name))
        ax.fill_between(x, m - s, m + s, alpha=0.2)
    undefined_note(ax, metric, data[metric])
    ax.set_xlabel(value["xlabel"])
    ax.set_ylabel(value["ylabel"])
    ax.set_title(value["title"])
    ax.legend(title="Model Name")
    fig.tight_layout()
    plt.show()


class RobustnessGraph:
    """Static drawings of robustness records; each reads only record["value"]."""

    @staticmethod
    def plot_perf(result, figsize=(8, 6)):
        """Whole-set metric against the noise level, one curve per model with a band of one
        std over the repeats. `result`: a result record; `figsize` (8, 6). Returns None."""
        _curves(result["value"], figsize)

    @staticmethod
    def plot_perf_worst(result, figsize=(8, 6)):
        """The metric on the worst share of samples against the noise level, one curve per
        model. `result`: a result record; `figsize` (8, 6). Returns None."""
        _curves(result["value"], figsize)
