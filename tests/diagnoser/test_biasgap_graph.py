"""OverfitGraph: the overfit chart drawn from a stored record, the gap comparison of several
models and the result summary."""
import matplotlib.colors as mcolors
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

from vexo.diagnoser import biasgap

OverfitGraph = biasgap.OverfitGraph

STATE_KEYS = [
    "detected_region_stats", "fidx", "rule_list", "x", "y", "threshold", "score_name", "_sign",
    "n_bins", "score_diff", "mode", "feature_names",
]


def rule(lb, ub, value):
    return {"splits": {"f0": {"lb": lb, "ub": ub}}, "values": value, "counts": 1}


def region(lb1, ub1, gap, **more):
    return {"lb1": lb1, "ub1": ub1, **more, "#Train": 1, "#Test": 1, "Gap": gap}


def one_feature_state(**changes):
    """Feature A holds 0..49; the gap curve is 0 below 20 and 2 from 20 on."""
    col = np.arange(50.0)
    state = dict(
        detected_region_stats=[region(20.0, 49.0, 2.0)],
        fidx=[0],
        rule_list=[rule(0.0, 20.0, 0.0), rule(20.0, 49.0, 2.0)],
        x=col.reshape(-1, 1),
        y=3.0 * col,
        threshold=3.0,
        score_name="MSE",
        _sign=-1,
        n_bins=5,
        score_diff=np.where(col >= 20, 3.0, 0.0),
        mode="Overfit",
        feature_names=["A"],
    )
    state.update(changes)
    return {key: state[key] for key in STATE_KEYS}


def record(state):
    return {"key": "overfit", "model": "m", "input": None, "value": state}


def two_feature_state(**changes):
    rng = np.random.default_rng(0)
    x = np.column_stack([rng.uniform(0, 10, 300), rng.uniform(-5, 5, 300)])
    x[0], x[1] = [0.0, -5.0], [10.0, 5.0]
    return one_feature_state(
        **{"x": x, "fidx": [0, 1], "feature_names": ["A", "B"], "score_diff": x[:, 0],
           "detected_region_stats": [region(0.0, 10.0, 1.0, lb2=-5.0, ub2=0.0)], **changes}
    )


@pytest.mark.parametrize("mode", ["Overfit", "Underfit"])
def test_empty_record_returns_the_text_and_makes_no_figure(mode):
    state = one_feature_state(detected_region_stats=[], mode=mode)
    assert OverfitGraph.plot_overfit(record(state)) == f"No {mode} regions detected."
    assert plt.get_fignums() == []


@pytest.mark.parametrize("figsize", [(0, 5), "x", (6,)])
def test_a_bad_figure_size_is_refused_with_or_without_regions(figsize):
    # With no region to draw it was taken without a word, where the drivers' show refuses it.
    for state in (one_feature_state(detected_region_stats=[]), one_feature_state()):
        with pytest.raises(ValueError, match=r"^figsize must be a pair of positive numbers"):
            OverfitGraph.plot_overfit(record(state), figsize=figsize)
    assert plt.get_fignums() == []


def test_missing_entries_fail_with_key_errors():
    with pytest.raises(KeyError):
        OverfitGraph.plot_overfit({"key": "overfit"})
    state = one_feature_state()
    del state["rule_list"]
    with pytest.raises(KeyError, match="rule_list"):
        OverfitGraph.plot_overfit(record(state))
    # the response targets are read only when asked for
    state = one_feature_state()
    del state["y"]
    assert OverfitGraph.plot_overfit(record(state)) is None
    with pytest.raises(KeyError, match=r'diagnose_result\["value"\] has no "y": the record is '
                                       r"not one this method draws"):
        OverfitGraph.plot_overfit(record(state), plot_response=True)


