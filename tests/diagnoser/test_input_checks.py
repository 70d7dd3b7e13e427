"""Bad input at the boundary of the drivers and comparators: a clear error naming the argument,
or a correct result, never a silently wrong table."""
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.tree import DecisionTreeRegressor

from vexo.diagnoser.biasgap import OverFit, OverFitComp, UnderFit
from vexo.diagnoser.frailscan import DuziDide, HistogramSlicing
from vexo.diagnoser.scorecheck import Performance, PerformanceComp


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(3)
    x = rng.uniform(-1, 1, (360, 3))
    y = np.where(x[:, 0] > 0.5, 1.5, 0.1) * rng.normal(size=360) + x[:, 1]
    return x[:240], y[:240], x[240:], y[240:]


@pytest.fixture(scope="module")
def model(data):
    return LinearRegression().fit(*data[:2])


def _duzidide(model, **kw):
    return DuziDide(model, method="histogram", **kw)


def _overfit(model, **kw):
    return OverFit(model, method="histogram", **kw)


def _performance(model, **kw):
    return Performance(model)


def _overfit_comp(model, **kw):
    return OverFitComp({"m": model}, method="histogram", **kw)


def _performance_comp(model, **kw):
    return PerformanceComp({"m": model})


FITTERS = [_duzidide, _overfit, _performance, _overfit_comp, _performance_comp]


def _with(data, **changes):
    names = ("train_x", "train_y", "test_x", "test_y")
    given = dict(zip(names, data))
    given.update(changes)
    return [given[n] for n in names]


def _nan_at(y, i, value=np.nan):
    out = np.array(y, dtype=float)
    out[i] = value
    return out


# (case id, changes to the four data sets, exception, message pattern)
DATA_CASES = [
    ("nan train_y", lambda d: dict(train_y=_nan_at(d[1], 5)), ValueError,
     r"^train_y holds 1 value that is not finite \(NaN or infinity\), first at row 5"),
    ("inf test_y", lambda d: dict(test_y=_nan_at(d[3], 2, np.inf)), ValueError,
     r"^test_y holds 1 value that is not finite"),
    ("short train_y", lambda d: dict(train_y=d[1][:-3]), ValueError,
     r"^train_y has 237 targets but train_x has 240 rows"),
    ("two-column y", lambda d: dict(train_y=np.c_[d[1], d[1]]), ValueError,
     r"^train_y must be one-dimensional or a single column.*\(240, 2\)"),
    ("test_x narrower", lambda d: dict(test_x=d[2][:, :2]), ValueError,
     r"^test_x has 2 columns but train_x has 3"),
    ("no rows", lambda d: dict(train_x=d[0][:0], train_y=d[1][:0]), ValueError,
     r"^train_x has no rows"),
    ("1-D x", lambda d: dict(train_x=d[0][:, 0]), ValueError,
     r"^train_x must be two-dimensional.*\(240,\).*reshape"),
    ("3-D x", lambda d: dict(test_x=d[2][:, :, None]), ValueError,
     r"^test_x must be two-dimensional.*\(120, 3, 1\)"),
    ("None test_x", lambda d: dict(test_x=None), TypeError, r"^test_x must be an array, got None"),
    ("text features", lambda d: dict(train_x=d[0].astype(str)), TypeError,
     r"^train_x must hold numbers"),
    ("text frame column", lambda d: dict(
        test_x=pd.DataFrame(d[2], columns=list("abc")).assign(b="x")), TypeError,
     r"^test_x must hold numbers.*column 'b' has dtype"),
    ("infinite feature", lambda d: dict(train_x=_nan_at(d[0], (7, 1), -np.inf)), ValueError,
     r"^train_x holds 1 (infinite value|value that is not finite .*), first at row 7, column 1"),
    ("ragged lists", lambda d: dict(train_x=[[1.0, 2.0], [3.0]]), ValueError,
     r"^train_x cannot be read as an array"),
    ("text regression targets", lambda d: dict(test_y=d[3].astype(str)), TypeError,
     r"^test_y must hold numbers for a regressor"),
]


@pytest.mark.parametrize("fitter", FITTERS, ids=lambda f: f.__name__[1:])
@pytest.mark.parametrize("case, change, error, match", DATA_CASES, ids=[c[0] for c in DATA_CASES])
def test_fit_refuses_bad_data_naming_the_argument(model, data, fitter, case, change, error,
                                                  match):
    obj = fitter(model)
    with pytest.raises(error, match=match):
        obj.fit(*_with(data, **change(data)))
    # A refused fit stores nothing.
    assert not hasattr(obj, "train_x") and not getattr(obj, "overfit_dict", None)


