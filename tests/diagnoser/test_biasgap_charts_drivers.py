"""Overfit charts end to end: OverFit / UnderFit.show on fitted models, and OverfitGraph drawing
the records and comparisons that the drivers and OverFitComp return."""
import matplotlib.pyplot as plt
import numpy as np
import pytest
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.linear_model import LinearRegression
from sklearn.tree import DecisionTreeRegressor

from vexo.diagnoser import biasgap


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(7)
    x = rng.uniform(0, 1, size=(3000, 3))
    y = 4 * x[:, 0] + np.sin(6 * x[:, 1]) + rng.normal(scale=0.5, size=3000)
    return x[:1500], y[:1500], x[1500:], y[1500:]


@pytest.fixture(scope="module")
def models(data):
    train_x, train_y, _, _ = data
    return {
        # memorises its training rows: test error above training error almost everywhere
        "tree": DecisionTreeRegressor(random_state=0).fit(train_x, train_y),
        # as good on test as on training rows: gaps below a positive threshold
        "linear": LinearRegression().fit(train_x, train_y),
    }


def driver(kind, method, model, data):
    cls = biasgap.OverFit if kind == "Overfit" else biasgap.UnderFit
    drv = cls(estimator=model, method=method, min_support=10)
    drv.fit(*data)
    return drv


CASES = [
    (kind, method, features)
    for kind in ("Overfit", "Underfit")
    for method in ("histogram", "tree")
    for features in (("X0",), ("X0", "X1"))
]


@pytest.mark.parametrize("kind, method, features", CASES)
def test_show_draws_the_gap_chart(data, models, capsys, kind, method, features):
    model = models["tree" if kind == "Overfit" else "linear"]
    drv = driver(kind, method, model, data)
    names = dict(zip(("feature_name0", "feature_name1"), features))
    assert drv.show(figsize=(7, 5), plot_response=True, **names) is None
    assert not isinstance(drv.output, str), drv.output  # the fixture finds regions
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (7, 5)
    ax_main = fig.axes[0]
    assert ax_main.get_title() == f"{kind} Regions"
    n_regions = len(drv.output)
    if len(features) == 1:
        assert len(fig.axes) == 3  # gap panel, histogram, response axis
        assert ax_main.get_ylabel() == "MSE Gap"
        assert fig.axes[1].get_xlabel() == "X0"
        assert fig.axes[2].get_ylabel() == "Response Value"
    else:
        assert len(fig.axes) == 3  # map and two marginals; no response curve
        assert fig.axes[1].get_xlabel() == "X0" and fig.axes[2].get_ylabel() == "X1"
        assert len(ax_main.images) == 1
    assert len(ax_main.texts) <= n_regions
    assert ax_main.texts[0].get_text() == "0"
    assert "notification" not in capsys.readouterr().out


def test_show_of_an_empty_finding_displays_the_notice(data, models, capsys):
    drv = driver("Underfit", "histogram", models["tree"], data)
    drv.show(feature_name0="X2")
    assert drv.output == "No Underfit regions detected."
    assert plt.get_fignums() == []
    notice = "<p class='notification info'>No Underfit regions detected.</p>"
    assert notice in capsys.readouterr().out
    assert drv.diag.global_visualize() == "No Underfit regions detected."


@pytest.mark.parametrize("method", ["histogram", "tree"])
@pytest.mark.parametrize("features", [("X0",), ("X0", "X1")])
def test_record_of_a_run_draws_what_the_detector_drew(data, models, method, features):
    """One routine fed two ways: only the bin cap, dark-bar opacity and map fill differ."""
    drv = driver("Overfit", method, models["tree"], data)
    names = dict(zip(("feature_name0", "feature_name1"), features))
    state = drv.diagnose_plot(**names)
    state["n_bins"] = 10  # the detector's chart caps the bins at 10
    drv.diag.global_visualize(grid=200)
    detector_fig = plt.gcf()
    record = {"key": "overfit", "model": "tree", "input": None, "value": state}
    assert biasgap.OverfitGraph.plot_overfit(record, (6, 5), 200) is None
    record_fig = plt.gcf()
    assert record_fig is not detector_fig
    for a, b in zip(detector_fig.axes, record_fig.axes):
        assert [line.get_xydata().tolist() for line in a.lines] == [
            line.get_xydata().tolist() for line in b.lines]
        assert [(t.get_text(), t.xy) for t in a.texts] == [(t.get_text(), t.xy) for t in b.texts]
        assert [[p.get_height() for p in c] for c in a.containers] == [
            [p.get_height() for p in c] for c in b.containers]
    if len(features) == 2:
        det = np.asarray(detector_fig.axes[0].images[0].get_array())
        rec = np.asarray(record_fig.axes[0].images[0].get_array())
        assert ((det == 0) == (rec == -1)).all()  # cells outside every region
        assert (det[det > 0] == rec[rec > 0]).all()


