import types

import numpy as np
import pytest
import seaborn
from matplotlib.collections import PathCollection
from matplotlib.colors import to_hex
from matplotlib.image import AxesImage

import vexo.workflow.insightkit as insightkit
from vexo.workflow.insightkit import InterpretGraph


def main(model_type, value, **kw):
    InterpretGraph.plot_main_effect({"key": "main_effect", "model": "m", "model_type": model_type,
                                     "input": {"feature": "f"}, "value": value}, **kw)


def bar_heights(ax):
    return [p.get_height() for p in ax.patches]


EDGES = np.linspace(0, 10, 6)
CURVE = {"names": EDGES, "scores": [1, 3, 5, 3, 1]}


def ebm_categorical():
    return {"feature": "colour", "feature_type": "categorical", "categories": np.array([3.0, 1.0, 2.0]),
            "output": {"importance": 0.25, "values": [0.1, -0.2, 0.3],
                       "density": {"names": [3, 1, 2], "scores": [5, 3, 2]}}}


def ebm_curve(kind="continuous"):
    xgrid = np.linspace(0, 10, 100)
    return {"feature": "age", "feature_type": kind, "xgrid": xgrid, "ygrid": np.sin(xgrid),
            "output": {"importance": 0.125, "density": CURVE}}


def gami(kind):
    output = {"importance": 0.5, "inputs": [0, 1, 2], "outputs": [1.0, 2.0, -1.0],
              "density": {"names": [0, 1, 2], "scores": [4, 4, 2]},
              "input_ticks": [0, 1, 2], "input_labels": ["lo", "mid", "hi"]}
    if kind != "categorical":
        output.update(inputs=np.linspace(0, 10, 50), outputs=np.linspace(-1, 1, 50), density=CURVE)
    return {"feature": "g", "feature_type": kind, "output": output}


def gam(kind):
    output = {"feature_importance": 0.3, "inputs": [1, 2], "outputs": [0.5, -0.5],
              "density": {"scores": [7, 3]}}
    if kind != "categorical":
        output.update(inputs=np.linspace(0, 10, 50), outputs=np.linspace(0, 1, 50), density=CURVE)
    return {"feature": "h", "feature_type": kind, "output": output}


def test_ebm_categorical_bars_in_mapping_order(shown):
    main("ebm", ebm_categorical(), figsize=(6, 5))
    (fig,) = shown
    effect, density = fig.axes
    assert tuple(fig.get_size_inches()) == (6, 5)
    assert effect.get_title() == "colour (25.0%)"
    assert bar_heights(effect) == [0.1, -0.2, 0.3]
    assert [t.get_text() for t in density.get_xticklabels()] == ["3.0", "1.0", "2.0"]


@pytest.mark.parametrize("model_type, value, title, xs", [
    ("ebm", ebm_curve("continuous"), "age (12.5%)", np.linspace(0, 10, 100)),
    ("ebm", ebm_curve("anything"), "age (12.5%)", np.linspace(0, 10, 100)),
    ("gami", gami("continuous"), "g (50.0%)", np.linspace(0, 10, 50)),
    ("gam", gam("numerical"), "h (30.0%)", np.linspace(0, 10, 50)),
])
def test_continuous_effects_are_curves_over_density(shown, model_type, value, title, xs):
    main(model_type, value)
    effect, density = shown[0].axes
    (line,) = effect.get_lines()
    assert list(line.get_xdata()) == pytest.approx(list(xs))
    assert effect.get_title() == title
    assert bar_heights(density) == [1, 3, 5, 3, 1]
    assert [p.get_x() + p.get_width() / 2 for p in density.patches] == pytest.approx([1, 3, 5, 7, 9])


def test_gami_categorical_passes_its_ticks(shown):
    main("gami", gami("categorical"))
    effect, density = shown[0].axes
    assert bar_heights(effect) == [1.0, 2.0, -1.0]
    assert [t.get_text() for t in density.get_xticklabels()] == ["lo", "mid", "hi"]


def test_gam_categorical_labels_density_with_its_categories(shown):
    main("gam", gam("categorical"))
    effect, density = shown[0].axes
    assert bar_heights(effect) == [0.5, -0.5] and bar_heights(density) == [7, 3]
    assert [t.get_text() for t in density.get_xticklabels()] == ["1.0", "2.0"]


@pytest.mark.parametrize("model_type, value", [
    ("others", None), ("ebm", None), ("dnn", None),
    ("others", ebm_curve()),          # a payload no figure draws
    ("gami", gami("numerical")),      # GAMI-Net curves are "continuous" only
    ("gam", gam("continuous")),       # GAM curves are "numerical" only
])
def test_undrawable_main_effects_say_so(shown, capsys, model_type, value):
    main(model_type, value)
    assert capsys.readouterr().out == "Not supported\n" and shown == []


# Local linear profiles -----------------------------------------------------------------------

