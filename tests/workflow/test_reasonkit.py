from types import SimpleNamespace

import matplotlib.pyplot as plt
import numpy as np
import pytest
from matplotlib.collections import QuadMesh
from matplotlib.container import BarContainer
from sklearn.datasets import load_breast_cancer, load_diabetes
from sklearn.ensemble import RandomForestRegressor
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

from vexo.workflow import reasonkit as rk_module
from vexo.workflow.reasonkit import Reasonkit, ale_one, ale_two


def stand_in_experiment(x, y, estimator, task, names, categorical=()):
    """The parts of an experiment that the explanations read, over real data."""
    n = len(x)
    perm = np.random.default_rng(0).permutation(n)
    tr, te = np.sort(perm[: int(0.8 * n)]), np.sort(perm[int(0.8 * n):])
    estimator.fit(x[tr], y[tr])
    pipeline = SimpleNamespace(estimator=estimator, get_feature_names=lambda: list(names),
                               tr_idx=tr, te_idx=te, target_name="y")
    data = SimpleNamespace(x=x, y=y.reshape(-1, 1), nfeature_names=list(names),
                           cfeature_index_list=list(categorical), inactive_feature=[],
                           tr_idx=tr, te_idx=te, truncated_columns_dict_15={})
    return SimpleNamespace(task_type=task, data=data, registered_pipeline={"m": pipeline})


@pytest.fixture(scope="module")
def diabetes_linear():
    d = load_diabetes()
    return stand_in_experiment(d.data, d.target, LinearRegression(), "Regression",
                               d.feature_names)


@pytest.fixture(scope="module")
def cancer_logistic():
    b = load_breast_cancer()
    names = [n.replace(" ", "_") for n in b.feature_names]
    return stand_in_experiment(b.data, b.target.astype(float),
                               make_pipeline(StandardScaler(), LogisticRegression()),
                               "Classification", names)


@pytest.fixture(scope="module")
def diabetes_with_category():
    # "sex" of the diabetes data holds two levels: coded 0/1 it is a categorical feature.
    d = load_diabetes()
    x = d.data.copy()
    x[:, 1] = (x[:, 1] > 0).astype(float)
    return stand_in_experiment(x, d.target, RandomForestRegressor(20, max_depth=4, random_state=0),
                               "Regression", d.feature_names, categorical=[1])


def only_axes(fig):
    return [ax for ax in fig.axes if ax.get_label() != "<colorbar>"]


def bars(ax):
    (container,) = [c for c in ax.containers if isinstance(c, BarContainer)]
    return list(container)


# Accumulated local effects ------------------------------------------------------------------

def additive(z):
    return np.sin(3 * z[:, 0]) + z[:, 1] ** 2 + 2 * z[:, 2]


@pytest.mark.parametrize("bins", [1, 5, 20])
def test_ale_of_an_additive_function_recovers_its_shape(bins):
    z = np.random.default_rng(1).uniform(-1, 1, size=(600, 3))
    grid, effect, counts = ale_one(additive, z, 0, bins=bins)
    assert grid[0] == z[:, 0].min() and grid[-1] == z[:, 0].max()
    # Exact up to a constant: local differences of an additive function are its own.
    np.testing.assert_allclose(effect - np.sin(3 * grid), (effect - np.sin(3 * grid))[0],
                               atol=1e-12)
    # Centred over the rows, each bin standing at the mean of its edges.
    assert np.dot(counts[1:], (effect[1:] + effect[:-1]) / 2) == pytest.approx(0, abs=1e-9)
    assert counts.sum() == 600


def test_ale_of_a_categorical_column_steps_through_levels_in_code_order():
    z = np.random.default_rng(2).uniform(size=(300, 3))
    z[:, 2] = np.repeat([0.0, 1.0, 2.0], [50, 100, 150])
    grid, effect, counts = ale_one(additive, z, 2, categorical=True)
    assert list(grid) == [0, 1, 2] and list(counts) == [50, 100, 150]
    np.testing.assert_allclose(np.diff(effect), [2.0, 2.0])
    assert np.dot(counts, effect) == pytest.approx(0, abs=1e-9)


