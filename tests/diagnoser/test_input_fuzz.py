"""A seeded fuzz of bad inputs over the drivers: every case ends in a clear Python exception that
names the argument at fault, or in a correct result."""
import re

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.metrics import precision_score, recall_score, roc_auc_score
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

from vexo.diagnoser.biasgap import (HistogramDetector, OverFit, OverFitComp, OverfitGraph,
                                    TreeDetector, UnderFit)
from vexo.diagnoser.frailscan import (DuziDide, DuzidideGraph, HDRSlicing, HistogramSlicing,
                                      TreeSlicing)
from vexo.diagnoser.scorecheck import AccuracyGraph, Performance, PerformanceComp
from vexo.models.glm import GLMRegressor
from vexo.workflow.insightkit import InterpretGraph
from vexo.workflow.plots import PlotHeatmap

N_ROWS = 90
ARGS = ("train_x", "train_y", "test_x", "test_y")
CLEAR = (ValueError, TypeError, IndexError, KeyError, AttributeError)


def _poke(rng, a, value):
    out = np.array(a, dtype=float)
    flat = out.reshape(-1)
    flat[rng.integers(flat.size, size=rng.integers(1, 4))] = value
    return out


# Each mutation: a function of (rng, array, argument name) giving the bad value.
MUTATIONS = {
    "nan": lambda rng, a, arg: _poke(rng, a, np.nan),
    "inf": lambda rng, a, arg: _poke(rng, a, rng.choice([np.inf, -np.inf])),
    "empty": lambda rng, a, arg: np.asarray(a)[:0],
    "shorter": lambda rng, a, arg: np.asarray(a)[: -int(rng.integers(1, 10))],
    "fewer columns": lambda rng, a, arg: np.asarray(a)[:, :-1] if np.ndim(a) == 2 else np.asarray(a)[:-1],
    "extra dimension": lambda rng, a, arg: np.asarray(a)[..., None, None],
    "flattened": lambda rng, a, arg: np.asarray(a).reshape(-1),
    "scalar": lambda rng, a, arg: float(rng.normal()),
    "none": lambda rng, a, arg: None,
    "text": lambda rng, a, arg: np.asarray(a).astype(str),
    "objects": lambda rng, a, arg: np.full(np.shape(a), None, dtype=object),
    "complex": lambda rng, a, arg: np.asarray(a) * (1 + 1j),
    "dict": lambda rng, a, arg: {"a": 1},
    "ragged": lambda rng, a, arg: [[1.0, 2.0], [3.0]],
}


def _make(kind, model):
    if kind.startswith("DuziDide"):
        return DuziDide(model, method=kind.split(":")[1], min_support=5)
    if kind.startswith("OverFit"):
        return OverFit(model, method=kind.split(":")[1], min_support=5)
    if kind == "UnderFit":
        return UnderFit(model, method="histogram", min_support=5)
    return Performance(model)


# The boosted-tree method shares every check with these; its booster is left out to keep the
# fuzz fast on a busy machine.
KINDS = ["DuziDide:histogram", "DuziDide:hdr", "DuziDide:tree", "OverFit:histogram",
         "OverFit:tree", "UnderFit", "Performance"]


def _cases(n=160, seed=20):
    rng = np.random.default_rng(seed)
    names = sorted(MUTATIONS)
    out = []
    for i in range(n):
        out.append((KINDS[i % len(KINDS)], names[int(rng.integers(len(names)))],
                    ARGS[int(rng.integers(4))], int(rng.integers(1 << 30))))
    return out


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(0)
    x = rng.uniform(-1, 1, (2 * N_ROWS, 3))
    y = x[:, 0] ** 2 + 0.2 * rng.normal(size=2 * N_ROWS)
    return x[:N_ROWS], y[:N_ROWS], x[N_ROWS:], y[N_ROWS:]


@pytest.fixture(scope="module")
def model(data):
    # An estimator that takes missing feature values, so that only vexo's own rules decide.
    return DecisionTreeRegressor(max_depth=4, random_state=0).fit(*data[:2])


def _accepted(kind, mutation, arg):
    """The mutations a driver may take: missing feature values where the estimator and the
    slicers take them, and a flattened target (already flat)."""
    if mutation == "flattened" and arg.endswith("_y"):
        return True
    return mutation == "nan" and arg.endswith("_x") and kind.startswith(("DuziDide", "Performance"))


def _run(obj):
    if isinstance(obj, Performance):
        obj.get_scoring()
        return obj.scoring
    obj.diagnose("X0")
    obj.diagnose_result(feature_name0="X1", feature_id1=0)
    return obj.output


