"""Resilience of fitted models on their worst-scored test rows (`Resilience`), the population stability index (`psi`, `psi_table`) and the figures (`ResilienceGraph`).

`Resilience(models, x, y, sample_feature=None, ...)` takes a dict of fitted models of one kind
(one model or several) and the test rows. Each model predicts the rows once; its rows are ranked
by absolute error (|y - p| for binary classifiers). The worst share r of the rows is the
ceil(r * n) highest-ranked rows; with an immutable `sample_feature` it is taken within every bin
of that feature (its categories, or `n_bins` quantile bins of a numeric feature), so the worst
rows keep the feature's distribution. The worst share 1 is the whole test set.

Payloads (dicts; "data" is a DataFrame with a "Model Name" column):
- `diagnose_perf()`: "metric" ("MSE" or "AUC"), "sample_feature", "data" (columns "Model Name",
  "Worst Sample Ratio", the metric) for the ratios 0.1, 0.2, ..., 1.0.
- `diagnose_psi(alpha)`: "alpha", "data" (columns "Model Name", "Feature", "PSI"; features by
  decreasing PSI within each model): the PSI of each feature between the whole test set and the
  worst `alpha` share.
- `diagnose_distribution(feature, alpha)`: the feature's values in the whole test set and in
  each model's worst share ("data": "Model Name", "Sample" ("All" or "Worst"), the feature).
  For a categorical feature "levels" maps the code of every level of the data to its text and
  "unmeasured" maps the text of each level no test row holds to "no test rows".

The PSI of a feature compares the shares of rows in its bins (categories, or deciles of the
reference sample): sum over bins of (q - p) * ln(q / p), shares floored at 1e-6.
"""

from __future__ import annotations

import numpy as np
import pandas as pd

from vexo.diagnoser.modelset import (
    ModelSet, check_whole, from_experiment, metric_rows, row_loss, undefined_note, worst_count,
    worst_first,
)
from vexo.drawing import literal_texts

RATIOS = tuple(np.round(np.arange(1, 11) / 10, 2))
_FLOOR = 1e-6


def _bin_ids(reference, values, categorical, n_bins):
    """Bin of each entry of `reference` and `values`: categories, or quantile bins of the
    reference (missing values in a bin of their own)."""
    if categorical:
        cats = np.unique(np.concatenate([reference, values]))
        return np.searchsorted(cats, reference), np.searchsorted(cats, values), len(cats)
    finite = reference[np.isfinite(reference)]
    if finite.size == 0:
        edges = np.zeros(0)
    else:
        edges = np.unique(np.quantile(finite, np.linspace(0, 1, n_bins + 1)[1:-1]))
    nb = len(edges) + 2

    def ids(v):
        out = np.searchsorted(edges, v, side="right")
        return np.where(np.isnan(v), nb - 1, out)

    return ids(reference), ids(values), nb


def psi(reference, values, categorical=False, n_bins=10):
    """Population stability index of `values` against `reference` (one feature each)."""
    reference = np.asarray(reference, dtype=np.float64).ravel()
    values = np.asarray(values, dtype=np.float64).ravel()
    if reference.size == 0 or values.size == 0:
        return float("nan")
    a, b, nb = _bin_ids(reference, values, categorical, n_bins)
    p = np.maximum(np.bincount(a, minlength=nb) / a.size, _FLOOR)
    q = np.maximum(np.bincount(b, minlength=nb) / b.size, _FLOOR)
    return float(np.sum((q - p) * np.log(q / p)))


def psi_table(name, reference, values, feature_names, categorical_index=(), n_bins=10):
    """PSI of every column of `values` against `reference`, as rows of "Model Name" `name`,
    "Feature", "PSI", by decreasing PSI."""
    rows = [(name, f, psi(reference[:, j], values[:, j], j in categorical_index, n_bins))
            for j, f in enumerate(feature_names)]
    out = pd.DataFrame(rows, columns=["Model Name", "Feature", "PSI"])
    return out.sort_values("PSI", ascending=False, kind="stable", na_position="last")


