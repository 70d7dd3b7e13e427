"""The overfit chart of a fitted detector (BaseDetector.global_visualize) and the older histogram
detector chart, drawn from detectors whose fitted attributes are set by hand."""
from types import SimpleNamespace

import matplotlib.colors as mcolors
import matplotlib.pyplot as plt
import numpy as np
import pytest

from vexo.diagnoser import biasgap

global_visualize = biasgap.BaseDetector.global_visualize
deprecated_chart = biasgap.HistogramDetector.global_visualize_deprecated


def rule(lb, ub, value, counts=1):
    return {"splits": {"f0": {"lb": lb, "ub": ub}}, "values": value, "counts": counts}


def region(lb1, ub1, gap, **more):
    return {"lb1": lb1, "ub1": ub1, **more, "#Train": 1, "#Test": 1, "Gap": gap}


def one_feature_detector(**changes):
    """Feature X1 (column 1) holds 0..9, ten rows each; the gap curve is 2 below 5 and 3 above."""
    col = np.repeat(np.arange(10.0), 10)
    x = np.column_stack([np.zeros_like(col), col])
    attrs = dict(
        detected_region_stats=[region(5.0, 9.0, 3.0), region(0.0, 5.0, 2.0)],
        mode="Overfit",
        fidx=[1],
        x=x,
        y=col * 2.0 + 1.0,
        rule_list=[rule(0.0, 5.0, 2.0), rule(5.0, 9.0, 3.0)],
        threshold=1.0,
        score_diff=np.where(col >= 5, 3.0, 0.0),
        _sign=-1,
        score_name="MSE",
        feature_names=["X0", "X1"],
        n_bins=10,
    )
    attrs.update(changes)
    return SimpleNamespace(**attrs)


def curve(ax):
    return ax.lines[0].get_xydata()


@pytest.mark.parametrize("mode", ["Overfit", "Underfit"])
def test_no_region_returns_the_text_and_draws_nothing(mode):
    det = one_feature_detector(detected_region_stats=[], mode=mode)
    assert global_visualize(det) == f"No {mode} regions detected."
    assert deprecated_chart(det) == f"No {mode} regions detected."
    assert plt.get_fignums() == []


def test_unfitted_detector_fails_with_missing_attribute():
    with pytest.raises(AttributeError, match="detected_region_stats"):
        global_visualize(SimpleNamespace(mode="Overfit"))


def test_argument_count_and_keywords_are_checked():
    det = one_feature_detector()
    with pytest.raises(TypeError):
        global_visualize(det, (6, 5), 10, False, "extra")
    with pytest.raises(TypeError):
        global_visualize(det, colour="red")
    assert plt.get_fignums() == []


def test_one_feature_chart_defaults_panels_and_texts():
    assert global_visualize(one_feature_detector()) is None
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (6, 5)
    ax_main, ax_bottom = fig.axes
    assert len(ax_main.lines[0].get_xdata()) == 1000
    assert ax_main.get_title() == "Overfit Regions"
    assert ax_main.title.get_fontsize() == 15
    assert ax_main.get_ylabel() == "MSE Gap"
    assert all(t.get_text() == "" for t in ax_main.get_xticklabels())
    threshold = ax_main.lines[1]
    assert list(threshold.get_ydata()) == [1.0, 1.0]
    assert threshold.get_linestyle() == "--" and threshold.get_color() == "red"
    assert ax_bottom.get_xlabel() == "X1" and ax_bottom.get_ylabel() == "Density"
    # the panels share their x axis
    ax_main.set_xlim(2, 3)
    assert ax_bottom.get_xlim() == (2, 3)


def test_gap_curve_takes_each_rule_value_closed_at_the_maximum_only():
    rules = [rule(0.0, 5.0, 2.0), rule(5.0, 9.0, 3.0), rule(7.0, 8.0, -1.0)]
    global_visualize(one_feature_detector(rule_list=rules), grid=10)
    xy = curve(plt.gcf().axes[0])
    assert list(xy[:, 0]) == list(np.arange(10.0))
    # the later rule wins where rules overlap; 9 (the maximum) is held by [5, 9]
    assert list(xy[:, 1]) == [2, 2, 2, 2, 2, 3, 3, -1, 3, 3]