@pytest.mark.parametrize("kind, mutation, arg, seed", _cases())
def test_bad_input_is_refused_clearly_or_answered_correctly(model, data, kind, mutation, arg,
                                                            seed):
    rng = np.random.default_rng(seed)
    given = dict(zip(ARGS, data))
    given[arg] = MUTATIONS[mutation](rng, given[arg], arg)
    obj = _make(kind, model)
    try:
        obj.fit(*(given[a] for a in ARGS))
        result = _run(obj)
    except CLEAR as e:
        assert not _accepted(kind, mutation, arg), f"{kind} refused {mutation} {arg}: {e}"
        message = str(e)
        # The argument at fault, or the one it must match, is named.
        partner = {"train_x": "train_y", "train_y": "train_x", "test_x": "test_y",
                   "test_y": "test_x"}[arg]
        named = [arg, partner, "train_x" if arg == "test_x" else "test_x"]
        assert any(n in message for n in named), f"{kind} {mutation} {arg}: {message!r}"
        return
    assert _accepted(kind, mutation, arg), f"{kind} took {mutation} in {arg}"
    # Missing feature values: the result is a table of finite measurements or the text.
    if isinstance(result, list):  # the score rows of Performance
        assert np.isfinite(np.asarray([r[1:] for r in result], dtype=float)).all()
    elif isinstance(result, pd.DataFrame):
        measured = result[result["#Test"] > 0]
        assert np.isfinite(measured.filter(like="test_").to_numpy(dtype=float)).all()
    else:
        assert result in ("No weak regions detected.", "No Overfit regions detected.",
                          "No Underfit regions detected.")


# numpy warns about the column means of an empty matrix before scikit-learn refuses it.
@pytest.mark.filterwarnings("ignore:invalid value encountered:RuntimeWarning")
@pytest.mark.filterwarnings("ignore:Mean of empty slice:RuntimeWarning")
@pytest.mark.parametrize("seed", range(12))
def test_glm_front_bad_input_is_refused_clearly(seed):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(40, 3))
    y = x[:, 0] + 0.1 * rng.normal(size=40)
    names = sorted(MUTATIONS)
    mutation = names[seed % len(names)]
    which = "x" if seed % 2 == 0 else "y"
    bad = MUTATIONS[mutation](rng, x if which == "x" else y, which)
    fit_x, fit_y = (bad, y) if which == "x" else (x, bad)
    front = GLMRegressor()
    try:
        front.fit(fit_x, fit_y)
    except CLEAR as e:
        assert str(e)
        return
    # Taken: a fitted model that predicts one finite value per row.
    pred = front.predict(fit_x)
    assert np.isfinite(pred).all() and pred.size % len(np.asarray(fit_x)) == 0


# Hostile inputs the fuzz turned up, one row each, against every driver and comparator: each
# ends in a clear refusal naming the argument, the value and what is allowed, or in the answer
# the same data give in plain numpy form.
DRIVERS = ["DuziDide:histogram", "DuziDide:tree", "OverFit:histogram", "OverFit:tree", "UnderFit",
           "OverFitComp", "Performance", "PerformanceComp"]


def _driver(kind, model, **settings):
    if kind == "OverFitComp":
        return OverFitComp({"m": model}, method="histogram", **settings)
    if kind == "PerformanceComp":
        return PerformanceComp({"m": model})
    if kind == "Performance":
        return Performance(model)
    return _make(kind, model) if not settings else _with_settings(kind, model, settings)


def _with_settings(kind, model, settings):
    settings.setdefault("min_support", 5)
    if kind.startswith("DuziDide"):
        return DuziDide(model, method=kind.split(":")[1], **settings)
    if kind.startswith("OverFit"):
        return OverFit(model, method=kind.split(":")[1], **settings)
    return UnderFit(model, method="histogram", **settings)


def _drive(obj, feature="X0"):
    """fit was called; every run method a user starts with."""
    if isinstance(obj, Performance):
        return obj.get_scoring()
    if isinstance(obj, PerformanceComp):
        return obj.diagnose_metric(obj.metric2)["data"]
    if isinstance(obj, OverFitComp):
        return obj.diagnose(feature)["data"]
    obj.diagnose(feature)
    return obj.output


@pytest.fixture(scope="module")
def yes_no():
    rng = np.random.default_rng(5)
    x = rng.uniform(-1, 1, (2 * N_ROWS, 3))
    y = np.where(x[:, 0] + 0.3 * rng.normal(size=2 * N_ROWS) > 0, "yes", "no")
    model = DecisionTreeClassifier(max_depth=3, random_state=0).fit(x[:N_ROWS], y[:N_ROWS])
    return model, (x[:N_ROWS], y[:N_ROWS], x[N_ROWS:], y[N_ROWS:])


@pytest.fixture(scope="module")
def zero_one(yes_no):
    model, (trx, trY, tex, teY) = yes_no
    labels = (trY == "yes").astype(int), (teY == "yes").astype(int)
    model = DecisionTreeClassifier(max_depth=3, random_state=0).fit(trx, labels[0])
    return model, (trx, labels[0], tex, labels[1])


def _mixed(y, at, label):
    out = np.asarray(y).astype(object)
    out[at] = label
    return out


