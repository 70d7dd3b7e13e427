"""Hyper-parameter search of the experiment: seeded random search and a small tree-structured Parzen estimator."""

import copy
import math
import time

import numpy as np
import pandas as pd
from sklearn.base import clone
from threadpoolctl import threadpool_limits

from .metrics import GREATER_IS_BETTER, predictions, score_predictions
from .families import ClassifierFront, RegressorFront, family_of, fit_estimator
from .fitwarnings import recorded_warnings, trials_summary
from .pipeline import ModelPipeline

__all__ = ["tune", "with_params", "SEARCH_ALGORITHMS"]

SEARCH_ALGORITHMS = ("Random_Search", "TPE")
_N_STARTUP = 5        # TPE: random trials before the densities guide the search
_N_CANDIDATES = 24    # TPE: draws from the good density per trial
_GAMMA = 0.25         # TPE: share of trials counted as good
_MAX_TRIALS = 2**63 - 1  # trial counts are 64-bit integers, as every other count setting


def _copy_estimator(estimator):
    try:
        copied = clone(estimator)
    except Exception:  # noqa: BLE001 - fronts without scikit-learn's protocol are deep-copied
        return copy.deepcopy(estimator)
    if family_of(copied) != family_of(estimator) and "__model__" in vars(estimator):
        # A linear model's front answers clone with a clone of the model it wraps: the copy
        # would lose the front, and with it the family its interpretation and leaderboard
        # name. A copy of the front around that clone keeps both.
        front = copy.copy(estimator)
        vars(front)["__model__"] = copied
        return front
    return copied


def _parameters_of(estimator):
    """The object whose parameters a search sets (the estimator given to the experiment, never
    the front it was kept behind) and its parameters; an object without get_params and
    set_params is refused."""
    fronted = isinstance(estimator, (RegressorFront, ClassifierFront))
    own = estimator.estimator if fronted else estimator
    if not (callable(getattr(own, "get_params", None))
            and callable(getattr(own, "set_params", None))):
        raise ValueError(f"{type(own).__name__} has no get_params and set_params, so it has no "
                         "parameters to tune.")
    return own, own.get_params()


def with_params(pipeline, params):
    """An untrained copy of `pipeline` whose estimator takes `params` (unknown names refused)."""
    if not isinstance(params, dict):
        raise ValueError(f"params must be a dictionary of parameter name -> value, got "
                         f"{type(params).__name__}.")
    estimator = _copy_estimator(pipeline.estimator)
    own, known = _parameters_of(estimator)
    unknown = [name for name in params if name not in known]
    if unknown:
        raise ValueError(f"Unknown parameter(s) for {type(own).__name__}: "
                         f"{', '.join(map(str, unknown))}; it takes "
                         f"{', '.join(sorted(map(str, known)))}.")
    own.set_params(**params)
    merged = dict(pipeline.params)
    merged.update(params)
    # The copy starts from the notes the base was built with: the base's fit warnings say
    # nothing about a fit with other parameters.
    notes = getattr(pipeline, "_built_notes", pipeline.notes)
    return ModelPipeline(estimator, pipeline.get_feature_names(), pipeline.target_name,
                         pipeline.tr_idx, pipeline.te_idx, model_key=pipeline.model_key,
                         params=merged, notes=list(notes),
                         preparation=getattr(pipeline, "preparation", None))


_SPACE_TYPES = ("integer", "categorical", "continuous")


