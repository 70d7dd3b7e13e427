"""Performance of one model: fit, metric names, score rows, score table, squared errors."""

import numpy as np
import pandas as pd
import pytest
from sklearn import metrics
from sklearn.linear_model import LogisticRegression

from scorecheck_fakes import (
    ColumnClassifier, ColumnRegressor, Neither, Recorder, binary_data)

from vexo.diagnoser import scorecheck
from vexo.diagnoser.scorecheck import Performance

REG_METRICS = ["MSE", "MAE", "R2"]
CLS_METRICS = ["ACC", "AUC", "Recall", "Precision", "F1"]


def regression_data():
    x_train = np.array([[1.0], [2.0], [3.0], [4.0]])
    y_train = np.array([1.5, 2.0, 2.0, 4.5])
    x_test = np.array([[5.0], [6.0], [7.0]])
    y_test = np.array([4.0, 7.0, 6.0])
    return x_train, y_train, x_test, y_test


def test_module_binds_its_names_in_order():
    names = [n for n in vars(scorecheck) if not n.startswith("__")]
    assert names == [
        "np", "plt", "mean_squared_error", "mean_absolute_error", "r2_score", "roc_auc_score",
        "precision_recall_curve", "roc_curve", "confusion_matrix", "accuracy_score",
        "precision_score", "recall_score", "f1_score", "pd", "sns", "display", "is_regressor",
        "is_classifier", "Line2D", "Performance", "PerformanceComp", "AccuracyGraph"]
    assert scorecheck.confusion_matrix is metrics.confusion_matrix
    assert scorecheck.plt.__name__ == "matplotlib.pylab"
    for cls in (Performance, scorecheck.PerformanceComp, scorecheck.AccuracyGraph):
        assert cls.__module__ == "vexo.diagnoser.scorecheck"


def test_fit_of_a_regressor_keeps_predictions_and_data():
    calls = []
    perf = Performance(estimator=Recorder(ColumnRegressor(0.5), calls))
    x_train, y_train, x_test, y_test = regression_data()
    assert perf.fit(test_y=y_test, test_x=x_test, train_x=x_train, train_y=y_train) is None
    assert calls == [("predict", 3), ("predict", 4)]  # test set first
    np.testing.assert_array_equal(perf.pred, [5.5, 6.5, 7.5])
    np.testing.assert_array_equal(perf.pred_train, [1.5, 2.5, 3.5, 4.5])
    assert perf.test_x is x_test and perf.train_y is y_train
    assert not hasattr(perf, "pred_prob")
    assert perf.get_metric() == REG_METRICS


def test_fit_of_a_classifier_asks_each_set_once_per_kind_of_prediction():
    calls = []
    perf = Performance(Recorder(ColumnClassifier((0, 1, 2)), calls))
    x = np.array([[0.9], [0.2]])
    perf.fit(x[:1], np.array([2]), x, np.array([2, 0]))
    assert calls == [("predict_proba", 2), ("predict", 2), ("predict_proba", 1), ("predict", 1)]
    np.testing.assert_array_equal(perf.pred_prob, [0.9, 0.2])  # the last class's column
    np.testing.assert_array_equal(perf.pred, [2, 0])


def test_predictions_keep_the_shape_the_estimator_returns():
    class TwoDimensional(ColumnRegressor):
        def predict(self, X):
            return super().predict(X)[:, None]

    perf = Performance(TwoDimensional())
    x_train, y_train, x_test, y_test = regression_data()
    perf.fit(x_train, y_train, x_test, y_test)
    assert perf.pred.shape == (3, 1)
    train_se, test_se = perf.get_squared_error()
    assert train_se.shape == (4,) and test_se.shape == (3,)