@pytest.mark.parametrize("values", [
    pytest.param([np.nan, 0.5, 0.5, 0.5], id="one-distinct-value-and-missing"),
    pytest.param([np.nan, np.nan], id="all-missing"),
])
def test_ale_leaves_missing_values_out(values):
    z = np.column_stack([values, np.zeros(len(values)), np.zeros(len(values))])
    if np.isnan(values).all():
        with pytest.raises(ValueError, match="No row holds"):
            ale_one(additive, z, 0)
    else:
        grid, effect, counts = ale_one(additive, z, 0)
        assert list(grid) == [0.5] and list(effect) == [0] and list(counts) == [3]


def mixed_differences(f):
    return f[1:, 1:] - f[:-1, 1:] - f[1:, :-1] + f[:-1, :-1]


def test_two_feature_ale_keeps_only_the_interaction():
    rng = np.random.default_rng(3)
    z = rng.uniform(size=(800, 3))
    g1, g2, pure = ale_two(additive, z, 0, 1, bins=6)
    np.testing.assert_allclose(pure, 0, atol=1e-12)

    def product(r):
        return additive(r) + 4 * r[:, 0] * r[:, 1]
    g1, g2, f = ale_two(product, z, 0, 1, bins=6)
    np.testing.assert_allclose(mixed_differences(f), 4 * np.outer(np.diff(g1), np.diff(g2)),
                               atol=1e-12)
    # Neither feature's own effect is left in the surface.
    assert abs(f.mean(axis=1) - f.mean()).max() < 0.05
    assert abs(f.mean(axis=0) - f.mean()).max() < 0.05


def test_two_feature_ale_fills_empty_cells_from_their_neighbours():
    # Rows only on the diagonal of the grid leave the off-diagonal cells empty.
    t = np.linspace(0, 1, 400)
    z = np.column_stack([t, t, np.zeros_like(t)])

    def product(r):
        return r[:, 0] * r[:, 1]
    g1, g2, f = ale_two(product, z, 0, 1, bins=4)
    assert np.isfinite(f).all() and f.shape == (5, 5)
    diag = np.diff(g1) * np.diff(g2)
    np.testing.assert_allclose(np.diag(mixed_differences(f)), diag, atol=1e-12)


# Global explanations on real data ------------------------------------------------------------

def test_importance_ranks_every_feature_ascending_and_draws_bars(shown, diabetes_linear):
    kit = Reasonkit(experiment=diabetes_linear, model="m")
    kit.fi()
    (fig,) = shown
    names = load_diabetes().feature_names
    assert sorted(kit.pfi_rank) == sorted(names)
    (ax,) = fig.axes
    widths = [b.get_width() for b in bars(ax)]
    assert widths == sorted(widths)
    assert [t.get_text() for t in ax.get_yticklabels()] == kit.pfi_rank
    # The linear model leans hardest on s1/s5 and bmi; sex and age matter least.
    assert set(kit.pfi_rank[-3:]) >= {"bmi"} and "age" in kit.pfi_rank[:3]
    assert "Permutation importance" in ax.get_title()
    assert ax.get_xlabel() == "MSE increase"


@pytest.mark.parametrize("n_features", [1, 0])
def test_importance_of_a_model_with_one_or_no_feature(shown, n_features):
    from sklearn.dummy import DummyRegressor
    x = np.random.default_rng(5).normal(size=(100, n_features))
    names = ["a"][:n_features]
    experiment = stand_in_experiment(x, np.arange(100.0), DummyRegressor(), "Regression", names)
    kit = Reasonkit(experiment=experiment, model="m")
    kit.fi()
    assert kit.pfi_rank == names and len(shown) == 1
    if not n_features:
        assert shown[0].axes[0].get_title() == (
            "Permutation importance: the model has no features")


def test_importance_is_seeded(diabetes_linear, shown):
    first, second = (Reasonkit(experiment=diabetes_linear, model="m") for _ in range(2))
    first.fi()
    second.fi()
    a, b = ([bar.get_width() for bar in bars(fig.axes[0])] for fig in shown)
    assert a == b


