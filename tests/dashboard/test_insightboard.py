import types
import warnings

import ipywidgets as widgets
import numpy as np
import pytest
from IPython.display import Javascript
from matplotlib.figure import Figure
from sklearn.exceptions import ConvergenceWarning

from insightkit_fakes import RecordingExperiment, estimator_of
from notebook import find, find_one
from vexo.dashboard import insightboard
from vexo.dashboard.insightboard import Insightboard
from vexo.workflow.experiment import quick_experiment

FAST = {"ebm": {"outer_bags": 2, "interactions": 3}}


@pytest.fixture(scope="module")
def exp():
    # The GAM may stop short on these columns and say so; the panel is the point here.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        e = quick_experiment("credit_classification",
                             models=("glm", "gam", "tree", "ebm", "reludnn"), params=FAST)
    for model in e.registered_model_list:
        e.interpret_single(model)
    return e


class RecordingKit:
    """Stands for the panel's Insightkit after a build: logs every request."""

    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        return lambda *args, **kwargs: self.calls.append((name, args, kwargs))


def html_values(root):
    return [w.value for w in find(root, widgets.HTML)]


def figures(notebook, area):
    return [o for o in notebook.objects(area) if isinstance(o, Figure)]


@pytest.mark.parametrize("platform, sizes", [
    ("colab", ("36%", "18%", "<h4>Multivariate:</h4>")),
    ("jupyter", ("45%", "1%", "<h4>Multivariate:        </h4>")),
    (None, ("45%", "1%", "<h4>Multivariate:        </h4>")),
])
def test_constructor_platform_switch(monkeypatch, platform, sizes):
    calls = []
    monkeypatch.setattr(insightboard, "expand_colab_cell_height", calls.append)
    panel = Insightboard("experiment", platform=platform)
    assert (panel.widget_size, panel.space_size, panel.vi_label) == sizes
    assert panel.space_style == "space-between" and panel.model == "" and calls == [platform]
    assert not hasattr(panel, "insightkit")


@pytest.mark.parametrize("others, offered, note", [
    ({"lin": "GLMClassifier"}, ("net", "lin"), None),
    ({"lin": "GLMClassifier", "forest": "RandomForest"}, ("net", "lin"),
     "<p>Lists the 2 interpretable of the 3 registered models; left out: forest (the "
     "explanation panel explains any model).</p>"),
    ({"svm": "SVR", "lin": "GLMClassifier", "forest": "RandomForest"}, ("net", "lin"),
     "<p>Lists the 2 interpretable of the 4 registered models; left out: svm, forest (the "
     "explanation panel explains any model).</p>"),
])
def test_chooser_offers_interpretable_models_in_registration_order(notebook, others, offered,
                                                                   note):
    experiment = RecordingExperiment(family="ReluDNNRegressor", model="net")
    pipelines = experiment.registered_pipeline
    for name, family in others.items():
        pipelines[name] = types.SimpleNamespace(estimator=estimator_of(family))
    card = Insightboard(experiment).insightboard()
    chooser, between, area = card.children
    assert chooser.options == ("Select Model", *offered)
    assert chooser.value == "Select Model" and chooser.layout.width == "20%"
    assert "card-with-tab" in card._dom_classes and notebook.entries(area) == []
    # A registered model the chooser does not offer is named under it.
    if note is None:
        assert "vx-chooser-note" not in between._dom_classes
    else:
        assert "vx-chooser-note" in between._dom_classes and between.value == note


@pytest.mark.parametrize("family, tabs", [
    ("reludnn", ("Global-Interpretability", "Local-Interpretability", "LLM-Summary")),
    ("ebm", ("Global-Interpretability", "Local-Interpretability")),
])
def test_choosing_a_model_builds_cached_tabs(notebook, exp, family, tabs):
    panel = Insightboard(exp)
    chooser, _, area = panel.insightboard().children
    chooser.value = family
    assert panel.model == family and panel.insightkit.model == family
    progress, view = notebook.objects(area)
    assert notebook.entries(progress.children[0]) == []  # the bar is gone after the build
    toggle, _, shown = view.children
    assert toggle.options == tabs and "fix-img" in view._dom_classes
    (global_tab,) = notebook.objects(shown)
    toggle.value = "Local-Interpretability"
    toggle.value = "Global-Interpretability"
    assert notebook.objects(shown) == [global_tab]
    chooser.value = "Select Model"
    assert notebook.entries(area) == [] and panel.model == family