def test_one_feature_record_chart():
    assert OverfitGraph.plot_overfit(record(one_feature_state()), grid=50) is None
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (6, 6)
    ax_main, ax_bottom = fig.axes
    xy = ax_main.lines[0].get_xydata()
    assert list(xy[:, 1]) == [0.0] * 20 + [2.0] * 30
    assert ax_main.get_ylabel() == "MSE Gap" and ax_main.get_title() == "Overfit Regions"
    # curve 0..2 and threshold 3
    assert ax_main.get_ylim() == pytest.approx((-0.45 - 1e-4, 3.45 + 1e-4))
    (label,) = ax_main.texts
    assert label.get_text() == "0" and label.get_color() == "red"
    assert label.xy == pytest.approx((20 + 0.6 * 29 - 0.49, 2.0 + 0.1))
    # the record's n_bins caps the histogram; the dark bars are opaque with black edges
    light, dark = ax_bottom.containers
    assert len(light) == 5
    assert dark[0].get_alpha() is None
    assert mcolors.to_hex(dark[0].get_edgecolor()) == "#000000"
    assert [t.get_text() for t in ax_bottom.get_legend().get_texts()] == [
        "Below threshold", "Above threshold"]
    assert ax_bottom.get_xlabel() == "A" and ax_bottom.get_ylabel() == "Density"


@pytest.mark.parametrize("n_bins, distinct, expected", [(10, 4, 4), (5, 50, 5), (1, 50, 1)])
def test_record_histogram_bins_follow_n_bins_and_distinct_values(n_bins, distinct, expected):
    col = np.tile(np.linspace(0.0, 1.0, distinct), 3)
    state = one_feature_state(
        x=col.reshape(-1, 1), y=col, score_diff=col, n_bins=n_bins,
        rule_list=[rule(0.0, 1.0, 1.0)], detected_region_stats=[region(0.0, 1.0, 1.0)],
    )
    OverfitGraph.plot_overfit(record(state))
    light = plt.gcf().axes[1].containers[0]
    assert len(light) == expected
    # one bin still gets the width of its own edges
    assert light[0].get_width() == pytest.approx(1.0 / expected)


def test_record_of_a_tree_without_split_draws_a_flat_curve():
    state = one_feature_state(rule_list=[{"splits": {}, "values": 0.25, "counts": 50}])
    OverfitGraph.plot_overfit(record(state), grid=20)
    assert list(plt.gcf().axes[0].lines[0].get_ydata()) == [0.25] * 20


def test_response_curve_only_on_request():
    OverfitGraph.plot_overfit(record(one_feature_state()), (5, 4), 100, True)
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (5, 4)
    assert len(fig.axes) == 3 and fig.axes[2].get_ylabel() == "Response Value"
    line = fig.axes[2].lines[0]
    assert line.get_ydata() == pytest.approx(3 * line.get_xdata(), abs=1e-6)


def test_record_with_levels_draws_a_categorical_feature_by_level():
    # Codes 0..2 of three levels; the response is drawn as each level's mean, not smoothed
    # across levels.
    col = np.repeat([0.0, 1.0, 2.0], [10, 10, 30])
    state = one_feature_state(x=col.reshape(-1, 1), y=col * 2, score_diff=col,
                              rule_list=[rule(-np.inf, 1.5, 0.0), rule(1.5, np.inf, 2.0)],
                              detected_region_stats=[region(1.5, 2.0, 2.0)])
    state["levels"] = {0: ["low", "mid", "high"]}
    OverfitGraph.plot_overfit(record(state), plot_response=True)
    ax_main, ax_bottom, ax_response = plt.gcf().axes
    assert [t.get_text() for t in ax_bottom.get_xticklabels()] == ["low", "mid", "high"]
    assert len(ax_bottom.containers[0]) == 3
    assert [s[0][1] for s in ax_main.collections[0].get_segments()] == [0.0, 0.0, 2.0]
    assert ax_main.texts[0].xy[0] == pytest.approx(2.0)
    (means,) = ax_response.lines
    assert list(means.get_xdata()) == [0, 1, 2] and list(means.get_ydata()) == [0, 2, 4]
    assert means.get_linestyle() == "None"