class Resilience:
    """Performance of one or several fitted models on their worst-scored test rows.

    Parameters: `models` (dict of name -> fitted estimator, one kind), `x`, `y` (test rows),
    `sample_feature` (None, or the name of an immutable feature within whose bins the worst
    rows are taken), `feature_names` (default "X0", ...), `categorical_index` (column positions
    of categorical codes), `category_labels` (column position -> level texts), `n_bins` (10:
    quantile bins of a numeric immutable feature and of the PSI, up to 1000). Each model
    predicts once, in the constructor; `pred`, `loss` per model name are stored.
    """

    def __init__(self, models, x, y, sample_feature=None, feature_names=None,
                 categorical_index=(), n_bins=10, category_labels=None):
        self.n_bins = check_whole("n_bins", n_bins, 1, 1000)
        ms = self.models = ModelSet.build(models, x, y, feature_names, categorical_index,
                                          category_labels)
        self.sample_feature = sample_feature
        self.metric = ms.metric
        n = ms.x.shape[0]
        if sample_feature is None:
            self._groups = [np.arange(n)]
        else:
            col = ms.column(sample_feature, "sample_feature")
            v = ms.x[:, col]
            ids, _, nb = _bin_ids(v, v[:0], col in ms.categorical_index, self.n_bins)
            self._groups = [np.flatnonzero(ids == g) for g in range(nb) if np.any(ids == g)]
        self.pred, self.loss, self._order = {}, {}, {}
        for i, name in enumerate(ms.names):
            p = ms.predict(i, ms.x)
            self.pred[name] = p
            self.loss[name] = row_loss(ms.task, ms.y, p)
            self._order[name] = [g[worst_first(self.loss[name][g])] for g in self._groups]

    def worst_rows(self, name, ratio, argument="alpha"):
        """Row positions of the model's worst `ratio` share (within each immutable bin); a ratio
        outside (0, 1] is refused naming `argument`."""
        parts = [order[:worst_count(ratio, len(order), argument)] for order in self._order[name]]
        return np.sort(np.concatenate(parts))

    def diagnose_perf(self):
        """Payload of the metric on the worst share for the ratios 0.1 .. 1.0."""
        ms = self.models
        rows = []
        for name in ms.names:
            for r in RATIOS:
                idx = self.worst_rows(name, r)
                m = metric_rows(ms.task, ms.y[idx], self.pred[name][idx])[0]
                rows.append((name, float(r), float(m)))
        return {"metric": self.metric, "sample_feature": self.sample_feature,
                "data": pd.DataFrame(rows, columns=["Model Name", "Worst Sample Ratio",
                                                    self.metric])}

    def diagnose_psi(self, alpha=0.1):
        """Payload of the PSI of each feature between all test rows and the worst `alpha` share."""
        ms = self.models
        parts = [psi_table(name, ms.x, ms.x[self.worst_rows(name, alpha)], ms.feature_names,
                           ms.categorical_index, self.n_bins) for name in ms.names]
        return {"alpha": float(alpha), "data": pd.concat(parts, ignore_index=True)}

    def diagnose_distribution(self, feature, alpha=0.1):
        """A feature's values in the whole test set and in each model's worst `alpha` share;
        for a categorical feature "levels" maps the code of every level (those the level texts
        name and those the test rows hold) to its text, and "unmeasured" names the levels no
        test row holds."""
        ms = self.models
        col = ms.column(feature, "feature")
        v = ms.x[:, col]
        categorical = ms.is_categorical(col)
        parts, shift = [], {}
        for name in ms.names:
            worst = v[self.worst_rows(name, alpha)]
            parts.append(pd.DataFrame({"Model Name": name, "Sample": "All", feature: v}))
            parts.append(pd.DataFrame({"Model Name": name, "Sample": "Worst", feature: worst}))
            shift[name] = psi(v, worst, categorical, self.n_bins)
        out = {"feature": feature, "alpha": float(alpha), "categorical": categorical,
               "psi": shift, "data": pd.concat(parts, ignore_index=True)}
        if categorical:
            # Every level of the data, not only those the test rows hold: a level left out
            # would vanish from the view without a word.
            held = np.unique(v[np.isfinite(v)])
            codes = ms.level_codes(col)
            out["levels"] = {float(c): ms.level_text(col, c) for c in codes}
            out["unmeasured"] = {ms.level_text(col, c): "no test rows"
                                 for c in np.setdiff1d(codes, held)}
        return out

    @classmethod
    def from_experiment(cls, experiment, model_list, sample_feature=None, **kwargs):
        """The comparison of the registered models `model_list` on the experiment's test set."""
        models, tx, ty, _, _, names, cat, labels = from_experiment(experiment, model_list)
        return cls(models, tx, ty, sample_feature=sample_feature, feature_names=names,
                   categorical_index=cat, category_labels=labels, **kwargs)