def test_per_model_data_are_named_by_model(model, data):
    trx, tr_y, tex, te_y = data
    bad = {"a": tr_y, "b": _nan_at(tr_y, 0)}
    both = {"a": model, "b": model}
    for comp in (OverFitComp(both, method="histogram"), PerformanceComp(both)):
        with pytest.raises(ValueError, match=r"^train_y\['b'\] holds 1 value that is not finite"):
            comp.fit({"a": trx, "b": trx}, bad, {"a": tex, "b": tex}, {"a": te_y, "b": te_y})
    with pytest.raises(KeyError, match="test_x has no entry for the model 'b'"):
        OverFitComp(both).fit({"a": trx, "b": trx}, {"a": tr_y, "b": tr_y}, {"a": tex},
                              {"a": te_y, "b": te_y})
    # Per-model data are read when train_x is a dictionary; one elsewhere alone is named.
    with pytest.raises(TypeError, match=r"^test_y is a dictionary of per-model data, but "
                                        r"train_x is not"):
        OverFitComp(both).fit(trx, tr_y, tex, {"a": te_y, "b": te_y})


def test_overfit_refuses_missing_features_for_its_neighbour_search(model, data):
    x = _nan_at(data[0], (3, 2))
    with pytest.raises(ValueError, match=r"^train_x holds 1 value that is not finite .* row 3, "
                                         r"column 2; the nearest-neighbour search needs"):
        OverFit(model).fit(x, data[1], data[2], data[3])
    DuziDide(model).fit(x, data[1], data[2], data[3])  # the slicers leave it out


def test_classifier_text_labels_pass_but_missing_ones_do_not(data):
    trx, tr_y, tex, te_y = data
    labels = np.where(tr_y > 0, "up", "down")
    clf = LogisticRegression().fit(trx, labels)
    d = DuziDide(clf, method="histogram")
    d.fit(trx, labels, tex, np.where(te_y > 0, "up", "down"))
    d.diagnose("X0")
    missing = labels.astype(object)
    missing[4] = None
    with pytest.raises(ValueError, match=r"^train_y has a missing class label .* row 4"):
        d.fit(trx, missing, tex, np.where(te_y > 0, "up", "down"))


# (setting, value, exception, message pattern)
SETTING_CASES = [
    ("threshold_ratio", np.nan, ValueError, r"^threshold_ratio must be a finite number above 0, got nan"),
    ("threshold_ratio", np.inf, ValueError, r"^threshold_ratio must be a finite number above 0"),
    ("threshold_ratio", 0, ValueError, r"^threshold_ratio must be a finite number above 0, got 0"),
    ("threshold_ratio", -1, ValueError, r"^threshold_ratio must be a finite number above 0, got -1"),
    ("threshold_ratio", "x", TypeError, r"^threshold_ratio must be a positive number, got 'x'"),
    ("n_bins", "10", TypeError, r"^n_bins must be an integer of at least 1, got '10'"),
    ("n_bins", 2.5, TypeError, r"^n_bins must be an integer"),
    ("n_bins", 0, ValueError, r"^n_bins must be an integer of at least 1, got 0"),
    ("min_support", -1, ValueError, r"^min_support must be an integer of at least 0, got -1"),
    ("min_support", True, TypeError, r"^min_support must be an integer"),
]


@pytest.mark.parametrize("cls", [DuziDide, OverFit, UnderFit])
@pytest.mark.parametrize("setting, value, error, match", SETTING_CASES)
def test_fit_refuses_settings_out_of_range(model, data, cls, setting, value, error, match):
    drv = cls(model, method="histogram", **{setting: value})
    with pytest.raises(error, match=match):
        drv.fit(*data)


@pytest.mark.parametrize("make, error, match", [
    (lambda m: DuziDide(m, method="tree", min_support=0), ValueError,
     r"^min_support must be an integer of at least 1"),
    (lambda m: DuziDide(m, method="tree", max_depth=0), ValueError, r"^max_depth must be"),
    (lambda m: DuziDide(m, method="xgb", n_estimators=0), ValueError, r"^n_estimators must be"),
    (lambda m: OverFit(m, n_neighbors=0), ValueError, r"^n_neighbors must be an integer of at least 1"),
    (lambda m: OverFit(m, n_neighbors=241), ValueError,
     r"^n_neighbors must be at most the number of training rows \(240\), got 241"),
])
def test_method_settings(model, data, make, error, match):
    with pytest.raises(error, match=match):
        make(model).fit(*data)