# Targets coded otherwise than the model: (model, which targets, their change, message).
MISCODED = [
    ("yes_no", "both", lambda y: (y == "yes").astype(int),
     r"^train_y holds the labels 0, 1, which are not among the estimator's classes 'no', 'yes'; "
     r"they are numbers where the classes are texts: give the targets in the estimator's labels"),
    ("yes_no", "test", lambda y: _mixed(y, [3, 8], 0),
     r"^test_y holds the label 0, which is not among the estimator's classes 'no', 'yes' \(the "
     r"labels of test_y: 'no', 'yes', 0\); it is a number where the classes are texts"),
    ("zero_one", "both", lambda y: y + 5,
     r"^train_y holds the labels 5, 6, which are not among the estimator's classes 0, 1; no "
     r"target is a class the estimator was trained on: give the targets in the estimator's labels"),
    ("zero_one", "test", lambda y: np.where(y == 1, "1", "0"),
     r"^test_y holds the labels '0', '1', which are not among the estimator's classes 0, 1; they "
     r"are texts where the classes are numbers"),
]


@pytest.mark.parametrize("which, where, change, message", MISCODED)
@pytest.mark.parametrize("kind", DRIVERS)
def test_targets_coded_otherwise_than_the_model_are_refused(request, kind, which, where, change,
                                                            message):
    model, (trx, trY, tex, teY) = request.getfixturevalue(which)
    obj = _driver(kind, model)
    with pytest.raises(ValueError, match=message):
        obj.fit(trx, change(trY) if where == "both" else trY, tex, change(teY))


@pytest.mark.parametrize("kind", DRIVERS)
def test_rows_of_a_class_the_model_never_saw_are_wrong_predictions(yes_no, kind, capsys):
    model, (trx, trY, tex, teY) = yes_no
    stray = _mixed(teY, [4, 9, 30], "maybe")
    obj = _driver(kind, model)
    obj.fit(trx, trY, tex, stray)
    if kind.startswith("DuziDide"):
        obj.use_test = True  # the slicer scores the test rows
    result = _drive(obj)
    note = ("Note: test_y holds 3 rows of the class 'maybe', which the DecisionTreeClassifier was "
            "not trained on (its classes: 'no', 'yes'); it never predicts that class, so those "
            "rows count as wrong predictions.")
    assert note in capsys.readouterr().out.splitlines()
    pred = model.predict(tex)
    if kind == "Performance":
        train_row, test_row = obj.scoring[0], obj.scoring[1]
        truth = stray == "yes"
        assert test_row[1] == pytest.approx(np.mean(pred == stray))
        assert test_row[1] < np.mean(pred == teY)
        assert test_row[3] == pytest.approx(recall_score(truth, pred == "yes"))
        assert test_row[4] == pytest.approx(precision_score(truth, pred == "yes"))
        assert test_row[2] == pytest.approx(roc_auc_score(truth, model.predict_proba(tex)[:, 1]))
        assert obj.diagnose_plot()["confusion_matrix"].shape == (3, 3)
    elif kind == "PerformanceComp":
        test = result[result[" "] == "test"]
        assert test["ACC"].iloc[0] == pytest.approx(np.mean(pred == stray))
        # Text labels have no difference: a row's squared error is that of a hit (0) or miss (1).
        errors = obj.squared_error[obj.squared_error["type_"] == "test"]["Squared Error"]
        assert np.array_equal(errors.to_numpy(), (pred != stray).astype(float))
    elif kind.startswith("DuziDide"):
        # The slicer scores every test row; the three rows are misses.
        assert np.array_equal(obj.diag.scores, (pred == stray).astype(int))


# Labels the metrics library would read as another kind of target: numbers in an object array,
# a fraction among whole classes.
@pytest.mark.parametrize("stray", [lambda y: _mixed(y, [4, 9, 30], 2),
                                   lambda y: np.where(np.arange(len(y)) < 3, 0.5, y)],
                         ids=["object array", "fraction"])
@pytest.mark.parametrize("kind", ["Performance", "PerformanceComp"])
def test_unseen_labels_of_any_dtype_count_as_wrong_predictions(zero_one, kind, stray, capsys):
    model, (trx, trY, tex, teY) = zero_one
    truth = stray(teY)
    obj = _driver(kind, model)
    obj.fit(trx, trY, tex, truth)
    assert "count as wrong predictions" in capsys.readouterr().out
    accuracy = np.mean(model.predict(tex) == truth)
    if kind == "Performance":
        assert obj.get_scoring()[1][1] == pytest.approx(accuracy)
        matrix = obj.diagnose_plot()["confusion_matrix"]
        # One row for the three stray targets; the label is never predicted: an empty column.
        assert matrix.shape == (3, 3) and matrix.sum() == len(truth)
        assert 3 in matrix.sum(axis=1) and list(matrix.sum(axis=0)).count(0) == 1
    else:
        test = _drive(obj)
        assert test[test[" "] == "test"]["ACC"].iloc[0] == pytest.approx(accuracy)