def test_failing_prediction_leaves_the_previous_fit_whole():
    class FailsOnTrain(ColumnClassifier):
        def predict(self, X):
            if len(X) == 4:
                raise RuntimeError("boom")
            return super().predict(X)

    est = ColumnClassifier()
    perf = Performance(est)
    x_train, y_train, x_test, y_test = binary_data()
    perf.fit(x_train, y_train, x_test, y_test)
    before = {k: perf.__dict__[k] for k in ("pred", "pred_prob", "pred_train", "test_x")}
    perf.estimator = FailsOnTrain()
    with pytest.raises(RuntimeError, match="boom"):
        perf.fit(np.full((4, 1), 0.7), np.ones(4), np.full((3, 1), 0.7), np.ones(3))
    for key, value in before.items():
        assert perf.__dict__[key] is value


def test_regressor_scoring_rows_and_gaps():
    perf = Performance(ColumnRegressor())
    x_train, y_train, x_test, y_test = regression_data()
    perf.fit(x_train, y_train, x_test, y_test)
    scoring = perf.get_scoring()
    assert scoring is perf.scoring
    p_train, p_test = x_train[:, 0], x_test[:, 0]
    train = [metrics.mean_squared_error(y_train, p_train),
             metrics.mean_absolute_error(y_train, p_train), metrics.r2_score(y_train, p_train)]
    test = [metrics.mean_squared_error(y_test, p_test),
            metrics.mean_absolute_error(y_test, p_test), metrics.r2_score(y_test, p_test)]
    assert scoring == [["Train", *train], ["Test", *test],
                       ["Gap", *(t - s for t, s in zip(test, train))]]
    again = perf.get_scoring()
    assert again == scoring and again is not scoring


def test_exact_regressor_scores_zero_errors_and_unit_r2():
    perf = Performance(ColumnRegressor())
    x = np.array([[1.0], [2.0], [4.0]])
    perf.fit(x, x[:, 0], x, x[:, 0])
    assert perf.get_scoring() == [["Train", 0, 0, 1], ["Test", 0, 0, 1], ["Gap", 0, 0, 0]]
    assert all(not a.any() for a in perf.get_squared_error())


@pytest.mark.parametrize("labels", [(0, 1), (1, 2), ("no", "yes"), (-1, 1)])
def test_classifier_scores_treat_the_last_class_as_positive(labels):
    x_train, y01_train, x_test, y01_test = binary_data()
    lab = np.asarray(labels)
    perf = Performance(ColumnClassifier(labels))
    perf.fit(x_train, lab[y01_train], x_test, lab[y01_test])
    train, test, gap = perf.get_scoring()

    pred = (x_test[:, 0] >= 0.5).astype(int)
    expected_test = [metrics.accuracy_score(y01_test, pred),
                     metrics.roc_auc_score(y01_test, x_test[:, 0]),
                     metrics.recall_score(y01_test, pred),
                     metrics.precision_score(y01_test, pred),
                     metrics.f1_score(y01_test, pred)]
    assert test[0] == "Test" and test[1:] == expected_test
    assert gap[1:] == [t - s for t, s in zip(test[1:], train[1:])]


class WithoutClasses(ColumnClassifier):
    """A classifier that does not publish classes_."""

    @property
    def classes_(self):
        raise AttributeError("classes_")

    def predict(self, X):
        return np.where(np.asarray(X, dtype=float)[:, 0] >= 0.5, self.classes[-1],
                        self.classes[0])


def test_classifier_without_classes_keeps_the_library_defaults():
    x_train, y01_train, x_test, y01_test = binary_data()
    lab = np.array([1, 2])
    y_train, y_test = lab[y01_train], lab[y01_test]
    perf = Performance(WithoutClasses((1, 2)))
    perf.fit(x_train, y_train, x_test, y_test)
    _, test, _ = perf.get_scoring()
    pred = perf.pred
    # The AUC orders the labels itself (2 positive, matching the last probability column);
    # recall, precision and F1 keep their default positive label 1.
    assert test[1:] == [metrics.accuracy_score(y_test, pred),
                        metrics.roc_auc_score(y_test, x_test[:, 0]),
                        metrics.recall_score(y_test, pred),
                        metrics.precision_score(y_test, pred),
                        metrics.f1_score(y_test, pred)]
    assert test[2] > 0.5