def dnn_value(n_models=40, feature_id=2, importance=(10.0, 12.3456, 1.0)):
    rng = np.random.default_rng(0)
    x = rng.normal(size=(5 * n_models, 3))
    return {"feature": "age", "feature_id": feature_id, "n_features": 3, "nllms_top": n_models,
            "sample_idx_by_llms": [np.arange(5 * k, 5 * k + 5) for k in range(n_models)],
            "x": x, "all_weights": rng.normal(size=(n_models, 3)),
            "feature_names": ["height", "age", "weight"], "feature_importance": np.array(importance)}


def profiles(ax):
    return [line for line in ax.get_lines() if line.get_marker() == "o"]


def test_profile_plot_lines_and_title(shown):
    value = dnn_value(n_models=12)
    main("dnn", value)
    (fig,) = shown
    top, bottom = fig.axes
    assert tuple(fig.get_size_inches()) == (8, 6)
    assert top.get_title() == "LLM Feature Importance of age: 12.35%"
    lines = profiles(top)
    assert len(lines) == 12
    idx = value["sample_idx_by_llms"][3]
    xx = value["x"][idx, 1]
    yy = xx * value["all_weights"][3, 1]
    order = np.argsort(xx)
    np.testing.assert_allclose(lines[3].get_xdata(), xx[order])
    np.testing.assert_allclose(lines[3].get_ydata(), (yy - yy.mean())[order])
    assert len(bottom.get_lines()) == 12
    assert top.get_xlim() == bottom.get_xlim()
    assert any(line.get_linestyle() == "--" for line in top.get_lines())


def test_profile_plot_caps_models_and_skips_flat_ones(shown):
    value = dnn_value(n_models=100)
    value["x"][value["sample_idx_by_llms"][0], 1] = 7.0
    main("dnn", value, figsize=(12, 9))
    top = shown[0].axes[0]
    lines = profiles(top)
    assert len(lines) == 29 and tuple(shown[0].get_size_inches()) == (12, 9)
    # The flat model takes no colour: the next one starts the cycle.
    assert to_hex(lines[0].get_color()) == to_hex("C0")


@pytest.mark.parametrize("feature_id", [0, 4])
def test_profile_plot_refuses_feature_outside_range(shown, feature_id):
    with pytest.raises(ValueError, match=r"^feature_id must within the range of \[1, 3\]\.$"):
        main("dnn", dnn_value(feature_id=feature_id))
    assert shown == []


def test_profile_plot_refuses_list_figsize(shown):
    with pytest.raises(TypeError, match="figsize"):
        main("dnn", dnn_value(), figsize=[8, 6])
    assert shown == []


def test_profile_plot_without_models_still_draws_frame(shown):
    main("dnn", dict(dnn_value(), nllms_top=0))
    top = shown[0].axes[0]
    assert profiles(top) == [] and top.get_title().startswith("LLM Feature Importance of age")


# Interaction effects -------------------------------------------------------------------------

def inter(model_type, value, input=None, **kw):
    InterpretGraph.plot_interaction_effect(
        {"key": "interaction_effect", "model": "m", "model_type": model_type,
         "input": {"feature0": "a x b", "feature1": "b"} if input is None else input,
         "value": value}, **kw)


def test_ebm_and_gami_heat_maps(shown):
    grid = np.arange(12.0).reshape(3, 4)
    inter("ebm", {"extent": [0, 1, 2, 3], "ygrid": grid, "importance": 0.123})
    inter("gami", {"outputs": -grid, "axis_extent": [4, 5, 6, 7], "importance": 0.5}, figsize=(4, 4))
    for fig, extent, mat, title in [(shown[0], [0, 1, 2, 3], grid, "a x b (12.3%)"),
                                    (shown[1], [4, 5, 6, 7], -grid, "a x b (50.0%)")]:
        ax = fig.axes[0]
        (image,) = [c for c in ax.get_children() if isinstance(c, AxesImage)]
        assert list(image.get_extent()) == extent
        np.testing.assert_array_equal(image.get_array(), mat)
        assert ax.get_title() == title
    assert tuple(shown[1].get_size_inches()) == (4, 4)


@pytest.mark.parametrize("model_type, value, input, out", [
    ("ebm", None, {"feature0": "None"}, "Not supported\n"),
    ("ebm", {"extent": [0, 1, 0, 1]}, {"feature0": "None"}, "No interaction effect\n"),
    ("others", {"x": 1}, {"feature0": "a"}, "Not supported\n"),
])
def test_interaction_refusals(shown, capsys, model_type, value, input, out):
    inter(model_type, value, input)
    assert capsys.readouterr().out == out and shown == []


def pair_value(feature_idx, counts=(10, 5, 1, 4, 6, 8)):
    rng = np.random.default_rng(3)
    m = len(counts)
    weights = rng.normal(size=(m, 3))
    biases = rng.normal(size=(m, 1))
    abw = np.hstack([biases, weights])
    abw[:, 1] = np.linspace(-2, 1, m)
    weights[:, 0] = abw[:, 1]
    return {"feature_idx": feature_idx, "nllms_top": m, "count_llms": np.array(counts),
            "all_bias_weight": abw, "all_weights": weights,
            "center_llms": rng.normal(size=(m, 3)), "all_biases": biases,
            "feature_names": ["p", "q", "r"]}