def glm_experiment(coef):
    experiment = RecordingExperiment(family="GLMRegressor", interpreted=("m",))
    experiment.registered_pipeline["m"].estimator.coef_ = np.array(coef)
    return experiment


def test_zero_coefficients_show_only_the_notice():
    panel = Insightboard(glm_experiment([0.0, 0.0]), model="m")
    panel.insightkit = "kept"
    for tab in (panel.global_panel(), panel.local_panel(), panel.local_static_panel(3)):
        assert isinstance(tab, widgets.Box) and html_values(tab) == ["All coefficients equal to zero"]
        assert len(tab.children) == 1
    assert panel.insightkit == "kept"


def test_glm_global_tab_with_group_chooser(notebook, exp):
    panel = Insightboard(exp, model="glm")
    panel.insightkit = RecordingKit()
    tab = panel.global_panel()
    _, view = tab.children
    row, charts = view.children
    chooser = find_one(row, widgets.Dropdown)
    categorical = np.array(exp.registered_pipeline["glm"].get_feature_names())[
        exp.data.cfeature_index_list].tolist()
    assert chooser.options == ("Numeric", *categorical) and categorical
    assert charts.layout.height == "45%"
    chooser.value = categorical[0]
    calls = panel.insightkit.calls
    assert [c[0] for c in calls] == ["coef", "fi", "coef"]
    assert calls[-1][2] == {"show_feature": categorical[0], "figsize": (8, 6)}


def test_tree_global_tab_redraws_on_each_control(notebook, exp):
    panel = Insightboard(exp, model="tree")
    panel.insightkit = RecordingKit()
    tab = panel.global_panel()
    depth, root = find(tab, widgets.BoundedIntText)
    assert (root.min, root.max) == (0, exp.registered_pipeline["tree"].estimator.tree_.node_count - 1)
    assert (depth.min, depth.max, depth.value) == (1, 5, 3)
    depth.value = 2
    root.value = 4
    assert panel.insightkit.calls == [("get_tree", (0, 3), {}), ("get_tree", (0, 2), {}),
                                      ("get_tree", (4, 2), {})]


def test_tree_view_scrolls_instead_of_shrinking_a_wide_tree(notebook, exp):
    # A deep tree's figure grows with its widest level; shrunk to the card its texts would be
    # specks, so the drawing keeps its size in a box as wide as it (centred while it fits), and
    # the view scrolls, opening on the root: a script centres it after every drawing.
    panel = Insightboard(exp, model="tree")
    panel.insightkit = insightboard.Insightkit(experiment=exp, model="tree")
    ui, gap, view = panel.tree_panel().children
    (drawing,) = view.children
    assert (drawing.layout.width, drawing.layout.flex) == ("max-content", "0 0 auto")
    assert drawing.layout.margin == "0 auto"
    assert (view.layout.overflow, view.layout.max_width) == ("auto", "100%")
    assert "vx-tree-view" in view._dom_classes
    (out,) = drawing.children
    depth = find(ui, widgets.BoundedIntText)[0]
    for value in (3, 5):
        depth.value = value
        fig, script = notebook.objects(out)
        assert isinstance(fig, Figure) and isinstance(script, Javascript)
        assert ".vx-tree-view" in script.data and "scrollLeft" in script.data
        width = fig.get_size_inches()[0]
        assert width == pytest.approx(8.5) if value == 3 else width > 8.5