def _check_space(config_space, estimator):
    if not isinstance(config_space, dict) or not config_space:
        raise ValueError("config_space must be a non-empty dictionary of parameter name -> "
                         "record, got " + (repr(config_space) if isinstance(config_space, dict)
                                           else type(config_space).__name__) + ".")
    estimator, known = _parameters_of(estimator)
    space = {}
    for name, record in config_space.items():
        if name not in known:
            raise ValueError(f"config_space key {name!r}: {type(estimator).__name__} has no such "
                             f"parameter; it takes {', '.join(sorted(map(str, known)))}.")
        if not isinstance(record, dict):
            raise ValueError(f"config_space key {name!r}: the record must be a dictionary with "
                             f"'Type' and 'Mapping' or 'Range', got {type(record).__name__}.")
        kind = record.get("Type")
        if kind in ("integer", "categorical"):
            values = record.get("Mapping")
            # One text is one candidate: never split it into characters.
            if isinstance(values, (str, bytes)) or not isinstance(values, (list, tuple, range,
                                                                        np.ndarray)):
                raise ValueError(f"config_space key {name!r}: 'Mapping' must be a list of "
                                 f"candidate values, got {values!r}.")
            values = list(values)
            if not values:
                raise ValueError(f"config_space key {name!r}: 'Mapping' has no candidate value.")
            space[name] = (kind, values, None)
        elif kind == "continuous":
            bounds = record.get("Range")
            try:
                if isinstance(bounds, (str, bytes)):
                    raise TypeError
                low, high = (float(v) for v in bounds)
            except (TypeError, ValueError):
                raise ValueError(f"config_space key {name!r}: 'Range' must be two numbers "
                                 f"[low, high], got {bounds!r}.") from None
            if not (np.isfinite(low) and np.isfinite(high) and low <= high):
                raise ValueError(f"config_space key {name!r}: 'Range' must run from a finite low "
                                 f"to a finite high, got [{low}, {high}].")
            wrapper = record.get("Wrapper") or (lambda v: v)
            if not callable(wrapper):
                raise ValueError(f"config_space key {name!r}: 'Wrapper' must be a function, got "
                                 f"{wrapper!r}.")
            space[name] = (kind, (low, high), wrapper)
        else:
            raise ValueError(f"config_space key {name!r}: unknown 'Type' {kind!r}; use "
                             f"{', '.join(repr(t) for t in _SPACE_TYPES)}.")
    return space


def _random_point(space, rng):
    point = {}
    for name, (kind, values, _) in space.items():
        if kind == "continuous":
            point[name] = float(rng.uniform(values[0], values[1]))
        else:
            point[name] = int(rng.integers(len(values)))
    return point


def _key(point):
    return tuple(sorted(point.items()))


def _tpe_point(space, history, rng, better):
    """Next point of the tree-structured Parzen estimator: candidates drawn from the density of
    the best trials, ranked by their density ratio to the other trials; a point already tried
    is skipped while an untried candidate remains."""
    scored = [(p, s) for p, s in history if np.isfinite(s)]
    if len(scored) < 2:
        return _random_point(space, rng)
    scored.sort(key=lambda ps: -ps[1] if better else ps[1])
    n_good = max(1, int(np.ceil(_GAMMA * len(scored))))
    good = [p for p, _ in scored[:n_good]]
    bad = [p for p, _ in scored[n_good:]] or good
    draws, log_ratio = {}, np.zeros(_N_CANDIDATES)
    for name, (kind, values, _) in space.items():
        if kind == "continuous":
            low, high = values
            bw = max(high - low, 1e-12) / max(len(good), 1) ** 0.5 / 2

            def density(x, pts):
                centres = np.array([p[name] for p in pts])
                z = (x[:, None] - centres[None, :]) / bw
                return np.exp(-0.5 * z ** 2).mean(axis=1) + 1e-12

            centres = np.array([p[name] for p in good])
            x = np.clip(rng.choice(centres, _N_CANDIDATES)
                        + rng.normal(0.0, bw, _N_CANDIDATES), low, high)
            log_ratio += np.log(density(x, good)) - np.log(density(x, bad))
            draws[name] = x.astype(float)
        else:
            k = len(values)
            l_w = np.bincount([p[name] for p in good], minlength=k) + 1.0
            g_w = np.bincount([p[name] for p in bad], minlength=k) + 1.0
            l_w, g_w = l_w / l_w.sum(), g_w / g_w.sum()
            x = rng.choice(k, _N_CANDIDATES, p=l_w)
            log_ratio += np.log(l_w[x]) - np.log(g_w[x])
            draws[name] = x
    tried = {_key(p) for p, _ in history}
    for i in np.argsort(-log_ratio, kind="stable"):
        point = {name: (float(v[i]) if space[name][0] == "continuous" else int(v[i]))
                 for name, v in draws.items()}
        if _key(point) not in tried:
            return point
    return _random_point(space, rng)


def _params_of(point, space):
    params = {}
    for name, (kind, values, wrapper) in space.items():
        params[name] = wrapper(point[name]) if kind == "continuous" else values[point[name]]
    return params


