"""PerformanceComp: tables, failures, the metric_comparison record and the comparison charts."""

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

from scorecheck_fakes import (
    ColumnClassifier, ColumnRegressor, Neither, binary_data)

from vexo.diagnoser.scorecheck import AccuracyGraph, Performance, PerformanceComp


def regression_data():
    x_train = np.array([[1.0], [2.0], [3.0]])
    y_train = np.array([1.5, 2.0, 2.5])
    x_test = np.array([[4.0], [6.0]])
    y_test = np.array([4.5, 5.0])
    return x_train, y_train, x_test, y_test


def fitted_regressors():
    models = {"A": ColumnRegressor(0.0), "B": ColumnRegressor(1.0)}
    comp = PerformanceComp(models)
    comp.fit(*regression_data())
    return comp, models


def test_two_regressors_on_shared_data():
    comp, models = fitted_regressors()
    assert (comp.metric1, comp.metric2) == ("MSE", "R2")
    res = comp.res
    assert list(res.columns) == ["Model Name", " ", "MSE", "R2"]
    assert list(res["Model Name"]) == ["A", "A", "B", "B"]
    assert list(res[" "]) == ["train", "test", "train", "test"]
    assert list(res.index) == [0, 1, 2, 3]
    assert res["MSE"].dtype == np.float64 and res["R2"].dtype == np.float64
    for k, (name, model) in enumerate(models.items()):
        perf = Performance(model)
        perf.fit(*regression_data())
        train, test, _ = perf.get_scoring()
        assert list(res.loc[2 * k, ["MSE", "R2"]]) == [train[1], train[3]]
        assert list(res.loc[2 * k + 1, ["MSE", "R2"]]) == [test[1], test[3]]

    se = comp.squared_error
    assert list(se.columns) == ["Model Name", "type_", "Squared Error"]
    assert list(se["Model Name"]) == ["A"] * 5 + ["B"] * 5
    assert list(se["type_"]) == (["train"] * 3 + ["test"] * 2) * 2
    assert se["Squared Error"].dtype == np.float64 and list(se.index) == list(range(10))
    x_train, y_train, x_test, y_test = regression_data()
    np.testing.assert_array_equal(se["Squared Error"][:5],
                                  np.r_[(x_train[:, 0] - y_train) ** 2,
                                        (x_test[:, 0] - y_test) ** 2])


def test_classifiers_compare_on_accuracy_and_auc():
    comp = PerformanceComp({"a": ColumnClassifier(), "b": ColumnClassifier()})
    comp.fit(*binary_data())
    assert (comp.metric1, comp.metric2) == ("ACC", "AUC")
    assert list(comp.res.columns) == ["Model Name", " ", "ACC", "AUC"]
    assert len(comp.squared_error) == 2 * (60 + 40)


@pytest.mark.filterwarnings("ignore:R\\^2 score is not well-defined")
def test_per_model_data_and_dict_subclass():
    x_train, y_train, x_test, y_test = regression_data()
    models = {"A": ColumnRegressor(), "B": ColumnRegressor()}
    comp = PerformanceComp(models)
    comp.fit({"A": x_train, "B": x_train[:2]}, {"A": y_train, "B": y_train[:2]},
             {"B": x_test[:1], "A": x_test}, {"A": y_test, "B": y_test[:1]})
    counts = comp.squared_error.groupby(["Model Name", "type_"], sort=False).size()
    assert counts.to_dict() == {("A", "train"): 3, ("A", "test"): 2,
                                ("B", "train"): 2, ("B", "test"): 1}

    class Shared(dict):
        pass

    # A dict subclass is one shared data set, not per-model data: it is read as the test
    # matrix itself (and refused as one), never looked up by model name.
    comp = PerformanceComp({"A": ColumnRegressor()})
    with pytest.raises(TypeError, match="^test_x must hold numbers"):
        comp.fit(x_test, y_test, Shared(A=x_test), y_test)


def test_fit_twice_rebuilds_the_tables():
    comp, _ = fitted_regressors()
    comp.fit(*regression_data())
    assert len(comp.res) == 4 and len(comp.squared_error) == 10


def test_key_that_is_not_text():
    comp = PerformanceComp({7: ColumnRegressor()})
    comp.fit(*regression_data())
    assert list(comp.res["Model Name"]) == [7, 7]
    assert set(comp.squared_error["Model Name"]) == {"7"}