def _plt():
    import matplotlib.pyplot as plt
    return plt


def say_psi_features_shown(shown, total):
    """Prints how many of `total` features a PSI chart of the `shown` largest leaves out, as the
    importance charts say it: a feature left out has no bar, not a zero one."""
    left = total - shown
    if left > 0:
        print(f"Showing the {shown} of {total} features with the largest PSI; {left} more "
              f"{'is' if left == 1 else 'are'} left out.")


class ResilienceGraph:
    """Static drawings of resilience records; each reads only record["value"]."""

    @staticmethod
    @literal_texts
    def plot_perf(result, figsize=(8, 6)):
        """The metric on the worst share against the share, one curve per model.
        `result`: a result record; `figsize` (8, 6). Returns None."""
        value = result["value"]
        metric = value["metric"]
        plt = _plt()
        fig, ax = plt.subplots(figsize=figsize)
        for name, part in value["data"].groupby("Model Name", sort=False):
            ax.plot(part["Worst Sample Ratio"], part[metric], marker="o", label=str(name))
        undefined_note(ax, metric, value["data"][metric])
        title = "Resilience Performance"
        if value.get("sample_feature") is not None:
            title += f" (within bins of {value['sample_feature']})"
        ax.set_title(title)
        ax.set_xlabel("Worst Sample Ratio")
        ax.set_ylabel(metric)
        ax.legend(title="Model Name")
        fig.tight_layout()
        plt.show()

    @staticmethod
    @literal_texts
    def plot_psi(result, figsize=(8, 6), top=10):
        """Horizontal bars of the PSI of the `top` (10) features with the largest PSI over the
        models, grouped by model. `result`: a result record; `figsize` (8, 6). Returns None."""
        value = result["value"]
        data = value["data"]
        ranked = (data.groupby("Feature", sort=False)["PSI"].max()
                  .sort_values(ascending=False, kind="stable").index)
        order = ranked[:top]
        say_psi_features_shown(len(order), len(ranked))
        names = list(dict.fromkeys(data["Model Name"]))
        plt = _plt()
        fig, ax = plt.subplots(figsize=figsize)
        height = 0.8 / max(1, len(names))
        pos = np.arange(len(order))
        for i, name in enumerate(names):
            part = data[data["Model Name"] == name].set_index("Feature")["PSI"]
            ax.barh(pos + (i - (len(names) - 1) / 2) * height,
                    part.reindex(order).to_numpy(float), height=height, label=str(name))
        ax.set_yticks(pos, [str(f) for f in order])
        ax.invert_yaxis()
        ax.set_title(f"PSI of the Worst {100 * value['alpha']:g}% Samples")
        ax.set_xlabel("PSI")
        ax.legend(title="Model Name")
        fig.tight_layout()
        plt.show()