def test_histogram_detector_keeps_its_older_chart(data, models):
    drv = driver("Overfit", "histogram", models["tree"], data)
    det = drv.diagnose(feature_name0="X0")
    assert det.global_visualize_deprecated(figsize=(5, 4)) is None
    (ax,) = plt.gcf().axes
    assert len(ax.patches) == len(det.bins1d) - 1
    assert ax.get_title() == "Overfit Regions"
    reds = [p for p in ax.patches if p.get_facecolor()[:3] == (1.0, 0.0, 0.0)]
    assert reds  # the kept regions are painted
    assert not hasattr(biasgap.TreeDetector, "global_visualize_deprecated")

    det = drv.diagnose(feature_name0="X0", feature_name1="X1")
    plt.close("all")
    assert det.global_visualize_deprecated() is None
    (ax,) = plt.gcf().axes
    assert len(ax.collections) == len(det.bins1d) - 1 + len(det.detected_region_stats)


def test_comparison_and_summary_records_are_drawn(data, models, capsys):
    comp = biasgap.OverFitComp(estimator=models, method="histogram")
    comp.fit(*data)
    value = comp.diagnose(feature_name0="X0")
    record = {"key": "overfit_plot", "model": list(models), "input": None, "value": value}
    assert biasgap.OverfitGraph.plot_overfit_comp(record, figsize=(8, 6)) is None
    (ax,) = plt.gcf().axes
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["tree", "linear"]
    assert ax.get_title() == "Overfit Comparison" and ax.get_ylabel() == "MSE Gap"

    drv = driver("Overfit", "tree", models["tree"], data)
    summary = drv.diagnose_result(feature_name0="X0")
    biasgap.OverfitGraph.plot_result({"key": "r", "model": "tree", "input": None, "value": summary})
    line, *table = capsys.readouterr().out.splitlines()
    assert line == f"Overfit Regions cut-off at test - train MSE gap: {summary['threshold']:0.5f}"
    assert "\n".join(table) == str(summary["data"])  # displayed as the table


# -- the bars of a histogram search are its bins ----------------------------------------------------

class Scaled(RegressorMixin, BaseEstimator):
    """A model fitted on x, fed x in units c times its own."""

    def __init__(self, model=None, c=1.0):
        self.model, self.c = model, c

    def predict(self, x):
        return self.model.predict(np.asarray(x, float) / self.c)


def bar_counts(ax, n_rows, edges):
    """Rows per bar of the light (all rows) and dark (flagged rows) layers: height times
    width of its bin times the rows."""
    light, dark = ax.containers[:2]
    widths = np.diff(edges)
    return [np.round(np.array([p.get_height() for p in layer]) * widths * n_rows).astype(int)
            for layer in (light, dark)]


@pytest.mark.parametrize("c", [1.0, 0.7, 3.0, 1e-9])
@pytest.mark.parametrize("source", ["object", "record"])
@pytest.mark.parametrize("family, fnames", [
    ("weak", ["X0"]), ("overfit", ["X0"]), ("weak", ["X0", "X1"]), ("overfit", ["X0", "X1"]),
])
def test_histogram_bars_count_the_rows_of_the_searchs_bins(family, fnames, source, c):
    # A 0.1 grid: every inner edge of ten bins stands on a value, whose rows the table counts in
    # the bin above it in any units; numpy's own edges put them on either side. The bars under
    # the chart are those of the first feature.
    from vexo.diagnoser.frailscan import DuziDide, DuzidideGraph

    rng = np.random.default_rng(0)
    n = 900
    x = rng.choice(np.round(np.arange(0, 1.05, 0.1), 1), (n, len(fnames)))
    y = 2 * x[:, 0] + np.sin(9 * x[:, -1]) + rng.normal(0, 1, n) * (1 + 2 * (x[:, 0] > 0.5))
    model = Scaled(DecisionTreeRegressor(max_depth=4, random_state=0).fit(x, y), c)
    xs = x * c
    d = (DuziDide if family == "weak" else biasgap.OverFit)(model, method="histogram",
                                                            min_support=10)
    d.fit(xs[:600], y[:600], xs[600:], y[600:])
    d.diagnose(*fnames)
    s = d.diag
    assert not isinstance(d.output, str)
    if source == "object":
        s.global_visualize()
    elif family == "weak":
        DuzidideGraph.plot_duzidide({"name": "r", "value": s.diagnose_duzidide()})
    else:
        biasgap.OverfitGraph.plot_overfit({"name": "r", "value": s.diagnose_overfit()})
    ax = plt.gcf().axes[1]
    col = np.asarray(s.x, float)[:, 0]
    per_row = s.scores if family == "weak" else s.score_diff
    flagged = s._sign * np.asarray(per_row) <= s._sign * s.threshold
    edges = np.asarray(s.bins1d) / c
    np.testing.assert_allclose(edges[1:-1], np.round(edges[1:-1], 1), rtol=0, atol=1e-12)
    lows, highs = s.bins1d[:-1], s.bins1d[1:]
    inside = [(col >= lo) & ((col <= hi) if hi == col.max() else (col < hi))
              for lo, hi in zip(lows, highs)]
    light, dark = bar_counts(ax, len(col), s.bins1d)
    assert light.tolist() == [int(k.sum()) for k in inside]
    assert dark.tolist() == [int((k & flagged).sum()) for k in inside]
    assert [p.get_x() + p.get_width() / 2 for p in ax.containers[0]] == pytest.approx(
        (lows + highs) / 2, rel=1e-12)
