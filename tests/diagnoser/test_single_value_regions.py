"""Regions of a single value ([v, v]: every row at v, the largest value) on the region charts.

Drawn from lb to ub such a region has no width; the charts draw it as a narrow band around v:
reaching 5 % of the axis to each side, never past halfway to the neighbouring distinct values,
clipped to the axis. Every case runs through the fitted object and the stored record, for the
weak-spot and the overfit family alike. The expected bands are worked out by hand in the tables.
"""
from types import SimpleNamespace

import matplotlib.colors as mcolors
import matplotlib.pyplot as plt
import numpy as np
import pytest
from sklearn.linear_model import LogisticRegression
from sklearn.tree import DecisionTreeClassifier

from vexo.diagnoser import biasgap, frailscan

SOURCES = [("weak", "slicer"), ("weak", "record"), ("overfit", "detector"),
           ("overfit", "record")]


def draw(source, x, fidx, regions, rules=None, score=0.5):
    """Draws the chart of `regions` (dicts of bounds) from `source`, each region scoring `score`."""
    family, entry = source
    x = np.asarray(x, dtype=float)
    n = len(x)
    rules = rules if rules is not None else []
    if family == "weak":
        state = {
            "weak_region_stats": [{**r, "test_ACC": score, "train_ACC": score} for r in regions],
            "fidx": fidx, "rule_list": rules, "x": x, "y": np.zeros(n), "threshold": 0.7,
            "score_name": "ACC", "_sign": 1, "n_bins": 10,
            "scores": np.linspace(0, 1, n), "feature_names": [f"X{i}" for i in range(x.shape[1])],
            "use_test": True,
        }
        if entry == "record":
            return frailscan.DuzidideGraph.plot_duzidide({"name": "r", "value": state})
        slicer = frailscan.BaseSlicing.__new__(frailscan.BaseSlicing)
        for key, value in state.items():
            setattr(slicer, key, value)
        return slicer.global_visualize()
    state = {
        "detected_region_stats": [{**r, "#Train": 1, "#Test": 1, "Gap": score} for r in regions],
        "mode": "Overfit", "fidx": fidx, "x": x, "y": np.zeros(n), "rule_list": rules,
        "threshold": 0.1, "score_diff": np.linspace(-1, 1, n), "_sign": -1, "score_name": "ACC",
        "feature_names": [f"X{i}" for i in range(x.shape[1])], "n_bins": 10,
    }
    if entry == "record":
        return biasgap.OverfitGraph.plot_overfit({"name": "r", "value": state})
    return biasgap.BaseDetector.global_visualize(SimpleNamespace(**state))


def within_axes(ax, artist):
    fig = ax.figure
    fig.canvas.draw()
    renderer = fig.canvas.get_renderer()
    outer, inner = ax.get_window_extent(renderer), artist.get_window_extent(renderer)
    return (outer.x0 <= inner.x0 and inner.x1 <= outer.x1 and outer.y0 <= inner.y0
            and inner.y1 <= outer.y1)


def rule(lb, ub, value):
    return {"splits": {"f0": {"lb": lb, "ub": ub}}, "values": value, "counts": 1}


# --- one feature ----------------------------------------------------------------------------

ONE_FEATURE = {
    # integers 0..4: 5 % of the axis (0.2) is short of halfway to 3 (0.5)
    "largest of integers": (np.repeat(np.arange(5.0), 20), 4.0, (3.8, 4.0)),
    # a neighbour at 9.9 stops the band halfway to it, at 9.95 (5 % of the axis would be 0.5)
    "close neighbour": (np.r_[np.repeat(np.arange(10.0), 5), [9.9] * 5, [10.0] * 5], 10.0,
                        (9.95, 10.0)),
    # one value: the axis is the unit around it (its histogram bar), 5 % of it to each side
    "one-valued feature": (np.full(40, 2.0), 2.0, (1.95, 2.05)),
}


