"""The experiment object: a prepared data set, the models trained on it, their registry and results."""

import copy
import numbers

import numpy as np
import pandas as pd

from vexo.data.base import few_values
from vexo.diagnoser.biasgap import OverFitComp
from vexo.diagnoser.resilience import Resilience
from vexo.diagnoser.scorecheck import PerformanceComp
from vexo.diagnoser.sturdycheck import Robustness
from vexo.diagnoser.trustcheck import Reliability

from . import interpret as _interp
from . import tuning as _tuning
from .data import ExperimentData
from .families import (DEFAULT_PARAMS, MODEL_KEYS, build_estimator, family_of, merge_params,
                       task_of, with_task_tags)
from .fitwarnings import announce
from .metrics import GREATER_IS_BETTER
from .pipeline import ModelPipeline

__all__ = ["Experiment"]


def _dataset_of(source):
    dataset = getattr(source, "DataSet", source)
    # hasattr would run the data set's prepared-only properties; look at the class instead.
    if not all(hasattr(type(dataset), name) for name in ("prepare_data", "tr_idx", "x")):
        raise ValueError("Experiment needs a prepared DataSet or a Sourcekit holding one, got "
                         f"{type(source).__name__}.")
    supported = getattr(dataset, "supported", None)
    if supported is None:
        raise ValueError("The data set is not prepared yet; call prepare_data first.")
    if not supported:
        reason = getattr(dataset, "unsupported_reason", None) or "unsupported preparation"
        raise ValueError(f"The data set was not prepared: {reason}.")
    return dataset


def _one_name(name, what="model"):
    """`name` unless it is a collection of names where one is expected."""
    if isinstance(name, (list, tuple, set, frozenset, dict, np.ndarray, pd.Series, pd.Index)):
        raise TypeError(f"{what} must be one model name (a text), got a {type(name).__name__} "
                        f"{_brief(name)}; call once per model.")
    return name


def _brief(value, limit=80):
    text = repr(value)
    return text if len(text) <= limit else text[:limit - 3] + "..."


# The first option of every model chooser of the panels, standing for no choice.
PLACEHOLDER = "Select Model"


def _check_name(name, what="name"):
    _one_name(name, what)
    if not isinstance(name, str) or not name.strip():
        raise ValueError(f"The model {what} must be a non-empty text, got {name!r}.")
    # A model of that name could never be chosen in a panel: choosing it means no choice.
    if name == PLACEHOLDER:
        raise ValueError(f"The model {what} {PLACEHOLDER!r} is what the panels' choosers show "
                         "before a choice, not a model name; choose another name.")
    return name


def _named_in(name, table, kind, what="model"):
    """`name` when it is one text naming an entry of `table` (a dictionary of `kind` models);
    otherwise a `TypeError` (no text) or `KeyError` (no such entry) listing the names there."""
    _one_name(name, what)
    if not isinstance(name, str):
        raise TypeError(f"{what} must be one {kind} model name (a text), got {_brief(name)}.")
    if name not in table:
        listed = f"{kind}: {few_values(table)}" if len(table) else f"no model is {kind} yet"
        raise KeyError(f'No {kind} model named "{name}"; {listed}.')
    return name


def _preparation_text(key):
    """A preparation key in words: target, task, test ratio, seed and features."""
    target, task, ratio, seed, features, _ = key
    return (f"target {target!r}, task {task}, test ratio {ratio}, seed {seed}, features "
            f"{few_values(features)}")


def _preparation_change(before, after):
    """What differs between two preparation keys, in words."""
    if after is None:
        return "its latest preparation cannot be modelled"
    target, task, ratio, seed, features, categorical = before
    changes = []
    if after[0] != target:
        changes.append(f"target {target!r} -> {after[0]!r}")
    if after[1] != task:
        changes.append(f"task {task} -> {after[1]}")
    if after[2] != ratio:
        changes.append(f"test ratio {ratio} -> {after[2]}")
    if after[3] != seed:
        changes.append(f"seed {seed} -> {after[3]}")
    dropped = [f for f in features if f not in after[4]]
    added = [f for f in after[4] if f not in features]
    if dropped:
        changes.append("features left out: " + few_values(dropped))
    if added:
        changes.append("features added: " + few_values(added))
    types_before = {features[j] for j in categorical}
    types_after = {after[4][j] for j in after[5]}
    retyped = [f for f in after[4] if f in features and (f in types_before) != (f in types_after)]
    if retyped:
        changes.append("type changed: " + few_values(retyped))
    return ", ".join(changes) or "its preparation changed"