class _Reshaped:
    """A fitted model whose predict or predict_proba answers in a wrong shape."""

    def __init__(self, model, how):
        self.model, self.how = model, how
        self._estimator_type = getattr(model, "_estimator_type", None)
        if hasattr(model, "classes_"):
            self.classes_ = model.classes_

    def __sklearn_tags__(self):
        return self.model.__sklearn_tags__()

    def predict(self, x):
        pred = self.model.predict(x)
        if self.how == "one value":
            return pred[:1]
        if self.how == "one row short":
            return pred[:-1]
        if self.how == "two columns":
            return np.c_[pred, pred]
        return pred

    def predict_proba(self, x):
        proba = self.model.predict_proba(x)
        return np.c_[proba, proba[:, :1]] if self.how == "extra class column" else proba


PREDICT_CASES = [
    ("one value", r"estimator\.predict\((train|test)_x\) returned shape \(1,\) for 90 rows: it must "
                  r"give one prediction per row \(shape \(90,\) or \(90, 1\)\)"),
    ("one row short", r"estimator\.predict\((train|test)_x\) returned shape \(89,\) for 90 rows"),
    ("two columns", r"estimator\.predict\((train|test)_x\) returned shape \(90, 2\) for 90 rows"),
]


@pytest.mark.parametrize("how, message", PREDICT_CASES)
@pytest.mark.parametrize("kind", DRIVERS)
def test_predictions_of_the_wrong_shape_are_refused(model, data, kind, how, message):
    obj = _driver(kind, _Reshaped(model, how))
    with pytest.raises(ValueError, match=message):
        obj.fit(*data)
        _drive(obj)


@pytest.mark.parametrize("kind", ["Performance", "PerformanceComp"])
def test_probabilities_without_one_column_per_class_are_refused(yes_no, kind):
    model, data = yes_no
    obj = _driver(kind, _Reshaped(model, "extra class column"))
    with pytest.raises(ValueError, match=r"^estimator\.predict_proba\(test_x\) returned shape "
                                         r"\(90, 3\) for 90 rows: it must give one column per "
                                         r"class of the estimator's 2 classes \('no', 'yes'\)"):
        obj.fit(*data)


HUGE = 2 ** 70
# (setting, value, drivers that have it, exception, message)
SETTING_CASES = [
    ("n_bins", HUGE, DRIVERS[:6], ValueError, r"^n_bins must be an integer within the 64-bit range"),
    ("min_support", HUGE, DRIVERS[:5], ValueError, r"^min_support must be an integer within"),
    ("max_depth", HUGE, ["DuziDide:tree", "OverFit:tree"], ValueError, r"^max_depth must be an"),
    ("n_neighbors", HUGE, DRIVERS[2:6], ValueError, r"^n_neighbors must be an integer within"),
    ("threshold_ratio", 10 ** 400, DRIVERS[:6], ValueError,
     r"^threshold_ratio must be a finite number within the float range"),
]


@pytest.mark.parametrize("kind, setting, value, error, message",
                         [(k, *case[:2], *case[3:]) for case in SETTING_CASES for k in case[2]],
                         ids=[f"{k}-{case[0]}" for case in SETTING_CASES for k in case[2]])
def test_settings_beyond_64_bits_are_refused_by_name(model, data, kind, setting, value, error,
                                                     message):
    if kind == "OverFitComp":
        obj = OverFitComp({"m": model}, method="histogram", **{setting: value})
    else:
        obj = _with_settings(kind, model, {setting: value})
    with pytest.raises(error, match=message):
        obj.fit(*data)


@pytest.mark.parametrize("kind", DRIVERS[:5])
@pytest.mark.parametrize("arg", ["feature_id0", "feature_id1"])
def test_feature_ids_beyond_64_bits_are_out_of_range(model, data, kind, arg):
    obj = _driver(kind, model)
    obj.fit(*data)
    given = {"feature_id0": 0, arg: -HUGE}
    with pytest.raises(IndexError, match=rf"^{arg} -{HUGE} is out of range: there are 3 features"):
        obj.diagnose(**given)


def _nullable(x, dtype, missing):
    frame = pd.DataFrame(x, columns=["a", "b", "c"]).astype(dtype)
    for row, col in missing:
        frame.iloc[row, col] = pd.NA
    return frame


NULLABLE_CASES = [
    ("Float64", [(3, 0), (7, 1)]),
    ("Float64", []),
    ("Int64", [(2, 0), (11, 2)]),
]


# The model was fitted on plain arrays; scikit-learn notes the frame's column names.
@pytest.mark.filterwarnings("ignore:X has feature names:UserWarning")
@pytest.mark.parametrize("dtype, missing", NULLABLE_CASES)
@pytest.mark.parametrize("kind", ["DuziDide:histogram", "DuziDide:tree", "DuziDide:hdr",
                                  "Performance"])