def test_tree_depth_none_and_unknown_method_settings_pass(model, data):
    DuziDide(model, method="tree", max_depth=None).fit(*data)
    # An unknown method builds nothing and checks no setting of a strategy it does not build.
    d = DuziDide(model, method="Tree", n_bins="ten")
    assert d.fit(*data) is None and not hasattr(d, "diag")


# (run keywords, exception, message pattern)
FEATURE_CASES = [
    (dict(feature_name0="nope"), ValueError,
     r"^feature_name0 'nope' is not a feature name; the features are 'X0', 'X1', 'X2'$"),
    (dict(feature_name0="X0", feature_name1="nope"), ValueError, r"^feature_name1 'nope' is not"),
    (dict(feature_id0=99), IndexError,
     r"^feature_id0 99 is out of range: there are 3 features \(ids 0 to 2"),
    (dict(feature_id0=0, feature_id1=-4), IndexError, r"^feature_id1 -4 is out of range"),
    (dict(feature_id0=1.5), TypeError, r"^feature_id0 must be an integer position in feature_names, got 1.5"),
    (dict(feature_id0="X0"), TypeError, r"^feature_id0 must be an integer"),
    (dict(), ValueError, r"^Please specify feature_name0 or feature_id0.$"),
]


@pytest.mark.parametrize("cls", [DuziDide, OverFit, UnderFit])
@pytest.mark.parametrize("run", ["diagnose", "show", "diagnose_plot", "diagnose_result"])
@pytest.mark.parametrize("kwargs, error, match", FEATURE_CASES)
def test_run_methods_refuse_unknown_features(model, data, cls, run, kwargs, error, match):
    drv = cls(model, method="histogram")
    drv.fit(*data)
    drv.output = "before"
    with pytest.raises(error, match=match):
        getattr(drv, run)(**kwargs)
    assert drv.output == "before"


def test_negative_ids_count_from_the_end(model, data):
    drv = DuziDide(model, method="histogram")
    drv.fit(*data)
    assert drv.diagnose_result(feature_id0=-1)["data"] is drv.output
    assert drv.diag.fidx == [2]


@pytest.mark.parametrize("cls, known", [
    (DuziDide, "'tree', 'hdr', 'xgb', 'histogram'"),
    (OverFit, "'tree', 'histogram'"),
    (UnderFit, "'tree', 'histogram'"),
])
def test_run_without_strategy_says_why(model, data, cls, known):
    drv = cls(model, method="histgram")
    with pytest.raises(AttributeError, match=r"has no attribute 'diag' yet: call fit"):
        drv.diagnose("X0")
    assert drv.fit(*data) is None
    with pytest.raises(AttributeError, match=rf"method 'histgram' is not one of {known}"):
        drv.show("X0")


# Slicing columns that numpy, scikit-learn or xgboost cannot bin or split.
def _column(values):
    rng = np.random.default_rng(0)
    return rng.choice(values, 360)


@pytest.mark.parametrize("method, values, match", [
    ("histogram", [1.0, np.nextafter(1.0, 2.0)], r"too close together to cut into 2 equal-width bins"),
    ("tree", [0.0, 5e-324], r"too close together"),
    ("histogram", [-1.7e308, 1.7e308], r"more than the largest float"),
    ("hdr", [-1.7e308, 1.7e308], r"more than the largest float"),
    ("tree", [1e300, 2e300], r"beyond the 32-bit float range"),
    ("xgb", [-1e39, 0.0], r"beyond the 32-bit float range"),
])
def test_slicing_columns_that_cannot_be_binned(method, values, match):
    rng = np.random.default_rng(1)
    x = np.c_[rng.normal(size=360), _column(values)]
    y = x[:, 0] + rng.normal(size=360)
    model = DecisionTreeRegressor(max_depth=2).fit(x[:, :1], y)

    class FirstColumn:
        _estimator_type = "regressor"

        def predict(self, X):
            return model.predict(np.asarray(X)[:, :1])

    d = DuziDide(FirstColumn(), method=method)
    d.fit(x[:240], y[:240], x[240:], y[240:])
    with pytest.raises(ValueError, match=r"^slicing feature 'X1' in train_x .*" + match):
        d.diagnose("X1")
    d.diagnose("X0")  # the other feature still runs