def test_ebm_global_tab_draws_and_redraws(notebook, exp):
    panel = Insightboard(exp, model="ebm")
    panel.insightkit = insightboard.Insightkit(experiment=exp, model="ebm")
    tab = panel.global_panel()
    _, vi_out, _, label, row = tab.children
    assert html_values(label) == ["<h4>Effect Plot:</h4>"]
    left, _, right, spacer = row.children
    assert row.layout.height == "45%" and spacer.layout.width == "1%"
    feature = find_one(left, widgets.Dropdown)
    assert feature.options == tuple(exp.act_fea_lis["ebm"])
    out0 = find_one(left, widgets.Output)
    assert len(figures(notebook, out0)) == 1
    term = find_one(right, widgets.Dropdown)
    assert term.options == tuple(exp.act_inter_lis["ebm"]) and panel.inter_figsize == (8, 6)
    out1 = find_one(right, widgets.Output)
    assert len(figures(notebook, out1)) == 1
    term.value = term.options[-1]
    assert len(figures(notebook, out1)) == 1 and notebook.errors(out1) == []


def test_ebm_single_feature_choice_is_refused(notebook, exp):
    panel = Insightboard(exp, model="ebm")
    panel.insightkit = RecordingKit()
    _, right = panel.main_effect_panel(), panel.interaction_effect_panel()
    chooser = find_one(right, widgets.Dropdown)
    # A name that is a feature, not a term, cannot make a pair.
    chooser.options = (*chooser.options, exp.data.nfeature_names[0])
    chooser.value = exp.data.nfeature_names[0]
    assert notebook.texts(find_one(right, widgets.Output)) == ["No this interaction effect\n"]


def test_terms_resolve_through_the_display_table(notebook, exp, monkeypatch):
    panel = Insightboard(exp, model="ebm")
    panel.insightkit = RecordingKit()
    term = exp.act_inter_lis["ebm"][0]
    shown_as = {t: "cut " + t[:8] for t in exp.act_inter_lis["ebm"]}
    monkeypatch.setitem(exp.inter_effect_trunc_dict, "ebm", shown_as)
    monkeypatch.setitem(exp.act_inter_lis, "ebm", list(shown_as.values()))
    panel.interaction_effect_panel()
    (name, _, kwargs), = panel.insightkit.calls
    first, second = term.split(" x ")
    assert kwargs == {"feature0": first, "feature1": second, "figsize": (8, 6)}


def test_relu_network_views(notebook, exp, monkeypatch):
    panel = Insightboard(exp, model="reludnn")
    panel.insightkit = RecordingKit()
    view = panel.interaction_effect_panel()
    first, second = find(view, widgets.Dropdown)
    cut = exp.data.truncated_columns_dict_15
    shown = [cut[f] for f in exp.act_fea_lis["reludnn"]]
    assert first.options == tuple(shown) and (first.value, second.value) == tuple(shown[:2])
    assert panel.insightkit.calls[-1][2] == {"feature0": shown[0], "feature1": shown[1],
                                             "figsize": (6, 6)}
    second.value = shown[2]
    assert panel.insightkit.calls[-1][2]["feature1"] == shown[2]
    # With a single active feature there is nothing to pair.
    monkeypatch.setitem(exp.act_fea_lis, "reludnn", exp.act_fea_lis["reludnn"][:1])
    calls = len(panel.insightkit.calls)
    view = panel.interaction_effect_panel()
    assert notebook.texts(find_one(view, widgets.Output)) == ["No interaction effect\n"]
    assert len(panel.insightkit.calls) == calls


@pytest.mark.parametrize("family, width, centered", [
    ("reludnn", "70%", True), ("glm", "60%", True), ("gam", "50%", False), ("tree", "50%", False)])
def test_single_view_local_tabs(notebook, exp, family, width, centered):
    panel = Insightboard(exp, model=family)
    panel.insightkit = RecordingKit()
    tab = panel.local_panel()
    row = tab.children[1]
    assert tab.children[0].value == "<h4>Local Exact Interpretability:</h4>"
    assert row.layout.width == width
    assert bool(find(row, widgets.Checkbox)) == centered
    index = find_one(row, widgets.BoundedIntText)
    assert index.max == exp.data.x.shape[0] - 1
    index.value = 7
    request = "get_local_tree" if family == "tree" else "fi_local"
    expected = [(request, (0,), {} if family == "tree" else {"centered": True}),
                (request, (7,), {} if family == "tree" else {"centered": True})]
    assert panel.insightkit.calls == expected
    if centered:
        find_one(row, widgets.Checkbox).value = False
        assert panel.insightkit.calls[-1] == ("fi_local", (7,), {"centered": False})