def test_gap_curve_leaves_uncovered_points_at_zero_and_open_bounds_reach_the_end():
    rules = [rule(-np.inf, 3.0, 2.0), rule(6.0, np.inf, 4.0)]
    global_visualize(one_feature_detector(rule_list=rules), grid=10)
    assert list(curve(plt.gcf().axes[0])[:, 1]) == [2, 2, 2, 0, 0, 0, 4, 4, 4, 4]


def test_rule_without_a_split_covers_the_whole_range():
    # a tree that made no split leaves one rule whose splits name no feature
    det = one_feature_detector(rule_list=[{"splits": {}, "values": 1.5, "counts": 100}])
    global_visualize(det, grid=10)
    assert list(curve(plt.gcf().axes[0])[:, 1]) == [1.5] * 10


@pytest.mark.parametrize(
    "rules, threshold, expected",
    [
        ([rule(0.0, 9.0, 0.0), rule(5.0, 9.0, 2.0)], 3.0, (-0.45 - 1e-4, 3.45 + 1e-4)),
        ([rule(0.0, 9.0, 0.7)], 0.7, (0.7 - 1e-4, 0.7 + 1e-4)),
        ([rule(0.0, 9.0, 1.0), rule(5.0, 9.0, 3.0)], -1.0, (-1.6 - 1e-4, 3.6 + 1e-4)),
    ],
)
def test_gap_panel_limits_hold_curve_and_threshold(rules, threshold, expected):
    global_visualize(one_feature_detector(rule_list=rules, threshold=threshold), grid=10)
    assert plt.gcf().axes[0].get_ylim() == pytest.approx(expected, abs=1e-12)


def test_region_numbers_in_list_order_above_each_gap():
    stats = [region(2.0, 4.0, 3.0), region(6.0, 9.0, 2.5), region(0.0, 1.0, 2.0)]
    global_visualize(one_feature_detector(detected_region_stats=stats), grid=10)
    texts = plt.gcf().axes[0].texts
    assert [t.get_text() for t in texts] == ["0", "1", "2"]
    assert all(t.get_color() == "red" for t in texts)
    # x: 60 % into the region less 1 % of the range 0..9; y: gap + 5 % of the curve span 2..3
    assert texts[0].xy == pytest.approx((2 + 1.2 - 0.09, 3.0 + 0.05))
    assert texts[1].xy == pytest.approx((6 + 1.8 - 0.09, 2.5 + 0.05))


@pytest.mark.parametrize(
    "sign, labels",
    [(-1, ["Below threshold", "Above threshold"]), (1, ["Above threshold", "Below threshold"])],
)
def test_histogram_shows_detected_share_with_the_legend_of_the_side(sign, labels):
    det = one_feature_detector(_sign=sign, threshold=1.0 if sign == -1 else 0.0)
    global_visualize(det)
    ax = plt.gcf().axes[1]
    light, dark = ax.containers
    heights = np.array([p.get_height() for p in light])
    shares = np.array([p.get_height() for p in dark]) / heights
    # sign -1: rows with score_diff >= 1 are detected (feature >= 5);
    # sign +1: rows with score_diff <= 0 (feature < 5, a gap equal to the threshold counts)
    expected = (np.arange(10) >= 5) if sign == -1 else (np.arange(10) < 5)
    assert list(shares) == list(expected.astype(float))
    assert [t.get_text() for t in ax.get_legend().get_texts()] == labels
    assert ax.get_legend().get_texts()[0].get_fontsize() == 8


def test_detector_histogram_caps_bins_at_ten_and_draws_translucent_dark_bars():
    col = np.arange(50.0)
    det = one_feature_detector(
        x=col.reshape(-1, 1), fidx=[0], feature_names=["A"], n_bins=20,
        y=col, score_diff=col, rule_list=[rule(0.0, 49.0, 1.0)],
        detected_region_stats=[region(0.0, 49.0, 1.0)],
    )
    global_visualize(det)
    light, dark = plt.gcf().axes[1].containers
    assert len(light) == 10
    assert dark[0].get_alpha() == 0.8
    assert mcolors.to_hex(light[0].get_facecolor()) == "#c0dbec"
    assert mcolors.to_hex(dark[0].get_facecolor()) == "#69a5cf"
    assert mcolors.to_hex(dark[0].get_edgecolor()) == "#000000"