def test_partial_dependence_of_a_linear_model_is_a_line(shown, diabetes_linear):
    kit = Reasonkit(experiment=diabetes_linear, model="m")
    kit.pdp("bmi", None)
    (fig,) = shown
    (line,) = fig.axes[0].get_lines()
    grid, pd = line.get_xdata(), line.get_ydata()
    coef = diabetes_linear.registered_pipeline["m"].estimator.coef_[2]
    np.testing.assert_allclose(np.diff(pd) / np.diff(grid), coef, rtol=1e-8)
    assert "Partial dependence" in fig.axes[0].get_title()
    assert fig.axes[0].get_xlabel() == "bmi"


@pytest.mark.parametrize("method, title", [("pdp", "Partial dependence"),
                                           ("ale", "Accumulated local effects")])
def test_two_feature_charts_are_heat_maps_over_both_features(shown, diabetes_linear, method,
                                                             title):
    kit = Reasonkit(experiment=diabetes_linear, model="m")
    getattr(kit, method)("bmi", "s5", figsize=(8, 7))
    (fig,) = shown
    assert tuple(fig.get_size_inches()) == (8, 7)
    (ax,) = only_axes(fig)
    (mesh,) = [c for c in ax.collections if isinstance(c, QuadMesh)]
    values = np.asarray(mesh.get_array())
    assert ax.get_xlabel() == "bmi" and ax.get_ylabel() == "s5"
    assert ax.get_title() == f"{title} of bmi and s5"
    if method == "ale":
        # A linear model has no interaction.
        np.testing.assert_allclose(values, 0, atol=1e-9)
    else:
        assert np.ptp(values) > 0


def test_classifier_explains_the_positive_class_probability(shown, cancer_logistic):
    kit = Reasonkit(experiment=cancer_logistic, model="m")
    kit.pdp("worst_radius", None)
    (line,) = shown[0].axes[0].get_lines()
    est = cancer_logistic.registered_pipeline["m"].estimator
    x = cancer_logistic.data.x
    rows = rk_module._sample_rows(cancer_logistic.data.tr_idx, 300, np.random.default_rng(0))
    z = x[rows].copy()
    z[:, 20] = line.get_xdata()[0]
    assert line.get_ydata()[0] == pytest.approx(est.predict_proba(z)[:, 1].mean())
    assert shown[0].axes[0].get_ylabel() == "Predicted probability of 1.0"
    kit.fi()
    assert shown[1].axes[0].get_xlabel() == "AUC decrease"


def test_probability_names_the_class_by_its_text(shown):
    from triage_experiments import label_frame, make_experiment

    frame = label_frame(n=200)
    frame["label"] = frame["label"].str.upper()
    exp = make_experiment(frame, {"m": LogisticRegression()}, "Classification")
    kit = Reasonkit(experiment=exp, model="m")
    kit.pdp("A")
    kit.lime(0)
    # The experiment keeps "NO"/"YES" as 0/1: the label names the class, not its position.
    assert shown[0].axes[0].get_ylabel() == "Predicted probability of YES"
    assert shown[1].axes[0].get_xlabel().startswith(
        "Contribution to the predicted probability of YES (local fit R2 ")


@pytest.mark.parametrize("method", ["pdp", "ale"])
def test_categorical_feature_is_drawn_as_bars_over_its_levels(shown, diabetes_with_category,
                                                              method):
    getattr(Reasonkit(experiment=diabetes_with_category, model="m"), method)("sex", None)
    (ax,) = shown[0].axes
    assert len(bars(ax)) == 2 and not ax.get_lines()
    assert [t.get_text() for t in ax.get_xticklabels()] == ["0", "1"]


