"""The experiment object, its data snapshot and pipelines, and a quick start that trains model families on an offline data set."""

from .core import Experiment
from .data import ExperimentData, truncate_names
from .families import DEFAULT_PARAMS, MODEL_KEYS, family_of
from .pipeline import ModelPipeline
from .quick import quick_experiment

__all__ = ["Experiment", "ExperimentData", "ModelPipeline", "quick_experiment",
           "truncate_names", "DEFAULT_PARAMS", "MODEL_KEYS", "family_of"]