def test_pandas_nullable_columns_are_numbers_with_missing_values(model, data, kind, dtype, missing):
    trx, trY, tex, teY = data
    if dtype == "Int64":
        trx, tex = np.round(trx * 10), np.round(tex * 10)
    nullable = [_nullable(trx, dtype, missing), _nullable(tex, dtype, missing)]
    plain = [f.to_numpy(dtype=float, na_value=np.nan) for f in nullable]
    results = []
    for trs, tes in (nullable, plain):
        obj = _driver(kind, model)
        obj.fit(trs, trY, tes, teY)
        results.append(_drive(obj))
    _assert_same(*results)


def _assert_same(first, second):
    """Two results of _drive are equal: tables, gap arrays or texts."""
    if isinstance(first, pd.DataFrame):
        pd.testing.assert_frame_equal(first, second)
    elif isinstance(first, np.ndarray):
        np.testing.assert_array_equal(first, second)
    else:
        assert first == second


@pytest.mark.filterwarnings("ignore:X has feature names:UserWarning")
@pytest.mark.parametrize("kind", ["OverFit:histogram", "OverFit:tree", "UnderFit", "OverFitComp",
                                  "PerformanceComp"])
def test_pandas_nullable_columns_without_missing_values_in_the_overfit_drivers(model, data, kind):
    trx, trY, tex, teY = data
    results = []
    for wrap in (lambda a: _nullable(a, "Float64", []), np.asarray):
        obj = _driver(kind, model)
        obj.fit(wrap(trx), trY, wrap(tex), teY)
        results.append(_drive(obj))
    _assert_same(*results)


@pytest.mark.parametrize("kind", DRIVERS)
def test_pandas_nullable_targets_with_missing_values_are_refused(model, data, kind):
    trx, trY, tex, teY = data
    targets = pd.Series(trY).astype("Float64")
    targets[6] = pd.NA
    with pytest.raises(ValueError, match=r"^train_y holds 1 value that is not finite \(NaN or "
                                         r"infinity\), first at row 6"):
        _driver(kind, model).fit(trx, targets, tex, teY)


BEFORE_FIT = [
    (lambda m: Performance(m).get_scoring(), "Performance", "train_y", "get_scoring()"),
    (lambda m: Performance(m).get_squared_error(), "Performance", "pred_train", "get_squared_error()"),
    (lambda m: Performance(m).confusion_matrix(), "Performance", "test_y", "confusion_matrix()"),
    (lambda m: PerformanceComp({"m": m}).diagnose_metric("MSE"), "PerformanceComp", "res",
     "diagnose_metric()"),
    (lambda m: PerformanceComp({"m": m}).plot(), "PerformanceComp", "res", "plot()"),
    (lambda m: OverFitComp({"m": m}).diagnose("X0"), "OverFitComp", "overfit_dict", "diagnose()"),
]


@pytest.mark.parametrize("call, cls, attr, method", BEFORE_FIT, ids=[c[3] for c in BEFORE_FIT])
def test_run_methods_before_fit_name_fit(model, call, cls, attr, method):
    with pytest.raises(AttributeError, match=rf"^'{cls}' object has no attribute '{attr}': call "
                                             rf"fit\(train_x, train_y, test_x, test_y\) before "
                                             rf"{re.escape(method)}$"):
        call(model)


@pytest.mark.parametrize("names", [[0, 1, 2], ["a", 1, "c"], np.arange(3)])
@pytest.mark.parametrize("kind", DRIVERS[:6])
def test_feature_names_must_be_texts(model, data, kind, names):
    obj = (OverFitComp({"m": model}, method="histogram", feature_names=names)
           if kind == "OverFitComp" else _with_settings(kind, model, {"feature_names": names}))
    with pytest.raises(TypeError, match=r"^feature_names must be texts, but the name at position "
                                        r"[01] is 1|0 \(int|int64\)"):
        obj.fit(*data)
    assert not hasattr(obj, "train_x") and not getattr(obj, "overfit_dict", None)


@pytest.mark.parametrize("strategy, setting", [
    (HistogramSlicing, "n_bins"), (HistogramSlicing, "min_support"), (HDRSlicing, "n_bins"),
    (TreeSlicing, "max_depth"), (TreeSlicing, "min_support"), (HistogramDetector, "n_bins"),
    (HistogramDetector, "n_neighbors"), (TreeDetector, "max_depth")])
def test_strategies_used_directly_refuse_settings_beyond_64_bits(model, data, strategy, setting):
    with pytest.raises(ValueError, match=rf"^{setting} must be an integer within the 64-bit range"):
        strategy(model, **{setting: HUGE}).fit(*data, fnames=["X0"])


