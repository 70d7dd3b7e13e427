from types import SimpleNamespace
import warnings

import ipywidgets as widgets
import numpy as np
import pytest
from matplotlib.figure import Figure
from sklearn.exceptions import ConvergenceWarning

from notebook import find, find_one, walk
from vexo.dashboard import reasonboard as rb_module
from vexo.dashboard.reasonboard import Reasonboard

# --- a recording workflow object and a small experiment ---------------------------------------


class RecordingKit:
    """Stands for Reasonkit: records every request and prints it into the current area."""

    made = []
    rank = ["a", "b", "c"]
    failing = ()

    def __init__(self, *, experiment, model):
        self.experiment, self.model, self.calls = experiment, model, []
        self.pfi_rank = []
        type(self).made.append(self)

    def _record(self, name, *args, **kwargs):
        self.calls.append((name, *args, kwargs) if kwargs else (name, *args))
        if name in self.failing:
            raise RuntimeError(f"{name} failed")
        print(f"{name}{args}")

    def fi(self):
        self._record("fi")
        self.pfi_rank = list(self.rank)

    def pdp(self, feature0, feature1=None, **kwargs):
        self._record("pdp", feature0, feature1, **kwargs)

    def ale(self, feature0, feature1=None, **kwargs):
        self._record("ale", feature0, feature1, **kwargs)

    def _pair(self, feature0, feature1):
        # As Reasonkit: the two-feature charts need two different features.
        if feature0 == feature1:
            raise ValueError(f"Two different features are needed, got {feature0!r} twice.")

    def local_shap(self, *args):
        self._record("local_shap", *args)

    def lime(self, *args):
        self._record("lime", *args)


class GLMRegressor:
    def __init__(self, coef):
        self.coef_ = np.asarray(coef, dtype=float)


class GLMClassifier(GLMRegressor):
    pass


class OtherModel(GLMRegressor):
    pass


class SmallExperiment:
    def __init__(self, estimators=None, n_rows=100, prepare=None):
        estimators = {"A": OtherModel([1.0]), "B": OtherModel([2.0])} if estimators is None \
            else estimators
        self.registered_pipeline = {
            name: SimpleNamespace(estimator=est, get_feature_names=lambda n=name: [n + "1", n + "2"])
            for name, est in estimators.items()}
        self.data = SimpleNamespace(x=np.zeros((n_rows, 3)))
        self.prepared = []
        self._prepare = prepare

    def get_local_explain(self, model):
        self.prepared.append(model)
        print("preparing", model)
        if self._prepare:
            self._prepare(model)


@pytest.fixture
def kit(monkeypatch):
    cls = type("Kit", (RecordingKit,), {"made": [], "rank": ["a", "b", "c"], "failing": ()})
    monkeypatch.setattr(rb_module, "Reasonkit", cls)
    return cls


def calls(kit_cls):
    return [c for k in kit_cls.made for c in k.calls]


def html_texts(root):
    return [w.value for w in find(root, widgets.HTML)]


# --- constructor ---------------------------------------------------------------------------------

@pytest.mark.parametrize("platform, widths", [
    ("colab", ("38%", "18%", "<h4>Variable Importance:</h4>")),
    ("Colab", ("45%", "1%", "<h4>Variable Importance:        </h4>")),
    (None, ("45%", "1%", "<h4>Variable Importance:        </h4>")),
    ("jupyter", ("45%", "1%", "<h4>Variable Importance:        </h4>")),
])
def test_platform_switch_and_one_cell_height_call(monkeypatch, platform, widths):
    seen = []
    monkeypatch.setattr(rb_module, "expand_colab_cell_height", seen.append)
    panel = Reasonboard(experiment="exp", model="m", platform=platform)
    assert (panel.widget_size, panel.space_size, panel.vi_label) == widths
    assert seen == [platform]
    assert (panel.experiment, panel.model, panel.platform) == ("exp", "m", platform)
    assert panel.space_style == "space-between"
    assert isinstance(panel.mute_out, widgets.Output)


def test_defaults():
    panel = Reasonboard()
    assert (panel.experiment, panel.model, panel.platform) == (None, "", "jupyter")
    assert not hasattr(panel, "reasonkit") and not hasattr(panel, "feature_lis")