class Experiment:
    """Workflow state of one prepared data set: trained models, registry, tuning and results.

    Parameters
    ----------
    source : DataSet or Sourcekit
        A prepared, supported data set (or the data workflow object holding one). Its arrays and
        settings are copied: later preparations of the data set do not change the experiment.
        Once the data set is prepared differently, the experiment refuses to train, tune, refit
        or add models (`RuntimeError` saying to build the experiment again), so models of two
        preparations never meet in one leaderboard, registry or comparison; what it trained
        before keeps working on its own copy. For the same reason a pipeline of another
        preparation (another experiment's) is refused by `register_model`, and by `singlerun`,
        `tune_all` and `refit_tuned` when put into `custom_model_dict` (`ValueError`).

    Attributes
    ----------
    data : ExperimentData
        `x`, `y`, the split, feature names and display names (see `ExperimentData`).
    task_type : str
        "Regression" or "Classification".
    scoring : dict
        The data set's metric names (its `scoring`), in order; the first is the default metric.
    model_dict : dict
        Each of the six model keys ("glm", "gam", "tree", "ebm", "gaminet", "reludnn") -> record
        with "pipeline", an untrained template pipeline with the family's default parameters.
    model_list, tunesheet
        Model keys chosen for training and their parameters (written by the training panel).
    custom_model_dict : dict
        Model name -> record {"pipeline", "model_key", "status"} of every prepared or trained model.
    registered_pipeline, registered_model_list
        Registered model name -> pipeline; the registered names in registration order.
    interpret_result_dict, act_fea_lis, act_inter_lis, inter_effect_trunc_dict
        Per registered model: the stored interpretation result, its active features, its active
        interactions (display names "A x B") and its interaction term -> display name table.
    tune_results : dict
        Model name -> (leaderboard, tuned parameter sets) of its last tuning.
    tune_warnings : dict
        Model name -> what the trials of its last tuning warned: a list holding one warning
        that counts and names those trials and quotes their messages, or an empty list.
    notes : list of str
        What the models should be read with, such as categorical levels that no training row
        has (`data.unseen_levels`); each pipeline's notes start with them.
    """

    def __init__(self, source):
        dataset = _dataset_of(source)
        self.dataset = dataset
        self.data = ExperimentData(dataset)
        self.task_type = self.data.task_type
        self.target_name = self.data.target_name
        self.scoring = dict(dataset.scoring)
        self.random_state = int(dataset.random_state)
        self.notes = list(self.data.notes)
        self.model_list = []
        self.tunesheet = self.tunesheet_setting({})
        self.model_dict = {key: {"pipeline": self._new_pipeline(key, DEFAULT_PARAMS[key]),
                                 "model_key": key} for key in MODEL_KEYS}
        self.custom_model_dict = {}
        self.registered_pipeline = {}
        self.registered_model_list = []
        self.interpret_result_dict = {}
        self.act_fea_lis = {}
        self.act_inter_lis = {}
        self.inter_effect_trunc_dict = {}
        self.tune_results = {}
        self.tune_warnings = {}
        self._interpretations = {}

    def __repr__(self):
        return (f"<Experiment {self.task_type} on {self.data.x.shape[0]} rows x "
                f"{self.data.x.shape[1]} features, {len(self.registered_model_list)} registered>")

    # ------------------------------------------------------------------ pipelines
    def _new_pipeline(self, key, params):
        estimator, notes = build_estimator(key, params, self.data)
        return ModelPipeline(estimator, self.data.feature_names, self.target_name,
                             self.data.tr_idx, self.data.te_idx, model_key=key,
                             params=merge_params(key, params), notes=[*self.notes, *notes],
                             preparation=self.data.preparation)

    def _foreign(self, pipeline):
        """Why `pipeline` belongs to another preparation of the data than this experiment's,
        or None when it is this experiment's: by the preparation it records, or else by the
        columns, target and rows it was built for."""
        ours = self.data.preparation
        theirs = getattr(pipeline, "preparation", None)
        if theirs is not None and theirs != ours:
            if None in (theirs[0], ours[0]):
                return "it was trained on other data than this experiment's"
            if theirs[0] == ours[0]:
                return ("it was trained on other data prepared with the same settings (another "
                        "data set, or another load of it)")
            return (f"it belongs to another preparation of the data ({_preparation_text(theirs[0])}"
                    f"; against this experiment's: {_preparation_change(ours[0], theirs[0])})")
        if theirs is not None:
            return None
        # A pipeline made by hand records no preparation: its columns and rows must be ours.
        d = self.data
        if (pipeline.get_feature_names() != list(d.feature_names)
                or pipeline.target_name != d.target_name):
            return (f"it was built for target {pipeline.target_name!r} and features "
                    f"{few_values(pipeline.get_feature_names())}, this experiment's are "
                    f"{d.target_name!r} and {few_values(d.feature_names)}")
        if not (np.array_equal(pipeline.tr_idx, d.tr_idx)
                and np.array_equal(pipeline.te_idx, d.te_idx)):
            return (f"it was built for another split of the rows ({len(pipeline.tr_idx)} training "
                    f"and {len(pipeline.te_idx)} test rows, this experiment's {len(d.tr_idx)} "
                    f"and {len(d.te_idx)})")
        return None

    def _refuse_foreign(self, pipeline, name):
        why = self._foreign(pipeline)
        if why is not None:
            raise ValueError(
                f"The model {name!r} cannot join this experiment: {why}, so its scores and "
                "comparisons here would read the columns and rows of another preparation; use "
                "it in the experiment built on its own preparation, or prepare and train its "
                "kind anew here.")

    def _check_task(self, pipeline, name, fitted):
        """Refuse a pipeline (one made by hand) whose estimator is of the other kind, which
        would be scored, diagnosed and compared as this experiment's task; put an estimator
        without scikit-learn's tags behind the front `add_model` uses, so that every diagnoser
        and comparison tells its kind as the experiment does (`fitted`: it is trained)."""
        task, told, tagged = task_of(pipeline.estimator)
        if task != self.task_type:
            kind = "classifier" if task == "Classification" else "regressor"
            raise ValueError(
                f"The model {name!r} cannot join this experiment: it is a {self.task_type.lower()} "
                f"task, but {type(pipeline.estimator).__name__} is a {kind}"
                + (f" ({told})." if told else "."))
        if not tagged:
            pipeline.estimator = with_task_tags(pipeline.estimator, task, fitted=fitted)

    def _registered_as(self, pipeline):
        """The names `pipeline` (the object itself) is registered under."""
        return [n for n, p in self.registered_pipeline.items() if p is pipeline]

    def _get_model_name(self, pipeline):
        """Family key of a pipeline's estimator: "glm", "gam", "tree", "ebm", "gaminet",
        "reludnn" or "others"."""
        return family_of(pipeline.estimator)

    def _check_preparation(self):
        """Refuse new training once the data set was prepared differently (see the class)."""
        before = self.data.preparation_key
        if before is None:
            return
        after = getattr(self.dataset, "preparation_key", before)
        if after == before:
            return
        raise RuntimeError(
            f"The data set was prepared again after this experiment was built "
            f"({_preparation_change(before, after)}): the experiment's models were trained on "
            "the earlier preparation, and a model trained now would be too, without a word. "
            "Build the experiment again to work on the new preparation (run the training "
            "panel's cell again, or Experiment(sourcekit)); the models trained so far stay "
            "usable in this experiment.")

    def _metric(self, metric, argument="metric"):
        if not isinstance(metric, str) or metric not in self.scoring:
            raise ValueError(f"Unknown metric {metric!r} (the argument {argument}); choose one of "
                             f"{', '.join(self.scoring)}.")
        return metric

    # ------------------------------------------------------------------ training
    def tunesheet_setting(self, cfg):
        """Parameters of every model key: the table's defaults overlaid with `cfg`.

        `cfg` maps model keys to {parameter name: value}; unknown keys or parameters raise
        `ValueError`. Returns a new dictionary with all six keys, which the training panel stores
        as `tunesheet`.
        """
        if cfg is None:
            cfg = {}
        if not isinstance(cfg, dict):
            raise ValueError(f"The configuration must be a dictionary, got {type(cfg).__name__}.")
        unknown = [key for key in cfg if key not in MODEL_KEYS]
        if unknown:
            raise ValueError(f"Unknown model key(s): {', '.join(map(str, unknown))}; known: "
                             f"{', '.join(MODEL_KEYS)}.")
        return {key: merge_params(key, cfg.get(key)) for key in MODEL_KEYS}

    def model_prepare(self):
        """Build an untrained pipeline for every key of `model_list` with its `tunesheet`
        parameters. Returns {model key: {"pipeline", "model_key", "status"}}."""
        self._check_preparation()
        prepared = {}
        # One text is one key, never its characters.
        keys = [self.model_list] if isinstance(self.model_list, str) else self.model_list
        if not isinstance(keys, (list, tuple)):
            raise TypeError(f"model_list must be a list of model keys ({', '.join(MODEL_KEYS)}), "
                            f"got {_brief(keys)}.")
        for key in keys:
            if key not in MODEL_KEYS:
                raise ValueError(f"Unknown model key {key!r}; known: {', '.join(MODEL_KEYS)}.")
            pipeline = self._new_pipeline(key, self.tunesheet.get(key, {}))
            prepared[key] = {"pipeline": pipeline, "model_key": key, "status": pipeline.status}
        return prepared

    def singlerun(self, name):
        """Train the prepared model stored as `name` in `custom_model_dict`.

        A failure of the estimator never propagates: the record's and the pipeline's status
        become "failed: ..." (or "unavailable: ..." for a family that cannot be trained here).
        Each warning the fit raised is warned once, in its own category, its text preceded by
        `name` and ": " (the pipeline keeps them as `fit_warnings` and in its `notes`).
        Returns the status. A name that is no text is a `TypeError`, one not stored a `KeyError`
        listing the stored names; a registered model, a pipeline of another preparation and
        one whose estimator is of the other task are refused (`ValueError`).
        """
        _named_in(name, self.custom_model_dict, "prepared", "name")
        self._check_preparation()
        record = self.custom_model_dict[name]
        pipeline = record["pipeline"]
        self._refuse_foreign(pipeline, name)
        registered = self._registered_as(pipeline)
        if registered:
            raise ValueError(
                f"The model {name!r} is registered as {', '.join(map(repr, registered))}: "
                "training it again would replace the registered model without a word; prepare "
                "it again under a new name to train another.")
        self._check_task(pipeline, name, fitted=False)
        status = pipeline.fit(self.data, self.scoring)
        record["status"] = status
        announce(name, pipeline.fit_warnings)
        return status

    def _board(self, models, metric):
        """The table of `models`, (name, pipeline) pairs, best test `metric` first."""
        better = GREATER_IS_BETTER.get(metric, True)
        rows = []
        for name, pipeline in models:
            train = pipeline.scores.get("train", {}).get(metric, np.nan)
            test = pipeline.scores.get("test", {}).get(metric, np.nan)
            rows.append({"Model Name": name, "Model": pipeline.model_key,
                         "Status": pipeline.status, f"Train {metric}": train,
                         f"Test {metric}": test,
                         "Time (s)": np.nan if pipeline.train_time is None
                         else round(pipeline.train_time, 3)})
        board = pd.DataFrame(rows, columns=["Model Name", "Model", "Status", f"Train {metric}",
                                            f"Test {metric}", "Time (s)"])
        if len(board):
            trained = board["Status"] == "trained"
            key = board[f"Test {metric}"].where(trained)
            key = key if better else -key
            order = np.lexsort((-key.fillna(-np.inf).to_numpy(), ~trained.to_numpy()))
            board = board.iloc[order].reset_index(drop=True)
        return board

    def get_leaderboard(self, metric):
        """Table of the models of `custom_model_dict` that have been run, best test `metric`
        first; failed and unavailable models last. Columns: "Model Name", "Model", "Status",
        "Train <metric>", "Test <metric>", "Time (s)"."""
        self._metric(metric)
        # Each row is the model trained under its name, even where a registered model (a tuned
        # refit, say) bears the same name.
        return self._board([(name, rec["pipeline"]) for name, rec in self.custom_model_dict.items()
                            if rec["pipeline"].status != "prepared"], metric)

    def register_model(self, pipeline, name=None):
        """Register a trained pipeline under `name` (a non-empty text).

        Refuses (`ValueError`) an object that is not a pipeline, an untrained pipeline, a
        pipeline of another preparation of the data (another experiment's, saying which), one
        whose estimator is of the other task (a classifier in a regression experiment), an empty
        name and "Select Model", the panels' placeholder. An estimator without scikit-learn's tags
        is put behind the front `add_model` uses (`pipeline.estimator.estimator` is it).
        Registering a name again replaces its pipeline and drops its cached results.
        """
        _check_name(name)
        if not isinstance(pipeline, ModelPipeline):
            raise ValueError(f"Only experiment pipelines can be registered, got "
                             f"{type(pipeline).__name__}.")
        if not pipeline.is_trained:
            raise ValueError(f"The model {name!r} is not trained (status: {pipeline.status}).")
        self._refuse_foreign(pipeline, name)
        self._check_task(pipeline, name, fitted=True)
        self._drop_results(name)
        self.registered_pipeline[name] = pipeline
        if name not in self.registered_model_list:
            self.registered_model_list.append(name)

    def get_Regboard(self, metric):
        """Table of the registered models, best test `metric` first (columns as
        `get_leaderboard`)."""
        self._metric(metric)
        return self._board([(name, self.registered_pipeline[name])
                            for name in self.registered_model_list], metric)

    def add_model(self, name, estimator, register=True):
        """Train any estimator with `fit` and `predict` (and `predict_proba` for a
        classification) on the experiment's training rows.

        The estimator (fitted in place) is stored as `name` in `custom_model_dict` and, when
        `register` is true, registered under that name. An estimator without scikit-learn's
        tags is told a regressor or a classifier by its `_estimator_type`, else by
        `predict_proba` or `classes_`, and is kept behind a front that states that kind to the
        diagnosers (`pipeline.estimator.estimator` is the object given). A name a registered
        model bears, and a registered model's own estimator, are refused (`ValueError`): a
        registered model is never replaced or refitted here; so is "Select Model", the panels'
        placeholder. A training failure raises the estimator's error. The fit's warnings are
        warned as `singlerun` warns them. Returns the pipeline.
        """
        _check_name(name)
        if isinstance(estimator, type):
            raise TypeError(f"estimator must be an estimator object, got the class "
                            f"{estimator.__name__}: pass {estimator.__name__}(...).")
        if name in self.registered_pipeline:
            raise ValueError(
                f"The name {name!r} is taken by a registered model, which adding this estimator "
                f"would replace; add it under a new name (registered: "
                f"{few_values(self.registered_model_list)}).")
        # Fitting in place would change that registered model under its name, unannounced.
        holders = [n for n, p in self.registered_pipeline.items()
                   if any(estimator is e for e in (p.estimator,
                                                   getattr(p.estimator, "estimator", None)))]
        if holders:
            raise ValueError(
                f"The estimator is the registered model {few_values(holders)} itself, which "
                "fitting it again would change in place; pass a new estimator (clone(...) of "
                "scikit-learn makes one).")
        needed = ("fit", "predict") + (("predict_proba",) if self.task_type == "Classification"
                                       else ())
        missing = [m for m in needed if not callable(getattr(estimator, m, None))]
        if missing:
            raise ValueError(f"The estimator {type(estimator).__name__} lacks "
                             f"{' and '.join(missing)}, which a {self.task_type.lower()} "
                             f"experiment calls ({', '.join(needed)}).")
        # A model of the other kind would fail in its library's words, or score as nonsense.
        task, told, tagged = task_of(estimator)
        if task != self.task_type:
            kind = "classifier" if self.task_type == "Regression" else "regressor"
            raise ValueError(f"The experiment is a {self.task_type.lower()} task, but "
                             f"{type(estimator).__name__} is a {kind}"
                             + (f" ({told})." if told else "."))
        self._check_preparation()
        if not tagged:
            estimator = with_task_tags(estimator, task)
        pipeline = ModelPipeline(estimator, self.data.feature_names, self.target_name,
                                 self.data.tr_idx, self.data.te_idx, notes=self.notes,
                                 preparation=self.data.preparation)
        status = pipeline.fit(self.data, self.scoring)
        announce(name, pipeline.fit_warnings)
        if not pipeline.is_trained:
            raise RuntimeError(f"Training {name!r} {status}")
        self.custom_model_dict[name] = {"pipeline": pipeline, "model_key": pipeline.model_key,
                                        "status": status}
        if register:
            self.register_model(pipeline, name=name)
        return pipeline

    # ------------------------------------------------------------------ tuning
    def _trained(self, model_name):
        _one_name(model_name, "model_name")
        if not isinstance(model_name, str):
            raise TypeError(f"model_name must be one trained model name (a text), got "
                            f"{_brief(model_name)}.")
        if model_name not in self.custom_model_dict:
            trained = [n for n, rec in self.custom_model_dict.items()
                       if rec["pipeline"].is_trained]
            raise ValueError(f"No trained model named {model_name!r}; trained: "
                             f"{', '.join(map(repr, trained)) or 'none'}.")
        pipeline = self.custom_model_dict[model_name]["pipeline"]
        if not pipeline.is_trained:
            raise ValueError(f"The model {model_name!r} is not trained (status: "
                             f"{pipeline.status}).")
        # Its copies would train on this experiment's rows as the columns of another.
        self._refuse_foreign(pipeline, model_name)
        return pipeline

    def tune_all(self, model_name=None, tune_iteration=10, search_algorithm="Random_Search",
                 config_space=None, scoring_metric=None, callback=None):
        """Tune the model stored as `model_name` in `custom_model_dict` over `config_space`.

        `search_algorithm` is "Random_Search" or "TPE"; `config_space` maps parameter names to
        records {"Type": "integer"/"categorical", "Mapping": [...]} or {"Type": "continuous",
        "Range": [low, high], "Wrapper": function}. Each of `tune_iteration` seeded trials trains
        on four fifths of the training rows and is scored by `scoring_metric` on the held-out
        fifth. `callback(done, n_trials, score, best)`, when given, is called as each trial
        ends (trials done, trials asked for, the trial's score, the best score so far). Returns
        (leaderboard, tuned parameter sets): the leaderboard is indexed by trial id, best first;
        the sets map each trial id to its parameters. The trials' own warnings are not repeated
        one by one: when any trial raised one, a single warning, its text preceded by
        `model_name` and ": ", says how many trials did (by id) and quotes their distinct
        messages; `tune_warnings[model_name]` keeps it.
        """
        pipeline = self._trained(model_name)
        # Before the metric: a data set prepared for another task names other metrics.
        self._check_preparation()
        self._metric(scoring_metric, "scoring_metric")
        board, tuned, summary = _tuning.tune(pipeline, self.data, tune_iteration,
                                             search_algorithm, config_space, scoring_metric,
                                             self.random_state, callback)
        result = (board, tuned)
        self.tune_results[model_name] = result
        self.tune_warnings[model_name] = [] if summary is None else [summary]
        announce(model_name, self.tune_warnings[model_name])
        return result

    def refit_tuned(self, model_name, params):
        """Train a copy of the model `model_name` with `params` on all training rows.

        Returns the trained pipeline (ready for `register_model`); a training failure raises.
        The refit's warnings are warned as `singlerun` warns them, their texts preceded by
        `model_name` + " (tuned refit): ".
        """
        self._trained(model_name)
        if not isinstance(params, dict):
            raise ValueError(f"params must be a dictionary of parameters, got "
                             f"{type(params).__name__}.")
        self._check_preparation()
        base = self.custom_model_dict[model_name]["pipeline"]
        pipeline = _tuning.with_params(base, params)
        status = pipeline.fit(self.data, self.scoring)
        announce(f"{model_name} (tuned refit)", pipeline.fit_warnings)
        if not pipeline.is_trained:
            raise RuntimeError(f"Refitting {model_name!r} {status}")
        return pipeline

    # ------------------------------------------------------------------ comparison factories
    def _estimators(self, models):
        if isinstance(models, str):
            models = [models]
        try:
            names = list(dict.fromkeys(models))
        except TypeError:  # not a list of names (a number, a list holding a list, ...)
            raise TypeError(f"models must be a registered model name or a list of model names, "
                            f"got {models!r}") from None
        if not names:
            raise ValueError("No model given; pass registered model names.")
        unknown = [n for n in names if n not in self.registered_pipeline]
        if unknown:
            raise ValueError(f"Unknown model(s): {few_values(unknown)}; registered: "
                             f"{few_values(self.registered_model_list) or 'none'}.")
        return {n: self.registered_pipeline[n].estimator for n in names}

    def get_accuracy(self, models):
        """A fitted `PerformanceComp` of the registered `models` (repeats collapse, order kept)
        on the experiment's training and test rows."""
        comp = PerformanceComp(self._estimators(models))
        d = self.data
        comp.fit(d.train_x, d.train_y, d.test_x, d.test_y)
        return comp

    def get_overfitting(self, models, fidx1=None, threshold_ratio=1.2, method="tree",
                        n_bins=10):
        """A fitted `OverFitComp` of the registered `models` on the experiment's data.

        `fidx1` is the feature the comparison will be diagnosed along (checked to be a feature
        name when given); `threshold_ratio` (1.2), `method` ("tree" or "histogram") and `n_bins`
        (10) are the detection settings.
        """
        if fidx1 is not None and fidx1 not in self.data.feature_names:
            raise ValueError(f"Unknown feature {fidx1!r}.")
        if method not in ("tree", "histogram"):
            raise ValueError(f"method must be 'tree' or 'histogram', got {method!r}.")
        comp = OverFitComp(self._estimators(models), feature_names=list(self.data.feature_names),
                           threshold_ratio=threshold_ratio, method=method, n_bins=n_bins)
        d = self.data
        comp.fit(d.train_x, d.train_y, d.test_x, d.test_y)
        return comp

    # ------------------------------------------------------------------ interpretation
    def _drop_results(self, name):
        for table in (self.interpret_result_dict, self.act_fea_lis, self.act_inter_lis,
                      self.inter_effect_trunc_dict, self._interpretations):
            table.pop(name, None)

    def _interpretation(self, model):
        if _named_in(model, self.registered_pipeline, "registered") not in self._interpretations:
            self.interpret_single(model)
        return self._interpretations[model]

    def interpret_single(self, model):
        """Compute and store every interpretation result of the registered `model`: its entry
        of `interpret_result_dict`, `act_fea_lis`, `act_inter_lis` and
        `inter_effect_trunc_dict`. A model that is no text is a `TypeError`, a name that is not
        registered a `KeyError` listing the registered names."""
        _named_in(model, self.registered_pipeline, "registered")
        result = _interp.interpret(self.registered_pipeline[model], self.data, self.random_state)
        self._interpretations[model] = result
        self.interpret_result_dict[model] = result.stored
        self.act_fea_lis[model] = list(result.active_features)
        self.act_inter_lis[model] = list(result.active_interactions)
        self.inter_effect_trunc_dict[model] = dict(result.interaction_names)

    def interpret_fi(self, model):
        """Feature importance payload {"feature_names", "importance", "title"}, ascending; a new
        dictionary on every call."""
        return copy.deepcopy(self._interpretation(model).fi)

    def interpret_ei(self, model):
        """Effect importance payload (a new dictionary) or None for families without one."""
        return copy.deepcopy(self._interpretation(model).ei)

    def get_interpret(self, model):
        """The model's interpretation object: EBM terms, GAM shape functions ({"effect": ...}),
        the local linear models of a ReLU network, the GLM's global explanation or the tree
        payload; None for other families."""
        return self._interpretation(model).get_interpret()

    def _sample(self, sample_index):
        if isinstance(sample_index, bool) or not isinstance(sample_index, numbers.Integral):
            raise ValueError(f"sample_index must be a whole number, got {sample_index!r}.")
        n = self.data.x.shape[0]
        if not 0 <= int(sample_index) < n:
            raise IndexError(f"sample_index {sample_index} is outside 0 to {n - 1}.")
        return int(sample_index)

    def interpret_local_fi(self, model=None, sample_index=0, centered=True):
        """Local feature importance of row `sample_index` of `data.x`: {"x", "y", "value",
        "title"} (plus "stem0"/"stem1", the weights split by sign, for GLM and ReLU networks),
        ascending by size; None for families without one."""
        return self._interpretation(model).local_fi(self._sample(sample_index), bool(centered))

    def interpret_local_effect(self, model=None, sample_index=0):
        """Local effect payload {"x", "y", "value", "title"} of row `sample_index` (per term for
        EBMs); None for families without one."""
        return self._interpretation(model).local_effect(self._sample(sample_index))

    def interpret_local_tree(self, model, sample_index):
        """Local tree payload of row `sample_index` for tree models, None otherwise."""
        return self._interpretation(model).local_tree(self._sample(sample_index))

    # ------------------------------------------------------------------ robustness, reliability, resilience
    def get_robust(self, models, perturb_features="All Features", alpha_step=0.01, **kwargs):
        """A `Robustness` of the registered `models` (a name or a list; repeats collapse) on the
        test rows: Gaussian noise of `alpha_step` (0.01) times each feature's training std per
        level on `perturb_features` ("All Features": the active numeric features; a list of
        names; one name). Other keywords (`n_levels`, `n_repeats`) go to `Robustness`."""
        kwargs.setdefault("random_state", self.random_state)
        return Robustness.from_experiment(self, models, perturb_features, alpha_step, **kwargs)

    def get_reliability(self, models, alpha=0.1, **kwargs):
        """A `Reliability` of the registered `models` on the test rows: split-conformal
        intervals (regressors) or prediction sets (classifiers) at miscoverage `alpha` (0.1)."""
        kwargs.setdefault("random_state", self.random_state)
        return Reliability.from_experiment(self, models, alpha, **kwargs)

    def get_resilience(self, models, sample_feature=None, **kwargs):
        """A `Resilience` of the registered `models` on the test rows: performance on the worst
        samples, within the bins of the immutable `sample_feature` when given (None)."""
        return Resilience.from_experiment(self, models, sample_feature, **kwargs)
    # ------------------------------------------------------------------ post-hoc explanation
    def get_local_explain(self, model):
        """Prepare the local (Shapley and surrogate) explanations of the registered `model`: its
        seeded training background and training statistics, checked by one response of the
        model. Stored in `local_explainers[model]` (kept while the model's estimator is the same)
        and returned. Raises `TypeError` for a model that is no text, `KeyError` for a name that
        is not registered (listing the registered names) and the model's own error when it
        cannot respond."""
        from vexo.workflow.reasonkit import prepare_local_explain

        _named_in(model, self.registered_pipeline, "registered")
        if not hasattr(self, "local_explainers"):
            self.local_explainers = {}
        self.local_explainers[model] = prepare_local_explain(self, model, self.random_state)
        return self.local_explainers[model]