@pytest.mark.parametrize("call, error, message", [
    # Ten features: the message names five and counts the rest.
    (lambda k: k.pdp("nope", None), KeyError,
     'not a feature of the model; choose one of "age", "sex", "bmi", "bp", "s1" \u2026 and 5 more'),
    (lambda k: k.ale("bmi", "nope"), KeyError, "not a feature of the model"),
    (lambda k: k.pdp("bmi", "bmi"), ValueError, "Two different features"),
    (lambda k: k.local_shap(442), IndexError, r"within \[0, 441\]"),
    (lambda k: k.lime(-1), IndexError, r"within \[0, 441\]"),
    (lambda k: k.lime(1.5), TypeError, "integer row index"),
    # A count beyond 64 bits would shuffle for ever.
    (lambda k: k.fi(n_repeats=2**64), ValueError,
     "n_repeats must be an integer from 1 to 9223372036854775807, got 18446744073709551616"),
    (lambda k: k.fi(n_repeats=0), ValueError, "n_repeats must be an integer from 1 to"),
    (lambda k: k.fi(n_repeats=True), TypeError, "n_repeats must be an integer, got True"),
    (lambda k: k.fi(n_repeats=5.0), TypeError, "n_repeats must be an integer, got 5.0"),
])
def test_bad_requests_raise_clear_errors_and_draw_nothing(diabetes_with_category, shown, call,
                                                          error, message):
    with pytest.raises(error, match=message):
        call(Reasonkit(experiment=diabetes_with_category, model="m"))
    assert shown == [] and plt.get_fignums() == []


def test_unknown_model_or_no_experiment_is_named_in_the_error(diabetes_linear):
    with pytest.raises(KeyError, match='No registered model named "other"; registered: "m"'):
        Reasonkit(experiment=diabetes_linear, model="other")
    with pytest.raises(ValueError, match="need an experiment"):
        Reasonkit(model="m")


@pytest.mark.parametrize("kwargs, error, message", [
    # One name is asked for: a list, a tuple, a set or a number is refused by what it is.
    ({"model": ["m"]}, TypeError, r"model must be one registered model name \(a text\), "
                                  r"got \['m'\]\.$"),
    ({"model": ("m",)}, TypeError, r"got \('m',\)\.$"),
    ({"model": {"m"}}, TypeError, r"got \{'m'\}\.$"),
    ({"model": 0}, TypeError, r"got 0\.$"),
    ({"model": None}, TypeError, r"got None\.$"),
    ({"model": "M"}, KeyError, 'No registered model named "M"; registered: "m".'),
    ({"model": "m", "experiment": "exp"}, TypeError,
     r"experiment must be an Experiment holding the registered model \(it has no "
     r"registered_pipeline\), got 'exp'\.$"),
    ({"model": "m", "random_state": "1"}, TypeError,
     r"random_state must be a whole number from 0 up, or None, got '1'\.$"),
    ({"model": "m", "random_state": 1.0}, TypeError, r"got 1\.0\.$"),
    ({"model": "m", "random_state": True}, TypeError, r"got True\.$"),
    ({"model": "m", "random_state": -1}, ValueError, r"got -1\.$"),
])
def test_arguments_are_refused_by_name_and_value(diabetes_linear, kwargs, error, message):
    kwargs = {"experiment": diabetes_linear, **kwargs}
    with pytest.raises(error, match=message):
        Reasonkit(**kwargs)


def test_an_experiment_without_registered_models_says_so(diabetes_linear):
    empty = SimpleNamespace(**{**vars(diabetes_linear), "registered_pipeline": {}})
    with pytest.raises(KeyError, match='No registered model named "m"; no model is registered '
                                       "yet."):
        Reasonkit(experiment=empty, model="m")


@pytest.mark.parametrize("seed", [0, np.int64(7), 2**70])
def test_any_whole_seed_from_zero_up_is_taken(diabetes_linear, seed):
    kit = Reasonkit(experiment=diabetes_linear, model="m", random_state=seed)
    assert kit.random_state == int(seed)
    expected = np.random.default_rng(int(seed)).integers(2**31 - 1)
    assert kit._rng().integers(2**31 - 1) == expected


# Local explanations -------------------------------------------------------------------------

@pytest.mark.parametrize("fixture, exact", [("diabetes_with_category", True),
                                            ("cancer_logistic", False)])
