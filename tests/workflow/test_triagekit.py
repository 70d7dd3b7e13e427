"""Triagekit: accuracy, residual, weak-spot and overfit diagnoses of one registered model."""
import re

import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression, LogisticRegression

from region_bounds import frame_marks, included_by_rule
from vexo.diagnoser import frailscan
from triage_experiments import label_frame, make_experiment, weak_frame
from vexo.workflow import triagekit as tk


def make_one(frame, estimator, task="Regression"):
    return make_experiment(frame, {"m": estimator}, task)


@pytest.fixture(scope="module")
def regression():
    return make_one(weak_frame(), LinearRegression())


@pytest.fixture(scope="module")
def classification():
    return make_one(label_frame(), LogisticRegression(), "Classification")


@pytest.fixture
def shown(displayed):
    return displayed


def kit(exp):
    return tk.Triagekit(experiment=exp, model="m")


@pytest.mark.parametrize(
    "kwargs, error, text",
    [
        ({}, ValueError, "needs an experiment"),
        ({"experiment": object(), "model": "m"}, TypeError, "registered_pipeline"),
        ({"model": ""}, ValueError, "registered: 'm'"),
        ({"model": "other"}, ValueError, "got 'other'"),
    ],
)
def test_constructor_refuses_what_it_cannot_diagnose(regression, kwargs, error, text):
    if "experiment" not in kwargs and "model" in kwargs:
        kwargs = {"experiment": regression, **kwargs}
    with pytest.raises(error, match=text):
        tk.Triagekit(**kwargs)


def test_constructor_takes_keywords_only(regression):
    with pytest.raises(TypeError):
        tk.Triagekit(regression, "m")


@pytest.mark.parametrize(
    "draw, first",
    [
        (lambda k: k.accuracy_result(), "accuracy"),
        (lambda k: k.accuracy_plot(), "accuracy"),
        (lambda k: k.residual_plot("A"), "residual"),
        (lambda k: k.duzidide_plot(figsize=(8, 8)), "duzidide"),
        (lambda k: k.duzidide_result(), "duzidide"),
        (lambda k: k.overfitting_plot(figsize=(8, 8)), "overfitting"),
        (lambda k: k.overfitting_result(), "overfitting"),
    ],
)
def test_drawing_before_computing_names_the_call_to_run(regression, shown, draw, first):
    with pytest.raises(RuntimeError, match=rf"run {first}\(\) first"):
        draw(kit(regression))
    assert shown == []


def test_accuracy_shows_the_scores_of_the_split(regression, shown):
    k = kit(regression)
    k.accuracy()
    k.accuracy_result()
    (table,) = shown
    pipe = regression.registered_pipeline["m"]
    pred_test = pipe.estimator.predict(regression.data.x[pipe.te_idx])
    assert list(table.columns) == ["", "MSE", "MAE", "R2"]
    assert table.iloc[1, 1] == pytest.approx(np.mean((pred_test - regression.data.y[pipe.te_idx]) ** 2))


def test_accuracy_plot_draws_the_classifier_figures(classification, shown):
    k = kit(classification)
    k.accuracy()
    k.accuracy_plot()
    (fig,) = shown
    assert len(fig.axes) == 3


@pytest.mark.parametrize("use_test", [False, True])
def test_residuals_are_target_minus_prediction(regression, use_test):
    k = kit(regression)
    k.residual(use_test)
    pipe = regression.registered_pipeline["m"]
    rows = pipe.te_idx if use_test else pipe.tr_idx
    expected = regression.data.y[rows] - pipe.estimator.predict(regression.data.x[rows])
    np.testing.assert_allclose(k.residual_obj["residual"], expected)


def test_classifier_residuals_use_the_positive_probability(classification):
    k = kit(classification)
    k.residual()
    pipe = classification.registered_pipeline["m"]
    x, y = classification.data.x[pipe.tr_idx], classification.data.y[pipe.tr_idx]
    np.testing.assert_allclose(k.residual_obj["residual"],
                               y - pipe.estimator.predict_proba(x)[:, 1])


@pytest.mark.parametrize(
    "axis, values",
    [
        ("target_predict", lambda k: k.residual_obj["pred"]),
        ("target", lambda k: k.residual_obj["y"]),
        ("B", lambda k: k.residual_obj["x"][:, 1]),
    ],
)
def test_residual_plot_scatters_against_the_axis_with_a_trend(regression, shown, axis, values):
    k = kit(regression)
    k.residual(True)
    k.residual_plot(axis)
    (fig,) = shown
    ax = fig.axes[0]
    np.testing.assert_allclose(ax.collections[0].get_offsets()[:, 0], values(k))
    np.testing.assert_allclose(ax.collections[0].get_offsets()[:, 1], k.residual_obj["residual"])
    assert [line.get_label() for line in ax.lines][0] == "LOWESS"
    assert ax.get_xlabel() == axis and ax.get_title() == "Residuals (Test Set)"


