"""Shared groundwork of the robustness, reliability and resilience comparisons: the checked set of fitted models with their test data, one checked prediction per batch, per-row losses, the whole-set metrics, the checks of their settings and the note a figure shows where it has nothing to draw."""

from __future__ import annotations

import math
import numbers
from collections.abc import Mapping
from dataclasses import dataclass, field

import numpy as np
import pandas as pd
from scipy.stats import rankdata
from sklearn.base import is_classifier, is_regressor

from vexo.models.levels import level_text

REGRESSION = "Regression"
CLASSIFICATION = "Classification"


def _kind(estimator):
    # Estimators without scikit-learn tags are judged by their older `_estimator_type` mark.
    try:
        if is_regressor(estimator):
            return REGRESSION
        if is_classifier(estimator):
            return CLASSIFICATION
    except AttributeError:
        pass
    mark = getattr(estimator, "_estimator_type", None)
    if mark == "regressor":
        return REGRESSION
    if mark == "classifier":
        return CLASSIFICATION
    return None


# The largest whole number a count setting may take: what fits a signed 64-bit integer.
_MAX_WHOLE = 2**63 - 1


def plural(n, word, words=None):
    """ "1 row", "2 rows": the count with its noun in the right number."""
    return f"{n} {word if n == 1 else (words or word + 's')}"


def _shown(value):
    """A setting's value as a message shows it: short, and never a page of digits."""
    text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


def _refuse_non_number(name, value, allowed):
    # True and False are numbers to Python but never a meant setting.
    if isinstance(value, (bool, np.bool_)):
        raise ValueError(f"{name} must be {allowed}, got {value!r}")
    if not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be {allowed}, got {_shown(value)}")


def check_number(name, value, allowed, test):
    """`value` as a float when it is a finite real number for which `test` holds; otherwise a
    TypeError (not a number) or ValueError naming `name`, the value and `allowed`."""
    _refuse_non_number(name, value, allowed)
    try:
        v = float(value)
    except OverflowError:
        v = math.inf
    if not (math.isfinite(v) and test(v)):
        raise ValueError(f"{name} must be {allowed}, got {_shown(value)}")
    return v


def check_ratio(name, value, what="ratio"):
    """A threshold ratio: a finite number above 0."""
    return check_number(name, value, f"a finite number above 0 (the {what})", lambda v: v > 0)


def check_share(name, value, what="worst-sample ratio"):
    """A share of the rows: a number in (0, 1]."""
    return check_number(name, value, f"a number in (0, 1] (the {what})", lambda v: 0 < v <= 1)


def check_alpha(value):
    """The miscoverage level: a number strictly between 0 and 1."""
    return check_number("alpha", value, "a number strictly between 0 and 1 (the miscoverage "
                        "level, 1 minus the expected coverage)", lambda v: 0 < v < 1)


def check_whole(name, value, low=1, high=_MAX_WHOLE):
    """`value` as an int: a whole number (an integral float too) from `low` to `high`; integers
    beyond 64 bits are refused by name like any other value out of range."""
    allowed = (f"a whole number from {low} to {high}" if high < _MAX_WHOLE
               else f"a whole number of at least {low} within the 64-bit range")
    _refuse_non_number(name, value, allowed)
    if isinstance(value, numbers.Integral):
        whole = int(value)
    else:
        v = float(value)
        if not math.isfinite(v) or v != math.floor(v):
            raise ValueError(f"{name} must be {allowed}, got {_shown(value)}")
        whole = int(v)
    if not low <= whole <= high:
        raise ValueError(f"{name} must be {allowed}, got {_shown(value)}")
    return whole


def draw_note(ax, text):
    """Writes why a chart (or part of it) has nothing to draw, in the middle of its axes."""
    ax.text(0.5, 0.5, text, transform=ax.transAxes, ha="center", va="center", wrap=True,
            fontsize=11, color="dimgrey", usetex=False, parse_math=False)


def left_out_note(ax, parts):
    """What a chart leaves out of its rows or levels, one line each of `parts` (empty ones
    skipped), in grey under the axis label; nothing when nothing is left out."""
    text = "\n".join(p for p in parts if p)
    if text:
        ax.annotate(text, (0, 0), xycoords=("axes fraction", ax.xaxis.label), xytext=(0, -4),
                    textcoords="offset points", va="top", fontsize=9, color="dimgrey",
                    annotation_clip=False)


