import numpy as np
import pytest
from matplotlib.colors import to_hex
from matplotlib.container import BarContainer, StemContainer

from vexo.workflow.insightkit import InterpretGraph

GREEN, RED = "#27ae60", "#e74c3c"


def rec(value, key="fi"):
    return {"key": key, "model": "m", "input": None, "value": value}


def bars(ax):
    (container,) = [c for c in ax.containers if isinstance(c, BarContainer)]
    return [b.get_width() for b in container]


def labels(ax):
    return [t.get_text() for t in ax.get_yticklabels()]


def names(n):
    return [f"f{i}" for i in range(n)]


@pytest.mark.parametrize("n, max_show, kept, height", [
    (25, 10, 10, 4.5), (4, 10, 4, 4), (4, 4, 4, 4),
    # Every bar kept: the figure grows to 0.3 inch a bar (and 1.5 for title and axis).
    (6, 0, 6, 4), (30, 0, 30, 10.5)])
def test_fi_keeps_last_entries_with_last_on_top(shown, capsys, n, max_show, kept, height):
    payload = {"feature_names": names(n), "importance": list(np.arange(n) / n), "title": "FI"}
    InterpretGraph.plot_fi(rec(payload), max_show=max_show, figsize=(5, 4))
    (fig,) = shown
    ax = fig.axes[0]
    assert labels(ax) == names(n)[-kept:]
    assert bars(ax) == pytest.approx(list(np.arange(n) / n)[-kept:])
    assert ax.get_title() == "FI" and tuple(fig.get_size_inches()) == pytest.approx((5, height))
    assert payload["title"] == "FI"
    # What is left out is said under the chart.
    left_out = n - kept
    assert capsys.readouterr().out == (
        f"Showing {kept} of {n} bars; {left_out} more are left out (max_show=0 shows all).\n"
        if left_out else "")


def test_fi_without_features_draws_title_only(shown):
    InterpretGraph.plot_fi(rec({"feature_names": [], "importance": [], "title": "Empty"}))
    (fig,) = shown
    assert fig.axes[0].get_title() == "Empty" and not fig.axes[0].patches


def test_negative_max_show_is_refused():
    with pytest.raises(ValueError, match="max_show"):
        InterpretGraph.plot_fi(rec({"feature_names": names(3), "importance": [1, 2, 3],
                                    "title": ""}), max_show=-1)


def coef_payload(groups, as_list=False):
    hier = list(groups) if as_list else np.array(groups)
    return {"type": "coefficient", "feature_hier": hier,
            "feature_names": [f"c{i}" for i in range(len(groups))],
            "importance": np.arange(len(groups), dtype=float) - 5}


@pytest.mark.parametrize("as_list", [False, True])
def test_coef_draws_only_the_chosen_group(shown, as_list):
    groups = ["Numeric" if i in (0, 4, 7) else "colour" for i in range(12)]
    InterpretGraph.plot_coef(rec(coef_payload(groups, as_list), "glm_coef"), "Numeric")
    ax = shown[0].axes[0]
    assert labels(ax) == ["c0", "c4", "c7"]
    assert bars(ax) == [-5, -1, 2]
    assert ax.get_title() == "Model Coefficients"


def test_coef_counts_the_group_not_the_payload(shown):
    groups = ["Numeric"] * 25 + ["colour"] * 5
    InterpretGraph.plot_coef(rec(coef_payload(groups), "glm_coef"), "Numeric")
    assert labels(shown[0].axes[0]) == [f"c{i}" for i in range(15, 25)]


@pytest.mark.parametrize("group", [None, "nothing"])
def test_coef_unknown_group_gives_empty_chart(shown, capsys, group):
    InterpretGraph.plot_coef(rec(coef_payload(["Numeric", "a"]), "glm_coef"), group)
    assert shown[0].axes[0].get_title() == "Model Coefficients"
    assert not shown[0].axes[0].patches and capsys.readouterr().out == ""


EFFECT = {"type": "effect", "value": (names(30), list(range(30)))}
LLM = {"type": "llm", "ystd_llms": np.array([0.3, 0, 1.2, 0, 0.7]),
       "all_bias_weight": np.arange(20, dtype=float).reshape(5, 4) - 8, "n_features": 3,
       "feature_names": ["a", "b", "c"]}


@pytest.mark.parametrize("drawing, payload", [
    ("plot_coef", None), ("plot_coef", EFFECT), ("plot_coef", LLM),
    ("plot_ei", None), ("plot_ei", coef_payload(["Numeric"])),
    ("plot_ei", dict(LLM, ystd_llms=np.array([0, 0, -1.0, 0, np.nan]))),
    ("plot_ei_local", None), ("plot_fi_local", None),
])
def test_refused_payloads_print_not_supported(shown, capsys, drawing, payload):
    getattr(InterpretGraph, drawing)(rec(payload))
    assert capsys.readouterr().out == "Not supported\n"
    assert shown == []


def test_ei_effect_bars(shown):
    InterpretGraph.plot_ei(rec(EFFECT, "ei"))
    ax = shown[0].axes[0]
    assert labels(ax) == names(30)[-10:] and bars(ax) == list(range(20, 30))
    assert ax.get_title() == "Effect Importance"