def test_each_model_predicts_once_per_data_set():
    calls = []

    class Counting(ColumnClassifier):
        def predict(self, X):
            calls.append(("predict", len(X)))
            return super().predict(X)

        def predict_proba(self, X):
            calls.append(("predict_proba", len(X)))
            return super().predict_proba(X)

    comp = PerformanceComp({"a": Counting()})
    comp.fit(*binary_data())
    assert sorted(calls) == sorted([("predict", 60), ("predict", 40), ("predict_proba", 60),
                                    ("predict_proba", 40)])


@pytest.mark.parametrize("models, error, match", [
    ({"reg": ColumnRegressor(), "cls": ColumnClassifier()}, ValueError,
     "one kind: the model 'reg' is a regressor but the model 'cls' is a classifier"),
    ({"cls": ColumnClassifier(), "reg": ColumnRegressor()}, ValueError,
     "'cls' is a classifier but the model 'reg' is a regressor"),
    ({"reg": ColumnRegressor(), "odd": Neither()}, ValueError,
     "'odd' is neither a regressor nor a classifier"),
    ({}, IndexError, "estimator is empty"),
])
def test_refused_model_sets_leave_the_previous_comparison_whole(models, error, match):
    comp, _ = fitted_regressors()
    before = dict(comp.__dict__)
    comp.estimator = models
    with pytest.raises(error, match=match):
        comp.fit(*regression_data())
    for key in ("metric1", "metric2", "res", "squared_error"):
        assert comp.__dict__[key] is before[key]


def test_failing_model_leaves_the_previous_comparison_whole():
    class Broken(ColumnRegressor):
        def predict(self, X):
            raise RuntimeError("cannot predict")

    comp, _ = fitted_regressors()
    res, se = comp.res, comp.squared_error
    comp.estimator = {"A": ColumnRegressor(), "broken": Broken()}
    with pytest.raises(RuntimeError, match="cannot predict"):
        comp.fit(*regression_data())
    assert comp.res is res and comp.squared_error is se
    assert isinstance(res, pd.DataFrame) and len(res) == 4


def per_model(x, y, tx, ty, names=("A", "B")):
    return tuple({n: v for n in names} for v in (x, y, tx, ty))


@pytest.mark.parametrize("make_args, error, match", [
    (lambda x, y, tx, ty: (per_model(x, y, tx, ty, ("A",))[0],) + per_model(x, y, tx, ty)[1:],
     KeyError, "train_x has no entry for the model 'B'"),
    (lambda x, y, tx, ty: (x,) + per_model(x, y, tx, ty)[1:],
     TypeError, "train_x must be a dictionary keyed by model name too, got ndarray"),
    (lambda x, y, tx, ty: per_model(x, y, tx, ty)[:2] + (tx, ty),
     TypeError, r"^train_x is a dictionary of per-model data, but test_x is not: give train_x, "
                r"train_y, test_x and test_y each as a dictionary keyed by model name, or one "
                r"data set for every model$"),
])
def test_per_model_data_errors(make_args, error, match):
    comp = PerformanceComp({"A": ColumnRegressor(), "B": ColumnRegressor()})
    with pytest.raises(error, match=match):
        comp.fit(*make_args(*regression_data()))
    assert not hasattr(comp, "res")


def test_metric_comparison_record_hands_out_the_tables_themselves():
    comp, _ = fitted_regressors()
    record = comp.diagnose_metric("R2")
    assert list(record) == ["metric", "data", "se"]
    assert record["data"] is comp.res and record["se"] is comp.squared_error
    record["data"]["extra"] = 1
    assert "extra" in comp.res.columns
    assert comp.get_squared_error() is comp.get_squared_error() is comp.squared_error


@pytest.mark.parametrize("metric, refused", [("no such metric", True), ("ACC", True), (None, True),
                                             ("MSE", False), ("R2", False)])
def test_metric_comparison_takes_only_the_compared_metrics(metric, refused):
    comp, _ = fitted_regressors()
    if not refused:
        assert comp.diagnose_metric(metric)["metric"] == metric
        return
    with pytest.raises(ValueError, match=r"^metric .* is not one of the compared metrics 'MSE', 'R2'"):
        comp.diagnose_metric(metric)


@pytest.mark.parametrize("method, args", [("diagnose_metric", ("R2",)), ("get_squared_error", ()),
                                          ("plot", ()), ("plot_metric", ("R2",))])
def test_readers_before_fit(method, args):
    with pytest.raises(AttributeError, match=r"call fit\(train_x, train_y, test_x, test_y\) before"):
        getattr(PerformanceComp({}), method)(*args)