def undefined_note(ax, metric, values):
    """Says on the chart why points are missing: an AUC needs rows of both classes."""
    values = np.asarray(values, dtype=float)
    if metric != "AUC" or not np.isnan(values).any():
        return
    if np.isnan(values).all():
        draw_note(ax, "AUC is undefined here: the rows scored hold one class only")
        ax.set_ylim(0, 1)
    else:
        ax.text(0.01, 0.01, "points left out: AUC is undefined where the rows hold one class",
                transform=ax.transAxes, fontsize=9, color="dimgrey", parse_math=False)


def as_generator(random_state):
    """A numpy Generator: `random_state` itself when it is one, else seeded from it (None, a
    whole number of at least 0, or numpy's seed sequences); anything else is refused by name."""
    if isinstance(random_state, np.random.Generator):
        return random_state
    if not (random_state is None
            or isinstance(random_state, (np.random.SeedSequence, np.random.BitGenerator))):
        _refuse_non_number("random_state", random_state,
                           "a whole number of at least 0 or a numpy Generator")
        if not isinstance(random_state, numbers.Integral) or random_state < 0:
            raise ValueError("random_state must be a whole number of at least 0 or a numpy "
                             f"Generator, got {_shown(random_state)}")
    return np.random.default_rng(random_state)


def feature_list(features):
    """A lone feature name as a one-element list; None as []; other iterables as a list."""
    if features is None:
        return []
    if isinstance(features, (str, bytes)):
        return [features]
    return list(features)


