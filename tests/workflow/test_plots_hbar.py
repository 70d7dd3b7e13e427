import matplotlib.pyplot as plt
import numpy as np
import pytest
from matplotlib.colors import to_hex, to_rgba
from matplotlib.container import BarContainer, StemContainer

from vexo.workflow.plots import PlotHBar

GREEN, RED = "#27ae60", "#e74c3c"


def bars_of(ax):
    (container,) = [c for c in ax.containers if isinstance(c, BarContainer)]
    return list(container)


def stems_of(ax):
    return [c for c in ax.containers if isinstance(c, StemContainer)]


def ticks(ax):
    return list(ax.get_yticks()), [t.get_text() for t in ax.get_yticklabels()]


@pytest.mark.parametrize("method", ["plot", "plot_stem"])
def test_plain_chart_default_colour_and_names_bottom_to_top(shown, method):
    fig = getattr(PlotHBar(), method)(
        X=["a", "b", "c"], height=[1.0, -2.0, 3.0], title="Importance", figsize=(5, 4),
        pos_color="#e74c3c", neg_color="#27ae60")
    assert shown == [fig]
    assert tuple(fig.get_size_inches()) == (5, 4)
    (ax,) = fig.axes
    bars = bars_of(ax)
    assert [b.get_width() for b in bars] == [1.0, -2.0, 3.0]
    assert [b.get_y() + b.get_height() / 2 for b in bars] == [0, 1, 2]
    assert {to_hex(b.get_facecolor()) for b in bars} == {to_hex("C0")}
    assert ticks(ax) == ([0, 1, 2], ["a", "b", "c"])
    assert ax.get_title() == "Importance"
    assert ax.title.get_fontsize() == 15
    assert ax.get_legend() is None and not stems_of(ax)


def test_plain_plot_ignores_mid_center():
    fig = PlotHBar().plot(["a", "b"], [1.0, 2.0], mid_center=True)
    left, right = fig.axes[0].get_xlim()
    assert left == 0 and right > 2


def test_plain_plot_stem_honours_mid_center():
    fig = PlotHBar().plot_stem(["a", "b"], [1, -4], mid_center=True)
    assert fig.axes[0].get_xlim() == pytest.approx((-4.4, 4.4))


@pytest.mark.parametrize("method", ["plot", "plot_stem"])
def test_labelled_chart_colours_by_sign_and_labels_right(shown, method):
    height = [-3.0, 0.0, 1.0, np.nan]
    fig = getattr(PlotHBar(), method)(
        X=["a", "b", "c", "d"], height=height, value=[1, 2, 3, "4.5"], title="Local",
        mid_center=True, pos_color="#e74c3c", neg_color="#27ae60")
    assert shown == [fig]
    ax1, ax2 = fig.axes
    assert [to_hex(b.get_facecolor()) for b in bars_of(ax1)] == [
        "#27ae60", "#e74c3c", "#e74c3c", "#27ae60"]
    assert ticks(ax1) == ([0, 1, 2, 3], ["a", "b", "c", "d"])
    assert ticks(ax2) == ([0, 1, 2, 3], ["1", "2", "3", "4.5"])
    assert ax2.get_ylim() == ax1.get_ylim()
    assert ax1.get_title() == "Local" and ax1.title.get_fontsize() == 15
    # The NaN bar does not spoil the symmetric range.
    assert ax1.get_xlim() == pytest.approx((-3.3, 3.3))
    assert ax2.get_xlim() == ax1.get_xlim()


def test_labelled_plot_keeps_automatic_range_without_mid_center():
    fig = PlotHBar().plot(["a", "b", "c"], [1.0, 2.0, 3.0], value=["x", "y", "z"])
    left, right = fig.axes[0].get_xlim()
    assert left == 0 and right > 3


@pytest.mark.filterwarnings("error::UserWarning")  # no zero-width range requested
@pytest.mark.parametrize("method", ["plot", "plot_stem"])
@pytest.mark.parametrize("height, expected", [
    ([np.nan, -2.0, 1.0], (-2.2, 2.2)),
    # Drawing an infinite bar makes matplotlib warn; the range must still be finite.
    pytest.param([np.inf, -2.0, 1.0], (-2.2, 2.2),
                 marks=pytest.mark.filterwarnings("ignore::RuntimeWarning")),
    ([np.nan, np.nan], None),
    ([0.0, 0.0], None),
    ([], None),
])
def test_symmetric_range_uses_finite_lengths_and_skips_empty_range(shown, method, height,
                                                                   expected):
    names = [f"x{i}" for i in range(len(height))]
    fig = getattr(PlotHBar(), method)(names, height, value=names, mid_center=True)
    assert shown == [fig]
    left, right = fig.axes[0].get_xlim()
    assert np.isfinite([left, right]).all() and left < right
    if expected is not None:
        assert (left, right) == pytest.approx(expected)


def test_arguments_by_position_follow_each_method_order():
    a = PlotHBar().plot(["a", "b"], [1, -1], [1, 2], "T", (4, 3), True, "red", "blue")
    assert tuple(a.get_size_inches()) == (4, 3)
    assert a.axes[0].get_xlim() == pytest.approx((-1.1, 1.1))
    assert to_hex(bars_of(a.axes[0])[0].get_facecolor()) == to_hex("red")

    b = PlotHBar().plot_stem(["a", "b"], [1, -1], [1, 2], "T", np.array([0, 3.0]),
                             np.array([0, 0.0]), True, (4, 3), "red", "blue")
    assert tuple(b.get_size_inches()) == (4, 3)
    assert b.axes[0].get_xlim() == pytest.approx((-3.3, 3.3))


