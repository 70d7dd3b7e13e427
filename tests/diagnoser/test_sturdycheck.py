import numpy as np
import pytest
from comparison_fakes import RecordingRegressor, fitted, regression_data, shown  # noqa: F401
from scipy.stats import rankdata
from sklearn.metrics import mean_squared_error, roc_auc_score

from vexo.diagnoser.modelset import metric_rows
from vexo.diagnoser.sturdycheck import Robustness, RobustnessGraph

NAMES = ["X0", "X1", "X2", "X3"]


def build(task="Regression", **kw):
    models, xt, yt, xs, ys = fitted(task)
    kw.setdefault("alpha_step", 0.1)
    kw.setdefault("n_repeats", 4)
    kw.setdefault("n_levels", 4)
    return Robustness(models, xs, ys, xt, feature_names=NAMES, categorical_index=[3], **kw), (
        models, xs, ys)


@pytest.mark.parametrize("task", ["Regression", "Classification"])
def test_level_zero_is_the_clean_metric_and_the_worst_whole_share_the_whole_metric(task):
    rob, (models, xs, ys) = build(task)
    perf = rob.diagnose_perf()["data"]
    whole_worst = rob.diagnose_perf_worst(1.0)["data"]
    for name, est in models.items():
        if task == "Regression":
            clean = mean_squared_error(ys, est.predict(xs))
        else:
            clean = roc_auc_score(ys, est.predict_proba(xs)[:, 1])
        rows = perf[perf["Model Name"] == name]
        assert rows[rob.metric].iloc[0] == clean
        assert rows["Std"].iloc[0] == 0.0
        worst = whole_worst[whole_worst["Model Name"] == name]
        np.testing.assert_allclose(worst[rob.metric], rows[rob.metric], rtol=1e-12)
    assert list(perf["Noise Level"].unique()) == pytest.approx([0, 0.1, 0.2, 0.3])


def test_every_model_sees_the_same_noise_scaled_by_the_training_std():
    x, y = regression_data(400)
    a, b = RecordingRegressor(), RecordingRegressor()
    xt = x[:200] * np.array([1.0, 3.0, 1.0, 1.0])
    Robustness({"a": a, "b": b}, x[200:], y[200:], xt, feature_names=NAMES,
               perturb_features=["X1"], alpha_step=0.5, n_levels=3, n_repeats=50,
               categorical_index=[3])
    assert len(a.seen) == 3  # one prediction per level, repeats stacked
    for sa, sb in zip(a.seen, b.seen):
        np.testing.assert_array_equal(sa, sb)
    clean = np.tile(x[200:], (50, 1))
    for level, batch in zip([0.5, 1.0], a.seen[1:]):
        np.testing.assert_array_equal(batch[:, [0, 2, 3]], clean[:, [0, 2, 3]])
        noise = batch[:, 1] - clean[:, 1]
        assert np.std(noise) == pytest.approx(level * np.std(xt[:, 1]), rel=0.03)
    # common random numbers across levels: the level-1.0 noise is twice the level-0.5 noise
    np.testing.assert_allclose(a.seen[2][:, 1] - clean[:, 1], 2 * (a.seen[1][:, 1] - clean[:, 1]))


def test_worst_share_metric_matches_numpy_on_the_clean_level():
    rob, (models, xs, ys) = build("Regression")
    data = rob.diagnose_perf_worst(0.25)["data"]
    for name, est in models.items():
        err = np.abs(ys - est.predict(xs))
        k = int(np.ceil(0.25 * len(ys)))
        top = np.argsort(-err, kind="stable")[:k]
        got = data.loc[data["Model Name"] == name, "MSE"].iloc[0]
        assert got == pytest.approx(np.mean(err[top] ** 2), rel=1e-12)