def test_auc_follows_probabilities_only():
    x_train, y_train, x_test, y_test = binary_data()
    perf = Performance(ColumnClassifier())
    perf.fit(x_train, y_train, x_test, y_test)
    before = perf.get_scoring()[1]
    perf.pred_prob = 1 - perf.pred_prob  # reversed order, labels unchanged
    after = perf.get_scoring()[1]
    assert after[2] == pytest.approx(1 - before[2])
    assert after[1] == before[1] and after[3:] == before[3:]


def test_classifier_with_three_classes_refuses_binary_scores():
    perf = Performance(ColumnClassifier((0, 1, 2)))
    x = np.array([[0.9], [0.1], [0.4]])
    perf.fit(x, np.array([2, 0, 1]), x, np.array([2, 0, 1]))
    perf.scoring = "earlier"
    with pytest.raises(ValueError, match="two classes, but the estimator has 3 classes"):
        perf.get_scoring()
    assert perf.scoring == "earlier"
    assert perf.get_metric() == CLS_METRICS


def test_get_metric_returns_the_stored_list_and_a_new_one_each_call():
    perf = Performance(LogisticRegression())  # never fitted: only the kind is needed
    first = perf.get_metric()
    second = perf.get_metric()
    assert first == second == CLS_METRICS and first is not second
    assert perf.metrics_list is second


def test_estimator_of_neither_kind():
    perf = Performance(Neither())
    x = np.zeros((2, 1))
    perf.fit(x, x[:, 0], x, x[:, 0])
    assert perf.test_x is x and not hasattr(perf, "pred")
    with pytest.raises(AttributeError, match="metrics_list"):
        perf.get_metric()
    with pytest.raises(AttributeError, match="scoring"):
        perf.get_scoring()
    perf.scoring = "kept"
    assert perf.get_scoring() == "kept"


class MarkedRegressor:
    """A regressor in the older manner: no scikit-learn base class, only the kind mark."""

    _estimator_type = "regressor"

    def predict(self, X):
        return np.asarray(X, dtype=float)[:, 0]


class MarkedClassifier(MarkedRegressor):
    _estimator_type = "classifier"
    classes_ = np.array([0, 1])

    def predict_proba(self, X):
        p = np.asarray(X, dtype=float)[:, 0]
        return np.column_stack([1 - p, p])

    def predict(self, X):
        return (np.asarray(X, dtype=float)[:, 0] >= 0.5).astype(int)


class Unmarked:
    def predict(self, X):
        raise AssertionError("must not be asked")


@pytest.mark.parametrize("est, names, row_length", [
    (MarkedRegressor(), REG_METRICS, 4), (MarkedClassifier(), CLS_METRICS, 6)])
def test_estimators_without_tags_are_told_apart_by_their_kind_mark(est, names, row_length):
    perf = Performance(est)
    data = regression_data() if row_length == 4 else binary_data()
    perf.fit(*data)
    assert perf.get_metric() == names
    assert [len(row) for row in perf.get_scoring()] == [row_length] * 3


def test_estimator_without_tags_or_mark_is_of_neither_kind():
    perf = Performance(Unmarked())
    x = np.zeros((2, 1))
    perf.fit(x, x[:, 0], x, x[:, 0])
    assert perf.train_x is x and not hasattr(perf, "pred")
    with pytest.raises(AttributeError, match="metrics_list"):
        perf.get_metric()


@pytest.mark.parametrize("method, first_missing", [
    ("get_scoring", "train_y"), ("get_squared_error", "pred_train"), ("show", "train_y")])
