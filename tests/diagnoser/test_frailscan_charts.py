"""The weak-region chart, drawn from a fitted slicer (global_visualize) and from a stored chart
state (DuzidideGraph.plot_duzidide): one drawing, so every case runs through both entries."""
import matplotlib.colors as mcolors
import matplotlib.pyplot as plt
import numpy as np
import pytest
from matplotlib.collections import LineCollection

from vexo.diagnoser import frailscan as fs

SOURCES = ["slicer", "record"]


def chart_state(x, fidx, stats, rules=None, *, scores=None, threshold=1.0, sign=-1, n_bins=10,
                names=None, use_test=True, score_name="MSE", y=None):
    x = np.asarray(x, dtype=float)
    if x.ndim == 1:
        x = x[:, None]
    n = x.shape[0]
    return {
        "weak_region_stats": stats,
        "fidx": fidx,
        "rule_list": rules,
        "x": x,
        "y": np.arange(n, dtype=float) if y is None else y,
        "threshold": threshold,
        "score_name": score_name,
        "_sign": sign,
        "n_bins": n_bins,
        "scores": np.zeros(n) if scores is None else np.asarray(scores),
        "feature_names": names or [f"X{i}" for i in range(x.shape[1])],
        "use_test": use_test,
    }


def slicer_from(state, cls=fs.BaseSlicing):
    # The chart reads attributes only, so a bare instance with the attributes set stands in for
    # a fitted slicer.
    obj = cls.__new__(cls)
    for key, value in state.items():
        setattr(obj, key, value)
    return obj


def draw(source, state, *args, **kwargs):
    if source == "record":
        return fs.DuzidideGraph.plot_duzidide({"name": "ignored", "value": state}, *args, **kwargs)
    return slicer_from(state).global_visualize(*args, **kwargs)


def rule(lb, ub, value, count=1):
    return {"splits": {"f0": {"lb": lb, "ub": ub}}, "values": value, "counts": count}


def region(lb1, ub1, score=1.0, **extra):
    return {"lb1": lb1, "ub1": ub1, "test_MSE": score, "train_MSE": score, **extra}


def curve_of(fig):
    return fig.axes[0].lines[0].get_ydata()


def bar_heights(container):
    return np.array([patch.get_height() for patch in container])


def bar_lengths(container):
    return np.array([patch.get_width() for patch in container])


X11 = np.arange(11.0)  # values 0..10: with grid 11 the lattice is the values themselves


# --- frame -------------------------------------------------------------------------------

@pytest.mark.parametrize("source", SOURCES)
def test_no_region_returns_text_and_draws_nothing(source):
    state = chart_state(X11, [0], [], [rule(0, 10, 1.0)])
    assert draw(source, state) == "No weak regions detected."
    assert plt.get_fignums() == []


def test_record_without_regions_reads_nothing_else():
    record = {"value": {"weak_region_stats": [], "rule_list": None}}
    assert fs.DuzidideGraph.plot_duzidide(record) == "No weak regions detected."
    assert plt.get_fignums() == []


def test_unfitted_slicer_fails_on_missing_attribute_before_drawing():
    with pytest.raises(AttributeError, match="weak_region_stats"):
        fs.BaseSlicing.__new__(fs.BaseSlicing).global_visualize()
    assert plt.get_fignums() == []


@pytest.mark.parametrize("source", SOURCES)
def test_defaults_and_positional_equal_keywords(source):
    state = chart_state(X11, [0], [region(0, 5)], [rule(0, 10, 1.0)])
    assert draw(source, state) is None
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (6, 6)
    assert len(curve_of(fig)) == 1000
    plt.close("all")

    draw(source, state, (5, 4), 200, True)
    positional = plt.gcf()
    draw(source, state, figsize=(5, 4), grid=200, plot_response=True)
    keywords = plt.gcf()
    assert positional is not keywords
    assert tuple(positional.get_size_inches()) == tuple(keywords.get_size_inches()) == (5, 4)
    assert len(positional.axes) == len(keywords.axes) == 3
    np.testing.assert_array_equal(curve_of(positional), curve_of(keywords))
    assert len(curve_of(positional)) == 200


# --- one feature: curve and range --------------------------------------------------------