def test_feature_with_few_values_gets_one_bin_per_value():
    col = np.tile(np.arange(7.0), 5)
    det = one_feature_detector(
        x=col.reshape(-1, 1), fidx=[0], feature_names=["A"], y=col, score_diff=col,
        rule_list=[rule(0.0, 6.0, 1.0)], detected_region_stats=[region(0.0, 6.0, 1.0)],
    )
    global_visualize(det)
    assert len(plt.gcf().axes[1].containers[0]) == 7


def test_single_distinct_value_takes_the_bar_width_from_the_bin_edges():
    col = np.full(40, 3.0)
    det = one_feature_detector(
        x=col.reshape(-1, 1), fidx=[0], feature_names=["A"], y=col, score_diff=col,
        rule_list=[rule(3.0, 3.0, 1.0)], detected_region_stats=[region(3.0, 3.0, 1.0)],
    )
    assert global_visualize(det) is None
    (bar,) = plt.gcf().axes[1].containers[0]
    # numpy puts one value into the bin [v - 0.5, v + 0.5]
    assert bar.get_width() == pytest.approx(1.0)
    assert bar.get_x() == pytest.approx(2.5)


def test_response_curve_on_a_second_axis():
    col = np.linspace(0.0, 9.0, 100)
    det = one_feature_detector(x=col.reshape(-1, 1), fidx=[0], y=2 * col + 1, score_diff=col)
    global_visualize(det, figsize=(8, 8), plot_response=True)
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (8, 8)
    assert len(fig.axes) == 3
    ax2 = fig.axes[2]
    assert ax2.get_ylabel() == "Response Value"
    assert mcolors.to_hex(ax2.yaxis.label.get_color()) == "#0000ff"
    line = ax2.lines[0]
    assert line.get_color() == "blue" and line.get_alpha() == 0.8
    # the smoothed response of y = 2 x + 1 follows the line
    assert line.get_ydata() == pytest.approx(2 * line.get_xdata() + 1, abs=1e-6)


def test_without_response_the_figure_has_two_axes():
    global_visualize(one_feature_detector(), plot_response=False)
    assert len(plt.gcf().axes) == 2


# ----- two slicing features -----


def two_feature_detector(**changes):
    rng = np.random.default_rng(0)
    x = np.column_stack([rng.uniform(0, 10, 400), rng.uniform(-5, 5, 400), rng.normal(size=400)])
    x[0, :2] = [0.0, -5.0]
    x[1, :2] = [10.0, 5.0]
    attrs = dict(
        detected_region_stats=[region(0.0, 10.0, 1.0, lb2=-5.0, ub2=5.0)],
        mode="Overfit",
        fidx=[0, 1],
        x=x,
        y=x[:, 0],
        rule_list=[],
        threshold=0.5,
        score_diff=x[:, 0] / 10,
        _sign=-1,
        score_name="MSE",
        feature_names=["A", "B", "C"],
        n_bins=10,
    )
    attrs.update(changes)
    return SimpleNamespace(**attrs)


def shown_map(ax):
    return np.asarray(ax.images[0].get_array())


def test_two_feature_map_layout_and_full_region():
    assert global_visualize(two_feature_detector()) is None
    fig = plt.gcf()
    ax_main, ax_bottom, ax_left = fig.axes
    img = shown_map(ax_main)
    assert img.shape == (1000, 1000)
    assert (img == 1).all()
    assert ax_main.images[0].get_extent() == [0.0, 10.0, -5.0, 5.0]
    (label,) = ax_main.texts
    assert label.get_text() == "0"
    assert label.xy == pytest.approx((0.4895, 0.4845))
    assert ax_main.get_title() == "Overfit Regions"
    assert all(t.get_text() == "" for t in ax_main.get_xticklabels())
    assert all(t.get_text() == "" for t in ax_main.get_yticklabels())
    assert ax_bottom.get_xlabel() == "A" and ax_left.get_ylabel() == "B"
    ax_main.set_xlim(1, 2)
    ax_main.set_ylim(-1, 1)
    assert ax_bottom.get_xlim() == (1, 2) and ax_left.get_ylim() == (-1, 1)