def test_reading_before_fit_is_an_attribute_error(method, first_missing):
    with pytest.raises(AttributeError, match=f"'{first_missing}': call fit\\(train_x, train_y, "
                                             f"test_x, test_y\\) before"):
        getattr(Performance(ColumnRegressor()), method)()


def test_show_scoring_table(capsys):
    perf = Performance(ColumnClassifier())
    perf.fit(*binary_data())
    perf.get_metric()
    perf.get_scoring()
    shown = []
    original = scorecheck.display
    scorecheck.display = shown.append
    try:
        assert perf.show_scoring() is None
    finally:
        scorecheck.display = original
    (df,) = shown
    assert list(df.columns) == [""] + CLS_METRICS
    assert list(df[""]) == ["Train", "Test", "Gap"] and df.shape == (3, 6)
    assert list(df.index) == [0, 1, 2]
    assert perf.metrics_list == CLS_METRICS


def _shown_table(perf, capsys):
    perf.get_metric()
    perf.get_scoring()
    original = scorecheck.display
    scorecheck.display = lambda df: None
    try:
        perf.show_scoring()
    finally:
        scorecheck.display = original
    return capsys.readouterr().out.splitlines()


def _one_class_test(data):
    x_train, y_train, x_test, y_test = data
    return x_train, y_train, x_test, np.ones_like(y_test)


# A score the metric leaves undefined is shown with a note saying why, never alone.
@pytest.mark.filterwarnings("ignore::sklearn.exceptions.UndefinedMetricWarning")
@pytest.mark.parametrize("est, data, notes", [
    (ColumnClassifier(), lambda: _one_class_test(binary_data()), [
        "Note: AUC of Test is NaN: test_y holds a single class, and AUC needs both.",
        "Note: AUC of Gap is NaN: the Train or Test value it is the difference of is not finite."]),
    (ColumnRegressor(), lambda: tuple(a[:1] if i > 1 else a
                                      for i, a in enumerate(regression_data())), [
        "Note: R2 of Test is NaN: R2 needs at least two rows in test_y.",
        "Note: R2 of Gap is NaN: the Train or Test value it is the difference of is not finite."]),
    # Errors past the float range: R2 is NaN because of them, not for want of rows.
    (ColumnRegressor(), lambda: regression_data()[:2] + (np.array([[1e200], [-1e200]]),
                                                         np.array([-1e200, 1e200])), [
        "Note: MSE of Test is inf: the errors exceed the float range (about 1.8e308).",
        "Note: R2 of Test is NaN: the errors exceed the float range (about 1.8e308).",
        "Note: MSE of Gap is inf: the Train or Test value it is the difference of is not finite.",
        "Note: R2 of Gap is NaN: the Train or Test value it is the difference of is not finite."]),
    (ColumnClassifier(), binary_data, []),
])
def test_show_scoring_notes_every_score_that_is_not_finite(capsys, est, data, notes):
    perf = Performance(est)
    perf.fit(*data())
    assert _shown_table(perf, capsys) == notes


def _labelled(probabilities, labels):
    """Features for ColumnClassifier (column 0 is the positive-class probability) and targets."""
    probabilities = np.asarray(probabilities, dtype=float)
    return np.column_stack([probabilities, np.zeros_like(probabilities)]), np.asarray(labels)


STAND_IN = "0.0 stands in for the undefined score"