@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize(
    "rules, expected",
    [
        # ub equal to the column's maximum closes the rule at the top
        ([rule(0, 5, 2.0), rule(5, 10, 3.0)], [2] * 5 + [3] * 6),
        ([rule(0, 5, 2.0), rule(5, np.inf, 3.0)], [2] * 5 + [3] * 6),
        # any other ub leaves the lattice point equal to it out; uncovered points stay 0
        ([rule(0, 3, 2.0), rule(6, 10, 3.0)], [2] * 3 + [0] * 3 + [3] * 5),
        ([rule(0, 9, 2.0)], [2] * 9 + [0] * 2),
        # the later of two overlapping rules wins
        ([rule(0, 10, 2.0), rule(4, 6, 5.0)], [2] * 4 + [5] * 2 + [2] * 5),
        # a tree without splits: one rule over the whole lattice
        ([{"splits": {}, "values": 1.5, "counts": 11}], [1.5] * 11),
    ],
)
def test_score_curve_from_rules(source, rules, expected):
    state = chart_state(X11, [0], [region(0, 5)], rules)
    draw(source, state, grid=11)
    line = plt.gcf().axes[0].lines[0]
    np.testing.assert_array_equal(line.get_xdata(), X11)
    np.testing.assert_array_equal(line.get_ydata(), expected)
    assert line.get_color() == "black" and line.get_linewidth() == 1


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize(
    "rules, threshold, limits",
    [
        # threshold above the curve: it is the top of the span
        ([rule(0, 10, 1.0)], 3.0, (1.0 - 0.3 - 1e-4, 3.0 + 0.3 + 1e-4)),
        ([rule(0, 5, 1.0), rule(5, 10, 2.0)], 1.5, (1.0 - 0.15 - 1e-4, 2.0 + 0.15 + 1e-4)),
        # a flat curve on the threshold still gets a valid range
        ([rule(0, 10, 2.0)], 2.0, (2.0 - 1e-4, 2.0 + 1e-4)),
        # points no rule covers are 0, so the range reaches 0
        ([rule(0, 5, 2.0)], 1.0, (0.0 - 0.3 - 1e-4, 2.0 + 0.3 + 1e-4)),
    ],
)
def test_threshold_line_and_vertical_range(source, rules, threshold, limits):
    state = chart_state(X11, [0], [region(0, 5, 2.0)], rules, threshold=threshold)
    draw(source, state, grid=11)
    ax_main = plt.gcf().axes[0]
    hline = ax_main.lines[1]
    assert list(hline.get_ydata()) == [threshold, threshold]
    assert hline.get_linestyle() == "--" and hline.get_linewidth() == 0.5
    assert hline.get_color() == "red"
    np.testing.assert_allclose(ax_main.get_ylim(), limits, rtol=0, atol=1e-12)


@pytest.mark.parametrize("source", SOURCES)
def test_empty_grid_cell_keeps_a_finite_range(source):
    # A boosted-tree cell without rows carries the mean of nothing: the range ignores it.
    rules = [rule(-np.inf, 3, 2.0), rule(3, 6, np.nan, 0), rule(6, np.inf, 4.0)]
    state = chart_state(X11, [0], [region(6, 10, 4.0)], rules, threshold=3.0)
    draw(source, state, grid=11)
    ax_main = plt.gcf().axes[0]
    assert np.isnan(curve_of(plt.gcf())[3:6]).all()
    np.testing.assert_allclose(ax_main.get_ylim(), (2.0 - 0.3 - 1e-4, 4.0 + 0.3 + 1e-4))
    (label,) = ax_main.texts
    assert np.isfinite(label.xy).all()
    np.testing.assert_allclose(label.xy[1], 4.0 + 0.02 * 2.0)


# --- one feature: histogram panel --------------------------------------------------------