def skewed_frames(n=2000, seed=0):
    """Data whose residuals are two-valued (a well-specified logistic model) or skewed (an
    exponential noise about a linear mean): their mean is zero everywhere while most residuals
    lie on one side of it."""
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(n, 2))
    label = rng.uniform(size=n) < 1 / (1 + np.exp(-2 * x[:, 0]))
    value = x[:, 0] + rng.exponential(size=n) - 1.0
    frame = pd.DataFrame({"A": x[:, 0], "B": x[:, 1]})
    return {
        "classifier": (frame.assign(label=np.array(["no", "yes"])[label.astype(int)]),
                       LogisticRegression(), "Classification"),
        "regressor": (frame.assign(target=value), LinearRegression(), "Regression"),
    }


@pytest.mark.parametrize("kind", ["classifier", "regressor"])
@pytest.mark.parametrize("axis", ["predict", "A"])
def test_residual_trend_is_the_mean_residual(shown, kind, axis):
    # A robust smoother follows the majority of the residuals (one class of a classifier, the
    # bulk of a skewed noise) and draws a bias of 0.2 to 0.3 that the model does not have.
    frame, estimator, task = skewed_frames()[kind]
    k = kit(make_one(frame, estimator, task))
    k.residual()
    k.residual_plot(f"{frame.columns[-1]}_predict" if axis == "predict" else axis)
    (trend,) = [line for line in shown[0].axes[0].lines if line.get_label() == "LOWESS"]
    inner = trend.get_ydata()[len(trend.get_ydata()) // 10:-len(trend.get_ydata()) // 10]
    assert np.abs(inner).max() < 0.1


def test_residual_plot_of_a_categorical_feature_is_one_box_per_level(regression, shown):
    k = kit(regression)
    k.residual()
    k.residual_plot("A")
    ax = shown[0].axes[0]
    assert [t.get_text() for t in ax.get_xticklabels()] == ["a0", "a1", "a2", "a3"]
    assert len(ax.collections) == 0  # boxes, not a scatter


@pytest.fixture(scope="module")
def one_row_level():
    """weak_frame whose level "a2" is held by one row only: one of the two sets lacks it."""
    frame = weak_frame()
    rows = frame.index[frame["A"] == "a2"]
    frame.loc[rows[1:], "A"] = "a1"
    return make_one(frame, LinearRegression())


@pytest.mark.parametrize("use_test", [False, True])
@pytest.mark.parametrize("axis", ["A", "B"])
def test_residual_plot_names_the_levels_its_set_has_no_row_of(one_row_level, shown, use_test,
                                                              axis):
    k = kit(one_row_level)
    k.residual(use_test)
    k.residual_plot(axis)
    ax = shown[0].axes[0]
    data = one_row_level.data
    rows = data.test_x if use_test else data.train_x
    codes = rows[:, data.feature_names.index("A")]
    levels = data.categories["A"]
    absent = [t for c, t in enumerate(levels) if not np.any(codes == c)]
    notes = [t.get_text() for t in ax.texts]
    if axis == "B":
        assert notes == []
        return
    # The one row of "a2" is on one side: the other side draws no box for it, and says so.
    in_train = np.any(data.train_x[:, data.feature_names.index("A")] == 2)
    assert absent == ([] if in_train != use_test else ["a2"])
    assert [t.get_text() for t in ax.get_xticklabels()] == [t for t in levels if t not in absent]
    assert notes == ([] if not absent else
                     ['1 of 4 levels of A without a row left out: "a2"'])


def test_residual_plot_against_a_classifiers_target_is_one_box_per_class(classification, shown):
    k = kit(classification)
    k.residual(True)
    k.residual_plot("label")
    ax = shown[0].axes[0]
    # The classes by their texts, not the 0/1 indicator scattered on a number line.
    assert [t.get_text() for t in ax.get_xticklabels()] == ["no", "yes"]
    assert len(ax.collections) == 0 and ax.get_xlabel() == "label"
    yes = k.residual_obj["y"] == 1
    medians = [ax.lines[5].get_ydata()[0], ax.lines[12].get_ydata()[0]]  # each box: 7 lines
    np.testing.assert_allclose(medians, [np.median(k.residual_obj["residual"][~yes]),
                                         np.median(k.residual_obj["residual"][yes])])


def test_residual_plot_refuses_an_unknown_axis(regression):
    k = kit(regression)
    k.residual()
    with pytest.raises(ValueError, match="'Z' is not a feature"):
        k.residual_plot("Z")


@pytest.mark.parametrize("second, n_axes", [("None", 2), (None, 2), ("B", 2), ("C", 3)])
@pytest.mark.parametrize("method", ["histogram", "tree"])
def test_weak_spots_on_one_or_two_features(regression, shown, second, n_axes, method):
    k = kit(regression)
    k.duzidide("B", second, method, 1.2, 10, 10, False)
    k.duzidide_plot(figsize=(8, 9))
    k.duzidide_result()
    fig = shown[0]
    (table,) = [o for o in shown if isinstance(o, pd.DataFrame)]
    assert len(fig.axes) == n_axes and tuple(fig.get_size_inches()) == (8, 9)
    # The same analysis run on the driver directly finds the same regions.
    dd = frailscan.DuziDide(regression.registered_pipeline["m"].estimator,
                            feature_names=["A", "B", "C"], method=method, n_bins=10,
                            min_support=10)
    dd.fit(k.train_x, k.train_y, k.test_x, k.test_y)
    dd.diagnose(feature_name0="B", feature_name1=None if n_axes == 2 else second)
    pd.testing.assert_frame_equal(k.duzidide_obj.record["summary"]["value"]["data"], dd.output)
    # Shown as it is, with "]" after each upper bound its region includes (the training rows
    # were searched).
    assert frame_marks(table, dd.output) == included_by_rule(dd.output, k.train_x,
                                                             ["A", "B", "C"])


def test_weak_spot_flag_scores_the_test_set(regression):
    k = kit(regression)
    k.duzidide("A", "None", "histogram", 1.2, 10, 10, True)
    assert k.duzidide_obj.use_test is True


@pytest.mark.parametrize(
    "run, draw, table, text",
    [
        (lambda k: k.duzidide("C", "None", "histogram", 100, 10, 10, False),
         lambda k: k.duzidide_plot(figsize=(8, 8)), lambda k: k.duzidide_result(),
         "No weak regions detected."),
        (lambda k: k.overfitting("C", "None", "histogram", 100, 10, 10),
         lambda k: k.overfitting_plot(figsize=(8, 8)), lambda k: k.overfitting_result(),
         "No Overfit regions detected."),
    ],
)
def test_nothing_found_is_said_once_where_the_chart_would_be(regression, shown, capsys, run,
                                                             draw, table, text):
    k = kit(regression)
    run(k)
    draw(k)
    (notice,) = shown
    assert notice.data == f"<p class='notification info'>{text}</p>"
    table(k)
    # Beside it: the cut-off line and nothing that says the finding again.
    assert "cut-off at" in capsys.readouterr().out
    assert all(text not in str(getattr(o, "data", getattr(o, "value", o))) for o in shown[1:])


@pytest.mark.parametrize(
    "call",
    [
        lambda k: k.duzidide("Z", "None", "histogram", 1.2, 10, 10, False),
        lambda k: k.duzidide("A", "Z", "histogram", 1.2, 10, 10, False),
        lambda k: k.duzidide("A", "None", "Histogram slicing", 1.2, 10, 10, False),
    ],
)
def test_failed_weak_spot_run_leaves_no_earlier_table(regression, shown, call):
    k = kit(regression)
    k.duzidide("A", "None", "histogram", 1.2, 10, 10, False)
    with pytest.raises(ValueError):
        call(k)
    with pytest.raises(RuntimeError, match="run duzidide"):
        k.duzidide_result()
    assert not hasattr(k, "duzidide_obj")


def test_a_feature_named_none_is_a_feature(shown):
    rng = np.random.default_rng(2)
    x = rng.uniform(size=(400, 2))
    exp = make_one(pd.DataFrame({"A": x[:, 0], "None": x[:, 1],
                                        "y": x[:, 0] + np.sin(6 * x[:, 1])}), LinearRegression())
    k = kit(exp)
    k.duzidide("A", "None", "histogram", 1.0, 5, 5, False)
    assert k.duzidide_obj.record["summary"]["value"]["params"]["feature1"] == "None"
    k.duzidide("A", None, "histogram", 1.0, 5, 5, False)
    assert k.duzidide_obj.record["summary"]["value"]["params"]["feature1"] is None


@pytest.mark.parametrize("second, n_axes", [("None", 2), ("C", 3)])
def test_overfit_regions_match_the_driver(regression, shown, second, n_axes):
    from vexo.diagnoser.biasgap import OverFit

    k = kit(regression)
    k.overfitting("B", second, "histogram", 1.0, 5, 10)
    k.overfitting_plot(figsize=(8, 8))
    k.overfitting_result()
    of = OverFit(regression.registered_pipeline["m"].estimator, feature_names=["A", "B", "C"],
                 threshold_ratio=1.0, method="histogram", n_bins=10, min_support=5)
    of.fit(k.train_x, k.train_y, k.test_x, k.test_y)
    of.diagnose(feature_name0="B", feature_name1=None if second == "None" else second)
    if isinstance(of.output, str):
        assert of.output in shown[-1].data
    else:
        pd.testing.assert_frame_equal(k.overfit_obj.record["summary"]["value"]["data"],
                                      of.output)
        # Shown with "]" after each upper bound its region includes (the test rows were
        # searched).
        (table,) = [o for o in shown if isinstance(o, pd.DataFrame)]
        assert frame_marks(table, of.output) == included_by_rule(of.output, k.test_x,
                                                                 ["A", "B", "C"])
        assert len(shown[0].axes) == n_axes


def test_failed_overfit_run_leaves_no_earlier_table(regression, shown):
    k = kit(regression)
    k.overfitting("A", "None", "tree", 1.2, 10, 10)
    with pytest.raises(ValueError, match="'histogram' or 'tree'"):
        k.overfitting("A", "None", "xgb", 1.2, 10, 10)
    with pytest.raises(RuntimeError, match="run overfitting"):
        k.overfitting_result()


# --- reliability, robustness, resilience -----------------------------------------------------

@pytest.mark.parametrize(
    "draw, first",
    [
        (lambda k: k.reliability_result(), "reliability"),
        (lambda k: k.reliability_psi(1.1), "reliability"),
        (lambda k: k.reliability_marginal("B", 10, 1.1, figsize=(8, 8)), "reliability"),
        (lambda k: k.robustness_perf(), "robustness"),
        (lambda k: k.robustness_perf_worst(0.2), "robustness"),
        (lambda k: k.resilience_perf(), "resilience"),
        (lambda k: k.resilience_psi("B", 0.2), "resilience"),
        (lambda k: k.resilience_density_shift("B", 0.2), "resilience"),
    ],
)
def test_comparison_drawings_before_computing_name_the_call(regression, shown, draw, first):
    with pytest.raises(RuntimeError, match=rf"run {first}\(\) first"):
        draw(kit(regression))
    assert shown == []


def test_reliability_of_a_regressor_draws_every_view(regression, shown):
    k = kit(regression)
    assert not hasattr(k, "reliability_obj")
    k.reliability(1 - 0.9)
    assert k.reliability_obj.alpha == pytest.approx(0.1)
    k.reliability_psi(1.1)
    k.reliability_result()
    k.reliability_marginal("B", 5, 1.1, figsize=(8, 8))
    psi_fig, table, marginal = shown
    assert [t.get_text() for t in psi_fig.axes[0].get_yticklabels()][0] in {"A", "B", "C"}
    assert list(table["Model Name"]) == ["m"] and table["Expected Coverage"][0] == pytest.approx(0.9)
    assert len(marginal.axes) == 2 and len(marginal.axes[0].patches) == 5
    assert tuple(marginal.get_size_inches()) == (8, 8)


def test_reliability_of_a_classifier_draws_the_calibration(classification, shown):
    k = kit(classification)
    k.reliability(alpha=0.1)
    k.reliability_perf(10, figsize=(8, 8))
    k.reliability_calibration()
    perf, calibration = shown
    assert perf.axes[0].get_xlabel() == "Mean Predicted Probability"
    labels = [line.get_label() for line in calibration.axes[0].lines]
    assert labels[0] == "Ideal" and labels[1].startswith("Original (Brier")
    assert labels[2].startswith("Calibrated (Brier")


def test_failed_reliability_leaves_no_reliability_obj(regression):
    k = kit(regression)
    k.reliability(0.1)
    with pytest.raises(ValueError, match="a coverage of 1 cannot be calibrated"):
        k.reliability(0.0)
    assert not hasattr(k, "reliability_obj")


@pytest.mark.parametrize(
    "feature, perturbed",
    [("All Features", ["B", "C"]), ("B", ["B"]), (["B", "C"], ["B", "C"]), (["C"], ["C"]),
     ([], ["B", "C"]), ((), ["B", "C"])],  # an empty list means every feature, never none
)
def test_robustness_perturbs_the_chosen_numeric_features(regression, shown, feature, perturbed):
    k = kit(regression)
    k.robustness(feature, 0.05)
    assert k.robustness_obj.features == perturbed  # A is categorical: never perturbed
    k.robustness_perf()
    k.robustness_perf_worst(0.3)
    whole, worst = shown
    np.testing.assert_allclose(whole.axes[0].lines[0].get_xdata(), np.arange(11) * 0.05)
    assert "Worst 30%" in worst.axes[0].get_title()


@pytest.mark.parametrize("bins, message", [(10**7, "from 1 to 100, got 10000000"),
                                           (0, "got 0"), (101, "got 101")])
def test_reliability_marginal_caps_its_bins_as_the_panel_does(regression, shown, bins, message):
    k = kit(regression)
    k.reliability(0.1)
    with pytest.raises(ValueError, match=message):
        k.reliability_marginal("B", bins=bins)
    assert shown == []
    k.reliability_marginal("B", bins=100)
    assert len(shown) == 1


@pytest.mark.parametrize("feature, error, message", [
    ("Z", ValueError, "'Z' is not a feature"),
    # None is neither every feature nor one of them.
    (None, TypeError, r'^feature must be "All Features", a feature name or a list of feature '
                      r"names, got None$"),
])
def test_robustness_refuses_what_names_no_feature(regression, feature, error, message):
    with pytest.raises(error, match=message):
        kit(regression).robustness(feature, 0.01)


@pytest.mark.parametrize("immutable, kept", [("None", None), (None, None), ("A", "A")])
def test_resilience_draws_its_four_views(regression, shown, immutable, kept):
    k = kit(regression)
    k.resilience(immutable)
    assert k.resilience_obj.sample_feature == kept
    k.resilience_perf()
    k.resilience_density_shift("B", 0.2)
    k.resilience_histogram_shift("A", 0.5)
    k.resilience_psi("B", 0.2)
    perf, density, histogram, psi = shown
    assert perf.axes[0].get_xlabel() == "Worst Sample Ratio"
    assert density.axes[0].get_title().startswith("Density Shift of B (PSI ")
    assert [line.get_label() for line in density.axes[0].lines] == ["All Samples", "Worst 20%"]
    # A holds the codes 0..3: one bar per code and sample.
    assert len(histogram.axes[0].patches) == 8
    assert psi.axes[0].get_title() == "PSI of the Worst 20% Samples"


def test_resilience_with_a_feature_named_none():
    rng = np.random.default_rng(3)
    x = rng.uniform(size=(300, 2))
    exp = make_one(pd.DataFrame({"A": x[:, 0], "None": x[:, 1], "y": x[:, 0] + x[:, 1] ** 2}),
                          LinearRegression())
    k = kit(exp)
    k.resilience("None")
    assert k.resilience_obj.sample_feature == "None"


@pytest.mark.parametrize("n_bins", [2.5, "10", True])
@pytest.mark.parametrize("search", ["duzidide", "overfitting"])
def test_bin_counts_that_are_no_whole_number_are_refused_by_name(regression, search, n_bins):
    # They were passed through int(), so 2.5 bins silently became 2 and "10" became 10.
    args = ("A", None, "histogram", 1.1, 5, n_bins) + ((False,) if search == "duzidide" else ())
    with pytest.raises(TypeError, match=rf"^n_bins must be an integer of at least 1, got "
                                        rf"{re.escape(repr(n_bins))}$"):
        getattr(kit(regression), search)(*args)


def test_accuracy_plot_of_a_regressor_says_what_to_call_instead(regression, shown):
    k = kit(regression)
    k.accuracy()
    with pytest.raises(ValueError, match=r"^accuracy_plot draws a classifier's confusion matrix "
                                         r"and curves, but 'm' is a regressor: accuracy_result\(\) "
                                         r"shows its scores and residual_plot\(\) its residuals$"):
        k.accuracy_plot()
    assert shown == []


def test_worst_share_is_refused_under_the_name_it_was_given(regression, shown):
    k = kit(regression)
    k.robustness("B", 0.1)
    with pytest.raises(ValueError, match=r"^alpha must be a number in \(0, 1\] \(the "
                                         r"worst-sample ratio\), got 1\.5"):
        k.robustness_perf_worst(1.5)
    assert shown == []
