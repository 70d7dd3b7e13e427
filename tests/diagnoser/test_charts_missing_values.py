"""Weak-spot and overfit charts of features holding a few missing values (NaN): the rows missing
a charted feature are left out of what is drawn for it, so each panel shows what the same chart
draws once those rows are removed."""
from types import SimpleNamespace

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.ensemble import HistGradientBoostingRegressor
from sklearn.neighbors import NearestNeighbors

from vexo.diagnoser import biasgap
from vexo.diagnoser import frailscan


@pytest.fixture(autouse=True)
def _no_display(monkeypatch):
    monkeypatch.setattr(plt, "show", lambda *a, **k: None)


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(0)
    n = 1000
    x = rng.uniform(0, 10, (n, 3))
    y = x[:, 0] + np.where(x[:, 1] > 7, 3.0, 0.2) * rng.normal(size=n)
    # Missing values away from each column's extremes, in other rows for each feature, so
    # leaving out the rows missing one feature keeps the other's range.
    inner = np.flatnonzero((x[:, :2] > 1).all(axis=1) & (x[:, :2] < 9).all(axis=1))
    picked = rng.choice(inner, 40, replace=False)
    x[picked[:20], 0] = np.nan
    x[picked[20:], 1] = np.nan
    assert np.isnan(x[:500, :2]).any(axis=0).all() and np.isnan(x[500:, :2]).any(axis=0).all()
    model = HistGradientBoostingRegressor(max_iter=30, random_state=0).fit(x[:500], y[:500])
    return model, x[:500], y[:500], x[500:], y[500:]


class FilledNeighbors(NearestNeighbors):
    """A neighbour search that reads a missing value as 0, as a user may plug in."""

    def fit(self, X, y=None):
        return super().fit(np.nan_to_num(X), y)

    def kneighbors(self, X=None, n_neighbors=None, return_distance=True):
        return super().kneighbors(np.nan_to_num(X), n_neighbors, return_distance)


def axis_data(ax):
    """What an axis shows, as plain values."""
    bars = [[(p.get_x(), p.get_y(), p.get_width(), p.get_height()) for p in c]
            for c in ax.containers]
    return (
        [line.get_xydata().tolist() for line in ax.lines],
        [(t.get_text(), tuple(np.asarray(t.xy, dtype=float))) for t in ax.texts],
        bars,
        [p.get_facecolor() for p in ax.patches],
        [([path.vertices.tolist() for path in c.get_paths()], c.get_facecolor().tolist())
         for c in ax.collections],
        [(np.asarray(im.get_array()), list(im.get_extent())) for im in ax.images],
        ax.get_xlim(), ax.get_ylim(), ax.get_title(), ax.get_xlabel(), ax.get_ylabel(),
    )


def assert_same(a, b):
    np.testing.assert_equal(axis_data(a), axis_data(b))


def present_rows(x, fidx):
    return ~np.isnan(np.asarray(x, dtype=float)[:, fidx]).any(axis=1)


def without_rows(state, fidx, per_row):
    """The chart state with the rows missing any of the features `fidx` left out."""
    keep = present_rows(state["x"], fidx)
    out = dict(state)
    out.pop("_object", None)  # drawn from its copied state
    for key in per_row:
        out[key] = np.asarray(state[key])[keep]
    return out


def draw(kind, source, state, **kw):
    """Draws the chart of a fitted object (`source` "fitted") or of its record, from `state`."""
    if source == "record":
        if kind == "weak":
            frailscan.DuzidideGraph.plot_duzidide({"value": state}, **kw)
        else:
            biasgap.OverfitGraph.plot_overfit({"value": state}, **kw)
    elif "_object" in state:
        state["_object"].global_visualize(**kw)
    else:
        cls = frailscan.BaseSlicing if kind == "weak" else biasgap.BaseDetector
        cls.global_visualize(SimpleNamespace(**state), **kw)
    fig = plt.gcf()
    fig.canvas.draw()  # renders without a non-finite range anywhere
    return fig


def fitted_state(kind, method, data, features, monkeypatch, source):
    model, trx, try_, tex, tey = data
    fidx = [int(name[1:]) for name in features]
    if kind == "weak":
        drv = frailscan.DuziDide(model, method=method)
        per_row = ("x", "y", "scores")
    else:
        monkeypatch.setattr(biasgap, "NearestNeighbors", FilledNeighbors)
        drv = biasgap.OverFit(model, method=method, threshold_ratio=1.0)
        per_row = ("x", "y", "score_diff")
    # The histogram detector's own search takes no missing value: it is fitted on the rows
    # holding the charted features, and the others are put back beside them for its chart.
    put_back = kind == "overfit" and method == "histogram"
    tr_keep, te_keep = present_rows(trx, fidx), present_rows(tex, fidx)
    if put_back:
        drv.fit(trx[tr_keep], try_[tr_keep], tex[te_keep], tey[te_keep])
    else:
        drv.fit(trx, try_, tex, tey)
    if source == "record":
        state = dict(drv.diagnose_plot(*features))
    else:
        drv.diagnose(*features)
        state = dict(vars(drv.diag))
        if not put_back:
            state["_object"] = drv.diag  # the fitted object draws its own chart
    stats = state["weak_region_stats" if kind == "weak" else "detected_region_stats"]
    assert len(stats) > 0
    if put_back:
        # The rows put back sit on the detected side, so a share counting them would show.
        diff = np.full(len(tex), float(state["threshold"]))
        diff[te_keep] = state["score_diff"]
        state.update(x=tex, y=tey, score_diff=diff)
    assert np.isnan(state["x"][:, fidx]).any()
    return state, per_row


