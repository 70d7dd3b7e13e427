import numpy as np
import pytest
from comparison_fakes import fitted, shown  # noqa: F401
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin

from vexo.diagnoser.trustcheck import Reliability, ReliabilityGraph, conformal_quantile

NAMES = ["X0", "X1", "X2", "X3"]


def build(task="Regression", alpha=0.1, n=1200, seed=0, **kw):
    models, xt, yt, xs, ys = fitted(task, n=n, seed=seed)
    return Reliability(models, xs, ys, xt, yt, alpha=alpha, feature_names=NAMES,
                       categorical_index=[3], random_state=seed, **kw)


@pytest.mark.parametrize("task", ["Regression", "Classification"])
@pytest.mark.parametrize("alpha", [0.1, 0.3])
def test_coverage_is_near_one_minus_alpha_over_seeds(task, alpha):
    cover = []
    for seed in range(12):
        rel = build(task, alpha=alpha, seed=seed)
        cover.append(rel.diagnose_coverage()["summary"]["Empirical Coverage"].to_numpy())
    mean = np.mean(cover, axis=0)
    # 200 evaluation rows per run, 12 runs: the mean coverage is within a few points of 1 - alpha
    np.testing.assert_allclose(mean, 1 - alpha, atol=0.04)


def test_conformal_quantile_known_ranks_and_an_unsupported_alpha():
    scores = np.arange(9, 0, -1.0)  # 9 calibration scores
    assert conformal_quantile(scores, 0.1) == 9.0  # ceil(10 * 0.9) = 9th smallest
    assert conformal_quantile(scores, 0.5) == 5.0
    with pytest.raises(ValueError, match="cannot be supported.*9 rows"):
        conformal_quantile(scores, 0.05)
    for alpha in (0.0, 1.0, -0.2):
        with pytest.raises(ValueError, match="strictly between"):
            conformal_quantile(scores, alpha)


def test_too_small_a_calibration_half_says_so():
    with pytest.raises(ValueError, match="cannot be supported"):
        build(alpha=0.01, n=90)  # 30 test rows, 15 calibrate


class KnownRegressor(RegressorMixin, BaseEstimator):
    """Predicts 0; its training residuals are |y|."""

    def fit(self, X, y):
        return self

    def predict(self, X):
        return np.zeros(len(X))


def test_intervals_are_scaled_by_the_neighbours_training_residuals():
    # Training rows on a line; residual |y| = 1 left of 0, 3 right of 0.
    xt = np.linspace(-1, 1, 200)[:, None]
    yt = np.where(xt[:, 0] < 0, 1.0, 3.0)
    xs = np.concatenate([np.full(100, -0.5), np.full(100, 0.5)])[:, None]
    ys = np.random.default_rng(0).normal(size=200) * np.where(xs[:, 0] < 0, 1.0, 3.0)
    rel = Reliability({"zero": KnownRegressor(), "again": KnownRegressor()}, xs, ys, xt, yt,
                      alpha=0.2, n_neighbors=5)
    q = rel.quantile["zero"]
    left = xs[rel.eval_idx, 0] < 0
    np.testing.assert_allclose(rel.width["zero"][left], 2 * q * 1.0)
    np.testing.assert_allclose(rel.width["zero"][~left], 2 * q * 3.0)
    assert rel.diagnose_coverage()["data"]["Model Name"].unique().tolist() == ["zero", "again"]
    # the wider half is exactly the unreliable one: its width is three times the median
    result = rel.diagnose_result(threshold_ratio=1.1)
    assert result["Unreliable Share"].iloc[0] == pytest.approx(np.mean(~left))


class CubedClassifier(ClassifierMixin, BaseEstimator):
    """A calibrated probability made overconfident by cubing its log-odds."""

    classes_ = np.array([0, 1])

    def fit(self, X, y):
        return self

    def predict_proba(self, X):
        p = 1 / (1 + np.exp(-3 * np.asarray(X)[:, 0]))
        return np.column_stack([1 - p, p])


def test_classifier_sets_and_isotonic_calibration():
    rng = np.random.default_rng(0)
    x = rng.normal(size=(4000, 1))
    y = (rng.random(4000) < 1 / (1 + np.exp(-x[:, 0]))).astype(int)
    rel = Reliability({"cubed": CubedClassifier()}, x, y, x, y, alpha=0.2)
    sizes = rel.diagnose_bandwidth()["data"]["Prediction Set Size"]
    assert set(np.unique(sizes)) <= {0.0, 1.0, 2.0}
    brier = rel.diagnose_calibration()["brier"].set_index("Target")["Brier Score"]
    assert brier["calibrated"] < brier["original"]
    cal = rel.diagnose_perf(10, "calibrated")["data"]
    gap = np.average(np.abs(cal["Mean Predicted Probability"] - cal["Observed Frequency"]),
                     weights=cal["Count"])
    orig = rel.diagnose_perf(10, "original")["data"]
    gap0 = np.average(np.abs(orig["Mean Predicted Probability"] - orig["Observed Frequency"]),
                      weights=orig["Count"])
    assert gap < gap0 / 2
    assert cal["Count"].sum() == len(rel.eval_idx)


