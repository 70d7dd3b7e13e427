"""Classifier curves, the three-panel figure, the confusion matrix and plot_accuracy."""

import matplotlib.pyplot as plt
import numpy as np
import pytest
from sklearn import metrics

from scorecheck_fakes import ColumnClassifier, ColumnRegressor, binary_data

from vexo.diagnoser.scorecheck import AccuracyGraph, Performance


def fitted(labels=(0, 1)):
    x_train, y_train, x_test, y_test = binary_data()
    lab = np.asarray(labels)
    perf = Performance(ColumnClassifier(labels))
    perf.fit(x_train, lab[y_train], x_test, lab[y_test])
    return perf, x_test[:, 0], y_test


def counts_by_cell(ax):
    """{(row, column): (text, style)} of the texts written on an axes."""
    return {(round(t.get_position()[1]), round(t.get_position()[0])):
            (t.get_text(), t.get_color(), t.get_fontsize(), t.get_fontweight(),
             t.get_ha(), t.get_va()) for t in ax.texts}


def assert_matrix_panel(ax, matrix):
    (image,) = ax.images
    np.testing.assert_array_equal(image.get_array(), matrix)
    expected = {(i, j): (str(v), "white", 15, "bold", "center", "center")
                for (i, j), v in np.ndenumerate(np.asarray(matrix))}
    assert counts_by_cell(ax) == expected
    assert ax.get_xlabel() == "Predicted label" and ax.get_ylabel() == "True label"
    assert ax.xaxis.label.get_fontsize() == 12 and ax.get_title() == ""


def assert_curve_panel(ax, x, y, title, xlabel, ylabel):
    (line,) = ax.lines
    np.testing.assert_array_equal(line.get_xdata(), x)
    np.testing.assert_array_equal(line.get_ydata(), y)
    assert (ax.get_title(), ax.get_xlabel(), ax.get_ylabel()) == (title, xlabel, ylabel)
    assert ax.title.get_fontsize() == 15 and ax.yaxis.label.get_fontsize() == 12
    assert ax.get_xlim() == (0, 1) and ax.get_ylim() == (0, 1)
    assert ax.get_aspect() == 1 and ax.get_legend() is None


@pytest.mark.parametrize("labels", [(0, 1), (1, 2), ("neg", "pos")])
def test_diagnose_plot_record_uses_the_last_class_as_positive(labels):
    perf, prob, y01 = fitted(labels)
    record = perf.diagnose_plot()
    assert list(record) == ["precision", "recall", "fpr", "tpr", "confusion_matrix", "labels"]
    assert list(record["labels"]) == list(labels)
    precision, recall, _ = metrics.precision_recall_curve(y01, prob)
    fpr, tpr, _ = metrics.roc_curve(y01, prob)
    for key, expected in [("precision", precision), ("recall", recall), ("fpr", fpr),
                          ("tpr", tpr)]:
        np.testing.assert_array_equal(record[key], expected)
    pred = (prob >= 0.5).astype(int)
    np.testing.assert_array_equal(record["confusion_matrix"],
                                  metrics.confusion_matrix(y01, pred))
    assert plt.get_fignums() == []


@pytest.mark.parametrize("method", ["diagnose_plot", "roc_plot", "rpc_plot", "plot_all"])
def test_curves_of_more_than_two_classes_are_refused(method):
    perf = Performance(ColumnClassifier((0, 1, 2)))
    x = np.array([[0.9], [0.1], [0.4]])
    perf.fit(x, np.array([2, 0, 1]), x, np.array([2, 0, 1]))
    with pytest.raises(ValueError, match="need a classifier with two classes.*3 classes"):
        getattr(perf, method)()
    assert plt.get_fignums() == []


@pytest.mark.parametrize("method", ["diagnose_plot", "roc_plot", "rpc_plot", "plot_all",
                                    "confusion_matrix"])