# --- zero-coefficient guard --------------------------------------------------------------------

BUILDERS = {
    "global_panel": lambda p: p.global_panel(),
    "local_panel": lambda p: p.local_panel(),
    "global_static_panel": lambda p: p.global_static_panel("a", ["a", "b"]),
    "local_static_panel": lambda p: p.local_static_panel(3),
}


@pytest.mark.parametrize("builder", sorted(BUILDERS))
@pytest.mark.parametrize("estimator, guarded", [
    (GLMRegressor([0.0, 0.0]), True),
    (GLMClassifier([[0.0, -0.0]]), True),
    (GLMClassifier([1.0, -1.0]), False),  # adds up to zero, but is not all zero
    (GLMRegressor([0.0, 1e-12]), False),
    (OtherModel([0.0, 0.0]), False),
])
def test_zero_coefficient_guard(notebook, kit, builder, estimator, guarded):
    panel = Reasonboard(SmallExperiment({"m": estimator}), "m")
    panel.reasonkit = before = object()
    if builder in ("global_panel", "local_panel"):
        panel.reasonkit = before = kit(experiment=panel.experiment, model="m")
    view = BUILDERS[builder](panel)
    if guarded:
        assert type(view) is widgets.Box
        (message,) = view.children
        assert isinstance(message, widgets.HTML)
        assert message.value == "All coefficients equal to zero"
        assert panel.reasonkit is before and calls(kit) == []
    else:
        assert len(list(walk(view))) > 5 and calls(kit)


# --- global tab ----------------------------------------------------------------------------------

def global_tab(notebook, kit, rank=("a", "b", "c"), platform="jupyter"):
    kit.rank = list(rank)
    panel = Reasonboard(SmallExperiment(), "A", platform)
    panel.reasonkit = kit(experiment=panel.experiment, model="A")
    return panel, panel.global_panel()


def test_global_tab_offers_features_by_importance_and_draws_five_charts(notebook, kit):
    panel, tab = global_tab(notebook, kit)
    assert calls(kit) == [("fi",), ("pdp", "c", None), ("ale", "c", None), ("pdp", "c", "b"),
                          ("ale", "c", "b")]
    uni, bi0, bi1 = find(tab, widgets.Dropdown)
    assert [d.options for d in (uni, bi0, bi1)] == [("c", "b", "a")] * 3
    assert (uni.value, bi0.value, bi1.value) == ("c", "c", "b")
    assert [d.description for d in (uni, bi0, bi1)] == ["Feature 1:", "Feature 1:", "Feature 2:"]

    vi_all, div1, uni_all, div2, bi_all = tab.children
    assert tab.layout.justify_content == "space-between" and "fix-img" in tab._dom_classes
    assert vi_all.layout.height == "30%" and uni_all.layout.height == "30%"
    (vi_row,) = vi_all.children
    vi_box, space_vi, space_layout = vi_row.children
    assert space_vi.children == () and space_layout.layout.width == "1%"
    assert vi_box.layout.width == "45%" and vi_row.layout.justify_content == "space-between"
    ex_vi_output = vi_box.children[0]
    assert notebook.texts(ex_vi_output) == ["fi()\n"]
    assert html_texts(uni_all)[0] == "<h4>Univariate:</h4>"
    assert html_texts(bi_all)[0] == "<h4>Bivariate:</h4>"
    # One spacer object closes all three rows.
    assert uni_all.children[1].children[3] is space_layout
    assert bi_all.children[1].children[3] is space_layout
    pdp_col, _, ale_col, _ = uni_all.children[1].children
    assert pdp_col.layout.width == ale_col.layout.width == "45%"
    assert ale_col.children[0].layout.height == "30px"
    assert notebook.texts(pdp_col.children[2]) == ["pdp('c', None)\n"]
    assert notebook.texts(ale_col.children[2]) == ["ale('c', None)\n"]