@pytest.mark.parametrize("build, argname", [
    (lambda: GLMRegressor(l1_regularzation=10 ** 400), "l1_regularzation"),
    (lambda: GLMRegressor(l2_regularzation=-10 ** 400), "l2_regularzation"),
    (lambda: PlotHeatmap().plot_interpret(np.ones((2, 2)), extent=[0, 1, 0, 1],
                                          importance=10 ** 400), "importance"),
])
def test_numbers_beyond_the_float_range_are_refused_by_name(build, argname):
    with pytest.raises(ValueError, match=rf"^{argname} must be a finite number within the float "
                                         r"range \(about 1\.8e308\)"):
        build()


class _NanAt:
    """A regressor whose predictions are NaN at the given rows."""

    _estimator_type = "regressor"

    def __init__(self, model, rows):
        self.model, self.rows = model, rows

    def __sklearn_tags__(self):
        return self.model.__sklearn_tags__()

    def predict(self, x):
        pred = np.array(self.model.predict(x), dtype=float)
        pred[list(self.rows)] = np.nan
        return pred


# Counts in messages read right in the singular and the plural.
@pytest.mark.parametrize("rows, text", [((4,), "1 value that is"), ((4, 9), "2 values that are")])
@pytest.mark.parametrize("where", ["train_y", "train_x", "predictions", "scores"])
def test_counts_in_messages_agree_with_their_nouns(model, data, rows, text, where):
    trx, trY, tex, teY = data
    if where == "train_y":
        call = lambda: OverFit(model, method="histogram").fit(trx, _poke_rows(trY, rows), tex, teY)
    elif where == "train_x":
        call = lambda: OverFit(model, method="histogram").fit(_poke_rows(trx, rows), trY, tex, teY)
    elif where == "predictions":
        call = lambda: Performance(_NanAt(model, rows)).fit(trx, trY, tex, teY)
    else:
        def call():
            dd = DuziDide(_NanAt(model, rows), method="histogram")
            dd.fit(trx, trY, tex, teY)
            dd.diagnose("X0")
    with pytest.raises(ValueError, match=text):
        call()


def _poke_rows(a, rows):
    out = np.array(a, dtype=float)
    # One cell per row: the first column of a matrix.
    out[(list(rows), 0) if out.ndim == 2 else list(rows)] = np.nan
    return out


@pytest.mark.parametrize("n, text", [(1, "has 1 target but train_x has 90 rows"),
                                     (2, "has 2 targets but train_x has 90 rows")])
def test_target_counts_agree_with_their_nouns(model, data, n, text):
    trx, trY, tex, teY = data
    with pytest.raises(ValueError, match=text):
        Performance(model).fit(trx, trY[:n], tex, teY)


class _Hidden:
    """A fitted regressor that does not say how many features it takes (no n_features_in_)."""

    _estimator_type = "regressor"

    def __init__(self, model):
        self.model = model

    def __sklearn_tags__(self):
        return self.model.__sklearn_tags__()

    def predict(self, x):
        return self.model.predict(x)


def _stored(obj):
    """What a fit left on the object: its training features."""
    if isinstance(obj, OverFitComp):
        return obj.overfit_dict["m"].train_x
    if isinstance(obj, PerformanceComp):
        return obj.res
    return obj.train_x


@pytest.mark.parametrize("says_width, message", [
    (True, r"^(train|test)_x has 2 columns but the estimator was fitted on 3 features \(its "
           r"n_features_in_\) and cannot predict on it: give the features it was fitted on"),
    (False, r"^the estimator cannot predict on train_x: ValueError: X has 2 features"),
])
@pytest.mark.parametrize("kind", DRIVERS)
def test_a_refit_the_model_cannot_predict_on_leaves_the_fit_whole(model, data, kind, says_width,
                                                                   message):
    estimator = model if says_width else _Hidden(model)
    if kind.startswith("Performance") and not says_width:
        message = r"X has 2 features"  # these fits predict everything before storing anything
    obj = _driver(kind, estimator)
    obj.fit(*data)
    before = _stored(obj)
    trx, trY, tex, teY = data
    with pytest.raises(ValueError, match=message):
        obj.fit(trx[:, :2], trY, tex[:, :2], teY)
    assert _stored(obj) is before
    _drive(obj)  # the earlier data still serve every run


class _AsObjects(_Hidden):
    """A regressor whose numbers come back in an object array."""

    def predict(self, x):
        return self.model.predict(x).astype(object)


@pytest.mark.parametrize("kind", DRIVERS)
def test_numbers_predicted_as_objects_score_as_numbers(model, data, kind):
    results = []
    for estimator in (model, _AsObjects(model)):
        obj = _driver(kind, estimator)
        obj.fit(*data)
        results.append(_drive(obj))
    _assert_same(*results)


class _Encoded(_Hidden):
    """A wrapper that counts its encoded inputs in n_features_in_, not the columns it takes."""

    n_features_in_ = 11


