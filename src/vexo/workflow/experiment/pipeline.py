"""The experiment's model pipeline: one estimator with its data split, status and training record."""

import copy
import time

import numpy as np
from threadpoolctl import threadpool_limits

from .families import family_of, fit_estimator
from .fitwarnings import recorded_warnings
from .metrics import predictions, score_predictions

__all__ = ["ModelPipeline"]


class ModelPipeline:
    """One model of an experiment: its estimator, the features it uses and how training went.

    Attributes: `estimator` (fitted once trained; predicts on rows of the experiment's `x`),
    `model_key` (family key such as "glm", or "others"), `target_name`, `tr_idx`/`te_idx` (row
    positions in the experiment's `x`), `params` (the parameters it was built with), `status`
    ("prepared", "trained", "failed: ...", "unavailable: ..."), `notes` (the texts it was built
    with, on the data and its parameters, then the texts of `fit_warnings`), `fit_warnings` (the
    warnings its last fit raised, as Warning instances: each distinct one once, without the
    collector's ResourceWarnings and the libraries' deprecation notices, which are no model's),
    `train_time` (seconds), `scores` ({"train": {metric: value}, "test": {...}}),
    `preparation` (the `ExperimentData.preparation` it was built for, then the one it was last
    trained on; None when unknown).
    """

    def __init__(self, estimator, feature_names, target_name, tr_idx, te_idx, model_key=None,
                 params=None, notes=(), preparation=None):
        self.estimator = estimator
        self.model_key = model_key if model_key is not None else family_of(estimator)
        self._feature_names = list(feature_names)
        self.target_name = target_name
        self.tr_idx = np.asarray(tr_idx, dtype=np.int64)
        self.te_idx = np.asarray(te_idx, dtype=np.int64)
        # A copy down to nested lists: a tuned copy's edit never reaches its base model.
        self.params = copy.deepcopy(dict(params or {}))
        self.status = "prepared"
        # Kept apart from what a fit adds: a refit replaces its predecessor's warnings, and a
        # tuned copy starts from these alone.
        self._built_notes = list(notes)
        self.notes = list(notes)
        self.fit_warnings = []
        self.train_time = None
        self.scores = {}
        self.preparation = preparation

    def __repr__(self):
        return f"<ModelPipeline {type(self.estimator).__name__} ({self.status})>"

    def get_feature_names(self):
        """The model's feature names, in the column order of the experiment's `x` (a new list)."""
        return list(self._feature_names)

    @property
    def is_trained(self):
        """True once `fit` has succeeded."""
        return self.status == "trained"

    def fit(self, data, scoring=()):
        """Train the estimator on the training rows of `data` and score it on both sets.

        `scoring` names the metrics to compute. Never raises for a failure of the estimator:
        the status becomes "unavailable: ..." for a family that cannot be trained here and
        "failed: ..." for any other error. Returns the status text.
        """
        x, y = data.x, data.y
        self.scores = {}
        # The estimator is refitted on these rows whatever comes of it.
        self.preparation = getattr(data, "preparation", None)
        start = time.perf_counter()
        raised = []
        try:
            # The data sets are small: one BLAS thread avoids oversubscribing a shared machine.
            with threadpool_limits(1), recorded_warnings() as raised:
                fit_estimator(self.model_key, self.estimator, x[self.tr_idx], y[self.tr_idx],
                              data.task_type, getattr(data, "cfeature_index_list", ()),
                              self._feature_names)
                self.scores = self._score(data, scoring)
        except NotImplementedError as err:
            self.status = f"unavailable: {err}"
        except Exception as err:  # noqa: BLE001 - a failed model is a recorded outcome
            self.status = f"failed: {type(err).__name__}: {err}"
        else:
            self.status = "trained"
        # What a failed fit raised may say why it failed; it is this fit's either way.
        self.fit_warnings = list(raised)
        self.notes = list(self._built_notes)
        for text in (str(w).strip() for w in raised):
            if text not in self.notes:
                self.notes.append(text)
        self.train_time = time.perf_counter() - start
        return self.status

    def _score(self, data, scoring):
        scores = {}
        for part, idx in (("train", self.tr_idx), ("test", self.te_idx)):
            pred, proba = predictions(self.estimator, data.x[idx], data.task_type)
            scores[part] = {name: score_predictions(name, data.y[idx], pred, proba)
                            for name in scoring}
        return scores