@dataclass
class ModelSet:
    """Fitted models of one kind with the test rows they are compared on.

    `names` keeps the caller's order with repeats dropped; `task` is "Regression" or
    "Classification"; for classifiers `positive` is the positive class (the greater of the first
    model's `classes_`, see `positive_class`), `y` holds 1 for it and 0 otherwise, and every
    model's probabilities are read in its own column of that class.
    """

    names: list
    estimators: list
    x: np.ndarray
    y: np.ndarray
    task: str
    feature_names: list
    categorical_index: frozenset
    category_labels: dict = field(default_factory=dict)
    positive: object = None

    @classmethod
    def build(cls, models, x, y, feature_names=None, categorical_index=(), category_labels=None):
        """Checks `models` (a dict name -> fitted estimator, at least one) and the test arrays.
        `category_labels` (column position -> its level texts, code i being entry i) names the
        levels of categorical columns in tables and figures."""
        _check_models(models)
        check_frame_columns(x, models)
        names, estimators = [], []
        for name, est in models.items():
            if name in names:
                continue
            names.append(name)
            estimators.append(est)
        if not names:
            raise ValueError("at least one model is needed, but models is empty")
        kinds = [_kind(est) for est in estimators]
        for name, est, kind in zip(names, estimators, kinds):
            call = "predict_proba" if kind == CLASSIFICATION else "predict"
            if not callable(getattr(est, call, None)):
                raise TypeError(f"the model {name!r} is a {type(est).__name__}, not a fitted "
                                f"estimator with {call}: models maps each name to one")
            if kind is None:
                raise ValueError(f"the model {name!r} is neither a regressor nor a classifier")
            if kind != kinds[0]:
                raise ValueError(f"models of one kind are compared: {names[0]!r} is a "
                                 f"{kinds[0].lower()} model but {name!r} is a {kind.lower()} model")
        x = finite_rows("x", x)
        if x.ndim != 2:
            raise ValueError(f"x must be two-dimensional (rows by features), got shape {x.shape}")
        y = np.asarray(y).ravel()
        if y.shape[0] != x.shape[0]:
            raise ValueError(f"x has {plural(x.shape[0], 'row')} but y has "
                             f"{plural(y.shape[0], 'value')}")
        if x.shape[0] < 2:
            raise ValueError(f"x must hold at least two test rows, got {x.shape[0]}")
        if feature_names is None:
            feature_names = [f"X{i}" for i in range(x.shape[1])]
        feature_names = [str(f) for f in feature_names]
        if len(feature_names) != x.shape[1]:
            raise ValueError(f"{plural(len(feature_names), 'feature name')} for "
                             f"{plural(x.shape[1], 'column')} of x")
        positions = list(categorical_index)
        odd = [i for i in positions
               if isinstance(i, (bool, np.bool_)) or not isinstance(i, numbers.Integral)]
        if odd:
            raise ValueError(f"categorical_index holds column positions (whole numbers), got "
                             f"{_shown(odd[0])}")
        cat = frozenset(int(i) for i in positions)
        if any(i < 0 or i >= x.shape[1] for i in cat):
            raise ValueError(f"categorical_index {sorted(cat)} out of range for "
                             f"{plural(x.shape[1], 'column')}")
        labels = {int(j): [str(t) for t in v] for j, v in (category_labels or {}).items()}
        task = kinds[0]
        positive = None
        if task == CLASSIFICATION:
            positive = positive_class(estimators[0], y)
            y = binary_target(estimators[0], y)
            for name, est in zip(names, estimators):
                try:
                    class_position(est, positive)
                except ValueError:
                    raise ValueError(
                        f"the model {name!r} has no class {_shown(positive)}, the positive class "
                        f"the comparison scores (the greater of the classes of {names[0]!r}); "
                        f"its classes are {_shown(np.asarray(est.classes_).tolist())}: the "
                        "models compared need the same classes") from None
        else:
            y = numeric_rows("y", y)
            if not np.all(np.isfinite(y)):
                bad = int(np.sum(~np.isfinite(y)))
                raise ValueError(f"y must hold finite numbers, but {plural(bad, 'row')} "
                                 "of the test rows hold NaN or an infinite value")
        return cls(names, estimators, x, y, task, feature_names, cat, labels, positive)

    def is_categorical(self, col):
        """Whether column `col` holds categorical codes."""
        return col in self.categorical_index

    def level_text(self, col, code):
        """The text of a categorical code: its level's label, else the code as a number."""
        return level_text(self.category_labels.get(col), code)

    def level_codes(self, col):
        """The codes of categorical column `col`: every level its texts name (code i for text i)
        and every code a row of `x` holds, ascending, so that a view lists every level of the
        data, not only those its rows hold."""
        v = self.x[:, col]
        named = np.arange(len(self.category_labels.get(col, ())), dtype=np.float64)
        return np.union1d(named, v[np.isfinite(v)])

    @property
    def metric(self):
        """The whole-set metric: "MSE" for regressors (smaller is better), "AUC" for classifiers."""
        return "MSE" if self.task == REGRESSION else "AUC"

    def column(self, feature, argname):
        """Column position of a feature name; an unknown one is refused naming `argname`."""
        try:
            return self.feature_names.index(feature)
        except ValueError:
            raise ValueError(f"unknown feature {feature!r} in {argname}; the features are "
                             f"{self.feature_names}") from None

    def predict(self, i, x):
        """Model i's prediction on rows `x`: values for regressors, the probabilities of the
        positive class (its column of predict_proba by the model's `classes_`) for classifiers;
        flat float64, one finite number per row, else a ValueError naming the model and the
        call."""
        est, name = self.estimators[i], self.names[i]
        if self.task == REGRESSION:
            call = "predict"
            out = _real(name, call, est.predict(x))
            out = out[:, 0] if out.ndim == 2 and out.shape[1] == 1 else out
        else:
            call = "predict_proba"
            out = class_proba(est, _real(name, call, est.predict_proba(x)), self.positive,
                              f"{call} of the model {name!r}")
        if out.ndim != 1 or len(out) != len(x):
            raise ValueError(f"{call} of the model {name!r} must give one value per row: "
                             f"{plural(len(x), 'row')} gave an array of shape {out.shape}")
        bad = ~np.isfinite(out)
        if bad.any():
            raise ValueError(f"{call} of the model {name!r} gave NaN or an infinite value for "
                             f"{plural(int(bad.sum()), 'row')} of {len(out)}: the comparison "
                             "needs a finite prediction for every row")
        return out


def _check_models(models):
    """Refuses, in a sentence, anything but a mapping of names to estimators."""
    if isinstance(models, Mapping) or hasattr(models, "items"):
        return
    hint = 'name each model in a dict, e.g. {"glm": estimator, "tree": other}'
    if isinstance(models, (list, tuple, set)):
        what = f"a {type(models).__name__} of {plural(len(models), 'item')}"
    elif callable(getattr(models, "predict", None)):
        what = f"a single {type(models).__name__}"
    else:
        what = _shown(models)
    raise TypeError(f"models must be a dict of model name to fitted estimator, got {what}: {hint}")


def _real(name, call, values):
    """`values` as float64, refusing text and complex numbers by the model's name."""
    arr = np.asarray(values)
    if arr.dtype.kind not in "biuf":
        kind = "complex numbers" if arr.dtype.kind == "c" else f"values of type {arr.dtype}"
        raise ValueError(f"{call} of the model {name!r} gave {kind}; the comparison needs real "
                         "numbers")
    return arr.astype(np.float64, copy=False)