def test_global_choosers_redraw_their_own_block(notebook, kit):
    panel, tab = global_tab(notebook, kit)
    uni, bi0, bi1 = find(tab, widgets.Dropdown)
    (current,) = kit.made
    current.calls.clear()
    uni.value = "a"
    assert current.calls == [("pdp", "a", None), ("ale", "a", None)]
    current.calls.clear()
    bi0.value = "a"
    assert current.calls == [("pdp", "a", "b"), ("ale", "a", "b")]
    # The callbacks follow a workflow object stored later on the panel.
    panel.reasonkit = newer = kit(experiment=panel.experiment, model="A")
    uni.value = "b"
    assert newer.calls == [("pdp", "b", None), ("ale", "b", None)]


def test_global_tab_with_one_feature_shows_a_line_instead_of_the_pair(notebook, kit):
    panel, tab = global_tab(notebook, kit, rank=["only"])
    vi_all, _, uni_all, _, bi_all = tab.children
    (uni,) = find(tab, widgets.Dropdown)
    assert uni.options == ("only",)
    assert calls(kit) == [("fi",), ("pdp", "only", None), ("ale", "only", None)]
    heading, line = bi_all.children
    assert "Bivariate explanation needs two features." in line.value
    assert "notification info" in line.value


def test_global_tab_without_features_is_the_importance_chart_alone(notebook, kit):
    panel, tab = global_tab(notebook, kit, rank=[])
    (vi_all,) = tab.children
    assert calls(kit) == [("fi",)] and not find(tab, widgets.Dropdown)
    assert "fix-img" in tab._dom_classes


def test_failing_chart_shows_an_error_in_its_area_only(notebook, kit):
    kit.failing = ("ale",)
    panel, tab = global_tab(notebook, kit)
    _, _, uni_all, _, bi_all = tab.children
    pdp_col, _, ale_col, _ = uni_all.children[1].children
    assert notebook.texts(pdp_col.children[2]) == ["pdp('c', None)\n"]
    (note,) = notebook.widgets(ale_col.children[2], widgets.HTML)
    assert "notification error" in note.value and "RuntimeError: ale failed" in note.value


# --- global static view --------------------------------------------------------------------------

def test_global_static_view_draws_once_through_its_own_kit(notebook, kit):
    panel = Reasonboard(SmallExperiment(), "A", "colab")
    panel.reasonkit = earlier = object()
    view = panel.global_static_panel("x", ["y", "z", "ignored"])
    (made,) = kit.made
    assert panel.reasonkit is made and made is not earlier
    assert made.calls == [("fi",), ("pdp", "x", None), ("pdp", "y", "z", {"figsize": (8, 7)}),
                          ("ale", "x", None), ("ale", "y", "z", {"figsize": (8, 7)})]
    vi_all, _, uni_all, _, bi_all = view.children
    assert len(vi_all.children) == 3 and vi_all.children[1].children == ()
    row = uni_all.children[1]
    assert row.layout.height == "38%" and row.children[0].layout.width == "38%"
    assert row.children[3] is vi_all.children[2] and row.children[3].layout.width == "18%"
    assert not find(view, widgets.Dropdown)
    assert notebook.texts(bi_all.children[1].children[2].children[0]) == ["ale('y', 'z')\n"]


@pytest.mark.parametrize("pair, says", [
    (None, "bi_features must hold the two features of the pair, got None"),
    (["y"], "bi_features must hold the two features of the pair, got [&#x27;y&#x27;]"),
    ([], "bi_features must hold the two features of the pair, got []"),
    ("yz", "bi_features must hold the two features of the pair, got &#x27;yz&#x27;"),
    (["y", "y"], "Two different features are needed, got &#x27;y&#x27; twice")])
def test_global_static_view_with_a_bad_pair_says_so_once_under_the_pair(notebook, kit, pair,
                                                                         says):
    panel = Reasonboard(SmallExperiment(), "A")
    view = panel.global_static_panel("x", pair)
    _, _, uni_all, _, bi_all = view.children
    heading, row, pair_note = bi_all.children
    for column in (row.children[0], row.children[2]):
        assert notebook.objects(column.children[0]) == []
    (note,) = notebook.widgets(pair_note, widgets.HTML)
    assert "notification error" in note.value and says in note.value
    assert notebook.texts(uni_all.children[1].children[0].children[0]) == ["pdp('x', None)\n"]
    assert calls(kit) == [("fi",), ("pdp", "x", None), ("ale", "x", None)]


