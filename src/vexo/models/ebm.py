"""Explainable boosting family: InterpretML's EBMs and the interpretation object built from a fitted one."""

from types import SimpleNamespace

import numpy as np
from interpret.glassbox import ExplainableBoostingClassifier, ExplainableBoostingRegressor

__all__ = ["ExplainableBoostingRegressor", "ExplainableBoostingClassifier", "EBMInterpretation",
           "INTERACTION_JOIN"]

INTERACTION_JOIN = " x "
_DENSITY_BINS = 20


def _density(column, categorical, categories=None):
    if categorical:
        counts = np.array([(column == c).sum() for c in categories], dtype=float)
        return {"names": np.asarray(categories, dtype=float), "scores": counts / max(len(column), 1)}
    counts, edges = np.histogram(column, bins=_DENSITY_BINS)
    return {"names": edges, "scores": counts / max(len(column), 1)}


class EBMInterpretation:
    """Terms of a fitted explainable boosting machine, as the interpretation figures read them.

    Parameters: `model` (a fitted `ExplainableBoostingRegressor`/`Classifier`), `x` (the rows
    whose ranges and densities are shown, usually the training rows), `feature_names` (one per
    column of `x`).

    Attributes: `model`; `estimator`, a view of the model with `feature_types` ("categorical" or
    "continuous" per column) and `preprocessor_.col_mapping_` (per column: category code text ->
    bin for categorical features, None otherwise); `feature_names_`; `n_features_in_`;
    `min_value_`/`max_value_` (per column); `main_effect_` (feature name -> {"fidx", "predict_func",
    "importance", "values" (categorical only), "density"}); `interaction_` (interaction name
    "A x B" -> {"fidx", "predict_func", "importance"}); `term_names_` (all term names, main
    effects first in the model's term order). Each "predict_func" takes a matrix with one column
    per feature and returns the term's contribution for each row; importances are shares of the
    model's summed term importances.
    """

    def __init__(self, model, x, feature_names):
        x = np.asarray(x, dtype=float)
        self.model = model
        self.feature_names_ = list(feature_names)
        self.n_features_in_ = x.shape[1]
        self.min_value_ = x.min(axis=0)
        self.max_value_ = x.max(axis=0)
        types, mapping = [], []
        for j, kind in enumerate(model.feature_types_in_):
            if kind in ("nominal", "ordinal"):
                types.append("categorical")
                mapping.append(dict(model.bins_[j][0]))
            else:
                types.append("continuous")
                mapping.append(None)
        self.estimator = SimpleNamespace(feature_types=types,
                                         preprocessor_=SimpleNamespace(col_mapping_=mapping))
        raw = np.asarray(model.term_importances(), dtype=float)
        total = raw.sum()
        shares = raw / total if total > 0 else np.zeros_like(raw)
        self.main_effect_, self.interaction_, self.term_names_ = {}, {}, []
        for t, features in enumerate(model.term_features_):
            entry = {"fidx": list(features), "predict_func": self._term_func(t),
                     "importance": float(shares[t])}
            if len(features) == 1:
                j = features[0]
                name = self.feature_names_[j]
                if types[j] == "categorical":
                    scores = model.term_scores_[t]
                    entry["values"] = np.array([scores[b] for b in mapping[j].values()])
                    entry["density"] = _density(x[:, j], True,
                                                [float(k) for k in mapping[j]])
                else:
                    entry["density"] = _density(x[:, j], False)
                self.main_effect_[name] = entry
            else:
                name = INTERACTION_JOIN.join(self.feature_names_[j] for j in features)
                self.interaction_[name] = entry
            self.term_names_.append(name)
        self._term_index = {name: t for t, name in enumerate(self.term_names_)}

    def _term_func(self, t):
        def predict_func(x):
            return self.model.eval_terms(np.asarray(x, dtype=float))[:, t]
        return predict_func

    def term_contributions(self, x):
        """Contribution of every term (columns in `term_names_` order) for the rows of `x`."""
        return self.model.eval_terms(np.asarray(x, dtype=float))

    @property
    def intercept_(self):
        """The model's intercept: the prediction (or log-odds) is it plus the term sum."""
        return float(np.ravel(self.model.intercept_)[0])

    def feature_contributions(self, contributions):
        """Per-feature contributions from per-term ones: a main effect counts whole, an
        interaction is split equally between its features."""
        contributions = np.atleast_2d(contributions)
        out = np.zeros((contributions.shape[0], self.n_features_in_))
        for t, features in enumerate(self.model.term_features_):
            for j in features:
                out[:, j] += contributions[:, t] / len(features)
        return out

    def feature_importance(self):
        """Per-feature importance shares (interactions split equally), in column order."""
        out = np.zeros(self.n_features_in_)
        for name, t in self._term_index.items():
            entry = self.main_effect_.get(name) or self.interaction_[name]
            for j in entry["fidx"]:
                out[j] += entry["importance"] / len(entry["fidx"])
        return out