def test_two_view_local_tab(notebook, exp):
    panel = Insightboard(exp, model="ebm")
    panel.insightkit = RecordingKit()
    row, _, graphs = panel.local_panel().children
    find_one(row, widgets.BoundedIntText).value = 4
    assert [c[:2] for c in panel.insightkit.calls] == [
        ("fi_local", (0,)), ("ei_local", (0,)), ("fi_local", (4,)), ("ei_local", (4,))]
    assert html_values(graphs)[0] == '<h4 style="margin-bottom: 0px">Local Feature Importance:</h4>'


def test_llm_summary_tab_and_twin(notebook, exp):
    panel = Insightboard(exp, model="reludnn")
    row = panel.llm_static_panel()
    chart, _, table = row.children
    assert len(figures(notebook, chart)) == 1 and len(notebook.objects(table)) == 1
    panel.model = "glm"
    row = panel.llm_static_panel()
    assert [notebook.texts(o) for o in (row.children[0], row.children[2])] == [
        ["Not supported\n"], ["Not supported\n"]]


def test_llm_tab_lets_interrupts_through():
    panel = Insightboard(None)

    class Interrupting:
        def llm_df(self):
            raise KeyboardInterrupt

    panel.insightkit = Interrupting()
    with pytest.raises(KeyboardInterrupt):
        panel.llm_panel()


def test_global_static_twin(notebook, exp):
    panel = Insightboard(exp, model="reludnn")
    tab = panel.global_static_panel(exp.data.nfeature_names[0], None)
    assert panel.main_figsize == panel.inter_figsize == (8, 8)
    _, _, _, label, row = tab.children
    assert html_values(label) == ["<h4>Local Linear Profiles:</h4>"]
    left, _, right, _ = row.children
    assert len(figures(notebook, left.children[0])) == 1
    assert notebook.texts(right.children[0]) == ["No interaction effect\n"]
    panel.model = "ebm"
    first, second = exp.act_inter_lis["ebm"][0].split(" x ")
    tab = panel.global_static_panel(first, [first, second])
    right = tab.children[-1].children[2]
    assert len(figures(notebook, right.children[0])) == 1 and panel.inter_figsize == (8, 6)
    panel.model = "gam"
    assert len(panel.global_static_panel(first, None).children[-1].children) == 1


def test_local_static_twin(notebook, exp):
    panel = Insightboard(exp, model="tree")
    tab = panel.local_static_panel(2)
    assert tab.layout.width == "50%" and len(figures(notebook, tab.children[2])) == 1
    panel.model = "ebm"
    (graphs,) = panel.local_static_panel(2).children
    first, _, second, spacer = graphs.children
    assert [len(figures(notebook, col.children[2])) for col in (first, second)] == [1, 1]
    assert spacer.layout.width == "1%" and panel.insightkit.model == "ebm"


def test_gami_terms_become_their_feature_pairs(notebook):
    experiment = RecordingExperiment(family="GAMINetRegressor", interpreted=("m",))
    experiment.act_inter_lis["m"] = ["a x b", "c"]
    experiment.inter_effect_trunc_dict["m"] = {"a x b": "a x b", "c": "c"}
    experiment.interpret_result_dict["m"] = {
        "a x b": {"type": "pairwise", "feature_name1": "a", "feature_name2": "b"},
        "c": {"type": "categorical"}}
    panel = Insightboard(experiment, model="m")
    panel.insightkit = RecordingKit()
    view = panel.interaction_effect_panel()
    assert panel.insightkit.calls == [
        ("interaction_effect", (), {"feature0": "a", "feature1": "b", "figsize": (8, 6)})]
    find_one(view, widgets.Dropdown).value = "c"
    assert notebook.texts(find_one(view, widgets.Output)) == ["No this interaction effect\n"]
    assert len(panel.insightkit.calls) == 1