def numeric_rows(name, values):
    """`values` as a float64 array; text, complex or other non-numbers refused naming `name`."""
    arr = np.asarray(values)
    if arr.dtype.kind == "O":
        try:
            return arr.astype(np.float64)
        except (TypeError, ValueError):
            pass
    elif arr.dtype.kind in "biuf":
        return arr.astype(np.float64, copy=False)
    raise ValueError(f"{name} must hold numbers only, got an array of {arr.dtype} values")


def finite_rows(name, values):
    """`values` as by `numeric_rows`, refusing infinite values by `name` (NaN stays: a missing
    value, which the models may take)."""
    arr = numeric_rows(name, values)
    bad = int(np.isinf(arr).sum())
    if bad:
        raise ValueError(f"{name} must hold finite numbers (NaN for a missing value), but "
                         f"{plural(bad, 'value is', 'values are')} infinite")
    return arr


def check_frame_columns(x, models=None, x_train=None):
    """Refuses data frames whose columns the comparison would pair wrongly: it reads them by
    position, so columns in another order than a model was trained on (its
    `feature_names_in_`), or than `x`'s for `x_train`, would be compared on the wrong features
    without a word."""
    if not isinstance(x, pd.DataFrame):
        return
    columns = x.columns.tolist()
    if not x.columns.is_unique:
        repeated = x.columns[x.columns.duplicated()].unique().tolist()
        raise ValueError(f"x repeats the column labels {_shown(repeated)}: give each column its "
                         "own label")
    for name, est in (models or {}).items() if isinstance(models, dict) else ():
        fitted = getattr(est, "feature_names_in_", None)
        if fitted is not None and columns != list(fitted):
            raise ValueError(f"x has the columns {_shown(columns)} but the model {name!r} was "
                             f"trained on {_shown(list(fitted))}: give x the model's features in "
                             "its order")
    if isinstance(x_train, pd.DataFrame) and x_train.columns.tolist() != columns:
        raise ValueError(f"x_train has the columns {_shown(x_train.columns.tolist())} but x has "
                         f"{_shown(columns)}: both need the same features in the same order")


def binary_target(estimator, y):
    """1 where `y` is the positive class (`positive_class`: the greater of `classes_`, else the
    largest label), else 0."""
    # A missing label would count as the negative class, a silent change to every metric.
    missing = pd.isna(y)
    if missing.any():
        raise ValueError(f"y must hold a class for every test row, but "
                         f"{plural(int(missing.sum()), 'row')} of the test rows hold NaN or "
                         "None")
    classes = getattr(estimator, "classes_", None)
    labels = np.unique(y) if classes is None else np.asarray(classes)
    positive = positive_class(estimator, y)
    if len(labels) > 2:
        raise ValueError(f"binary classifiers only: {plural(len(labels), 'class', 'classes')} "
                         "found")
    if classes is not None and len(y) and not np.isin(y, labels).any():
        # Not one target among the model's classes: a mismatched coding (0/1 against
        # "no"/"yes"), which would read every row as the negative class.
        raise ValueError(f"y holds the labels {_shown(np.unique(y)[:5].tolist())} but the "
                         f"model was trained on {_shown(labels.tolist())}: give the targets in "
                         "the model's own labels")
    if classes is not None:
        # Said, not silent: such rows can only count against the positive class.
        unseen = ~np.isin(y, labels)
        if unseen.any():
            others = np.unique(y[unseen]).tolist()
            count = int(unseen.sum())
            print(f"Note: y holds {plural(count, 'row')} of "
                  f"{'the class' if len(others) == 1 else 'the classes'} {_shown(others)}, which "
                  f"the {type(estimator).__name__} was not trained on (its classes: "
                  f"{_shown(labels.tolist())}); {'it counts' if count == 1 else 'they count'} as "
                  f"not of the positive class {positive!r}.")
    return (y == positive).astype(np.float64)


def _greatest(labels):
    # Labels that do not compare (text mixed with numbers) keep the estimator's own last one.
    values = np.asarray(labels).ravel().tolist()
    try:
        return max(values)
    except TypeError:
        return values[-1]


def positive_class(estimator, y=None):
    """The class a binary score is about: the greater of the estimator's `classes_` (the one
    scikit-learn's sorted classes_ puts last: 1 of the labels 0/1, "yes" of "no"/"yes"), in
    whatever order the estimator keeps them; without classes_, the greatest label of `y` (None
    when there is no `y` either)."""
    classes = getattr(estimator, "classes_", None)
    labels = np.asarray(classes) if classes is not None else (
        None if y is None else np.unique(np.ravel(y)))
    if labels is None or labels.size == 0:
        return None
    return _greatest(labels)