def test_two_feature_record_chart_leaves_uncovered_cells_at_minus_one():
    state = two_feature_state(mode="Underfit", n_bins=4)
    assert OverfitGraph.plot_overfit(record(state), grid=20, plot_response=True) is None
    fig = plt.gcf()
    assert len(fig.axes) == 3
    ax_main, ax_bottom, ax_left = fig.axes
    img = np.asarray(ax_main.images[0].get_array())
    assert set(np.unique(img)) == {-1.0, 1.0}
    assert (img[10:] == 1).all() and (img[:10] == -1).all()  # lower half of B is covered
    cmap, norm = ax_main.images[0].get_cmap(), ax_main.images[0].norm
    assert mcolors.to_hex(cmap(norm(-1.0))) == "#ffffff"
    assert ax_main.get_title() == "Underfit Regions"
    assert ax_main.texts[0].get_color() == "black"  # the library's default
    assert len(ax_bottom.containers[0]) == 4 and len(ax_left.containers[0]) == 4
    dark = ax_bottom.containers[1]
    assert mcolors.to_hex(ax_bottom.containers[0][0].get_edgecolor()) == "#000000"
    assert dark[0].get_edgecolor()[3] == 0  # the dark bars keep the default: no edge
    assert ax_bottom.get_xlabel() == "A" and ax_left.get_ylabel() == "B"


def test_record_closes_the_second_bound_as_the_detector_selected_its_rows():
    # the rows of the first band [0, 2) reach 7 on the second feature, other rows reach 9
    x = np.array([[0.0, 0.0], [1.0, 7.0], [2.0, 5.0], [3.0, 9.0]])
    state = two_feature_state(
        x=x, score_diff=x[:, 0], detected_region_stats=[region(0.0, 2.0, 1.0, lb2=0.0, ub2=7.0)]
    )
    OverfitGraph.plot_overfit(record(state), grid=10)
    img = np.asarray(plt.gcf().axes[0].images[0].get_array())
    # second-feature grid 0..9: the point 7 (shown row 2) is inside, 8 (row 1) is not
    assert img[2, 0] == 1 and img[1, 0] == -1


# ----- gap comparison -----


def comparison(data):
    return {"key": "overfit_plot", "model": ["a", "b"], "input": None, "value": {
        "xlabel": "X1", "ylabel": "MSE Gap", "title": "Overfit Comparison", "data": data}}


def test_gap_comparison_draws_one_styled_line_per_model():
    grid = np.linspace(0, 1, 5)
    rows = [[m, x, g] for m, k in (("lgbm", 1.0), ("glm", -1.0)) for x, g in zip(grid, k * grid)]
    data = np.array(rows)  # joined into one array: positions and gaps are text
    assert data.dtype.kind == "U"
    assert OverfitGraph.plot_overfit_comp(comparison(data)) is None
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (8, 12)
    (ax,) = fig.axes
    model_lines = [line for line in ax.lines if len(line.get_xdata()) == 5]
    assert len(model_lines) == 2
    assert model_lines[0].get_ydata() == pytest.approx(grid)
    assert model_lines[1].get_ydata() == pytest.approx(-grid)
    assert model_lines[0].get_color() != model_lines[1].get_color()
    assert model_lines[0].get_linestyle() != model_lines[1].get_linestyle()
    assert model_lines[0].get_linewidth() == 2
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["lgbm", "glm"]
    assert ax.get_xlabel() == "X1" and ax.xaxis.label.get_fontsize() == 12
    assert ax.get_ylabel() == "MSE Gap" and ax.yaxis.label.get_fontsize() == 12
    assert ax.get_title() == "Overfit Comparison" and ax.title.get_fontsize() == 15


def test_gap_comparison_accepts_numbers_and_figsize():
    rows = [["m", 0.5, -1.25], ["m", 1.5, 0.5]]
    OverfitGraph.plot_overfit_comp(comparison(rows), figsize=(4, 3))
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (4, 3)
    assert fig.axes[0].lines[0].get_xydata().tolist() == [[0.5, -1.25], [1.5, 0.5]]