@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("n_distinct, n_bins, expected", [(3, 10, 3), (50, 10, 10), (4, 2, 2)])
def test_histogram_bin_count(source, n_distinct, n_bins, expected):
    x = np.repeat(np.arange(float(n_distinct)), 3)
    state = chart_state(x, [0], [region(0, 1)], [rule(-np.inf, np.inf, 1.0)], n_bins=n_bins)
    draw(source, state)
    light, dark = plt.gcf().axes[1].containers
    assert len(light) == len(dark) == expected
    density, edges = np.histogram(x, bins=expected, density=True)
    np.testing.assert_array_equal(bar_heights(light), density)
    np.testing.assert_allclose([p.get_width() for p in light], edges[1] - edges[0])


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize(
    "x, n_bins, width",
    [
        (np.full(40, 3.0), 10, 1.0),  # one distinct value: the single bin spans value +- 0.5
        (np.linspace(0, 8, 40), 1, 8.0),  # n_bins 1: the bin spans the whole range
    ],
)
def test_single_bin_takes_its_width_from_the_edges(source, x, n_bins, width):
    state = chart_state(x, [0], [region(x.min(), x.max())], [rule(-np.inf, np.inf, 1.0)],
                        n_bins=n_bins)
    draw(source, state)
    light, dark = plt.gcf().axes[1].containers
    assert len(light) == len(dark) == 1
    assert light[0].get_width() == pytest.approx(width)
    assert dark[0].get_width() == pytest.approx(width)


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize(
    "sign, threshold, labels",
    [
        (1, 0.8, ["Above threshold", "Below threshold"]),  # rows at or below 0.8 are weak
        (-1, 2.5, ["Below threshold", "Above threshold"]),  # rows at or above 2.5 are weak
    ],
)
def test_weak_share_and_legend(source, sign, threshold, labels):
    x = np.array([0.0, 0.0, 1.0, 1.0, 2.0, 2.0, 3.0, 3.0])
    scores = np.array([0.8, 0.9, 2.5, 2.4, 0.1, 3.0, 1.0, 1.0])
    state = chart_state(x, [0], [region(0, 1)], [rule(-np.inf, np.inf, 1.0)], scores=scores,
                        sign=sign, threshold=threshold)
    draw(source, state)
    ax_bottom = plt.gcf().axes[1]
    light, dark = ax_bottom.containers
    weak = sign * scores <= sign * threshold
    share = np.array([weak[x == v].mean() for v in (0, 1, 2, 3)])
    np.testing.assert_allclose(bar_heights(dark), bar_heights(light) * share)
    assert mcolors.to_hex(light[0].get_facecolor()) == "#c0dbec"
    assert mcolors.to_hex(dark[0].get_facecolor()) == "#69a5cf"
    assert mcolors.to_hex(dark[0].get_edgecolor()) == "#000000"
    legend = ax_bottom.get_legend()
    assert [t.get_text() for t in legend.get_texts()] == labels
    assert legend.get_texts()[0].get_fontsize() == 8


@pytest.mark.parametrize("source", SOURCES)
def test_bin_without_rows_has_no_dark_bar(source):
    x = np.array([0.0] * 5 + [10.0] * 5 + [1.0])  # three bins; the middle one is empty
    state = chart_state(x, [0], [region(0, 1)], [rule(-np.inf, np.inf, 1.0)], n_bins=3,
                        scores=np.ones(11), threshold=0.5)
    draw(source, state)
    light, dark = plt.gcf().axes[1].containers
    assert light[1].get_height() == 0
    assert np.isnan(dark[1].get_height())


# --- one feature: texts, marks, response -------------------------------------------------

@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("use_test, key", [(True, "test_MSE"), (False, "train_MSE")])
def test_region_marks(source, use_test, key):
    stats = [
        {"lb1": 0.0, "ub1": 4.0, "test_MSE": 3.0, "train_MSE": 1.0},
        {"lb1": 6.0, "ub1": 10.0, "test_MSE": 2.5, "train_MSE": 0.5},
        {"lb1": 4.0, "ub1": 6.0, "test_MSE": 2.0, "train_MSE": 0.2},
    ]
    rules = [rule(0, 4, 3.0), rule(4, 6, 1.0), rule(6, 10, 2.0)]
    state = chart_state(X11, [0], stats, rules, use_test=use_test)
    draw(source, state, grid=11)
    texts = plt.gcf().axes[0].texts
    assert [t.get_text() for t in texts] == ["0", "1", "2"]
    for item, text in zip(stats, texts):
        x = item["lb1"] + 0.55 * (item["ub1"] - item["lb1"]) - 0.01 * 10
        y = item[key] + 0.02 * (3.0 - 1.0)
        np.testing.assert_allclose(text.xy, (x, y))
        assert text.get_color() == "red"