def test_nan_target_no_longer_hides_the_weak_region(model, data):
    """Clean data find the noisy region; one NaN target is refused, not 'nothing found'."""
    for method in ("histogram", "hdr"):
        d = DuziDide(model, method=method)
        d.fit(*data)
        d.diagnose("X0")
        assert isinstance(d.output, pd.DataFrame) and d.output["[X0"].max() >= 0.4
        with pytest.raises(ValueError, match="^train_y holds 1 value"):
            d.fit(data[0], _nan_at(data[1], 0), data[2], data[3])


def test_slicers_used_directly_check_their_data_and_scores(model, data):
    trx, tr_y, tex, te_y = data
    s = HistogramSlicing(model)
    with pytest.raises(ValueError, match="^test_y has 119 targets but test_x has 120 rows"):
        s.fit(trx, tr_y, tex, te_y[:-1], fnames=["X0"])

    class NanModel:
        _estimator_type = "regressor"

        def predict(self, X):
            out = np.zeros(len(X))
            out[3] = np.nan
            return out

    with pytest.raises(ValueError, match=r"^the per-row scores of the test set hold 1 value .* row 3"):
        HistogramSlicing(NanModel()).fit(trx, tr_y, tex, te_y, fnames=["X0"])
    with pytest.raises(ValueError, match=r"^slicing feature 'nope' is not a feature name"):
        s.fit(trx, tr_y, tex, te_y, fnames=["nope"])


@pytest.mark.filterwarnings("ignore:X has feature names")
@pytest.mark.parametrize("as_type", [
    lambda a, cols: pd.DataFrame(a, columns=cols) if a.ndim == 2 else pd.Series(a),
    lambda a, cols: a.tolist(),
], ids=["frames", "lists"])
@pytest.mark.parametrize("cls", [OverFit, UnderFit])
def test_overfit_charts_read_frames_and_lists(model, data, cls, as_type):
    cols = ["X0", "X1", "X2"]
    trx, tr_y, tex, te_y = (as_type(np.asarray(a), cols) for a in data)
    drv = cls(model, method="tree", threshold_ratio=1.0)
    drv.fit(trx, tr_y, tex, te_y)
    drv.show(feature_name0="X0")
    drv.show(feature_name0="X0", feature_name1="X1")
    drv.diag.global_visualize()
    assert drv.diagnose_result("X0")["data"] is drv.output


def test_missing_values_do_not_keep_a_tree_region_under_min_support():
    """A leaf that takes in rows for their missing value holds fewer rows than it counts."""
    rng = np.random.default_rng(5)
    n = 400
    x = rng.uniform(0, 10, (n, 2))
    y = np.where(x[:, 0] > 9.3, 4.0, 0.2) * rng.normal(size=n)
    # Most rows of the noisy top strip lose their value: sent with it to the same leaf, they
    # make the leaf large although only a handful of rows lie inside the region's bounds.
    top = np.flatnonzero(x[:, 0] > 9.3)
    x[top[6:], 0] = np.nan
    y[np.isnan(x[:, 0])] = 4.0 * rng.normal(size=np.isnan(x[:, 0]).sum())

    class Zero:
        _estimator_type = "regressor"

        def predict(self, X):
            return np.zeros(len(X))

    d = DuziDide(Zero(), method="tree", min_support=20, threshold_ratio=1.0)
    d.fit(x, y, x, y)
    d.diagnose("X0")
    top_leaf = d.diag.rule_list[-1]
    lb = top_leaf["splits"]["f0"]["lb"]
    # The top leaf took in at least min_support rows, but only six lie in it: its rule holds
    # those six, weak, and too few for a region.
    inside = x[:, 0] >= lb
    assert top_leaf["counts"] == inside.sum() == 6
    assert top_leaf["values"] == pytest.approx(np.mean(y[inside] ** 2), rel=1e-12)
    assert top_leaf["values"] >= d.diag.threshold
    assert d.diag.weak_region == [] and d.output == "No weak regions detected."


def test_show_scoring_says_which_call_comes_first(model, data):
    perf = Performance(model)
    perf.fit(*data)
    with pytest.raises(AttributeError, match=r"'scoring'.*get_scoring\(\) has not run"):
        perf.show_scoring()
    perf.get_scoring()
    with pytest.raises(AttributeError, match=r"'metrics_list'.*get_metric\(\) has not run"):
        perf.show_scoring()


def test_predictions_that_are_not_finite_are_refused(data):
    class Inf:
        _estimator_type = "regressor"

        def predict(self, X):
            return np.full(len(X), np.inf)

    perf = Performance(Inf())
    with pytest.raises(ValueError, match=r"^the estimator's predictions on test_x hold 120 values"):
        perf.fit(*data)
    assert not hasattr(perf, "pred")