def test_global_static_view_needs_both_arguments(kit):
    with pytest.raises(TypeError):
        Reasonboard(SmallExperiment(), "A").global_static_panel("x")
    assert kit.made == []


# --- local tab and its static view ---------------------------------------------------------------

def local_tab(notebook, kit, n_rows=100):
    panel = Reasonboard(SmallExperiment(n_rows=n_rows), "A")
    panel.reasonkit = kit(experiment=panel.experiment, model="A")
    return panel, panel.local_panel()


def test_local_tab_draws_sample_zero_then_follows_the_controls(notebook, kit):
    panel, tab = local_tab(notebook, kit)
    (current,) = kit.made
    assert current.calls == [("local_shap", 0), ("lime", 0, True)]
    index = find_one(tab, widgets.BoundedIntText)
    assert (index.min, index.max, index.value) == (0, 99, 0)
    index.value = 100
    assert index.value == 99
    current.calls.clear()
    index.value = 7
    assert current.calls == [("local_shap", 7), ("lime", 7, True)]
    centered, fake = find(tab, widgets.Checkbox)
    assert fake.disabled and fake.value and not centered.disabled
    current.calls.clear()
    centered.value = False
    assert current.calls == [("lime", 7, False)]

    ui0, _, graphs = tab.children
    lime_column, gap, shap_all, space = graphs.children
    (lime_all,) = lime_column.children
    lime_ui, shap_ui = lime_all.children[2], shap_all.children[2]
    assert lime_ui.children[0] is shap_ui.children[0]
    assert lime_ui.children[0].value == "<p>Centered:</p>"
    assert [lime_all.children[0].value, shap_all.children[0].value] == [
        '<h4 style="margin-bottom: 0px">LIME:</h4>', '<h4 style="margin-bottom: 0px">SHAP:</h4>']
    assert notebook.texts(lime_all.children[3]) == ["lime(7, False)\n"]
    assert notebook.texts(shap_all.children[3]) == ["local_shap(7,)\n"]


def test_centered_ticks_stand_beside_their_label(notebook, kit):
    # A check box is as wide as a text field unless told otherwise; beside it the label was
    # squeezed and its text ran on under the tick.
    _, tab = local_tab(notebook, kit)
    graphs = tab.children[2]
    rows = [graphs.children[0].children[0].children[2], graphs.children[2].children[2]]
    for label, tick in (row.children for row in rows):
        assert label.value == "<p>Centered:</p>" and label.layout.flex == "0 0 auto"
        assert isinstance(tick, widgets.Checkbox) and tick.layout.width == "auto"
        assert not tick.description and tick.indent is False


def test_local_static_view_explains_one_sample_once(notebook, kit):
    panel, tab = local_tab(notebook, kit)
    view = panel.local_static_panel(3)
    first, made = kit.made
    assert made.calls == [("local_shap", 3), ("lime", 3)] and panel.reasonkit is made
    (graphs,) = view.children
    lime_column, _, shap_all, _ = graphs.children
    assert len(shap_all.children) == 3 and not find(view, widgets.Checkbox)
    assert notebook.texts(lime_column.children[0].children[2]) == ["lime(3,)\n"]
    # The tab built earlier now draws through the static view's object.
    find_one(tab, widgets.BoundedIntText).value = 5
    assert made.calls[-2:] == [("local_shap", 5), ("lime", 5, True)]
    panel.local_static_panel(4)
    assert panel.reasonkit is kit.made[-1] and len(kit.made) == 3


def test_local_failure_is_shown_in_its_area(notebook, kit):
    kit.failing = ("local_shap",)
    panel = Reasonboard(SmallExperiment(), "A")
    view = panel.local_static_panel(2)
    lime_column, _, shap_all, _ = view.children[0].children
    (note,) = notebook.widgets(shap_all.children[2], widgets.HTML)
    assert "local_shap failed" in note.value
    assert notebook.texts(lime_column.children[0].children[2]) == ["lime(2,)\n"]


# --- all-tabs view and entry card -----------------------------------------------------------------