def heights(ax):
    return [[bar.get_height() for bar in container] for container in ax.containers]


def r2_table(values):
    names = [f"m{i // 2}" for i in range(len(values))]
    return pd.DataFrame({"Model Name": names, " ": ["train", "test"] * (len(values) // 2),
                         "MSE": np.arange(len(values), dtype=float), "R2": values})


R2_CASES = [
    ([0.62, 0.91, 0.7, 0.8], (0.5, 1.0)),
    ([0.42, 0.87], (0.3, 1.0)),
    ([0.61, 0.75], (0.5, 0.8)),
    ([0.30, 0.70], (0.2, 0.8)),
    ([0.5, 0.96], (0.4, 1.0)),
    ([0.5, 0.97], (0.4, 1.0)),
    ([0.35, 0.5], (0.2, 0.6)),
    ([-0.23, 0.5], (-0.3, 0.6)),
    ([-0.2, 0.5], (-0.3, 0.6)),
]


def test_plot_two_panels():
    comp, _ = fitted_regressors()
    comp.res = r2_table([0.62, 0.91, 0.7, 0.8])
    comp.plot()
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (16, 6)
    left, right = fig.axes
    assert heights(left) == [[0.0, 2.0], [1.0, 3.0]]  # train bars, then test bars
    assert heights(right) == [[0.62, 0.7], [0.91, 0.8]]
    for ax, metric in ((left, "MSE"), (right, "R2")):
        assert ax.get_ylabel() == metric and ax.get_xlabel() == "Model Name"
        assert ax.yaxis.label.get_fontsize() == ax.xaxis.label.get_fontsize() == 12
        assert [t.get_text() for t in ax.get_xticklabels()] == ["m0", "m1"]
        legend = ax.get_legend()
        assert legend.get_title().get_text() == " "
        assert [t.get_text() for t in legend.get_texts()] == ["train", "test"]
        assert ax.get_title() == ""
    assert right.get_ylim() == (0.5, 1.0)
    assert left.get_ylim()[0] == 0


@pytest.mark.parametrize("values, limits", R2_CASES)
def test_plot_r2_range(values, limits):
    comp, _ = fitted_regressors()
    comp.res = r2_table(values)
    comp.plot(figsize=(6, 3))
    assert plt.gcf().axes[1].get_ylim() == limits


def test_plot_of_classifiers_keeps_automatic_ranges():
    comp = PerformanceComp({"a": ColumnClassifier()})
    comp.fit(*binary_data())
    comp.plot()
    left, right = plt.gcf().axes
    assert left.get_ylim()[0] == 0 and right.get_ylim()[0] == 0
    assert len(left.containers) == 2 and len(left.containers[0]) == 1  # one model, two bars


def bar_chart_checks(ax, metric):
    assert ax.get_title() == "Predictive Performance" and ax.title.get_fontsize() == 15
    assert ax.get_ylabel() == metric and ax.get_xlabel() == "Model Name"
    legend = ax.get_legend()
    assert legend.get_title().get_text() == ""
    assert [t.get_text() for t in legend.get_texts()] == ["train", "test"]


@pytest.mark.parametrize("draw", ["comp", "graph"])
@pytest.mark.parametrize("values, limits", R2_CASES[:4] + R2_CASES[-2:])
def test_metric_bars_r2_range(draw, values, limits):
    comp, _ = fitted_regressors()
    comp.res = r2_table(values)
    if draw == "comp":
        comp.plot_metric("R2")
    else:
        AccuracyGraph.plot_metric({"value": comp.diagnose_metric("R2")})
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (8, 6)
    (ax,) = fig.axes
    bar_chart_checks(ax, "R2")
    assert ax.get_ylim() == limits


@pytest.mark.parametrize("draw", ["comp", "graph"])
def test_metric_bars_of_other_metrics_keep_automatic_range(draw):
    comp = PerformanceComp({"a": ColumnClassifier(), "b": ColumnClassifier()})
    comp.fit(*binary_data())
    if draw == "comp":
        comp.plot_metric("ACC", (5, 4))
    else:
        AccuracyGraph.plot_metric({"value": comp.diagnose_metric("AUC")}, figsize=(5, 4))
    metric = "ACC" if draw == "comp" else "AUC"
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (5, 4)
    (ax,) = fig.axes
    bar_chart_checks(ax, metric)
    assert ax.get_ylim()[0] == 0
    assert heights(ax) == [list(comp.res[metric][::2]), list(comp.res[metric][1::2])]


def test_plot_metric_of_mse_draws_bars_too():
    comp, _ = fitted_regressors()
    comp.plot_metric("MSE")
    (ax,) = plt.gcf().axes
    assert heights(ax) == [list(comp.res["MSE"][::2]), list(comp.res["MSE"][1::2])]


def test_r2_without_a_number_keeps_automatic_range():
    comp, _ = fitted_regressors()
    comp.res = r2_table([np.nan, np.nan])
    comp.plot_metric("R2")
    comp.res = r2_table([np.nan, 0.7])
    comp.plot_metric("R2")
    assert plt.gcf().axes[0].get_ylim() == (0.6, 0.8)


def test_graph_plot_metric_of_mse_draws_boxes_of_squared_errors():
    comp, _ = fitted_regressors()
    AccuracyGraph.plot_metric({"key": "accuracy_plot", "model": ["A", "B"], "input": None,
                               "value": comp.diagnose_metric("MSE")})
    (ax,) = plt.gcf().axes
    assert ax.get_title() == "Predictive Performance"
    assert ax.get_ylabel() == "Squared Error" and ax.get_xlabel() == ""
    legend = ax.get_legend()
    assert [t.get_text() for t in legend.get_texts()] == ["train", "test", "MSE"]
    assert legend.get_title().get_text() == ""
    mean_handle = legend.legend_handles[-1]
    assert (mean_handle.get_marker(), mean_handle.get_markerfacecolor(),
            mean_handle.get_markersize()) == ("o", "white", 10)
    # One mean marker per box, at that split's MSE; no outlier points.
    means = [line for line in ax.lines if line.get_marker() == "o"]
    assert sorted(float(m.get_ydata()[0]) for m in means) == pytest.approx(
        sorted(comp.res["MSE"]))
    assert all(m.get_markersize() == 10 and m.get_markerfacecolor() == "white" for m in means)
    assert [t.get_text() for t in ax.get_xticklabels()] == ["A", "B"]


@pytest.mark.parametrize("train_spikes, test_spikes", [((), ()), ((3,), ()), ((3, 11), (2,)),
                                                       ((), (0, 1))])
def test_squared_error_boxes_count_the_points_beyond_their_whiskers(capsys, train_spikes,
                                                                    test_spikes):
    # Model A predicts column 0 exactly, so each row's error is the offset added to its target;
    # B adds 1 to every prediction.
    rng = np.random.default_rng(7)
    offsets = {"train": rng.uniform(-0.5, 0.5, 20), "test": rng.uniform(-0.5, 0.5, 8)}
    offsets["train"][list(train_spikes)] = 30.0
    offsets["test"][list(test_spikes)] = -25.0
    x = {k: rng.uniform(0, 5, (len(v), 1)) for k, v in offsets.items()}
    comp = PerformanceComp({"A": ColumnRegressor(0.0), "B": ColumnRegressor(1.0)})
    comp.fit(x["train"], x["train"][:, 0] + offsets["train"],
             x["test"], x["test"][:, 0] + offsets["test"])
    capsys.readouterr()
    AccuracyGraph.plot_metric({"key": "accuracy_plot", "model": ["A", "B"], "input": None,
                               "value": comp.diagnose_metric("MSE")})
    beyond = total = 0
    for shift in (0.0, 1.0):
        for split in ("train", "test"):
            se = (offsets[split] - shift) ** 2
            q1, q3 = np.percentile(se, [25, 75])
            beyond += int(np.sum((se < q1 - 1.5 * (q3 - q1)) | (se > q3 + 1.5 * (q3 - q1))))
            total += len(se)
    out = capsys.readouterr().out
    if beyond == 0:
        assert out == ""
    else:
        assert out == (f"Not drawn: {beyond} of {total} squared errors lie beyond the whiskers "
                       "(1.5 box heights); the means count them.\n")
    # The boxes draw no such point.
    (ax,) = plt.gcf().axes
    assert not [line for line in ax.lines if line.get_marker() not in ("o", "None", "")]
    assert (beyond > 0) == bool(train_spikes or test_spikes)


@pytest.mark.parametrize("value, error", [({"metric": "mse", "data": pd.DataFrame(
    {"Model Name": ["a"], " ": ["train"], "MSE": [1.0]})}, ValueError),
    ({"metric": "MSE", "data": None}, KeyError)])
def test_graph_plot_metric_errors(value, error):
    with pytest.raises(error):
        AccuracyGraph.plot_metric({"value": value})


def _one_class_test():
    x_train, y_train, x_test, y_test = binary_data()
    return x_train, y_train, x_test, np.ones_like(y_test)


def _one_row_test():
    x_train, y_train, x_test, y_test = regression_data()
    return x_train, y_train, x_test[:1], y_test[:1]


def _constant_test():
    x_train, y_train, x_test, _ = regression_data()
    return x_train, y_train, x_test, np.array([5.0, 5.0])


def _overflowing_test():
    x_train, y_train, _, _ = regression_data()
    return x_train, y_train, np.array([[1e200], [-1e200]]), np.array([-1e200, 1e200])


AUC_NAN = "AUC of Test for the model 'a' is NaN: test_y holds a single class, and AUC needs both."
R2_NAN = "R2 of Test for the model 'A' is NaN: R2 needs at least two rows in test_y."
MSE_INF = "MSE of Test for the model 'A' is inf: the errors exceed the float range (about 1.8e308)."
R2_OVERFLOW = ("R2 of Test for the model 'A' is NaN: the errors exceed the float range "
               "(about 1.8e308).")


# Every chart of the comparison table notes, under the chart, each score it shows that is NaN or
# infinite; scores that are finite (a constant target still has an R2) get no note.
@pytest.mark.filterwarnings("ignore::sklearn.exceptions.UndefinedMetricWarning")
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("models, data, metric, plot_notes, metric_notes", [
    (("a", ColumnClassifier()), _one_class_test, "AUC", [AUC_NAN], [AUC_NAN]),
    (("a", ColumnClassifier()), _one_class_test, "ACC", [AUC_NAN], []),
    (("A", ColumnRegressor()), _one_row_test, "R2", [R2_NAN], [R2_NAN]),
    (("A", ColumnRegressor()), _one_row_test, "MSE", [R2_NAN], []),
    (("A", ColumnRegressor()), _constant_test, "R2", [], []),
    (("A", ColumnRegressor()), _overflowing_test, "R2", [MSE_INF, R2_OVERFLOW], [R2_OVERFLOW]),
    (("A", ColumnRegressor()), _overflowing_test, "MSE", [MSE_INF, R2_OVERFLOW], [MSE_INF]),
    (("a", ColumnClassifier()), binary_data, "AUC", [], []),
])
def test_charts_note_every_score_that_is_not_finite(capsys, models, data, metric, plot_notes,
                                                    metric_notes):
    comp = PerformanceComp(dict([models]))
    comp.fit(*data())
    capsys.readouterr()

    def notes():
        return [line[len("Note: "):] for line in capsys.readouterr().out.splitlines()]

    comp.plot()
    assert notes() == plot_notes
    comp.plot_metric(metric)
    assert notes() == metric_notes
    AccuracyGraph.plot_metric({"value": comp.diagnose_metric(metric)})
    # The graph draws "MSE" as boxes of squared errors, not from the score table.
    assert notes() == (metric_notes if metric != "MSE" else [])


def test_notes_name_each_model_and_split(capsys):
    comp, _ = fitted_regressors()
    comp.res = r2_table([0.5, np.nan, -np.inf, 0.7])
    comp.plot_metric("R2")
    assert capsys.readouterr().out.splitlines() == [
        "Note: R2 of Test for the model 'm0' is NaN: R2 needs at least two rows in test_y.",
        "Note: R2 of Train for the model 'm1' is inf: the errors exceed the float range "
        "(about 1.8e308)."]


def fitted_classifiers():
    comp = PerformanceComp({"a": ColumnClassifier()})
    comp.fit(*binary_data())
    return comp, None


@pytest.mark.parametrize("make, metric, allowed", [
    (fitted_regressors, "no such metric", "'MSE', 'R2'"),
    (fitted_regressors, "ACC", "'MSE', 'R2'"),
    (fitted_regressors, None, "'MSE', 'R2'"),
    (fitted_classifiers, "MSE", "'ACC', 'AUC'"),
    (fitted_classifiers, "auc", "'ACC', 'AUC'"),
])
def test_plot_metric_takes_only_the_compared_metrics(make, metric, allowed):
    comp, _ = make()
    figures = plt.get_fignums()
    with pytest.raises(ValueError, match=rf"^metric .* is not one of the compared metrics "
                                         rf"{allowed} \(the columns of the score table\)$"):
        comp.plot_metric(metric)
    assert plt.get_fignums() == figures  # refused before any figure is made