def test_curves_before_fit_miss_the_test_targets(method):
    with pytest.raises(AttributeError, match="'test_y'"):
        getattr(Performance(ColumnClassifier()), method)()
    assert plt.get_fignums() == []


@pytest.mark.parametrize("method", ["diagnose_plot", "roc_plot", "rpc_plot", "plot_all"])
def test_curves_of_a_regressor_miss_the_probabilities(method):
    perf = Performance(ColumnRegressor())
    x = np.array([[0.9], [0.1]])
    perf.fit(x, x[:, 0], x, x[:, 0])
    with pytest.raises(AttributeError, match="pred_prob"):
        getattr(perf, method)()
    assert plt.get_fignums() == []


@pytest.mark.parametrize("method, x_key, y_key, title, xlabel, ylabel", [
    ("roc_plot", "fpr", "tpr", "ROC Curve", "FPR", "TPR"),
    ("rpc_plot", "recall", "precision", "Recall-Precision Curve", "Recall", "Precision"),
])
@pytest.mark.parametrize("args, kwargs, size", [((), {}, (8, 6)), (((4, 3),), {}, (4, 3)),
                                                ((), {"figsize": (5, 2)}, (5, 2))])
def test_single_curve_figures(method, x_key, y_key, title, xlabel, ylabel, args, kwargs, size):
    perf, _, _ = fitted((1, 2))
    record = perf.diagnose_plot()
    assert getattr(perf, method)(*args, **kwargs) is None
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == size and len(fig.axes) == 1
    ax = fig.axes[0]
    (line,) = ax.lines
    np.testing.assert_array_equal(line.get_xdata(), record[x_key])
    np.testing.assert_array_equal(line.get_ydata(), record[y_key])
    assert (ax.get_title(), ax.get_xlabel(), ax.get_ylabel()) == (title, xlabel, ylabel)
    assert ax.title.get_fontsize() == 15
    assert ax.xaxis.label.get_fontsize() == ax.yaxis.label.get_fontsize() == 10
    assert ax.get_legend() is None


def test_plot_all_panels_right_to_left():
    perf, _, _ = fitted()
    record = perf.diagnose_plot()
    perf.plot_all()
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (18, 6)
    right, middle, left = fig.axes  # built right to left
    assert [ax.get_subplotspec().num1 for ax in (left, middle, right)] == [0, 1, 2]
    assert_curve_panel(right, record["recall"], record["precision"], "Recall-Precision Curve",
                       "Recall", "Precision")
    assert_curve_panel(middle, record["fpr"], record["tpr"], "ROC Curve", "FPR", "TPR")
    assert_matrix_panel(left, record["confusion_matrix"])
    assert left.get_aspect() == 1


def test_confusion_matrix_goes_into_its_own_figure():
    older = plt.figure(num=1)  # an open figure holding the number 1
    perf, prob, y01 = fitted()
    perf.confusion_matrix()
    assert older.axes == []
    fig = plt.gcf()
    assert fig is not older and tuple(fig.get_size_inches()) == (6, 6)
    (ax,) = fig.axes
    assert_matrix_panel(ax, metrics.confusion_matrix(y01, (prob >= 0.5).astype(int)))


def test_confusion_matrix_of_three_classes():
    perf = Performance(ColumnClassifier(("a", "b", "c")))
    x = np.array([[0.9], [0.1], [0.4], [0.8]])
    y = np.array(["c", "a", "b", "a"])
    perf.fit(x, y, x, y)
    perf.confusion_matrix(figsize=(4, 4))
    (ax,) = plt.gcf().axes
    assert_matrix_panel(ax, [[1, 0, 1], [1, 0, 0], [0, 0, 1]])


def test_confusion_matrix_of_a_regressor_fails_before_any_figure():
    perf = Performance(ColumnRegressor())
    x = np.array([[0.25], [0.5]])
    perf.fit(x, np.array([1, 0]), x, np.array([1, 0]))
    with pytest.raises(ValueError):
        perf.confusion_matrix()
    assert plt.get_fignums() == []