def red_trend(ax):
    return [line for line in ax.get_lines() if line.get_color() == "red" and line.get_linestyle() == "--"]


def is_box(ax):
    return not ax.collections and len(ax.get_lines()) > 2


def test_pair_plot_of_two_features(shown, capsys):
    inter("dnn", pair_value([1, 2]), input=None)
    assert capsys.readouterr().out == ""
    (fig,) = shown  # shown once
    assert tuple(fig.get_size_inches()) == (8, 6)
    a00, a01, a10, a11 = fig.axes
    assert red_trend(a00) and red_trend(a11) and not red_trend(a01) and not red_trend(a10)
    assert [a00.get_title(), a01.get_title()] == ["p", "q"]
    assert [a00.get_ylabel(), a10.get_ylabel()] == ["w(p)", "w(q)"]
    assert a00.title.get_fontsize() == 13 and a00.yaxis.label.get_fontsize() == 13
    # Row 0 is feature p, whose coefficients run from -2 to 1.
    assert a00.get_ylim() == pytest.approx((-2.2, 2.2)) and a01.get_ylim() == pytest.approx((-2.2, 2.2))
    (points,) = [c for c in a00.collections if isinstance(c, PathCollection)]
    assert list(points.get_facecolors()[:3, 3]) == pytest.approx([1.0, 0.5, 0.1])
    assert all(t.get_text() == "" for t in a00.get_xticklabels())
    assert all(t.get_text() == "" for t in a11.get_yticklabels())


def test_pair_plot_moves_the_intercept_first(shown):
    inter("dnn", pair_value([2, 0]))
    a00, a01, a10, a11 = shown[0].axes
    assert is_box(a00) and is_box(a10)
    assert a00.get_ylabel() == "b0" and a00.get_title() == "+1"
    assert a00.title.get_fontsize() == 15 and a01.get_title() == "q"
    assert red_trend(a01) and red_trend(a11) and a10.get_ylabel() == "w(q)"


def test_pair_plot_same_feature_twice(shown):
    inter("dnn", pair_value([1, 1]), input={"feature0": "p", "feature1": "p"})
    assert all(red_trend(ax) for ax in shown[0].axes)
    assert {ax.get_ylabel() for ax in shown[0].axes[::2]} == {"w(p)"}


def test_pair_plot_with_no_input_record_and_a_tuple_index(shown):
    inter("dnn", pair_value([1, 2]), input={"no": "feature0"})
    assert len(shown[0].axes) == 4
    with pytest.raises(TypeError, match="feature_idx"):
        inter("dnn", pair_value((1, 2)))


def test_pair_plot_zero_coefficients_keep_finite_limits(shown):
    value = pair_value([3])
    value["all_bias_weight"][:, 3] = 0.0
    value["all_weights"][:, 2] = 0.0
    inter("dnn", value)
    lo, hi = shown[0].axes[0].get_ylim()
    assert np.isfinite([lo, hi]).all() and lo < 0 < hi


# Violins ---------------------------------------------------------------------------------------

@pytest.fixture
def violin_data(monkeypatch):
    seen = {}

    def violinplot(**kwargs):
        seen.update(kwargs)
        return seaborn.violinplot(**kwargs)

    monkeypatch.setattr(insightkit, "sns", types.SimpleNamespace(violinplot=violinplot))
    return seen


def violin(names, abw, counts, importance, figsize=(8, 6)):
    InterpretGraph.plot_llm_violin({"value": {"feature_names": names, "all_bias_weight": abw,
                                              "count_llms": counts, "feature_importance": importance}},
                                   figsize=figsize)


@pytest.mark.parametrize("p, height", [(3, 3.0), (13, 8.0), (40, 8.0)])
def test_violin_height_follows_feature_count(shown, p, height):
    violin([f"f{i}" for i in range(p)], np.ones((2, p + 1)), [1, 1], np.arange(p), figsize=(20, 20))
    assert tuple(shown[0].get_size_inches()) == (6, height)


def test_violin_table_order_and_labels(shown, violin_data):
    abw = np.array([[9.0, 0.1, 0.7, 0.2], [9.0, 5.0, 6.0, 7.0]])
    violin(["A", "B", "C"], abw, [3, 0], [0.1, 0.7, 0.2])
    table = violin_data["data"]
    assert list(table["Coefficient"]) == [0.1, 0.7, 0.2] * 3
    assert list(table["features"]) == ["A", "B", "C"] * 3
    assert violin_data["order"] == ["B", "C", "A"]
    ax = shown[0].axes[0]
    assert [t.get_text() for t in ax.get_yticklabels()] == ["B", "C", "A"]
    assert ax.get_xlabel() == "" and ax.get_ylabel() == ""
    assert ax.get_title() == "Violin Plot of LLM Coefficients"


def test_violin_short_counts_fail():
    with pytest.raises(ValueError, match="count_llms"):
        violin(["A"], np.ones((3, 2)), [1, 1], [1.0])