@pytest.mark.parametrize("task, call, message", [
    ("Regression", lambda r: r.diagnose_perf(), "classifiers only"),
    ("Classification", lambda r: r.diagnose_perf(10, "raw"), "original"),
    ("Classification", lambda r: r.diagnose_perf(0), "from 1 to 100, got 0"),
    ("Classification", lambda r: r.diagnose_calibration(101), "from 1 to 100, got 101"),
    ("Regression", lambda r: r.diagnose_marginal("X0", bins=10**7), "from 1 to 100, got 10000000"),
    ("Regression", lambda r: r.diagnose_marginal("X0", bins=2.5), "whole number"),
    ("Regression", lambda r: r.diagnose_marginal("X0", bins=True), "got True"),
    ("Regression", lambda r: r.diagnose_marginal("nope"), "unknown feature"),
])
def test_bad_diagram_requests_are_refused(task, call, message):
    with pytest.raises(ValueError, match=message):
        call(build(task, n=300))


def test_marginal_and_psi_tables_cover_the_evaluation_rows():
    rel = build()
    marg = rel.diagnose_marginal("X0", bins=5)["data"]
    assert marg.groupby("Model Name")["Count"].sum().tolist() == [len(rel.eval_idx)] * 2
    psi = rel.diagnose_psi(1.1)["data"]
    assert sorted(psi["Feature"].unique()) == NAMES and (psi["PSI"] >= 0).all()


@pytest.mark.parametrize("task", ["Regression", "Classification"])
def test_graphs_draw_from_the_payload_only(task, shown):
    rel = build(task, n=600)
    rec = {"key": "k", "model": ["lr", "Select Model", "tree"], "input": None}
    ReliabilityGraph.plot_coverage(dict(rec, value=rel.diagnose_coverage()))
    ReliabilityGraph.plot_bandwidth(dict(rec, value=rel.diagnose_bandwidth()), figsize=(5, 4))
    legend = [t.get_text() for t in shown[0].axes[0].get_legend().get_texts()]
    assert legend == ["Ideal", "lr", "tree"]
    assert tuple(shown[1].get_size_inches()) == (5, 4)
    if task == "Classification":
        ReliabilityGraph.plot_perf(dict(rec, value=rel.diagnose_perf(10, "calibrated")))
        assert shown[2].axes[0].get_title() == "Reliability Diagram (Calibrated)"
        assert [t.get_text() for t in shown[1].axes[0].get_legend().get_texts()] == ["lr", "tree"]
    else:
        assert [t.get_text() for t in shown[1].axes[0].get_xticklabels()] == ["lr", "tree"]


@pytest.mark.parametrize("spikes", [{}, {"lr": [2]}, {"lr": [0, 5], "tree": [7]}])
def test_width_boxes_count_the_widths_beyond_their_whiskers(shown, capsys, spikes):
    import pandas as pd

    rng = np.random.default_rng(11)
    widths = {name: rng.uniform(1.0, 2.0, 12) for name in ("lr", "tree")}
    for name, rows in spikes.items():
        widths[name][rows] = 40.0
    data = pd.concat([pd.DataFrame({"Model Name": n, "Interval Width": w})
                      for n, w in widths.items()], ignore_index=True)
    ReliabilityGraph.plot_bandwidth({"key": "k", "model": ["lr", "tree"], "input": None,
                                     "value": {"alpha": 0.1, "kind": "Interval Width",
                                               "data": data}})
    beyond = 0
    for w in widths.values():
        q1, q3 = np.percentile(w, [25, 75])
        beyond += int(np.sum((w < q1 - 1.5 * (q3 - q1)) | (w > q3 + 1.5 * (q3 - q1))))
    assert beyond == sum(len(rows) for rows in spikes.values())
    out = capsys.readouterr().out
    assert out == ("" if not beyond else
                   f"Not drawn: {beyond} of 24 interval widths lie beyond the whiskers (1.5 box "
                   "heights); the means count them.\n")
    # The top whisker stays under the spikes: none is drawn.
    assert max(line.get_ydata().max() for line in shown[0].axes[0].lines) < 40.0