@pytest.mark.parametrize("source", SOURCES)
def test_region_without_scored_rows_gets_no_mark(source):
    # A region with no row on the scored side has no mean score (NaN) to stand at.
    stats = [region(0, 4, np.nan), region(6, 10, 2.0)]
    state = chart_state(X11, [0], stats, [rule(0, 10, 1.0)])
    draw(source, state, grid=11)
    assert [t.get_text() for t in plt.gcf().axes[0].texts] == ["1"]


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("use_test, rows", [(True, "test"), (False, "train")])
def test_panel_texts_and_shared_axis(source, use_test, rows):
    state = chart_state(np.c_[X11, X11 * 2], [1], [region(0, 5)], [rule(0, 20, 1.0)],
                        names=["age", "income"], score_name="ACC", sign=1, use_test=use_test)
    state["weak_region_stats"] = [{"lb1": 0, "ub1": 5, "test_ACC": 0.5, "train_ACC": 0.5}]
    draw(source, state)
    fig = plt.gcf()
    ax_main, ax_bottom = fig.axes
    # The title says which rows the cut-off was computed on.
    assert ax_main.get_title() == f"Weak Regions (cut-off at {rows} ACC)"
    assert ax_main.title.get_fontsize() == 15
    assert ax_main.get_ylabel() == "ACC"
    assert mcolors.to_hex(ax_main.yaxis.label.get_color()) == "#000000"
    assert ax_bottom.get_xlabel() == "income"
    assert ax_bottom.get_ylabel() == "Density"
    fig.canvas.draw()
    # The panels share the x range; the main panel hides its tick labels, the lower keeps them.
    assert ax_main.get_xlim() == ax_bottom.get_xlim()
    assert ax_main.get_shared_x_axes().joined(ax_main, ax_bottom)
    assert all(t.get_text() == "" for t in ax_main.get_xticklabels())
    assert any(t.get_text() != "" for t in ax_bottom.get_xticklabels())


@pytest.mark.parametrize("source", SOURCES)
def test_response_curve_only_when_asked(source):
    from statsmodels.nonparametric.smoothers_lowess import lowess

    rng = np.random.default_rng(0)
    x = rng.uniform(0, 10, 200)
    y = np.sin(x)[:, None]  # two-dimensional targets are flattened
    state = chart_state(x, [0], [region(0, 5)], [rule(-np.inf, np.inf, 1.0)], y=y)
    draw(source, state, plot_response=True)
    fig = plt.gcf()
    assert len(fig.axes) == 3
    ax2 = fig.axes[2]
    (line,) = ax2.lines
    expected = lowess(y.ravel(), x, frac=0.1)
    np.testing.assert_allclose(line.get_xdata(), expected[:, 0])
    np.testing.assert_allclose(line.get_ydata(), expected[:, 1])
    assert line.get_color() == "blue" and line.get_alpha() == 0.8
    assert ax2.get_ylabel() == "Response Value"
    assert ax2.yaxis.label.get_color() == "blue"
    plt.close("all")

    # without the response, "y" is never read
    del state["y"]
    assert draw(source, state) is None
    assert len(plt.gcf().axes) == 2


def test_slicer_and_record_draw_the_same_figure():
    rng = np.random.default_rng(3)
    x = rng.normal(size=(300, 2))
    scores = x[:, 1] ** 2
    rules = [rule(-np.inf, -0.5, 1.5), rule(-0.5, 0.5, 0.4), rule(0.5, np.inf, 1.6)]
    stats = [region(0.5, x[:, 1].max(), 1.6), region(x[:, 1].min(), -0.5, 1.5)]
    state = chart_state(x, [1], stats, rules, scores=scores, threshold=1.2, n_bins=7)

    def artists(fig):
        ax_main, ax_bottom = fig.axes
        return (
            [np.asarray(line.get_ydata()).tolist() for line in ax_main.lines],
            [(t.get_text(), tuple(t.xy)) for t in ax_main.texts],
            [bar_heights(c).tolist() for c in ax_bottom.containers],
            ax_main.get_ylim(),
        )

    draw("slicer", state)
    first = artists(plt.gcf())
    draw("record", state)
    second = artists(plt.gcf())
    np.testing.assert_equal(first, second)


