import numpy as np
import pytest
from matplotlib.container import BarContainer

from vexo.workflow.plots import PlotEffect

CATEGORICAL = dict(categories=[1, 1.5, "a"], height=[0.3, -0.2, 0.1],
                   density_names=[1, 2.123456, "3"], scores=[5, 7, 2])
NUMERICAL = dict(density_names=np.array([0.0, 1.0, 2.0, 3.0]), scores=[4, 6, 1],
                 xgrid=np.linspace(0.0, 3.0, 7), ygrid=np.linspace(-1.0, 1.0, 7))


def bars_of(ax):
    (container,) = [c for c in ax.containers if isinstance(c, BarContainer)]
    return list(container)


def labels(ticklabels):
    return [t.get_text() for t in ticklabels]


def drawn(fig):
    fig.canvas.draw()
    return fig.axes


def test_constructor_keeps_feature():
    assert PlotEffect().feature == ""
    assert PlotEffect("age").feature == PlotEffect(feature="age").feature == "age"


def test_categorical_effect_bars_over_density_bars(shown):
    fig = PlotEffect("colour").plot("categorical", importance=0.25, figsize=(7, 5),
                                    **CATEGORICAL)
    assert shown == [fig]
    assert tuple(fig.get_size_inches()) == (7, 5)
    ax1, ax2 = drawn(fig)
    effect, density = bars_of(ax1), bars_of(ax2)
    assert [b.get_height() for b in effect] == [0.3, -0.2, 0.1]
    assert [b.get_x() + b.get_width() / 2 for b in effect] == [0, 1, 2]
    assert [b.get_height() for b in density] == [5, 7, 2]
    assert [b.get_x() + b.get_width() / 2 for b in density] == [0, 1, 2]
    # Numbers are rounded; a text is a level's own name and stays as it is.
    assert labels(ax2.get_xticklabels()) == ["1.0", "2.1235", "3"]
    assert ax1.xaxis.get_converter().__class__.__name__ == "StrCategoryConverter"
    assert list(ax1.xaxis.get_units()._mapping) == ["1", "1.5", "a"]
    assert ax1.get_title() == "colour (25.0%)" and ax1.title.get_fontsize() == 15
    assert ax2.get_title() == ""


@pytest.mark.parametrize("kind, inputs", [("categorical", CATEGORICAL),
                                          ("numerical", NUMERICAL)])
def test_panels_share_x_limits_and_hide_inner_tick_labels(kind, inputs):
    fig = PlotEffect("f").plot(kind, **inputs)
    ax1, ax2 = drawn(fig)
    assert ax1.get_xlim() == ax2.get_xlim()
    ax2.set_xlim(-5, 5)
    assert ax1.get_xlim() == (-5, 5)
    assert not any(labels(ax1.get_xticklabels()))
    assert not any(labels(ax2.get_yticklabels()))
    # Each panel keeps its own ticks: the density panel's labels stay visible.
    assert any(labels(ax2.get_xticklabels()))
    # Upper panel six times as tall as the lower one, directly above it.
    top, bottom = ax1.get_position(), ax2.get_position()
    assert top.height / bottom.height == pytest.approx(6)
    assert top.y0 > bottom.y1 and top.x0 == pytest.approx(bottom.x0)


@pytest.mark.parametrize("xticks, xticks_label, positions, texts", [
    (None, None, [0, 1, 2], ["1.0", "2.1235", "3"]),
    ([0, 2], None, [0, 2], ["1.0", "3"]),
    ([0, 2], ["low", "high"], [0, 2], ["low", "high"]),
    # matplotlib warns that labels without fixed ticks may be mislabeled; the call is allowed.
    pytest.param(None, ["p", "q", "r"], [0, 1, 2], ["p", "q", "r"],
                 marks=pytest.mark.filterwarnings("ignore:set_ticklabels:UserWarning")),
])
def test_categorical_lower_ticks(xticks, xticks_label, positions, texts):
    fig = PlotEffect("f").plot("categorical", xticks=xticks, xticks_label=xticks_label,
                               **CATEGORICAL)
    ax1, ax2 = drawn(fig)
    assert list(ax2.get_xticks()) == positions
    assert labels(ax2.get_xticklabels()) == texts
    assert list(ax1.get_xticks()) == [0, 1, 2]
    assert not any(labels(ax1.get_xticklabels()))