def test_shapley_values_sum_to_prediction_minus_background_mean(request, shown, fixture, exact):
    experiment = request.getfixturevalue(fixture)
    kit = Reasonkit(experiment=experiment, model="m")
    local = kit._local_explainer()
    values, base, prediction, was_exact = local.shap(5)
    assert was_exact is exact
    ctx = kit.context
    row = ctx.x[5]
    assert prediction == pytest.approx(ctx.response_full(row[None, :])[0])
    background = ctx.response(local.background, row)
    assert base == pytest.approx(background.mean())
    assert values.sum() == pytest.approx(prediction - base, abs=1e-8)

    kit.local_shap(5)
    (ax,) = shown[0].axes
    # Every feature's bar is drawn, so that the bars add up as the axis label says.
    heights = [b.get_width() for b in bars(ax)]
    assert sum(heights) == pytest.approx(prediction - base, abs=1e-8)
    np.testing.assert_allclose(np.abs(heights), np.sort(np.abs(values)))
    assert ax.get_title() == ("SHAP values of sample 5 (exact)" if exact else
                              "SHAP values of sample 5 (sampled permutations)")


def test_lime_recovers_a_linear_model_and_centres_on_request(shown, diabetes_linear):
    kit = Reasonkit(experiment=diabetes_linear, model="m")
    local = kit._local_explainer()
    coef = diabetes_linear.registered_pipeline["m"].estimator.coef_
    x0 = diabetes_linear.data.x[7]
    centred, r2 = local.lime(7, True)
    assert r2 == pytest.approx(1.0, abs=1e-3)
    np.testing.assert_allclose(centred, coef * (x0 - local.mean), rtol=0.02, atol=0.5)
    plain, _ = local.lime(7, False)
    np.testing.assert_allclose(plain, coef * x0, rtol=0.02, atol=0.5)

    kit.lime(7, False)
    kit.lime(7)
    assert [fig.axes[0].get_title() for fig in shown] == [
        "LIME of sample 7 (not centered)", "LIME of sample 7 (centered)"]
    assert len(bars(shown[0].axes[0])) == 10


def test_local_explanations_are_seeded(diabetes_with_category):
    a, b = (Reasonkit(experiment=diabetes_with_category, model="m")._local_explainer()
            for _ in range(2))
    np.testing.assert_array_equal(a.lime(3)[0], b.lime(3)[0])
    # A sample explained again is explained alike.
    np.testing.assert_array_equal(a.lime(3)[0], a.lime(3)[0])
    np.testing.assert_array_equal(a.background, b.background)


def test_two_feature_ale_takes_categorical_levels_as_edges():
    rng = np.random.default_rng(4)
    z = np.column_stack([rng.uniform(size=500), rng.integers(0, 4, size=500).astype(float),
                         np.zeros(500)])
    g1, g2, f = ale_two(additive, z, 0, 1, bins=5, categorical=(False, True))
    assert list(g2) == [0, 1, 2, 3]
    np.testing.assert_allclose(f, 0, atol=1e-12)

    def product(r):
        return r[:, 0] * r[:, 1]
    g1, g2, f = ale_two(product, z, 0, 1, bins=5, categorical=(False, True))
    np.testing.assert_allclose(mixed_differences(f), np.outer(np.diff(g1), np.diff(g2)),
                               atol=1e-12)


# Through the experiment, on the offline data sets ---------------------------------------------

@pytest.fixture(scope="module")
def credit_experiment():
    from vexo.workflow.experiment import quick_experiment
    return quick_experiment("credit_regression", models=("glm", "tree"))


def test_local_preparation_is_stored_and_used(credit_experiment):
    prepared = credit_experiment.get_local_explain("tree")
    assert credit_experiment.local_explainers["tree"] is prepared
    kit = Reasonkit(experiment=credit_experiment, model="tree")
    assert kit._local_explainer() is prepared
    # Another model's preparation is not taken for this one.
    assert Reasonkit(experiment=credit_experiment, model="glm")._local_explainer() is not prepared


def test_local_preparation_reports_its_failure(credit_experiment, monkeypatch):
    with pytest.raises(KeyError, match='No registered model named "nope"; registered: "glm", '
                                       '"tree".'):
        credit_experiment.get_local_explain("nope")
    estimator = credit_experiment.registered_pipeline["glm"].estimator

    def broken(*args, **kwargs):
        raise RuntimeError("model cannot predict")
    monkeypatch.setattr(estimator, "predict", broken)
    with pytest.raises(RuntimeError, match="model cannot predict"):
        credit_experiment.get_local_explain("glm")