# --- two features -----------------------------------------------------------------------

def box(lb1, ub1, lb2, ub2):
    return {"lb1": lb1, "ub1": ub1, "lb2": lb2, "ub2": ub2, "test_MSE": 1.0, "train_MSE": 1.0}


def plane(n=1000):
    # Both features run over 0..999, so with grid 1000 the lattice positions are the values.
    v = np.arange(float(n))
    return np.c_[v, v[::-1]]


def raster(fig):
    # Back from the displayed image to [position on feature 1, position on feature 2].
    return np.asarray(fig.axes[0].images[0].get_array())[::-1, :].T


@pytest.mark.parametrize("source", SOURCES)
def test_region_map_one_box(source):
    state = chart_state(plane(), [0, 1], [box(100, 200, 0, 500)])
    assert draw(source, state) is None
    fig = plt.gcf()
    ax_main = fig.axes[0]
    image = ax_main.images[0]
    img = raster(fig)
    assert img.shape == (1000, 1000)
    assert (img[100:200, 0:500] == 1).all()
    assert (img[img != 1] == -1).all()
    assert (img == 1).sum() == 100 * 500
    assert image.get_extent() == [0, 999, 0, 999]
    assert image.get_clim() == (-1, 6)
    assert image.get_cmap().name == "Dark2withWhite"
    assert image.get_interpolation() == "nearest"
    cmap = image.get_cmap()
    assert mcolors.to_hex(cmap(image.norm(-1))) == "#ffffff"
    assert mcolors.to_hex(cmap(image.norm(1))) == mcolors.to_hex(plt.get_cmap("Dark2").colors[0])
    (label,) = ax_main.texts
    assert label.get_text() == "0"
    assert label.xycoords == "axes fraction"
    np.testing.assert_allclose(label.xy, (0.1395, 0.2345))
    assert label.get_color() == "black"
    assert ax_main.get_title() == "Weak Regions (cut-off at test MSE)"
    assert ax_main.title.get_fontsize() == 15


@pytest.mark.parametrize("source", SOURCES)
def test_region_map_colours_cycle_and_later_regions_win(source):
    boxes = [box(100 * k, 100 * k + 50, 0, 100) for k in range(7)]
    boxes.append(box(0, 30, 50, 200))  # overlaps the first box
    state = chart_state(plane(), [0, 1], boxes)
    draw(source, state)
    img = raster(plt.gcf())
    codes = [img[100 * k + 40, 20] for k in range(7)]
    assert codes == [1, 2, 3, 4, 5, 1, 2]
    assert img[10, 70] == 3  # region 7 (colour 3) paints over region 0
    assert img[40, 20] == 1
    assert [t.get_text() for t in plt.gcf().axes[0].texts] == [str(k) for k in range(8)]


@pytest.mark.parametrize("source", SOURCES)
def test_region_map_closure_of_upper_bounds(source):
    x1 = np.array([0.0, 2.0, 4.0, 6.0, 8.0, 10.0])
    x2 = np.array([0.0, 7.0, 3.0, 9.0, 9.0, 9.0])  # rows with x1 < 4 reach 7 on x2
    boxes = [
        box(0, 4, 0, 7),  # ub2 is the top of its own rows: closed
        box(4, 10, 0, 3),  # ub1 is the column's maximum: closed; ub2 3 is not the top: open
    ]
    state = chart_state(np.c_[x1, x2], [0, 1], boxes)
    draw(source, state, grid=11)  # lattices: x1 0,1,...,10 and x2 0,0.9,...,9
    img = raster(plt.gcf())
    x2grid = np.linspace(0, 9, 11)
    rows0 = np.where((x2grid >= 0) & (x2grid <= 7))[0]
    rows1 = np.where((x2grid >= 0) & (x2grid < 3))[0]
    assert set(np.where(img[0] == 1)[0]) == set(rows0)
    assert (img[3, rows0] == 1).all()
    assert not (img[4] == 1).any()  # ub1 4 of the first box is excluded
    assert set(np.where(img[10] == 2)[0]) == set(rows1)  # the last column (x1 == 10) is in