@pytest.mark.parametrize("kind", DRIVERS)
def test_a_model_counting_encoded_inputs_takes_the_columns_it_predicts_on(model, data, kind):
    obj = _driver(kind, _Encoded(model))
    obj.fit(*data)
    _drive(obj)
    trx, trY, tex, teY = data
    with pytest.raises(ValueError, match=r"^(train|test)_x has 2 columns but the estimator was "
                                         r"fitted on 11 features"):
        obj.fit(trx[:, :2], trY, tex[:, :2], teY)


class _Answers:
    """A fitted model of `kind` whose predict (or predict_proba) gives `values` for every row."""

    def __init__(self, kind, predict=None, proba=None):
        self._estimator_type = kind
        if kind == "classifier":
            self.classes_ = np.array([0, 1])
        if predict is not None:
            self.predict = lambda x: np.full(len(x), predict)
        if proba is not None:
            self.predict_proba = lambda x: np.tile(proba, (len(x), 1))

    def __sklearn_tags__(self):
        from sklearn.utils import Tags, TargetTags
        return Tags(estimator_type=self._estimator_type, target_tags=TargetTags(required=True))


MODEL_OUTPUT_CASES = [
    ("no predict", lambda: _Answers("regressor"), TypeError,
     r"^estimator must be a fitted model with a predict method, but .* \(_Answers\) has no "
     r"predict method"),
    ("text predictions", lambda: _Answers("regressor", predict="1.5"), TypeError,
     r"^estimator\.predict\((train|test)_x\) returned text \(such as '1\.5', dtype <U3\), but the "
     r"estimator is a regressor: its predictions must be numbers"),
    ("complex predictions", lambda: _Answers("regressor", predict=1 + 2j), TypeError,
     r"^estimator\.predict\((train|test)_x\) returned complex numbers \(dtype complex128\): "
     r"predictions must be real numbers"),
    ("complex probabilities", lambda: _Answers("classifier", predict=1, proba=[0.5 + 1j, 0.5]),
     TypeError, r"^estimator\.predict_proba\(test_x\) returned complex numbers \(dtype "
                r"complex128\): probabilities must be real numbers"),
]


# Only the performance scores read probabilities.
OUTPUT_RUNS = [(kind, *case) for case in MODEL_OUTPUT_CASES for kind in DRIVERS
               if case[0] != "complex probabilities" or kind.startswith("Performance")]


@pytest.mark.parametrize("kind, case, make, error, message", OUTPUT_RUNS,
                         ids=[f"{r[0]}-{r[1]}" for r in OUTPUT_RUNS])
def test_model_output_that_cannot_be_scored_is_refused_by_name(data, kind, case, make, error,
                                                               message):
    trx, trY, tex, teY = data
    if case == "complex probabilities":
        trY, teY = (trY > 0).astype(int), (teY > 0).astype(int)
    obj = _driver(kind, make())
    if kind.endswith("Comp") and case == "no predict":
        message = message.replace("^estimator", r"^estimator\['m'\]")
    with pytest.raises(error, match=message):
        obj.fit(trx, trY, tex, teY)
        _drive(obj)


@pytest.mark.parametrize("given, what", [
    (lambda m: [m, m], r"a list of 2 items: name each model, e\.g\. dict\(zip\(names, models\)\)"),
    (lambda m: (m,), r"a tuple of 1 item: name each model"),
    (lambda m: m, r"DecisionTreeRegressor\(max_depth=4, random_state=0\)$"),
])
@pytest.mark.parametrize("cls", [OverFitComp, PerformanceComp])
def test_comparators_take_a_dictionary_of_named_models(model, data, cls, given, what):
    with pytest.raises(TypeError, match=r"^estimator must be a dictionary of fitted models keyed "
                                        r"by model name \(such as \{'glm': glm_model, 'tree': "
                                        r"tree_model\}\), got " + what):
        cls(given(model)).fit(*data)
    with pytest.raises(TypeError, match=r"^estimator\['b'\] must be a fitted model with a predict "
                                        r"method, but 'tree' \(str\) has no predict method"):
        cls({"a": model, "b": "tree"}).fit(*data)


@pytest.fixture(scope="module")
def fitted(model, data):
    """Fitted drivers and comparators, built once for the run-method cases."""
    trx, trY, tex, teY = data
    labels = (trY > 0).astype(int), (teY > 0).astype(int)
    classifier = DecisionTreeClassifier(max_depth=3, random_state=0).fit(trx, labels[0])
    out = {"DuziDide": DuziDide(model, method="histogram", min_support=5),
           "OverFit": OverFit(model, method="histogram", min_support=5),
           "Performance": Performance(model), "PerformanceComp": PerformanceComp({"m": model}),
           "Classifier": Performance(classifier)}
    for key, obj in out.items():
        obj.fit(trx, *((labels[0], tex, labels[1]) if key == "Classifier" else (trY, tex, teY)))
    return out