def test_two_feature_map_colours_cycle_and_uncovered_cells_are_white():
    stats = [region(float(k), k + 0.9, 1.0, lb2=-5.0, ub2=0.0) for k in range(7)]
    global_visualize(two_feature_detector(detected_region_stats=stats, mode="Underfit"), grid=100)
    ax = plt.gcf().axes[0]
    img = shown_map(ax)
    x1 = np.linspace(0, 10, 100)
    bottom_row = img[-1]
    for k in range(7):
        inside = (x1 >= k) & (x1 < k + 0.9)
        assert (bottom_row[inside] == k % 5 + 1).all()
    assert (img[0] == 0).all()  # the top row lies above every region
    cmap = ax.images[0].get_cmap()
    norm = ax.images[0].norm
    assert mcolors.to_hex(cmap(norm(0.0))) == "#ffffff"
    assert mcolors.to_hex(cmap(norm(1.0))) == mcolors.to_hex(plt.get_cmap("Dark2").colors[0])
    assert [t.get_text() for t in ax.texts] == [str(k) for k in range(7)]
    assert ax.get_title() == "Underfit Regions"


SMALL_X = np.array([[0.0, 0.0], [1.0, 7.0], [2.0, 5.0], [3.0, 9.0]])


def small_map(item, grid):
    det = two_feature_detector(
        x=SMALL_X, y=SMALL_X[:, 0], score_diff=SMALL_X[:, 0], detected_region_stats=[item]
    )
    assert global_visualize(det, grid=grid) is None
    return shown_map(plt.gcf().axes[0])


def test_second_bound_closes_on_the_largest_value_within_the_first_band():
    img = small_map(region(0.0, 2.0, 1.0, lb2=0.0, ub2=7.0), grid=10)
    # second-feature grid 0..9: the point 7 (shown row 2) is inside, 8 (row 1) is not
    assert img[2, 0] == 1 and img[1, 0] == 0


def test_region_whose_first_band_holds_no_row_is_drawn_half_open():
    img = small_map(region(0.2, 0.9, 1.0, lb2=0.0, ub2=3.0), grid=31)
    x1 = np.linspace(0, 3, 31)
    x2 = np.linspace(0, 9, 31)
    cols = np.where((x1 >= 0.2) & (x1 < 0.9))[0]
    rows = 30 - np.where((x2 >= 0) & (x2 < 3.0))[0]
    assert (img[np.ix_(rows, cols)] == 1).all()
    assert img.sum() == len(rows) * len(cols)


def test_region_between_grid_points_paints_nothing_and_has_no_label():
    stats = [region(0.0, 10.0, 1.0, lb2=-5.0, ub2=0.0), region(3.001, 3.002, 1.0, lb2=0, ub2=1)]
    global_visualize(two_feature_detector(detected_region_stats=stats), grid=11)
    ax = plt.gcf().axes[0]
    assert set(np.unique(shown_map(ax))) == {0.0, 1.0}
    assert [t.get_text() for t in ax.texts] == ["0"]


def test_marginal_histograms_count_bins_and_detected_share():
    rng = np.random.default_rng(1)
    x = np.column_stack([rng.integers(0, 4, 200).astype(float), rng.uniform(0, 1, 200)])
    det = two_feature_detector(
        x=x, y=x[:, 0], score_diff=np.ones(200), threshold=1.0, n_bins=30,
        detected_region_stats=[region(0.0, 3.0, 1.0, lb2=0.0, ub2=0.5)],
    )
    global_visualize(det, grid=50, plot_response=True)
    fig = plt.gcf()
    assert len(fig.axes) == 3  # no response curve on a map
    _, ax_bottom, ax_left = fig.axes
    light, dark = ax_bottom.containers
    assert len(light) == 4
    assert len(ax_left.containers[0]) == 10
    # every row lies at the threshold and so counts: dark bars cover the light ones
    assert [p.get_height() for p in dark] == [p.get_height() for p in light]
    assert [p.get_width() for p in ax_left.containers[1]] == [
        p.get_width() for p in ax_left.containers[0]
    ]
    assert mcolors.to_hex(light[0].get_edgecolor()) == "#000000"
    assert all(t.get_text() == "" for t in ax_bottom.get_yticklabels())
    assert all(t.get_text() == "" for t in ax_left.get_xticklabels())
    assert ax_left.get_xlim()[0] == 0  # bars grow to the right, towards the map


def test_three_slicing_features_map_the_first_two():
    det = two_feature_detector(fidx=[0, 1, 2])
    global_visualize(det, grid=20)
    fig = plt.gcf()
    assert fig.axes[1].get_xlabel() == "A" and fig.axes[2].get_ylabel() == "B"