def test_gap_comparison_with_levels_draws_bars_per_level_and_model():
    rows = [["a", "0", "0.5"], ["a", "1", "nan"], ["a", "2", "-0.25"],
            ["b", "0", "1.0"], ["b", "1", "nan"], ["b", "2", "0.0"]]
    value = comparison(rows)["value"]
    value["levels"] = ["north", "south", "west"]
    OverfitGraph.plot_overfit_comp({"value": value}, figsize=(6, 4))
    (ax,) = plt.gcf().axes
    # a level whose gap is undefined (no test rows) says so instead of reading as no gap
    assert [t.get_text() for t in ax.get_xticklabels()] == [
        "north", "south\n(no test rows)", "west"]
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["a", "b"]
    a, b = ax.containers
    np.testing.assert_array_equal([p.get_height() for p in a], [0.5, np.nan, -0.25])
    # each level's bars side by side around its tick
    assert [p.get_x() + p.get_width() for p in a] == pytest.approx([0, 1, 2])
    assert [p.get_x() for p in b] == pytest.approx([0, 1, 2])
    # no line joins the levels (only the zero line is drawn)
    assert [len(line.get_xdata()) for line in ax.get_lines()] == [2]


def test_gap_comparison_refuses_text_that_is_not_a_number():
    with pytest.raises(ValueError):
        OverfitGraph.plot_overfit_comp(comparison([["m", "left", "0.1"]]))
    assert plt.get_fignums() == []


# ----- result summary -----


@pytest.fixture
def shown(monkeypatch):
    import IPython.display

    out = []
    monkeypatch.setattr(IPython.display, "display", lambda obj: out.append(obj))
    return out


def summary(kind, threshold, data, score_name="MSE"):
    return {"key": "overfit_result", "model": "m", "input": None, "value": {
        "params": {"feature0": "X1", "feature1": None}, "type": kind,
        "score_name": score_name, "threshold": threshold, "data": data}}


@pytest.mark.parametrize(
    "kind, threshold, score_name, line",
    [
        ("Overfit", 0.25, "MSE", "Overfit Regions cut-off at test - train MSE gap: 0.25000"),
        ("Underfit", 0, "ACC", "Underfit Regions cut-off at test - train ACC gap: 0.00000"),
        ("Overfit", -0.123456, "MSE", "Overfit Regions cut-off at test - train MSE gap: -0.12346"),
    ],
)
def test_result_summary_prints_the_cut_off_and_displays_the_table(
    capsys, shown, kind, threshold, score_name, line
):
    table = pd.DataFrame({"[X1": [0.0], "X1)": [1.0], "Gap": [0.3]})
    assert OverfitGraph.plot_result(summary(kind, threshold, table, score_name)) is None
    assert capsys.readouterr().out == line + "\n"
    assert len(shown) == 1 and shown[0] is table
    assert plt.get_fignums() == []


def test_result_summary_displays_an_empty_table_and_a_text_as_a_notice(capsys, shown):
    empty = pd.DataFrame({"Gap": []})
    OverfitGraph.plot_result(summary("Overfit", 0.1, empty))
    assert shown[-1] is empty
    OverfitGraph.plot_result(diagnose_result=summary("Overfit", 0.1, "No Overfit regions detected."))
    assert shown[-1].data == "<p class='notification info'>No Overfit regions detected.</p>"


def test_result_summary_tells_text_by_its_exact_type(shown):
    class Label(str):
        pass

    data = Label("No Overfit regions detected.")
    OverfitGraph.plot_result(summary("Overfit", 0.1, data))
    assert shown == [data]


def test_result_summary_argument_errors(shown):
    with pytest.raises(TypeError):
        OverfitGraph.plot_result(summary("Overfit", 0.1, "x"), (8, 6))
    with pytest.raises(KeyError):
        OverfitGraph.plot_result({"value": {"type": "Overfit"}})
    assert shown == []


# ----- the class -----


def test_an_instance_can_be_made_and_draws_through_the_same_static_functions(capsys, shown):
    graph = OverfitGraph()
    assert isinstance(graph, OverfitGraph)
    for name in ("plot_overfit", "plot_overfit_comp", "plot_result"):
        assert isinstance(vars(OverfitGraph)[name], staticmethod)
        assert getattr(graph, name) is getattr(OverfitGraph, name)
    table = pd.DataFrame({"Gap": [0.3]})
    graph.plot_result(summary("Overfit", 0.25, table))
    assert capsys.readouterr().out == "Overfit Regions cut-off at test - train MSE gap: 0.25000\n"
    assert shown == [table]
    with pytest.raises(TypeError, match="__init__"):
        OverfitGraph(1)