def test_plot_accuracy_from_a_record():
    record = {"precision": np.array([0.5, 0.8, 1.0]), "recall": np.array([1.0, 0.5, 0.0]),
              "fpr": np.array([0.0, 0.3, 1.0]), "tpr": np.array([0.0, 0.9, 1.0]),
              "confusion_matrix": np.array([[50, 3], [7, 40]])}
    assert AccuracyGraph.plot_accuracy(diagnose_result={"key": "x", "value": record}) is None
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (18, 6)
    left, middle, right = fig.axes
    assert_matrix_panel(left, record["confusion_matrix"])
    assert counts_by_cell(left)[(0, 1)][0] == "3" and counts_by_cell(left)[(1, 0)][0] == "7"
    assert_curve_panel(middle, record["fpr"], record["tpr"], "ROC Curve", "FPR", "TPR")
    assert_curve_panel(right, record["recall"], record["precision"], "Recall-Precision Curve",
                       "Recall", "Precision")


def tick_texts(ax):
    return ([t.get_text() for t in ax.get_xticklabels()],
            [t.get_text() for t in ax.get_yticklabels()])


def matrix_axes(perf, how):
    if how == "plot_all":
        perf.plot_all()
        return plt.gcf().axes[-1]
    if how == "confusion_matrix":
        perf.confusion_matrix()
        return plt.gcf().axes[0]
    AccuracyGraph.plot_accuracy({"value": perf.diagnose_plot()})
    return plt.gcf().axes[0]


@pytest.mark.parametrize("how", ["plot_all", "confusion_matrix", "plot_accuracy"])
@pytest.mark.parametrize("labels, expected", [
    (("no", "yes"), ["no", "yes"]), ((1, 2), ["1", "2"]), (("$0-$50k", "$50k+"), None)])
def test_matrix_rows_and_columns_are_named_by_the_class_labels(how, labels, expected):
    perf, _, _ = fitted(labels)
    ax = matrix_axes(perf, how)
    expected = expected or list(labels)
    assert tick_texts(ax) == (expected, expected)
    assert list(ax.get_xticks()) == [0, 1] and list(ax.get_yticks()) == [0, 1]
    # Texts from the data are drawn as written.
    assert not any(t.get_parse_math() for t in ax.get_xticklabels() + ax.get_yticklabels())


def test_matrix_names_a_test_class_the_model_never_predicts():
    # "maybe" only in the test targets: its row and column stand beside the model's classes.
    perf = Performance(ColumnClassifier(("no", "yes")))
    x = np.array([[0.9], [0.1], [0.4], [0.8]])
    perf.fit(x, np.array(["yes", "no", "no", "yes"]), x, np.array(["yes", "no", "maybe", "yes"]))
    perf.confusion_matrix()
    ax = plt.gcf().axes[0]
    assert tick_texts(ax) == (["maybe", "no", "yes"],) * 2
    assert_matrix_panel(ax, [[0, 1, 0], [0, 1, 0], [0, 0, 2]])


def test_plot_accuracy_refuses_labels_that_do_not_fit_the_matrix():
    record = {"precision": [1.0], "recall": [0.0], "fpr": [0.0], "tpr": [1.0],
              "confusion_matrix": np.eye(2), "labels": ["a", "b", "c"]}
    with pytest.raises(ValueError, match="labels must name each of the 2 rows .* got 3"):
        AccuracyGraph.plot_accuracy({"value": record})
    assert plt.get_fignums() == []


def test_plot_accuracy_with_a_missing_entry_draws_nothing():
    with pytest.raises(KeyError, match="tpr"):
        AccuracyGraph.plot_accuracy({"value": {"confusion_matrix": np.eye(2), "fpr": [0, 1]}},
                                    (6, 2))
    assert plt.get_fignums() == []