RUN_CASES = [
    ("DuziDide", lambda o: o.show("X0", figsize=5), ValueError,
     r"^figsize must be a pair of positive numbers \(width, height\) in inches, such as \(6, 5\), "
     r"got 5$"),
    ("OverFit", lambda o: o.show("X0", figsize="big"), ValueError, r"^figsize must be a pair .* got 'big'$"),
    ("PerformanceComp", lambda o: o.plot(figsize=(6,)), ValueError, r"^figsize must be a pair .* got \(6,\)$"),
    ("PerformanceComp", lambda o: o.plot_metric("R2", figsize=(0, 5)), ValueError,
     r"^figsize must be a pair .* got \(0, 5\)$"),
    ("Classifier", lambda o: o.plot_all(figsize=[6, float("nan")]), ValueError,
     r"^figsize must be a pair .* got \[6, nan\]$"),
    ("Performance", lambda o: o.plot_all(), AttributeError,
     r"^'Performance' object has no attribute 'pred_prob': plot_all\(\) draws a classifier's "
     r"curves from its probabilities, but the estimator is a regressor: get_scoring\(\) and "
     r"show_scoring\(\) give its scores$"),
    ("Performance", lambda o: o.confusion_matrix(), ValueError,
     r"^confusion_matrix\(\) counts a classifier's labels, but the estimator is a regressor"),
    ("DuziDide", lambda o: (o.diagnose("X0"), o.diag.local_visualize("first")), TypeError,
     r"^region_id must be an integer \(the position of a weak region, from 0 to \d+ exclusive\), "
     r"got 'first'$"),
    ("PerformanceComp", lambda o: o.diagnose_metric(5), ValueError,
     r"^metric 5 is not one of the compared metrics 'MSE', 'R2'"),
]


@pytest.mark.parametrize("key, call, error, message", RUN_CASES)
def test_run_methods_name_the_argument_the_value_and_what_is_allowed(fitted, key, call, error,
                                                                     message):
    plt.close("all")
    with pytest.raises(error, match=message):
        call(fitted[key])
    assert plt.get_fignums() == []  # refused before anything was drawn


# Stored records of the wrong shape: the graphs read them by subscript, whose own errors ("'NoneType'
# object is not subscriptable", KeyError: 'title') named neither the argument nor the entry.
NOT_A_RECORD = r"must be a dict, as the diagnose and interpret calls give their records, got "


@pytest.mark.parametrize("call, error, message", [
    (lambda: DuzidideGraph.plot_duzidide(None), TypeError, "^diagnose_result " + NOT_A_RECORD + "None$"),
    (lambda: DuzidideGraph.plot_result([]), TypeError, "^diagnose_result " + NOT_A_RECORD + r"\[\]$"),
    (lambda: OverfitGraph.plot_result({"key": "overfit"}), KeyError,
     'diagnose_result has no "value": the record is not one this method draws'),
    (lambda: AccuracyGraph.plot_metric("MSE"), TypeError, "^compare_result " + NOT_A_RECORD + "'MSE'$"),
    (lambda: DuzidideGraph.plot_duzidide({"value": {"fidx": [0]}}), KeyError,
     r'diagnose_result\["value"\] has no "weak_region_stats"'),
    (lambda: InterpretGraph.plot_fi(None), TypeError, "^interpret_result " + NOT_A_RECORD + "None$"),
    (lambda: InterpretGraph.plot_fi({"value": {"importance": [1.0]}}), KeyError,
     r'interpret_result\["value"\] has no "feature_names"'),
    (lambda: InterpretGraph.plot_main_effect({"value": {}}), KeyError,
     'interpret_result has no "model_type"'),
])
def test_records_of_the_wrong_shape_are_refused_by_name(call, error, message):
    plt.close("all")
    with pytest.raises(error, match=message):
        call()
    assert plt.get_fignums() == []


# Data frames are handed to the estimator as they are: test columns in another order than the
# training ones were paired by position, and every test score came from the wrong features
# without a word (repeated labels failed in the estimator's feature-name check instead).
@pytest.mark.filterwarnings("ignore:X has feature names:UserWarning")
@pytest.mark.parametrize("columns, message", [
    ((("a", "b", "c"), ("c", "b", "a")),
     r"^test_x has the columns \['c', 'b', 'a'\] but train_x has \['a', 'b', 'c'\]: both sets "
     r"need the same features in the same order \(select them as test_x\[train_x.columns\]\)$"),
    ((("a", "a", "c"), ("a", "a", "c")), r"^train_x repeats the column label \['a'\]: give each "
                                         r"column its own label$"),
])
@pytest.mark.parametrize("kind", DRIVERS)
def test_frames_whose_columns_differ_are_refused_not_paired_by_position(model, data, kind,
                                                                        columns, message):
    trx, trY, tex, teY = data
    train, test = (pd.DataFrame(x, columns=list(c)) for x, c in zip((trx, tex), columns))
    with pytest.raises(ValueError, match=message):
        _driver(kind, model).fit(train, trY, test, teY)