def test_categorical_levels_are_named_by_their_labels(shown, credit_experiment):
    data = credit_experiment.data
    cat = data.feature_names[data.cfeature_index_list[0]]
    kit = Reasonkit(experiment=credit_experiment, model="tree")
    kit.ale(cat, None)
    kit.ale("annual_income_in_thousands", cat, figsize=(8, 7))
    labels = data.categories[cat]
    assert [t.get_text() for t in shown[0].axes[0].get_xticklabels()] == labels
    (ax,) = only_axes(shown[1])
    assert [t.get_text() for t in ax.get_yticklabels()] == labels
    assert ax.get_xlabel() == data.truncated_columns_dict_15["annual_income_in_thousands"]


def label_gaps(ax):
    """Vertical gaps between neighbouring y tick labels as drawn, in label heights."""
    ax.figure.canvas.draw()
    boxes = sorted((t.get_window_extent() for t in ax.get_yticklabels() if t.get_text()),
                   key=lambda b: b.y0)
    return [(upper.y0 - lower.y1) / lower.height for lower, upper in zip(boxes, boxes[1:])]


@pytest.mark.parametrize("draw", [lambda k: k.fi(n_repeats=1), lambda k: k.local_shap(3),
                                  lambda k: k.lime(3)], ids=["importance", "shap", "lime"])
def test_bar_charts_of_thirty_features_grow_to_keep_every_label_readable(shown, cancer_logistic,
                                                                          draw):
    draw(Reasonkit(experiment=cancer_logistic, model="m"))
    (fig,) = shown
    (ax,) = fig.axes
    assert len(bars(ax)) == 30 and len(ax.get_yticklabels()) == 30
    # Crammed into the given 6 inches the labels would touch; grown, half a line apart at least.
    assert fig.get_size_inches()[1] >= 0.3 * 30
    assert min(label_gaps(ax)) > 0.5


# What an effect leaves out ------------------------------------------------------------------

def grey_note(fig):
    """The lines of the note under the axis of an effect chart ([] when there is none)."""
    (ax,) = only_axes(fig)
    return [line for t in ax.texts if t.get_color() == "dimgrey"
            for line in t.get_text().split("\n")]


def numeric_stand_in(n, distinct, missing_every=0):
    """n rows of three numeric features (the first holding `distinct` values, every
    `missing_every`-th training value of the second missing) and a boosted model that takes
    missing values."""
    from sklearn.ensemble import HistGradientBoostingRegressor
    rng = np.random.default_rng(5)
    x = rng.uniform(size=(n, 3))
    x[:, 0] = rng.integers(0, distinct, n)
    y = x[:, 0] + x[:, 1] ** 2
    exp = stand_in_experiment(x, y, HistGradientBoostingRegressor(max_iter=10),
                              "Regression", ["a", "b", "c"])
    if missing_every:
        x[exp.data.tr_idx[::missing_every], 1] = np.nan
    return exp


def sampled_rows(exp, limit, seed=0):
    tr = exp.data.tr_idx
    return tr if len(tr) <= limit else np.sort(
        np.random.default_rng(seed).choice(tr, size=limit, replace=False))