@pytest.mark.parametrize("edges, centres, width", [
    ([0, 1, 2, 3], [0.5, 1.5, 2.5], 1.0),
    ([0, 1, 3, 4], [0.5, 2.0, 3.5], 1.5),  # width from the first two midpoints
    ([0, 2], [1.0], 2.0),  # one bin spans its edges
])
def test_numerical_density_bars_on_bin_midpoints(shown, edges, centres, width):
    scores = list(range(1, len(centres) + 1))
    fig = PlotEffect("age").plot("numerical", density_names=edges, scores=scores,
                                 xgrid=[0, 2, 4], ygrid=[1.0, -1.0, 0.5], importance=0.1234)
    assert shown == [fig]
    ax1, ax2 = drawn(fig)
    (line,) = ax1.get_lines()
    assert line.get_xdata().tolist() == [0, 2, 4]
    assert line.get_ydata().tolist() == [1.0, -1.0, 0.5]
    bars = bars_of(ax2)
    assert [b.get_x() + b.get_width() / 2 for b in bars] == pytest.approx(centres)
    assert [b.get_width() for b in bars] == pytest.approx([width] * len(centres))
    assert [b.get_height() for b in bars] == scores
    assert ax1.get_title() == "age (12.3%)"


@pytest.mark.parametrize("feature_type", ["Categorical", "numerical", "other"])
def test_anything_but_categorical_draws_the_numerical_form(feature_type):
    fig = PlotEffect("f").plot(feature_type, **NUMERICAL)
    ax1, ax2 = fig.axes
    assert len(ax1.get_lines()) == 1 and not ax1.containers
    assert len(bars_of(ax2)) == 3


def summary(fig):
    ax1, ax2 = drawn(fig)
    return (ax1.get_xlim(), ax2.get_xlim(), list(ax2.get_xticks()),
            labels(ax2.get_xticklabels()), ax1.get_title())


@pytest.mark.parametrize("kind, inputs, unused", [
    ("numerical", NUMERICAL, dict(xticks=[0.5], xticks_label=["mid"], feature_num=3,
                                  categories=["a"], height=[1])),
    ("categorical", CATEGORICAL, dict(feature_num=3, xgrid=[0, 1], ygrid=[1, 2])),
])
def test_inputs_of_the_other_form_have_no_effect(kind, inputs, unused):
    plain = summary(PlotEffect("f").plot(kind, **inputs))
    assert summary(PlotEffect("f").plot(kind, **inputs, **unused)) == plain


def test_default_importance_and_inputs_left_unchanged():
    edges = np.array([0.0, 1.0, 2.0])
    categories = [1, 2]
    fig = PlotEffect("f").plot("numerical", density_names=edges, scores=[1, 1],
                               xgrid=[0, 1], ygrid=[0, 1])
    assert fig.axes[0].get_title() == "f (0%)"
    PlotEffect("f").plot("categorical", categories=categories, height=[1, 2],
                         density_names=categories, scores=[1, 1])
    assert edges.tolist() == [0.0, 1.0, 2.0] and categories == [1, 2]


def test_level_texts_label_the_density_bars_as_they_are():
    fig = PlotEffect("f").plot("categorical", categories=["blue", "10"], height=[1, -1],
                               density_names=["blue", "10"], scores=[1, 3])
    effect, density = fig.axes
    assert [t.get_text() for t in density.get_xticklabels()] == ["blue", "10"]
    # One position per level: the density bars stand under the effect bars of their level.
    assert [p.get_x() for p in density.patches] == [p.get_x() for p in effect.patches]


def test_a_density_name_that_is_no_number_nor_text_reaches_the_caller():
    with pytest.raises(TypeError):
        PlotEffect("f").plot("categorical", categories=["a"], height=[1],
                             density_names=[object()], scores=[1])


@pytest.mark.parametrize("change, message", [
    (dict(ygrid=None), r"^the numerical form draws its effect line from xgrid and ygrid: give "
                       r"both, got xgrid=array\(.*\) and ygrid=None$"),
    (dict(ygrid=np.zeros(5)), r"^xgrid and ygrid must hold one effect value per grid point, got "
                              r"7 and 5 values$"),
])
def test_an_effect_line_without_a_value_per_grid_point_is_refused_by_name(change, message):
    # matplotlib said "x, y, and format string must not be None" or "x and y must have same
    # first dimension", after the figure was made.
    import matplotlib.pyplot as plt
    plt.close("all")
    with pytest.raises(ValueError, match=message):
        PlotEffect("f").plot("numerical", **{**NUMERICAL, **change})
    assert plt.get_fignums() == []