# ----- the older histogram detector chart -----


def histogram_detector(**changes):
    col = np.repeat(np.arange(8.0) + 0.5, 5)
    col[0], col[-1] = 0.0, 8.0
    attrs = dict(
        detected_region_stats=[region(2.0, 5.0, 1.0)],
        mode="Overfit",
        fidx=[0],
        x=col.reshape(-1, 1),
        bins1d=np.linspace(0.0, 8.0, 9),
        feature_names=["A"],
    )
    attrs.update(changes)
    return SimpleNamespace(**attrs)


def bar_colours(ax):
    return [mcolors.to_hex(p.get_facecolor()) for p in ax.patches]


RED, BLUE = "#ff0000", "#0000ff"


@pytest.mark.parametrize(
    "stats, expected",
    [
        ([region(2.0, 5.0, 1.0)], [BLUE, BLUE, RED, RED, RED, BLUE, BLUE, BLUE]),
        ([region(0.0, 8.0, 1.0)], [RED] * 8),
        ([region(6.0, 8.0, 1.0), region(0.0, 1.0, 1.0)], [RED] + [BLUE] * 5 + [RED, RED]),
    ],
)
def test_deprecated_chart_paints_the_bins_of_kept_regions(stats, expected):
    assert deprecated_chart(histogram_detector(detected_region_stats=stats), (8, 4)) is None
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (8, 4)
    (ax,) = fig.axes
    assert bar_colours(ax) == expected
    assert all(mcolors.to_hex(p.get_edgecolor()) == "#000000" for p in ax.patches)
    assert [p.get_height() for p in ax.patches] == [5] * 8
    assert ax.get_ylabel() == "Counts" and ax.get_xlabel() == "A"
    assert ax.get_title() == "Overfit Regions" and ax.title.get_fontsize() == 15


def test_deprecated_chart_paints_the_single_bar_of_a_one_value_feature():
    det = histogram_detector(
        x=np.full((30, 1), 3.0), bins1d=np.array([2.5, 3.5]),
        detected_region_stats=[region(3.0, 3.0, 1.0)],
    )
    deprecated_chart(det, grid=5, plot_response=True)
    assert bar_colours(plt.gcf().axes[0]) == [RED]


def band_extents(ax):
    out = []
    for coll in ax.collections:
        ext = coll.get_paths()[0].get_extents()
        colour = mcolors.to_hex(coll.get_facecolor()[0])
        out.append((colour, ext.x0, ext.x1, ext.y0, ext.y1))
    return out


def test_deprecated_two_feature_chart_draws_bins_and_bands():
    x = np.column_stack([np.linspace(0.2, 3.8, 40), np.zeros(40)])
    det = histogram_detector(
        fidx=[0, 1], x=x, bins1d=np.array([0.0, 1.0, 2.0, 3.0, 4.0]),
        feature_names=["A", "B"],
        bin_stats=[{"support": 10}, {"support": 0}, {"support": 20}, {"support": 10}],
        detected_region_stats=[
            region(2.0, 3.0, 1.0, lb2=0, ub2=1, lb2q=25.0, ub2q=75.0),
            region(2.0, 3.0, 1.0, lb2=1, ub2=2, lb2q=0.0, ub2q=10.0),
            region(0.2, 1.0, 1.0, lb2=0, ub2=1, lb2q=50.0, ub2q=100.0),
        ],
    )
    assert deprecated_chart(det) is None
    (ax,) = plt.gcf().axes
    bands = band_extents(ax)
    assert bands[:4] == [
        (BLUE, 0.0, 1.0, 0.0, 10.0), (BLUE, 1.0, 2.0, 0.0, 0.0),
        (BLUE, 2.0, 3.0, 0.0, 20.0), (BLUE, 3.0, 4.0, 0.0, 10.0),
    ]
    # bands scaled to the bin's support; a band from the data's minimum reaches the outer edge
    assert bands[4:] == [
        (RED, 2.0, 3.0, 5.0, 15.0), (RED, 2.0, 3.0, 0.0, 2.0), (RED, 0.0, 1.0, 5.0, 10.0),
    ]
    assert ax.get_xlabel() == "A" and ax.get_ylabel() == ""