@pytest.mark.parametrize("source", SOURCES)
def test_region_map_edge_cases(source):
    x = np.c_[np.linspace(0, 10, 50), np.linspace(0, 5, 50), np.zeros(50)]
    boxes = [
        box(0, 10, 0, 5),  # the whole plane, both ends included
        box(2.1, 2.2, 0, 5),  # narrower than the lattice spacing: paints nothing, no label
        box(2.95, 3.05, 0, 5),  # no row in its first-feature range: its top stays open
    ]
    state = chart_state(x, [0, 1, 2], boxes)  # a third slicing position is ignored
    draw(source, state, grid=11)
    fig = plt.gcf()
    img = raster(fig)
    assert (img[3, :10] == 3).all() and img[3, 10] == 1
    img[3, :10] = 1
    assert (img == 1).all()
    assert [t.get_text() for t in fig.axes[0].texts] == ["0", "2"]
    assert len(fig.axes) == 3


@pytest.mark.parametrize("source", SOURCES)
def test_marginal_bars(source):
    rng = np.random.default_rng(1)
    x = np.c_[rng.integers(0, 4, 400).astype(float), rng.normal(size=400)]
    scores = rng.uniform(size=400)
    state = chart_state(x, [0, 1], [box(0, 1, -1, 1)], scores=scores, threshold=0.3, sign=1,
                        names=["a", "b"], n_bins=10)
    draw(source, state, plot_response=True)
    fig = plt.gcf()
    assert len(fig.axes) == 3  # no response axis in the two-feature chart
    ax_main, ax_bottom, ax_left = fig.axes
    weak = scores <= 0.3
    for ax, col, k, length in [(ax_bottom, x[:, 0], 4, bar_heights), (ax_left, x[:, 1], 10,
                                                                         bar_lengths)]:
        light, dark = ax.containers
        assert len(light) == len(dark) == k
        density, edges = np.histogram(col, bins=k, density=True)
        idx = np.clip(np.digitize(col, edges[1:-1]), 0, k - 1)
        share = np.array([weak[idx == b].mean() for b in range(k)])
        np.testing.assert_allclose(length(light), density)
        np.testing.assert_allclose(length(dark), density * share)
        assert mcolors.to_hex(dark[0].get_edgecolor()) == "#000000"
    assert ax_bottom.get_xlabel() == "a" and ax_left.get_ylabel() == "b"
    assert ax_left.get_xlabel() == "" and ax_bottom.get_ylabel() == ""
    assert light[0].get_height() == pytest.approx(np.diff(np.histogram(x[:, 1], 10)[1])[0])
    fig.canvas.draw()
    assert all(t.get_text() == "" for t in ax_bottom.get_yticklabels())
    assert all(t.get_text() == "" for t in ax_left.get_xticklabels())
    assert any(t.get_text() != "" for t in ax_bottom.get_xticklabels())
    assert any(t.get_text() != "" for t in ax_left.get_yticklabels())
    assert ax_bottom.get_xlim() == ax_main.get_xlim()
    assert ax_left.get_ylim() == ax_main.get_ylim()


@pytest.mark.parametrize("source", SOURCES)
def test_marginal_single_value_feature(source):
    x = np.c_[np.linspace(0, 1, 30), np.full(30, 2.0)]
    state = chart_state(x, [0, 1], [box(0, 1, 2, 2)])
    draw(source, state)
    fig = plt.gcf()
    light, dark = fig.axes[2].containers
    assert len(light) == 1
    assert light[0].get_height() == pytest.approx(1.0)  # the bin 1.5..2.5
    # the map spans the same unit around the single value, and the box fills its height
    assert fig.axes[0].images[0].get_extent() == [0, 1, 1.5, 2.5]
    assert (raster(fig) == 1).all()


# --- categorical features: records that carry level texts ---------------------------------

COLOURS = ["arctic", "east", "island", "north"]


def texts(labels):
    return [t.get_text() for t in labels]


def coded_rows():
    """Codes 0..3 of COLOURS in the first column (code 2 held by no row: a level the scored rows
    lack) and a numeric second column; rows of code 3 score high."""
    codes = np.repeat([0.0, 1.0, 3.0], [4, 6, 5])
    values = np.linspace(0.0, 1.0, len(codes))
    scores = np.where(codes == 3, 5.0, 1.0)
    return np.c_[codes, values], scores