# Recall, Precision and F1 that the metrics library sets to 0.0 for want of rows or predictions
# of the positive class are noted, each for the reason that applies; the gaps built on them too.
@pytest.mark.filterwarnings("ignore::sklearn.exceptions.UndefinedMetricWarning")
@pytest.mark.parametrize("train, test, noted", [
    # Never predicts the positive class, which both sets hold.
    (([0.1, 0.2, 0.3, 0.4], [0, 1, 0, 1]), ([0.2, 0.3, 0.1], [1, 0, 1]),
     {"Train": ["Precision", "F1"], "Test": ["Precision", "F1"], "Gap": ["Precision", "F1"]}),
    # The test rows hold no positive row; the model predicts one there.
    (([0.1, 0.9, 0.2, 0.8], [0, 1, 0, 1]), ([0.9, 0.2, 0.1], [0, 0, 0]),
     {"Test": ["Recall", "F1"], "Gap": ["Recall", "F1"]}),
    # Neither a positive row nor a positive prediction among the test rows.
    (([0.1, 0.9, 0.2, 0.8], [0, 1, 0, 1]), ([0.1, 0.2, 0.3], [0, 0, 0]),
     {"Test": ["Recall", "Precision", "F1"], "Gap": ["Recall", "Precision", "F1"]}),
    # Positive rows and positive predictions, never on the same row: Precision and Recall are
    # a measured 0, F1 of the two is not.
    (([0.1, 0.9, 0.2, 0.8], [0, 1, 0, 1]), ([0.9, 0.2, 0.1], [0, 1, 0]),
     {"Test": ["F1"], "Gap": ["F1"]}),
    # Every score measured.
    (([0.1, 0.9, 0.2, 0.8], [0, 1, 0, 1]), ([0.9, 0.2, 0.8], [1, 0, 0]), {}),
])
def test_show_scoring_notes_scores_that_stand_in_for_undefined_ones(capsys, train, test, noted):
    x_train, y_train = _labelled(*train)
    x_test, y_test = _labelled(*test)
    perf = Performance(ColumnClassifier())
    perf.fit(x_train, y_train, x_test, y_test)
    lines = [line for line in _shown_table(perf, capsys) if "AUC" not in line]
    found = {}
    for line in lines:
        metric, split = line[len("Note: "):].split(" is ")[0].split(" of ")
        found.setdefault(split, []).append(metric)
    assert found == noted
    # The table keeps the library's values: recounted from the confusion counts, 0 where the
    # score is undefined.
    for row, (x, y) in zip(perf.scoring, [(x_train, y_train), (x_test, y_test)]):
        predicted, actual = x[:, 0] >= 0.5, y == 1
        hits = np.sum(predicted & actual)
        recall = hits / actual.sum() if actual.sum() else 0.0
        precision = hits / predicted.sum() if predicted.sum() else 0.0
        f1 = 2 * precision * recall / (precision + recall) if hits else 0.0
        np.testing.assert_allclose(row[3:], [recall, precision, f1])
        for metric, value in zip(["Recall", "Precision", "F1"], row[3:]):
            if metric in noted.get(row[0], []):
                assert f"Note: {metric} of {row[0]} is {value}: " in "\n".join(lines)
    assert all(line.endswith(STAND_IN + ".") for line in lines
               if line.split(" of ")[1].startswith(("Train", "Test")))


@pytest.mark.filterwarnings("ignore::sklearn.exceptions.UndefinedMetricWarning")
def test_stand_in_notes_name_the_positive_class_by_its_label(capsys, monkeypatch):
    monkeypatch.setattr(scorecheck, "display", lambda df: None)
    x_train, y_train = _labelled([0.1, 0.9, 0.2, 0.8], ["no", "yes", "no", "yes"])
    x_test, y_test = _labelled([0.2, 0.1, 0.3], ["yes", "no", "yes"])
    perf = Performance(ColumnClassifier(("no", "yes")))
    perf.fit(x_train, y_train, x_test, y_test)
    assert _shown_table(perf, capsys) == [
        'Note: Precision of Test is 0.0: the model predicts the positive class "yes" for no row '
        "of test_x, and Precision needs at least one such prediction; " + STAND_IN + ".",
        'Note: F1 of Test is 0.0: no row of the positive class "yes" in test_y is predicted so: '
        "Precision and Recall are 0 or undefined, and F1, their harmonic mean, is then undefined; "
        + STAND_IN + ".",
        "Note: Precision of Gap is -1.0: the Test value it is the difference of is not defined, "
        "and 0.0 stands in for it.",
        "Note: F1 of Gap is -1.0: the Test value it is the difference of is not defined, and 0.0 "
        "stands in for it."]
    # Noted only beside the rows they were found on: other rows put in their place, or a new
    # fit not yet scored, show their own notes only.
    perf.scoring = [list(row) for row in perf.scoring]
    perf.show_scoring()
    assert capsys.readouterr().out == ""
    perf.get_scoring()
    x_good, y_good = _labelled([0.9, 0.1, 0.8], ["yes", "no", "yes"])
    perf.fit(x_train, y_train, x_good, y_good)
    perf.show_scoring()
    assert len(capsys.readouterr().out.splitlines()) == 4
    perf.get_scoring()
    perf.show_scoring()
    assert capsys.readouterr().out == ""