def class_position(estimator, label=None):
    """Position of class `label` (default: `positive_class`) in the estimator's `classes_`,
    which is the column of predict_proba holding its probability; None for an estimator without
    classes_. A label that is not among the classes is refused (ValueError) by name."""
    classes = getattr(estimator, "classes_", None)
    if classes is None:
        return None
    classes = np.asarray(classes).ravel().tolist()
    if label is None:
        label = _greatest(classes)
    at = [i for i, c in enumerate(classes) if c == label]
    if not at:
        raise ValueError(f"the {type(estimator).__name__} has no class {_shown(label)} among its "
                         f"classes {_shown(classes)}")
    return at[0]


def class_proba(estimator, proba, label=None, call="predict_proba"):
    """The probabilities of class `label` (default: the positive class) in `proba`, what `call`
    gave: one column per class in the order of the estimator's `classes_`, read at the class's
    position there, never by place alone. Without classes_ the last column is read; a
    one-dimensional `proba` is that column already. Columns that do not match classes_ are
    refused (ValueError) naming `call`."""
    proba = np.asarray(proba)
    if proba.ndim != 2:
        return proba
    position = class_position(estimator, label)
    if position is None:
        return proba[:, -1]
    classes = np.asarray(estimator.classes_).ravel()
    if proba.shape[1] != len(classes):
        raise ValueError(f"{call} gave {plural(proba.shape[1], 'column')} but the "
                         f"{type(estimator).__name__} has "
                         f"{plural(len(classes), 'class', 'classes')} "
                         f"{_shown(classes.tolist())}: it must give one column per class, in the "
                         "order of classes_")
    return proba[:, position]


def row_loss(task, y, pred):
    """Per-row loss that orders the worst samples: absolute error, or |y - p| for classifiers."""
    return np.abs(y - pred)


def metric_rows(task, y, pred):
    """The metric of each row of `pred` (shape (r, n), or (n,)) against `y` of the same shape
    or (n,): mean squared error for regressors, ROC AUC (NaN with a single class) for classifiers."""
    pred = np.atleast_2d(pred)
    y = np.broadcast_to(y, pred.shape)
    if task == REGRESSION:
        return np.mean((y - pred) ** 2, axis=1)
    ranks = rankdata(pred, axis=1)
    n_pos = y.sum(axis=1)
    n_neg = y.shape[1] - n_pos
    with np.errstate(invalid="ignore", divide="ignore"):
        auc = ((ranks * y).sum(axis=1) - n_pos * (n_pos + 1) / 2) / (n_pos * n_neg)
    return np.where((n_pos > 0) & (n_neg > 0), auc, np.nan)


def worst_count(ratio, n, name="worst_ratio"):
    """Rows in the worst `ratio` share of n rows: ceil(ratio * n), at least one; a ratio outside
    (0, 1] is refused naming the argument `name`."""
    ratio = check_share(name, ratio)
    return max(1, min(n, math.ceil(ratio * n - 1e-9)))


def worst_first(loss):
    """Row order from the largest loss down, along the last axis; ties keep the row order."""
    return np.argsort(-loss, axis=-1, kind="stable")


def from_experiment(experiment, model_list):
    """The models named in `model_list` (one name or a list; registered with `experiment`,
    repeats dropped) and the experiment's data: (models dict, test_x, test_y, train_x, train_y,
    feature names, categorical column positions, category labels by column position)."""
    if model_list is not None and not isinstance(model_list, (str, bytes, Mapping)):
        try:
            iter(model_list)
        except TypeError:
            raise TypeError("models must be a registered model name or a list of model names, "
                            f"got {_shown(model_list)}") from None
    names = []
    for name in feature_list(model_list):
        if not isinstance(name, str):
            raise TypeError(f"model_list names each model by its registered name (a text), but "
                            f"holds {_shown(name)}, a {type(name).__name__}")
        if name in names:
            continue
        if name not in experiment.registered_pipeline:
            raise ValueError(f"{name!r} is not a registered model; registered: "
                             f"{list(experiment.registered_pipeline)}")
        names.append(name)
    if not names:
        raise ValueError("No model given; pass registered model names.")
    data = experiment.data
    models = {name: experiment.registered_pipeline[name].estimator for name in names}
    return (models, data.test_x, data.test_y, data.train_x, data.train_y,
            list(getattr(data, "feature_names", None) or data.nfeature_names),
            list(getattr(data, "cfeature_index_list", []) or []), category_labels(data))


def category_labels(data):
    """Column position -> level texts of an experiment's categorical columns ({} without)."""
    by_index = getattr(data, "categories_by_index", None)
    return {int(j): list(v) for j, v in (by_index or {}).items()}