def test_all_tabs_view_builds_each_tab_once_under_a_progress_row(notebook, kit):
    panel = Reasonboard(SmallExperiment(), "A")
    view = panel.explain_all_panel()
    (made,) = kit.made
    assert panel.reasonkit is made and made.model == "A"
    assert [c[0] for c in made.calls] == ["fi", "pdp", "ale", "pdp", "ale", "local_shap", "lime"]
    (row,) = notebook.objects()
    progress_out, gap, captain_out = row.children[1].children
    assert notebook.objects(progress_out) == [] and notebook.objects(captain_out) == []
    toggle, _, inter_out = view.children
    assert toggle.options == ("Global-Explainability", "Local-Explainability")
    assert toggle.value == "Global-Explainability"
    (global_all,) = notebook.objects(inter_out)
    assert "fix-img" in global_all._dom_classes
    toggle.value = "Local-Explainability"
    (local_all,) = notebook.objects(inter_out)
    assert "fix-img" in local_all._dom_classes and find(local_all, widgets.BoundedIntText)
    toggle.value = "Global-Explainability"
    assert notebook.objects(inter_out) == [global_all]
    assert len(made.calls) == 7  # switching recomputes nothing
    panel.explain_all_panel()
    assert panel.reasonkit is kit.made[1]


def test_progress_shows_a_third_and_the_status_texts_while_building(notebook, kit, monkeypatch):
    seen = []

    def spy(self):
        (row,) = notebook.objects()
        progress_out, _, captain_out = row.children[1].children
        (bar,) = notebook.objects(progress_out)
        seen.append((bar.value, bar.max, bar.description, notebook.texts(captain_out)))
    kit.fi = lambda self: (spy(self), RecordingKit.fi(self))
    kit.local_shap = lambda self, i: (spy(self), RecordingKit.local_shap(self, i))
    Reasonboard(SmallExperiment(), "A").explain_all_panel()
    assert seen == [
        (0, 3, "Calculating post-hoc statistics:",
         ["<p>Calculating global explainability...</p>"]),
        (1, 3, "Calculating post-hoc statistics:",
         ["<p>Calculating local explainability...</p>"])]


def card_of(panel):
    card = panel.reasonboard()
    chooser, area = card.children
    return card, chooser, area


def test_entry_card_chooses_prepares_quietly_and_shows_the_view(notebook, kit):
    experiment = SmallExperiment()
    panel = Reasonboard(experiment, "B")
    card, chooser, area = card_of(panel)
    assert "card-with-tab" in card._dom_classes
    assert chooser.options == ("Select Model", "A", "B") and chooser.value == "Select Model"
    assert chooser.layout.width == "20%" and notebook.objects(area) == [] and kit.made == []
    chooser.value = "A"
    assert experiment.prepared == ["A"] and panel.model == "A" and panel.feature_lis == ["A1", "A2"]
    assert notebook.texts(panel.mute_out) == ["preparing A\n"]
    progress_row, view = notebook.objects(area)
    assert view.children[0].options == ("Global-Explainability", "Local-Explainability")
    assert "preparing A\n" not in notebook.texts(area)
    chooser.value = "B"
    (_, view_b) = notebook.objects(area)
    assert panel.reasonkit.model == "B" and panel.feature_lis == ["B1", "B2"] and view_b is not view
    chooser.value = "Select Model"
    assert notebook.objects(area) == [] and panel.model == "B"


def test_failed_preparation_shows_an_error_and_builds_no_view(notebook, kit):
    def refuse(model):
        raise ValueError(f"cannot prepare {model}")
    experiment = SmallExperiment(prepare=refuse)
    panel = Reasonboard(experiment)
    card, chooser, area = card_of(panel)
    chooser.value = "A"
    (note,) = notebook.objects(area)
    assert "notification error" in note.value and "ValueError: cannot prepare A" in note.value
    assert kit.made == [] and notebook.errors(panel.mute_out) == []
    assert notebook.texts(panel.mute_out) == ["preparing A\n"]


def test_cards_read_the_models_once_and_share_the_panel(notebook, kit):
    experiment = SmallExperiment({})
    panel = Reasonboard(experiment)
    first = card_of(panel)
    assert first[1].options == ("Select Model",)
    experiment.registered_pipeline.update(SmallExperiment().registered_pipeline)
    second = card_of(panel)
    assert first[1].options == ("Select Model",)
    assert second[1].options == ("Select Model", "A", "B")
    second[1].value = "B"
    assert panel.model == "B" and panel.reasonkit.model == "B"