def test_show_scoring_needs_scoring_then_metric_names():
    perf = Performance(ColumnRegressor())
    perf.fit(*regression_data())
    with pytest.raises(AttributeError, match="scoring"):
        perf.show_scoring()
    perf.show()
    with pytest.raises(AttributeError, match="metrics_list"):
        perf.show_scoring()


def test_show_of_a_regressor_draws_nothing(capsys):
    import matplotlib.pyplot as plt
    perf = Performance(ColumnRegressor())
    perf.fit(*regression_data())
    assert perf.show() is None
    assert plt.get_fignums() == [] and capsys.readouterr().out == ""
    assert [len(row) for row in perf.scoring] == [4, 4, 4]


def test_show_of_a_classifier_draws_the_three_panel_figure():
    import matplotlib.pyplot as plt
    perf = Performance(ColumnClassifier())
    perf.fit(*binary_data())
    perf.show()
    assert len(plt.get_fignums()) == 1 and len(plt.gcf().axes) == 3
    assert [len(row) for row in perf.scoring] == [6, 6, 6]


def test_squared_errors_of_each_row():
    perf = Performance(ColumnRegressor())
    x_train, y_train, x_test, y_test = regression_data()
    perf.fit(x_train, y_train[:, None], x_test, pd.Series(y_test))  # column and Series targets
    train_se, test_se = perf.get_squared_error()
    np.testing.assert_array_equal(train_se, (x_train[:, 0] - y_train) ** 2)
    np.testing.assert_array_equal(test_se, (x_test[:, 0] - y_test) ** 2)
    again = perf.get_squared_error()
    assert again[0] is not train_se and np.array_equal(again[0], train_se)


def test_squared_errors_of_boolean_labels_count_them_as_zero_and_one():
    perf = Performance(ColumnClassifier((False, True)))
    x = np.array([[0.9], [0.2], [0.7]])
    y = np.array([True, True, False])
    perf.fit(x, y, x[:2], y[:2])
    train_se, test_se = perf.get_squared_error()
    np.testing.assert_array_equal(train_se, [0, 1, 1])
    np.testing.assert_array_equal(test_se, [0, 1])


@pytest.mark.parametrize("train_y, error, match", [
    (np.array([1.0]), ValueError, "train_y has 1 target but train_x has 4 rows"),
    (np.array(["a", "b", "c", "d"]), TypeError, "train_y must hold numbers for a regressor"),
])
def test_fit_refuses_mismatched_targets(train_y, error, match):
    perf = Performance(ColumnRegressor())
    x_train, _, x_test, y_test = regression_data()
    with pytest.raises(error, match=match):
        perf.fit(x_train, train_y, x_test, y_test)
    assert not hasattr(perf, "train_y")


def test_squared_errors_refuse_text_labels_against_numbers():
    perf = Performance(ColumnRegressor())
    x_train, _, x_test, y_test = regression_data()
    perf.fit(x_train, np.zeros(4), x_test, y_test)
    perf.train_y = np.array(["a", "b", "c", "d"])
    with pytest.raises(TypeError, match="train_y holds text labels .* where pred_train holds numbers"):
        perf.get_squared_error()