def test_ei_local_linear_models_as_parallel_coordinates(shown):
    InterpretGraph.plot_ei(rec(LLM, "ei"))
    (fig,) = shown
    ax = fig.axes[0]
    assert tuple(fig.get_size_inches()) == (8, 6)
    zero, *lines = ax.get_lines()
    assert zero.get_linestyle() == "--" and list(zero.get_ydata()) == [0, 0]
    abw = LLM["all_bias_weight"]
    assert [list(line.get_ydata()) for line in lines] == [list(abw[i, 1:]) for i in (0, 2, 4)]
    assert all(list(line.get_xdata()) == [0, 1, 2] for line in lines)
    assert labels_x(ax) == ["a", "b", "c"]
    assert {t.get_rotation() for t in ax.get_xticklabels()} == {90}
    assert ax.get_title() == "Parallel Coordinate Plot of LLM Coefficients"
    # The two models of spread 0 are left out, and the figure says so.
    assert fig.get_suptitle() == ("2 of the 5 local models left out: their output is the same "
                                  "on every row")
    InterpretGraph.plot_ei(rec(dict(LLM, ystd_llms=np.ones(5)), "ei"))
    assert len(shown[1].axes[0].get_lines()) == 6 and shown[1].get_suptitle() == ""


def labels_x(ax):
    return [t.get_text() for t in ax.get_xticklabels()]


def local_payload(n, stems=False):
    payload = {"x": names(n), "y": list(np.linspace(-2, 1, n)), "value": [f"v{i}" for i in range(n)],
               "title": "Local"}
    if stems:
        payload["stem0"] = np.zeros(n)
        payload["stem1"] = np.zeros(n)
    return payload


@pytest.mark.parametrize("drawing", ["plot_ei_local", "plot_fi_local"])
def test_local_bars_signed_and_centred(shown, drawing):
    payload = local_payload(14)
    payload["y"][-1] = 0.0
    getattr(InterpretGraph, drawing)(rec(payload, "local_ei"))
    ax, twin = shown[0].axes
    kept = payload["y"][-10:]
    assert bars(ax) == pytest.approx(kept)
    colours = [to_hex(p.get_facecolor()) for p in ax.patches]
    assert colours == [RED if v >= 0 else GREEN for v in kept]
    assert labels(ax) == names(14)[-10:]
    assert [t.get_text() for t in twin.get_yticklabels()] == payload["value"][-10:]
    bound = 1.1 * max(abs(v) for v in kept)
    assert ax.get_xlim() == pytest.approx((-bound, bound))
    assert ax.get_legend() is None


@pytest.mark.parametrize("draw, total", [
    (lambda: InterpretGraph.plot_coef(rec(coef_payload(["g"] * 14), "glm_coef"), "g"), 14),
    (lambda: InterpretGraph.plot_ei(rec(EFFECT, "ei")), 30),
    (lambda: InterpretGraph.plot_ei_local(rec(local_payload(14), "local_ei")), 14),
    (lambda: InterpretGraph.plot_fi_local(rec(local_payload(12, stems=True), "local_fi")), 12),
], ids=["coef", "ei", "ei_local", "fi_local"])
def test_every_cut_bar_chart_says_how_many_are_left_out(shown, capsys, draw, total):
    draw()
    assert len(shown) == 1
    assert capsys.readouterr().out == (f"Showing 10 of {total} bars; {total - 10} more are left "
                                       "out (max_show=0 shows all).\n")


def test_fi_local_stems_widen_the_range(shown):
    payload = local_payload(3)
    payload["y"] = [0.1, -0.3, 0.2]
    payload["stem0"] = np.array([0, 0.4, 0])
    payload["stem1"] = np.array([-0.2, 0, 0])
    InterpretGraph.plot_fi_local(rec(payload, "local_fi"))
    ax = shown[0].axes[0]
    stems = [c for c in ax.containers if isinstance(c, StemContainer)]
    assert len(stems) == 2
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["Effect", "Weight"]
    assert ax.get_xlim() == pytest.approx((-0.44, 0.44))


def test_fi_local_stem_form_ignores_extra_entries(shown):
    # An extra entry besides the four series does not turn the plain chart into stems.
    payload = dict(local_payload(3), extra="kept")
    InterpretGraph.plot_fi_local(rec(payload, "local_fi"))
    ax = shown[0].axes[0]
    assert ax.get_legend() is None
    # ... and a payload with the stems draws them whatever else it carries.
    InterpretGraph.plot_fi_local(rec(dict(local_payload(3, stems=True), note=1), "local_fi"))
    assert shown[1].axes[0].get_legend() is not None


def test_fi_local_lone_stem_fails_on_the_missing_one():
    payload = dict(local_payload(3), stem0=np.zeros(3))
    with pytest.raises(KeyError, match="stem1"):
        InterpretGraph.plot_fi_local(rec(payload, "local_fi"))


@pytest.mark.parametrize("y", [[0.0, 0.0], [np.nan, np.nan], []])
def test_local_bars_without_length_keep_finite_range(shown, y):
    payload = {"x": names(len(y)), "y": y, "value": names(len(y)), "title": "t"}
    InterpretGraph.plot_ei_local(rec(payload))
    lo, hi = shown[0].axes[0].get_xlim()
    assert np.isfinite([lo, hi]).all()