def test_stems_level_with_bars_one_per_nonzero_entry():
    fig = PlotHBar().plot_stem(
        X=["a", "b", "c"], height=[1.0, -2.0, 0.5], value=[1, 2, 3],
        stem_value0=np.array([0.0, 0.5, 0.0]), stem_value1=np.array([0.0, 0.0, 0.0]),
        mid_center=True, pos_color=RED, neg_color=GREEN)
    ax1 = fig.axes[0]
    (stem,) = stems_of(ax1)
    assert [s.tolist() for s in stem.stemlines.get_segments()] == [[[0.0, 1.0], [0.5, 1.0]]]
    assert to_hex(stem.stemlines.get_colors()[0]) == GREEN
    assert list(stem.stemlines.get_linewidths()) == [1]
    assert to_hex(stem.markerline.get_color()) == GREEN
    assert ax1.get_xlim() == pytest.approx((-2.2, 2.2))


def test_second_series_drawn_over_first_and_widens_range():
    fig = PlotHBar().plot_stem(
        ["a", "b", "c"], [1.0, -2.0, 0.5], value=[1, 2, 3],
        stem_value0=np.array([0.0, 0.5, 0.0]), stem_value1=np.array([0.0, 0.7, -5.0]),
        mid_center=True)
    first, second = stems_of(fig.axes[0])
    assert to_hex(first.stemlines.get_colors()[0]) == GREEN
    assert to_hex(second.stemlines.get_colors()[0]) == RED
    assert [s.tolist() for s in second.stemlines.get_segments()] == [
        [[0.0, 1.0], [0.7, 1.0]], [[0.0, 2.0], [-5.0, 2.0]]]
    assert fig.axes[0].get_xlim() == pytest.approx((-5.5, 5.5))


@pytest.mark.parametrize("stems", [
    {},
    {"stem_value0": np.zeros(3), "stem_value1": np.zeros(3)},
])
def test_legend_drawn_without_stems(stems):
    fig = PlotHBar().plot_stem(["a", "b", "c"], [1.0, -2.0, 0.5], value=[1, 2, 3],
                               mid_center=True, pos_color=RED, neg_color=GREEN, **stems)
    ax1 = fig.axes[0]
    assert not stems_of(ax1)
    legend = ax1.get_legend()
    assert [t.get_text() for t in legend.get_texts()] == ["Effect", "Weight"]
    patch, line = legend.legend_handles
    assert to_rgba(patch.get_facecolor()) == to_rgba(RED)
    assert to_rgba(patch.get_edgecolor()) == to_rgba("white")
    assert to_hex(line.get_color()) == RED and line.get_linewidth() == 1
    assert legend._loc == 3  # "lower left"
    assert ax1.get_xlim() == pytest.approx((-2.2, 2.2))


def test_stem_series_not_modified():
    s0, s1 = np.array([0.0, -0.5]), np.array([1.0, 0.0])
    PlotHBar().plot_stem(["a", "b"], [1.0, 2.0], value=[1, 2], stem_value0=s0, stem_value1=s1)
    assert s0.tolist() == [0.0, -0.5] and s1.tolist() == [1.0, 0.0]


@pytest.mark.parametrize("method", ["plot", "plot_stem"])
@pytest.mark.parametrize("args, error, message", [
    ((["a"], ["long"], [1]), TypeError, r"^height must hold numbers \(the bar lengths\), got "),
    # Texts of numbers would be drawn as categories, not as lengths.
    ((["a", "b"], ["1", "2"], None), TypeError, r"^height must hold numbers .* dtype <U1$"),
    ((["a", "b"], [1 + 1j, 2], None), TypeError, r"^height must hold numbers .* dtype complex"),
    ((["a", "b", "c"], [1.0, 2.0], None), ValueError,
     r"^height must hold one number per item of X \(3\), got shape \(2,\)$"),
    ((["a", "b"], None, None), ValueError, r"^height must hold one number per item of X \(2\), "
                                           r"got shape \(\)$"),
    ((["a", "b"], [1.0, 2.0], [1]), ValueError,
     r"^value must hold one label per item of X \(2\), got \[1\]$"),
    ((None, [1.0], None), TypeError, r"^X must be a sequence of item names, one per bar, got None$"),
])
def test_bars_that_cannot_be_drawn_as_given_fail_before_any_figure(method, args, error, message):
    X, height, value = args
    with pytest.raises(error, match=message):
        getattr(PlotHBar(), method)(X, height, value=value)
    assert plt.get_fignums() == []


def test_stem_range_uses_finite_entries_and_accepts_lists():
    fig = PlotHBar().plot_stem(
        ["a", "b", "c"], [1.0, -1.0, 0.5], value=[1, 2, 3],
        stem_value0=np.array([np.nan, 2.0, 0.0]), stem_value1=[0, 0, -3], mid_center=True)
    fig.canvas.draw()
    first, second = stems_of(fig.axes[0])
    assert [s.tolist() for s in second.stemlines.get_segments()] == [[[0.0, 2.0], [-3.0, 2.0]]]
    assert fig.axes[0].get_xlim() == pytest.approx((-3.3, 3.3))
