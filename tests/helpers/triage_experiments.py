"""Prepared experiments on small data of known shape and a recording stand-in for Triagekit, shared by the diagnose tests."""
import numpy as np
import pandas as pd

from vexo.workflow.experiment import Experiment
from vexo.workflow.sourcekit import DataLoadAPI


def make_experiment(frame, estimators, task="Regression"):
    """A prepared experiment on `frame` (target last) with each estimator of the dict
    `estimators` (name -> unfitted estimator) trained and registered."""
    dataset = DataLoadAPI().data_load(data=frame)
    dataset.prepare_data(target=frame.columns[-1], test_ratio=0.3, random_state=0, task_type=task)
    exp = Experiment(dataset)
    for name, estimator in estimators.items():
        exp.add_model(name, estimator)
    return exp


def weak_frame(n=600, seed=0):
    """A categorical A ("a0".."a3") and numeric B, C; the target has a bump at A == "a3" that a
    linear model misses."""
    rng = np.random.default_rng(seed)
    a, b, c = rng.integers(0, 4, n), rng.uniform(size=n), rng.uniform(size=n)
    y = a + b + 3 * (a == 3) * c + rng.normal(0, 0.05, n)
    return pd.DataFrame({"A": np.array(["a0", "a1", "a2", "a3"])[a], "B": b, "C": c,
                         "target": y})


def label_frame(n=500, seed=1):
    """Three numeric features and a "no"/"yes" label."""
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(n, 3))
    y = (x[:, 0] + 0.5 * x[:, 1] ** 2 + rng.normal(0, 0.5, n) > 0.5).astype(int)
    return pd.DataFrame({"A": x[:, 0], "B": x[:, 1], "C": x[:, 2],
                         "label": np.array(["no", "yes"])[y]})


# The attribute each computing call of Triagekit leaves behind.
RESULTS = {
    "accuracy": "accuracy_obj", "residual": "residual_obj", "duzidide": "duzidide_obj",
    "overfitting": "overfit_obj", "reliability": "reliability_obj",
    "robustness": "robustness_obj", "resilience": "resilience_obj",
}


def recording_kit(log):
    """A class standing in for Triagekit that appends every construction and call to `log` as
    (name, args, kwargs) and keeps a result attribute after each computing call."""

    class RecordingKit:
        def __init__(self, *, experiment, model):
            self.experiment, self.model = experiment, model
            log.append(("Triagekit", (), {"model": model}))

        def __getattr__(self, name):
            if name.startswith("_") or name.endswith("_obj"):
                raise AttributeError(name)

            def call(*args, **kwargs):
                log.append((name, args, kwargs))
                if name in RESULTS:
                    setattr(self, RESULTS[name], True)

            return call

    return RecordingKit