@pytest.mark.parametrize("source", SOURCES, ids="-".join)
@pytest.mark.parametrize("case", ONE_FEATURE)
def test_one_feature_single_value_is_a_band_with_its_score_and_mark(source, case):
    column, value, band = ONE_FEATURE[case]
    rules = [rule(column.min(), value, 0.9), rule(value, value, 0.5)]
    regions = [{"lb1": 0.0, "ub1": 1.0}, {"lb1": value, "ub1": value}]
    if case == "one-valued feature":
        rules, regions = rules[1:], regions[1:]
    assert draw(source, column[:, None], [0], regions, rules, score=0.5) is None
    ax = plt.gcf().axes[0]
    (patch,) = ax.patches
    x0, x1 = patch.get_x(), patch.get_x() + patch.get_width()
    assert (x0, x1) == pytest.approx(band)
    assert x0 <= value <= x1 and x1 - x0 > 0
    lo, hi = ax.get_xlim()
    assert lo <= x0 and x1 <= hi
    # the region's score stands across the band as a short bar
    (bar,) = [c for c in ax.collections if len(c.get_segments()) == 1]
    np.testing.assert_allclose(bar.get_segments()[0], [[x0, 0.5], [x1, 0.5]])
    lo_y, hi_y = ax.get_ylim()
    assert lo_y < 0.5 < hi_y
    mark = ax.texts[-1]
    assert mark.get_text() == str(len(regions) - 1)
    assert mark.xy[0] == pytest.approx((x0 + x1) / 2) and mark.get_ha() == "center"
    assert within_axes(ax, mark)


@pytest.mark.parametrize("source", SOURCES, ids="-".join)
def test_one_feature_regions_with_a_width_get_no_band(source):
    column = np.repeat(np.arange(5.0), 20)
    draw(source, column[:, None], [0], [{"lb1": 3.0, "ub1": 4.0}, {"lb1": 0.0, "ub1": 1.0}],
         [rule(0.0, 3.0, 0.9), rule(3.0, 4.0, 0.5)])
    assert len(plt.gcf().axes[0].patches) == 0


# --- two features ---------------------------------------------------------------------------

GRID4 = np.array([[a, b] for a in range(4) for b in range(4) for _ in range(5)], dtype=float)
# Rows with a first value below 2 reach only 2 on the second feature, the others 3.
LOW_TOP = GRID4[(GRID4[:, 0] >= 2) | (GRID4[:, 1] <= 2)]
# The same with 1.7 in place of 2 on the second feature: no lattice point of 0..3 falls on it.
LOW_TOP_OFF_LATTICE = np.c_[LOW_TOP[:, 0], np.where(LOW_TOP[:, 1] == 2, 1.7, LOW_TOP[:, 1])]
# Values 0..10 on both features and a value 9.9 close below the largest.
CLOSE = np.array([[a, b] for a in [*range(11), 9.9] for b in [*range(11), 9.9]], dtype=float)

TWO_FEATURES = {
    # the weak corner: each side 5 % of the axis (0.15), ending at the axis ends
    "corner": (GRID4, (3, 3, 3, 3), (2.85, 3.0, 2.85, 3.0)),
    # a strip along the top: the first feature keeps its bounds
    "strip": (GRID4, (0, 2, 3, 3), (0.0, 2.0, 2.85, 3.0)),
    # 2 is the top of the rows with a first value below 2, not of the axis: centred on it
    "top within the rows": (LOW_TOP, (0, 2, 2, 2), (0.0, 2.0, 1.85, 2.15)),
    # as before, on a value the raster has no point on (it painted nothing there)
    "top off the lattice": (LOW_TOP_OFF_LATTICE, (0, 2, 1.7, 1.7), (0.0, 2.0, 1.55, 1.85)),
    # halfway to 9.9 is 9.95; 5 % of the axis (0.5) would cover 9.9's rows
    "close neighbour": (CLOSE, (10, 10, 0, 10), (9.95, 10.0, 0.0, 10.0)),
}