def _trial_count(n_trials):
    whole = (isinstance(n_trials, (int, np.integer)) and not isinstance(n_trials, bool)) or (
        isinstance(n_trials, (float, np.floating)) and math.isfinite(n_trials)
        and float(n_trials).is_integer())
    if not whole or int(n_trials) < 1:
        raise ValueError(f"tune_iteration must be a whole number of at least 1, got {n_trials!r}.")
    if int(n_trials) > _MAX_TRIALS:
        raise ValueError(f"tune_iteration must be a whole number within the 64-bit range (1 to "
                         f"{_MAX_TRIALS}), got {n_trials!r}.")
    return int(n_trials)


def tune(pipeline, data, n_trials, algorithm, config_space, metric, seed, callback=None):
    """Run `n_trials` seeded trials of `algorithm` over `config_space` for `pipeline`.

    Every trial trains a copy of the estimator on four fifths of the training rows and scores
    `metric` on the remaining fifth (the same split for every trial). After each trial,
    `callback(done, n_trials, score, best)` is called when given: the trials done so far, the
    number asked for, the trial's score and the best score so far (NaN while no trial scored).
    Returns (leaderboard, tuned parameter sets, summary): the first two as
    `Experiment.tune_all` documents; the summary is one warning saying which trials raised
    warnings and what they said (see `trials_summary`), or None when none did.
    """
    if algorithm not in SEARCH_ALGORITHMS:
        raise ValueError(f"Unknown search algorithm {algorithm!r} (the argument "
                         f"search_algorithm); choose {' or '.join(SEARCH_ALGORITHMS)}.")
    n_trials = _trial_count(n_trials)
    if callback is not None and not callable(callback):
        raise ValueError(f"callback must be a function or None, got {callback!r}.")
    space = _check_space(config_space, pipeline.estimator)
    rng = np.random.default_rng(seed)
    rows = rng.permutation(pipeline.tr_idx)
    n_val = max(1, len(rows) // 5)
    val, fit_rows = np.sort(rows[:n_val]), np.sort(rows[n_val:])
    better = GREATER_IS_BETTER.get(metric, True)
    history, records, tuned, warned = [], [], {}, {}
    best = float("nan")
    for trial in range(n_trials):
        if algorithm == "TPE" and trial >= _N_STARTUP:
            point = _tpe_point(space, history, rng, better)
        else:
            point = _random_point(space, rng)
        params = _params_of(point, space)
        start = time.perf_counter()
        raised = []
        try:
            estimator = with_params(pipeline, params).estimator
            # Each trial's warnings would drown the board and the caller: they are recorded,
            # and the search says once what they were.
            with threadpool_limits(1), recorded_warnings() as raised:
                fit_estimator(pipeline.model_key, estimator, data.x[fit_rows], data.y[fit_rows],
                              data.task_type, getattr(data, "cfeature_index_list", ()),
                              pipeline.get_feature_names())
                pred, proba = predictions(estimator, data.x[val], data.task_type)
            score, status = score_predictions(metric, data.y[val], pred, proba), "ok"
        except Exception as err:  # noqa: BLE001 - a failed trial is ranked last, not fatal
            score, status = float("nan"), f"failed: {type(err).__name__}: {err}"
        if raised:
            warned[trial] = raised
        history.append((point, score))
        tuned[trial] = params
        records.append({**{name: _show(v) for name, v in params.items()}, metric: score,
                        "Status": status, "Time (s)": round(time.perf_counter() - start, 3)})
        if np.isfinite(score) and (not np.isfinite(best)
                                   or (score > best if better else score < best)):
            best = float(score)
        if callback is not None:
            callback(trial + 1, n_trials, score, best)
    board = pd.DataFrame(records, index=pd.Index(range(len(records)), name="Trial"))
    key = board[metric].to_numpy(dtype=float)
    key = np.where(np.isfinite(key), key if better else -key, -np.inf)
    board = board.iloc[np.argsort(-key, kind="stable")]
    return board, tuned, trials_summary(warned, n_trials)


def _show(value):
    return str(list(value)) if isinstance(value, (list, tuple, np.ndarray)) else value