@pytest.mark.parametrize("source", SOURCES)
def test_one_categorical_feature_is_drawn_by_level(source):
    x, scores = coded_rows()
    state = chart_state(x, [0], [region(2.5, 3.0, 5.0)],
                        [rule(-np.inf, 0.5, 1.0), rule(0.5, 2.5, 1.2), rule(2.5, np.inf, 5.0)],
                        scores=scores, threshold=2.0, names=["region", "v"])
    state["levels"] = {0: COLOURS}
    draw(source, state)
    ax_main, ax_bottom = plt.gcf().axes
    assert texts(ax_bottom.get_xticklabels()) == COLOURS
    assert ax_bottom.get_xlim() == pytest.approx((-0.5, 3.5))
    # One step per level that holds rows, at its rule's value; no line joins them.
    (steps,) = [c for c in ax_main.collections if isinstance(c, LineCollection)]
    assert [tuple(s[:, 1]) for s in steps.get_segments()] == [(1.0, 1.0), (1.2, 1.2), (5.0, 5.0)]
    assert [s[0][0] + 0.4 for s in steps.get_segments()] == pytest.approx([0, 1, 3])
    assert [line.get_linestyle() for line in ax_main.lines] == ["--"]
    # One bar per level in each layer: the level's share of the rows, weak ones dark.
    light, dark = ax_bottom.containers
    np.testing.assert_allclose(bar_heights(light), [4 / 15, 6 / 15, 0, 5 / 15])
    np.testing.assert_allclose(bar_heights(dark), [0, 0, np.nan, 5 / 15])
    assert [p.get_x() + p.get_width() / 2 for p in light] == pytest.approx([0, 1, 2, 3])
    # The region's mark stands over the one level it covers.
    (mark,) = ax_main.texts
    assert mark.get_text() == "0" and mark.xy[0] == pytest.approx(3.0)


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("first_is_levels", [True, False])
def test_two_features_map_one_cell_per_level(source, first_is_levels):
    x, scores = coded_rows()
    fidx = [0, 1] if first_is_levels else [1, 0]
    boxes = [box(2.5, 3.0, 0.0, 1.0)] if first_is_levels else [box(0.0, 1.0, 2.5, 3.0)]
    state = chart_state(x, fidx, boxes, scores=scores, threshold=2.0, names=["region", "v"],
                        n_bins=5)
    state["levels"] = {0: COLOURS}
    draw(source, state, grid=50)
    fig = plt.gcf()
    ax_main, ax_bottom, ax_left = fig.axes
    image = np.asarray(ax_main.images[0].get_array())
    level_ax, axis = (ax_bottom, "x") if first_is_levels else (ax_left, "y")
    assert texts(getattr(level_ax, f"get_{axis}ticklabels")()) == COLOURS
    # Four cells along the levels, the grid along the numeric feature; the box fills the cell
    # of "north" (code 3) only.
    if first_is_levels:
        assert image.shape == (50, 4)
        assert (image[:, 3] == 1).all() and (image[:, :3] == -1).all()
        assert ax_main.images[0].get_extent()[:2] == pytest.approx([-0.5, 3.5])
    else:
        assert image.shape == (4, 50)
        assert (image[0, :] == 1).all() and (image[1:, :] == -1).all()  # top row: code 3
        assert ax_main.images[0].get_extent()[2:] == pytest.approx([-0.5, 3.5])
    (label,) = ax_main.texts
    assert label.xy[0 if first_is_levels else 1] == pytest.approx(
        3.5 / 4 - (0.010 if first_is_levels else 0.015))


def test_records_without_levels_draw_numbers_as_before():
    x, scores = coded_rows()
    state = chart_state(x, [0], [region(2.5, 3.0, 5.0)], [rule(-np.inf, np.inf, 1.0)],
                        scores=scores, threshold=2.0)
    fs.DuzidideGraph.plot_duzidide({"value": state}, grid=11)
    ax_main, ax_bottom = plt.gcf().axes
    assert len(ax_main.lines[0].get_xdata()) == 11
    assert len(ax_bottom.containers[0]) == 3  # min(n_bins, 3 distinct values) bins