@pytest.mark.parametrize("source", SOURCES, ids="-".join)
@pytest.mark.parametrize("case", TWO_FEATURES)
def test_two_feature_single_value_is_a_band_in_its_region_colour(source, case):
    x, (lb1, ub1, lb2, ub2), (x0, x1, y0, y1) = TWO_FEATURES[case]
    wide = {"lb1": 0.0, "ub1": 1.0, "lb2": 0.0, "ub2": 1.0}
    regions = [wide, {"lb1": lb1, "ub1": ub1, "lb2": lb2, "ub2": ub2}]
    assert draw(source, x, [0, 1], regions) is None
    ax = plt.gcf().axes[0]
    extent = ax.images[0].get_extent()
    (patch,) = ax.patches
    drawn = patch.get_bbox()
    assert (drawn.x0, drawn.x1, drawn.y0, drawn.y1) == pytest.approx((x0, x1, y0, y1))
    assert drawn.width > 0 and drawn.height > 0
    assert drawn.x0 <= lb1 <= drawn.x1 and drawn.y0 <= ub2 <= drawn.y1
    # the limits stay the map's extent, and the band lies within them
    assert list(ax.get_xlim()) + list(ax.get_ylim()) == pytest.approx(extent)
    assert extent[0] <= drawn.x0 and drawn.x1 <= extent[1]
    assert extent[2] <= drawn.y0 and drawn.y1 <= extent[3]
    image = ax.images[0]
    colour = image.get_cmap()(image.norm(2))  # the second region's raster colour
    assert mcolors.to_hex(patch.get_facecolor()) == mcolors.to_hex(colour)
    # the label stands on its band (within the anchor's small inset from the axis end) and
    # inside the axes
    label = ax.texts[1]
    assert label.get_text() == "1"
    at_x = extent[0] + label.xy[0] * (extent[1] - extent[0])
    at_y = extent[2] + label.xy[1] * (extent[3] - extent[2])
    inset = 0.002 * (extent[1] - extent[0])
    assert x0 - inset <= at_x <= x1 and y0 <= at_y <= y1
    assert within_axes(ax, label)


@pytest.mark.parametrize("source", SOURCES, ids="-".join)
@pytest.mark.parametrize("x, item", [
    # [1, 1) is not the top of the first feature: the region holds no row, nothing is drawn
    (GRID4, (1, 1, 0, 3)),
    # a one-valued second feature is painted whole by the raster already
    (np.c_[GRID4[:, 0], np.full(len(GRID4), 2.0)], (0, 3, 2, 2)),
], ids=["empty", "one-valued axis"])
def test_two_feature_regions_that_need_no_band(source, x, item):
    lb1, ub1, lb2, ub2 = item
    draw(source, x, [0, 1], [{"lb1": lb1, "ub1": ub1, "lb2": lb2, "ub2": ub2}])
    assert len(plt.gcf().axes[0].patches) == 0


# --- searches end to end ----------------------------------------------------------------------

def flipped_corner(n_values, corner):
    """Integer features X0, X1 in 0..n_values - 1 and a noise feature; the labels of about 45 %
    of the rows where `corner(x0, x1)` holds are flipped, so a linear model fails there."""
    rng = np.random.default_rng(0)
    n = 3000
    x0, x1, z = rng.integers(0, n_values, n), rng.integers(0, n_values, n), rng.normal(size=n)
    y = (z + rng.normal(0, 0.3, n) > 0).astype(int)
    weak = corner(x0, x1)
    flip = weak & (rng.random(n) < 0.45)
    y[flip] = 1 - y[flip]
    return np.c_[x0, x1, z].astype(float), y, weak


@pytest.mark.parametrize("n_values, names, corner, band", [
    (4, ("X0", "X1"), lambda a, b: (a == 3) & (b == 3), (2.85, 3.0, 2.85, 3.0)),
    (5, ("X0", None), lambda a, b: a == 4, (3.8, 4.0)),
], ids=["weak corner", "weak largest value"])
def test_boosted_tree_weak_region_of_single_values_is_seen(n_values, names, corner, band):
    x, y, weak = flipped_corner(n_values, corner)
    model = LogisticRegression().fit(x, y)
    driver = frailscan.DuziDide(model, method="xgb")
    driver.fit(x, y, x, y)
    table = driver.diagnose_result(*names)["data"]
    top = float(n_values - 1)
    correct = model.predict(x) == y
    # the table keeps the single value as the search found it, with its own rows and score
    n_bounds = 2 if names[1] is None else 4
    assert len(table) == 1
    assert table.iloc[0, :n_bounds].tolist() == [top] * n_bounds
    assert table["#Train"].iloc[0] == weak.sum()
    assert table["train_ACC"].iloc[0] == pytest.approx(correct[weak].mean())
    assert correct[weak].mean() < correct.mean() / 1.2
    driver.show(*names)
    ax = plt.gcf().axes[0]
    (patch,) = ax.patches
    if names[1] is None:
        assert (patch.get_x(), patch.get_x() + patch.get_width()) == pytest.approx(band)
    else:
        drawn = patch.get_bbox()
        assert (drawn.x0, drawn.x1, drawn.y0, drawn.y1) == pytest.approx(band)
    assert within_axes(ax, ax.texts[0])