@pytest.mark.parametrize("n, distinct, missing_every, method, features", [
    # 160 training rows, a grid of 20 values: nothing left out.
    (200, 20, 0, "pdp", ("a",)),
    # 400 training rows: a sample of 300; 40 values (15 for two features) are more than the
    # grid's points, which then span the central 90% of them.
    (500, 40, 0, "pdp", ("a",)),
    (500, 20, 0, "pdp", ("b", "a")),
    (500, 10, 0, "pdp", ("a", "c")),
    (500, 10, 0, "ale", ("a",)),
    (500, 10, 7, "ale", ("b",)),
    (500, 10, 7, "ale", ("a", "b")),
    (500, 10, 7, "ale", ("a", "c")),
    (3000, 10, 0, "ale", ("a",)),
    (3000, 10, 9, "ale", ("b", "c")),
])
def test_effects_say_which_rows_and_grid_they_leave_out(shown, n, distinct, missing_every,
                                                        method, features):
    exp = numeric_stand_in(n, distinct, missing_every)
    getattr(Reasonkit(experiment=exp, model="m"), method)(*features)
    (fig,) = shown
    tr = exp.data.tr_idx
    rows = sampled_rows(exp, 300 if method == "pdp" else 2000)
    values = {name: exp.data.x[rows, col] for col, name in enumerate("abc")}
    expected = []
    if len(rows) < len(tr):
        expected.append(f"{len(rows)} of {len(tr)} training rows, drawn at random "
                        "(random_state 0)")
    if method == "ale" and missing_every:
        gone = np.zeros(len(rows), bool)
        for name in features:
            gone |= np.isnan(values[name])
        if gone.any():
            expected.append(f"{gone.sum()} without a value left out")
    if method == "pdp":
        points = 30 if len(features) == 1 else 15
        expected += [f"grid of {name} from the 5th to the 95th percentile" for name in features
                     if len(np.unique(values[name])) > points]
    assert grey_note(fig) == expected


@pytest.fixture(scope="module")
def rare_level_experiment():
    """1000 rows (700 for training) whose attribute A holds "a2" on five rows only and "a9"
    on three test rows only."""
    from sklearn.ensemble import HistGradientBoostingRegressor
    from triage_experiments import make_experiment, weak_frame

    frame = weak_frame(n=1000)
    rare = frame.index[frame["A"] == "a2"]
    frame.loc[rare[5:], "A"] = "a1"
    model = {"m": HistGradientBoostingRegressor(max_iter=10)}
    test_rows = make_experiment(frame, model).data.te_idx
    frame.loc[frame.index[test_rows[:3]], "A"] = "a9"
    exp = make_experiment(frame, model)
    assert list(exp.data.te_idx) == list(test_rows)
    return exp


@pytest.mark.parametrize("method, features, limit", [
    ("pdp", ("A",), 300), ("pdp", ("B", "A"), 300), ("ale", ("A",), 2000),
    ("ale", ("A", "B"), 2000), ("pdp", ("B",), 300),
])
# With seed 3 the 300 rows of the partial dependence hold no "a2"; with 0 they hold one.
@pytest.mark.parametrize("seed", [0, 3])
def test_effects_name_the_levels_no_row_behind_them_holds(shown, rare_level_experiment, method,
                                                          features, limit, seed):
    exp = rare_level_experiment
    getattr(Reasonkit(experiment=exp, model="m", random_state=seed), method)(*features)
    (fig,) = shown
    rows = sampled_rows(exp, limit, seed)
    col = exp.data.feature_names.index("A")
    levels = exp.data.categories["A"]
    held = {levels[int(c)] for c in exp.data.x[rows, col]}
    absent = [level for level in levels if level not in held]
    note = grey_note(fig)
    named = [line for line in note if "levels of A" in line]
    if "A" not in features or not absent:
        assert named == []
    else:
        assert named == [f"{len(absent)} of {len(levels)} levels of A without a row left out: "
                         + ", ".join(f'"{a}"' for a in absent)]
    # The drawn bars or bands are the levels held, in the data's order.
    (ax,) = only_axes(fig)
    if features == ("A",):
        assert [t.get_text() for t in ax.get_xticklabels()] == [
            level for level in levels if level in held]


@pytest.mark.parametrize("n, note", [
    (100, []),  # 80 training rows: every one is in the background
    (126, []),  # 100 training rows
    (500, ["Background: 100 of 400 training rows, drawn at random"]),
])
def test_shapley_bars_count_the_background_rows_when_they_are_a_sample(shown, n, note):
    exp = numeric_stand_in(n, 10)
    kit = Reasonkit(experiment=exp, model="m")
    kit.local_shap(3)
    background = kit._local_explainer().background
    # The background rows are training rows, each drawn once.
    train = exp.data.x[exp.data.tr_idx]
    assert len(background) == min(100, len(train))
    assert len({tuple(r) for r in background}) == len(background)
    assert all((train == r).all(axis=1).any() for r in background)
    assert grey_note(shown[0]) == note