@pytest.mark.parametrize("features, expected", [
    ("All Features", ["X0", "X1", "X2"]),
    (["X2", "X0", "X2"], ["X2", "X0"]),
    ("X1", ["X1"]),
    ([], ["X0", "X1", "X2"]),  # perturbing nothing would make every model look robust
    ((), ["X0", "X1", "X2"]),
])
def test_features_are_resolved_from_every_accepted_form(features, expected):
    rob, _ = build(perturb_features=features)
    assert rob.features == expected
    if len(features) == 0:
        # the curves move with the noise instead of lying flat at the clean score
        perf = rob.diagnose_perf()["data"]
        assert (perf.groupby("Model Name")["MSE"].nunique() > 1).all()


@pytest.mark.parametrize("kwargs, message", [
    # Each names the argument: the checks are shared, the feature may come from any of them.
    ({"perturb_features": ["X3"]}, "is categorical: .* perturb_features takes numeric features"),
    ({"perturb_features": "X9"}, r"^unknown feature 'X9' in perturb_features; the features are "),
    ({"perturb_features": ["All Features"]}, '^perturb_features: "All Features" stands alone'),
    ({"alpha_step": -0.01}, "non-negative"),
    ({"alpha_step": float("nan")}, "non-negative"),
])
def test_bad_settings_are_refused(kwargs, message):
    with pytest.raises(ValueError, match=message):
        build(**kwargs)


@pytest.mark.parametrize("ratio, xaxis, message", [
    (0.0, "noise_level", r"\(0, 1\]"), (1.5, "noise_level", r"\(0, 1\]"),
    (0.1, "worst_ratio", "noise_level"),
])
def test_bad_worst_requests_are_refused(ratio, xaxis, message):
    rob, _ = build()
    with pytest.raises(ValueError, match=message):
        rob.diagnose_perf_worst(ratio, xaxis=xaxis)


def test_models_of_two_kinds_or_none_are_refused():
    reg, xt, _, xs, ys = fitted("Regression")
    cls, *_ = fitted("Classification")
    with pytest.raises(ValueError, match="one kind"):
        Robustness({"r": reg["lr"], "c": cls["lr"]}, xs, ys, xt)
    with pytest.raises(ValueError, match="empty"):
        Robustness({}, xs, ys, xt)


def test_same_seed_same_curves_and_an_uncommon_ratio_is_computed_on_demand():
    a, _ = build(random_state=3)
    b, _ = build(random_state=np.random.default_rng(3))
    c, _ = build(random_state=4)
    assert a.diagnose_perf()["data"].equals(b.diagnose_perf()["data"])
    assert not a.diagnose_perf()["data"].equals(c.diagnose_perf()["data"])
    assert a.diagnose_perf_worst(0.37)["data"].equals(b.diagnose_perf_worst(0.37)["data"])


def test_row_auc_matches_the_library_with_ties():
    rng = np.random.default_rng(1)
    y = rng.integers(0, 2, size=(5, 60)).astype(float)
    p = np.round(rng.random((5, 60)), 1)  # many ties
    got = metric_rows("Classification", y, p)
    want = [roc_auc_score(y[i], p[i]) for i in range(5)]
    np.testing.assert_allclose(got, want, rtol=1e-12)
    assert np.isnan(metric_rows("Classification", np.ones(4), rankdata(np.arange(4)))[0])


def test_graph_labels_curves_by_the_models_in_the_data(shown):
    rob, _ = build()
    record = {"key": "robustness_perf", "model": ["lr", "Select Model", "tree"], "input": None,
              "value": rob.diagnose_perf()}
    RobustnessGraph.plot_perf(record, figsize=(7, 5))
    record["value"] = rob.diagnose_perf_worst(0.2)
    RobustnessGraph.plot_perf_worst(record)
    first, second = shown
    ax = first.axes[0]
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["lr", "tree"]
    assert tuple(first.get_size_inches()) == (7, 5)
    assert ax.get_xlabel() == "Noise Level" and ax.get_ylabel() == "MSE"
    np.testing.assert_allclose(ax.lines[0].get_xdata(), [0, 0.1, 0.2, 0.3])
    assert "Worst 20%" in second.axes[0].get_title()