CHARTS = [("weak", m) for m in ("tree", "hdr", "histogram")] + [
    ("overfit", m) for m in ("tree", "histogram")]


@pytest.mark.parametrize("source", ["fitted", "record"])
@pytest.mark.parametrize("kind, method", CHARTS)
def test_one_feature_chart_is_that_of_the_rows_holding_the_feature(
        data, monkeypatch, kind, method, source):
    state, per_row = fitted_state(kind, method, data, ("X1",), monkeypatch, source)
    fig = draw(kind, source, state, plot_response=True)
    ref = draw(kind, source, without_rows(state, [1], per_row), plot_response=True)
    assert len(fig.axes) == len(ref.axes) == 3  # curve, bars, response
    for a, b in zip(fig.axes, ref.axes):
        assert_same(a, b)
    values = state["x"][:, 1]
    lo, hi = np.nanmin(values), np.nanmax(values)
    curve = fig.axes[0].lines[0].get_xdata()
    assert (curve[0], curve[-1]) == (lo, hi)
    bars = fig.axes[1].containers[0]
    assert bars[0].get_x() + bars[0].get_width() / 2 > lo
    assert np.isfinite(fig.axes[1].get_ylim()).all() and np.isfinite(fig.axes[0].get_ylim()).all()


@pytest.mark.parametrize("source", ["fitted", "record"])
@pytest.mark.parametrize("kind, method", CHARTS)
def test_two_feature_chart_leaves_missing_values_out_of_each_panel(
        data, monkeypatch, kind, method, source):
    state, per_row = fitted_state(kind, method, data, ("X0", "X1"), monkeypatch, source)
    fig = draw(kind, source, state, grid=200)
    ax_map, ax_bottom, ax_left = fig.axes
    # The map: its raster, labels and extent are those of the rows holding both features.
    both = draw(kind, source, without_rows(state, [0, 1], per_row), grid=200)
    assert_same(ax_map, both.axes[0])
    x = state["x"]
    extent = [np.nanmin(x[:, 0]), np.nanmax(x[:, 0]), np.nanmin(x[:, 1]), np.nanmax(x[:, 1])]
    assert list(ax_map.images[0].get_extent()) == extent
    # Each marginal: its bars are those of the rows holding that feature.
    first = draw(kind, source, without_rows(state, [0], per_row), grid=200)
    assert_same(ax_bottom, first.axes[1])
    second = draw(kind, source, without_rows(state, [1], per_row), grid=200)
    assert_same(ax_left, second.axes[2])
    assert len(ax_bottom.containers[0]) == min(10, len(np.unique(x[~np.isnan(x[:, 0]), 0])))


LEGACY = [
    ("weak", "histogram", frailscan.HistogramSlicing),
    ("weak", "hdr", frailscan.HDRSlicing),
    ("overfit", "histogram", biasgap.HistogramDetector),
]


@pytest.mark.parametrize("features, fidx", [(("X1",), [1]), (("X0", "X1"), [0, 1])])
@pytest.mark.parametrize("kind, method, cls", LEGACY)
def test_older_chart_is_that_of_the_rows_holding_the_features(
        data, monkeypatch, kind, method, cls, features, fidx):
    state, per_row = fitted_state(kind, method, data, features, monkeypatch, "fitted")

    def draw_older(st):
        chart = cls.global_visualize_deprecated
        assert (chart(st["_object"]) if "_object" in st else chart(SimpleNamespace(**st))) is None
        fig = plt.gcf()
        fig.canvas.draw()
        return fig

    fig = draw_older(state)
    ref = draw_older(without_rows(state, fidx, per_row))
    (ax,), (ref_ax,) = fig.axes, ref.axes
    assert_same(ax, ref_ax)
    red = [p for p in ax.patches if p.get_facecolor()[:3] == (1.0, 0.0, 0.0)] + [
        c for c in ax.collections if tuple(c.get_facecolor()[0][:3]) == (1.0, 0.0, 0.0)]
    assert red  # the regions are marked


# The overfit detectors hand their data to the neighbour search as given, which takes no
# missing value of its own; their charts of nullable columns without one are the weak ones'.
@pytest.mark.parametrize("features", [("X1",), ("X0", "X1")])
@pytest.mark.parametrize("kind, method", [c for c in CHARTS if c[0] == "weak"])
def test_chart_of_pandas_nullable_columns_is_that_of_nan(data, kind, method, features):
    """pd.NA in a Float64 frame is a missing value like NaN in the weak-spot charts."""
    model, trx, try_, tex, tey = data
    figures = []
    for nullable in (True, False):
        sets = [trx, tex]
        if nullable:
            sets = [pd.DataFrame(s).astype("Float64") for s in sets]
            assert all(s.isna().to_numpy().any() for s in sets)
        drv = frailscan.DuziDide(model, method=method)
        drv.fit(sets[0], try_, sets[1], tey)
        drv.show(*features)
        fig = plt.gcf()
        fig.canvas.draw()
        figures.append(fig)
    assert len(figures[0].axes) == len(figures[1].axes) > 0
    for a, b in zip(figures[0].axes, figures[1].axes):
        assert_same(a, b)