def test_card_needs_an_experiment():
    with pytest.raises(AttributeError):
        Reasonboard().reasonboard()


# --- real experiments ------------------------------------------------------------------------

@pytest.fixture(scope="module", params=["credit_regression", "credit_classification"])
def experiment(request):
    from vexo.workflow.experiment import quick_experiment
    # The GAM may stop short on these columns and say so; the panel is the point here.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        return quick_experiment(request.param, models=("glm", "tree", "gam", "ebm", "reludnn"))


def figures(notebook, area):
    return [o for o in notebook.objects(area) if isinstance(o, Figure)]


def test_each_registered_model_is_explained_from_the_card(notebook, experiment):
    panel = Reasonboard(experiment)
    card, chooser, area = card_of(panel)
    for model in experiment.registered_model_list:
        chooser.value = model
        assert notebook.errors(area) == []
        _, view = notebook.objects(area)
        global_all = notebook.objects(view.children[2])[0]
        *outputs, pair_note = [w for w in walk(global_all) if isinstance(w, widgets.Output)]
        assert len(outputs) == 5 and notebook.objects(pair_note) == []
        assert all(len(figures(notebook, o)) == 1 for o in outputs), model
        uni = find(global_all, widgets.Dropdown)[0]
        before = figures(notebook, outputs[1])
        uni.value = uni.options[-1]
        assert figures(notebook, outputs[1]) != before and len(figures(notebook, outputs[1])) == 1
        view.children[0].value = "Local-Explainability"
        (local_all,) = notebook.objects(view.children[2])
        index = find_one(local_all, widgets.BoundedIntText)
        index.value = 11
        shap_area = local_all.children[2].children[2].children[3]
        (fig,) = figures(notebook, shap_area)
        assert fig.axes[0].get_title().startswith("SHAP values of sample 11")


def test_static_views_draw_once_on_real_models(notebook, experiment):
    panel = Reasonboard(experiment, "tree")
    names = panel.experiment.data.nfeature_names
    view = panel.global_static_panel(names[0], names[:2])
    *outputs, pair_note = [w for w in walk(view) if isinstance(w, widgets.Output)]
    assert [len(figures(notebook, o)) for o in outputs] == [1] * 5
    assert notebook.objects(pair_note) == []
    sizes = [tuple(figures(notebook, o)[0].get_size_inches()) for o in outputs]
    assert sizes[3:] == [(8, 7), (8, 7)] and sizes[1] != (8, 7)
    view = panel.local_static_panel(4)
    outputs = [w for w in walk(view) if isinstance(w, widgets.Output)]
    titles = [figures(notebook, o)[0].axes[0].get_title() for o in outputs]
    assert titles == ["LIME of sample 4 (centered)", titles[1]]
    assert titles[1].startswith("SHAP values of sample 4")


def test_pair_of_one_feature_twice_is_refused_once_under_both_charts(notebook, experiment):
    panel = Reasonboard(experiment, "glm")
    panel.reasonkit = rb_module.Reasonkit(experiment=experiment, model="glm")
    tab = panel.global_panel()
    _, bi0, bi1 = find(tab, widgets.Dropdown)
    bi_all = tab.children[4]
    _, row, pair_note = bi_all.children
    pdp_area, ale_area = row.children[0].children[2], row.children[2].children[2]
    bi1.value = bi0.value
    said = [w.value for o in walk(tab) if isinstance(o, widgets.Output)
            for w in notebook.widgets(o, widgets.HTML)]
    assert len(said) == 1 and "Two different features are needed" in said[0]
    assert "notification error" in said[0] and said == [
        w.value for w in notebook.widgets(pair_note, widgets.HTML)]
    assert notebook.objects(pdp_area) == [] and notebook.objects(ale_area) == []
    # A pair of two features draws both charts again and the note goes.
    bi1.value = next(o for o in bi1.options if o != bi0.value)
    assert len(figures(notebook, pdp_area)) == 1 and len(figures(notebook, ale_area)) == 1
    assert notebook.objects(pair_note) == []
