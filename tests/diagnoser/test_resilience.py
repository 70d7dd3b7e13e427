import numpy as np
import pytest
from comparison_fakes import fitted, shown  # noqa: F401
from sklearn.metrics import mean_squared_error, roc_auc_score

from vexo.diagnoser.resilience import Resilience, ResilienceGraph, psi

NAMES = ["X0", "X1", "X2", "X3"]


def build(task="Regression", **kw):
    models, _, _, xs, ys = fitted(task)
    return Resilience(models, xs, ys, feature_names=NAMES, categorical_index=[3], **kw), (
        models, xs, ys)


@pytest.mark.parametrize("task", ["Regression", "Classification"])
@pytest.mark.parametrize("sample_feature", [None, "X0", "X3"])
def test_worst_whole_share_is_the_whole_metric_and_curves_fall(task, sample_feature):
    res, (models, xs, ys) = build(task, sample_feature=sample_feature)
    data = res.diagnose_perf()["data"]
    for name, est in models.items():
        rows = data[data["Model Name"] == name]
        assert rows["Worst Sample Ratio"].tolist() == pytest.approx(np.arange(1, 11) / 10)
        if task == "Regression":
            whole = mean_squared_error(ys, est.predict(xs))
            assert np.all(np.diff(rows["MSE"]) < 0) or sample_feature is not None
        else:
            whole = roc_auc_score(ys, est.predict_proba(xs)[:, 1])
        assert rows[res.metric].iloc[-1] == pytest.approx(whole, rel=1e-12)


def test_worst_rows_are_the_largest_errors_and_keep_the_immutable_bins():
    res, (models, xs, ys) = build()
    err = np.abs(ys - models["lr"].predict(xs))
    idx = res.worst_rows("lr", 0.2)
    assert len(idx) == int(np.ceil(0.2 * len(ys)))
    assert err[idx].min() >= np.delete(err, idx).max()
    res3, _ = build(sample_feature="X3")
    idx = res3.worst_rows("lr", 0.2)
    for code in np.unique(xs[:, 3]):
        in_bin = np.flatnonzero(xs[:, 3] == code)
        chosen = np.intersect1d(idx, in_bin)
        assert len(chosen) == int(np.ceil(0.2 * len(in_bin)))
        assert err[chosen].min() >= np.setdiff1d(err[in_bin], err[chosen]).max()
    # the immutable feature's own shift is gone
    table = res3.diagnose_psi(0.2)["data"]
    assert table.loc[(table["Model Name"] == "lr") & (table["Feature"] == "X3"), "PSI"].iloc[0] \
        < 1e-3


def test_psi_known_values():
    ref = np.repeat([0.0, 1.0], [50, 50])
    assert psi(ref, ref, categorical=True) == 0.0
    shifted = np.repeat([0.0, 1.0], [20, 80])
    want = (0.2 - 0.5) * np.log(0.2 / 0.5) + (0.8 - 0.5) * np.log(0.8 / 0.5)
    assert psi(ref, shifted, categorical=True) == pytest.approx(want)
    rng = np.random.default_rng(0)
    a = rng.normal(size=20000)
    assert psi(a, rng.normal(size=20000)) < 0.01
    assert psi(a, rng.normal(1.0, size=20000)) > 0.5
    assert psi(a, a[a > 0]) > psi(a, a[a > -1])  # a larger shift, a larger index
    with_nan = np.where(np.arange(100) < 10, np.nan, 1.0)
    assert psi(with_nan, with_nan) == 0.0


def test_psi_table_is_sorted_and_errors_are_clear():
    res, _ = build()
    table = res.diagnose_psi(0.1)["data"]
    for _, part in table.groupby("Model Name"):
        assert part["PSI"].is_monotonic_decreasing and sorted(part["Feature"]) == NAMES
    with pytest.raises(ValueError, match="^unknown feature 'nope' in sample_feature;"):
        build(sample_feature="nope")
    with pytest.raises(ValueError, match=r"\(0, 1\]"):
        res.diagnose_psi(0)
    dist = res.diagnose_distribution("X1", 0.1)
    counts = dist["data"].groupby(["Model Name", "Sample"]).size()
    assert counts[("lr", "All")] == 400 and counts[("lr", "Worst")] == 40


def test_graphs_label_from_the_data(shown):
    res, _ = build()
    rec = {"key": "k", "model": ["lr", "ghost", "tree"], "input": {"alpha": 0.3}}
    ResilienceGraph.plot_perf(dict(rec, value=res.diagnose_perf()), figsize=(6, 4))
    ResilienceGraph.plot_psi(dict(rec, value=res.diagnose_psi(0.3)))
    perf, bars = shown
    assert [t.get_text() for t in perf.axes[0].get_legend().get_texts()] == ["lr", "tree"]
    assert tuple(perf.get_size_inches()) == (6, 4)
    ax = bars.axes[0]
    assert ax.get_title() == "PSI of the Worst 30% Samples"
    assert len(ax.patches) == 2 * 4


def test_psi_chart_says_which_features_it_leaves_out(shown, capsys):
    res, _ = build()
    rec = {"key": "k", "model": ["lr", "tree"], "input": {"alpha": 0.3}}
    value = res.diagnose_psi(0.3)
    ResilienceGraph.plot_psi(dict(rec, value=value), top=3)
    largest = value["data"].groupby("Feature")["PSI"].max().nlargest(3).index.tolist()
    assert [t.get_text() for t in shown[0].axes[0].get_yticklabels()] == largest
    assert capsys.readouterr().out == ("Showing the 3 of 4 features with the largest PSI; "
                                       "1 more is left out.\n")
    ResilienceGraph.plot_psi(dict(rec, value=value))
    assert capsys.readouterr().out == ""