def one_valued_rows(n, rng):
    z = rng.normal(size=n)
    return np.c_[np.full(n, 2.0), z], (z + rng.normal(0, 1, n) > 0).astype(int)


@pytest.mark.parametrize("method", ["tree", "histogram"])
def test_overfit_region_of_a_one_valued_feature_is_seen(method):
    rng = np.random.default_rng(0)
    train_x, train_y = one_valued_rows(500, rng)
    test_x, test_y = one_valued_rows(500, rng)
    model = DecisionTreeClassifier(random_state=0).fit(train_x, train_y)
    driver = biasgap.OverFit(model, method=method)
    driver.fit(train_x, train_y, test_x, test_y)
    table = driver.diagnose_result("X0")["data"]
    gap = (model.predict(test_x) == test_y).mean() - (model.predict(train_x) == train_y).mean()
    assert table[["[X0", "X0)"]].values.tolist() == [[2.0, 2.0]]
    assert table["Gap"].iloc[0] == pytest.approx(gap)
    driver.show("X0")
    ax = plt.gcf().axes[0]
    (patch,) = ax.patches
    assert (patch.get_x(), patch.get_x() + patch.get_width()) == pytest.approx((1.95, 2.05))
    (bar,) = [c for c in ax.collections if len(c.get_segments()) == 1]
    assert bar.get_segments()[0][:, 1] == pytest.approx([gap, gap])
    assert within_axes(ax, ax.texts[0])


def test_gap_comparison_of_a_one_valued_feature_draws_each_gap_across_a_band():
    rng = np.random.default_rng(0)
    train_x, train_y = one_valued_rows(500, rng)
    test_x, test_y = one_valued_rows(500, rng)
    models = {"deep": DecisionTreeClassifier(random_state=0).fit(train_x, train_y),
              "linear": LogisticRegression().fit(train_x, train_y)}
    comparison = biasgap.OverFitComp(models)
    comparison.fit(train_x, train_y, test_x, test_y)
    biasgap.OverfitGraph.plot_overfit_comp({"value": comparison.diagnose("X0")})
    (ax,) = plt.gcf().axes
    assert ax.get_xlim() == pytest.approx((1.5, 2.5))
    lines = [line for line in ax.lines if len(line.get_xdata()) == 2]
    assert len(lines) == 2
    for line, model in zip(lines, models.values()):
        gap = (model.predict(test_x) == test_y).mean() - (model.predict(train_x) == train_y).mean()
        np.testing.assert_allclose(line.get_xydata(), [[1.95, gap], [2.05, gap]])
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["deep", "linear"]


# --- the older density chart ----------------------------------------------------------------

@pytest.mark.parametrize("column, band, curve_range", [
    (np.full(20, 1.0), (0.95, 1.05), (0.5, 1.5)),  # one value: the unit around it
    (np.repeat(np.arange(5.0), 10), (3.8, 4.0), (0.0, 4.0)),
], ids=["one-valued", "largest value"])
def test_density_chart_fills_the_band_of_a_single_value(column, band, curve_range):
    slicer = frailscan.HDRSlicing.__new__(frailscan.HDRSlicing)
    slicer.x, slicer.fidx, slicer.feature_names, slicer.n_bins = column[:, None], [0], ["v"], 10
    value = column.max()
    slicer.weak_region_stats = [{"lb1": value, "ub1": value}]
    slicer.global_visualize_deprecated()
    ax = plt.gcf().axes[0]
    (line,) = ax.lines
    assert (line.get_xdata().min(), line.get_xdata().max()) == pytest.approx(curve_range)
    (area,) = ax.collections
    filled = area.get_paths()[0].vertices[:, 0]
    assert (filled.min(), filled.max()) == pytest.approx(band)
