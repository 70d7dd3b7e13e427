"""The comparison panel driven in-process: calls on its Rivalkit, control changes, static twins."""
import types
import warnings

import ipywidgets as widgets
import numpy as np
import pytest
from notebook import find, find_one
from sklearn.exceptions import ConvergenceWarning
from sklearn.linear_model import LinearRegression, LogisticRegression

import vexo.dashboard.rivalboard as rivalboard_module
from vexo.dashboard.rivalboard import ModelRivalboard

COMPUTE = {"accuracy": "accuracy_obj", "robustness": "robustness_obj",
           "reliability": "reliability_obj", "overfit": "overfit_obj",
           "resilience": "resilience_obj"}
DRAW = ("accuracy_plot", "overfit_perf", "robustness_perf", "robustness_perf_worst",
        "reliability_coverage", "reliability_bandwidth", "reliability_perf", "resilience_perf",
        "resilience_psi")


class FakeKit:
    """Records every request in one shared log; compute requests set their comparison slot."""

    log = []
    made = []
    fail = set()

    def __init__(self, experiment=None, model=()):
        self.experiment, self.model = experiment, model
        FakeKit.made.append(self)
        FakeKit.log.append(("Rivalkit", list(model)))

    def __getattr__(self, name):
        if name in DRAW or name in COMPUTE:
            def request(*args, **kwargs):
                FakeKit.log.append((name, args, kwargs))
                self.__dict__.setdefault("requests", []).append(name)
                if name in FakeKit.fail:
                    raise RuntimeError(f"{name} failed")
                if name in COMPUTE:
                    slot = types.SimpleNamespace(metric1="MSE", metric2="R2")
                    object.__setattr__(self, COMPUTE[name], slot)
            return request
        raise AttributeError(name)


class Pipeline:
    def __init__(self, estimator, features):
        self.estimator, self.features = estimator, features

    def get_feature_names(self):
        return list(self.features)


def experiment():
    x = np.arange(20.0).reshape(10, 2)
    reg = LinearRegression().fit(x, x[:, 0])
    cls = LogisticRegression().fit(x, (x[:, 0] > 9).astype(int))
    return types.SimpleNamespace(
        data=types.SimpleNamespace(nfeature_names=["x1", "x2", "x3", "c"],
                                   inactive_feature=["x2"], cfeature_index_list=[3]),
        registered_pipeline={"A": Pipeline(reg, ["x1", "x3"]), "B": Pipeline(reg, ["x3", "x1"]),
                             "K": Pipeline(cls, ["x1", "x3"])})


@pytest.fixture
def fake(monkeypatch):
    FakeKit.log, FakeKit.made, FakeKit.fail = [], [], set()
    monkeypatch.setattr(rivalboard_module, "Rivalkit", FakeKit)
    return FakeKit


def calls(since=0):
    return [entry[:2] if entry[0] == "Rivalkit" else entry for entry in FakeKit.log[since:]]


@pytest.mark.parametrize("platform, sizes", [
    ("colab", ("36%", "18%", "<h4>Variable Importance:</h4>")),
    ("jupyter", ("45%", "1%", "<h4>Variable Importance:        </h4>")),
    (None, ("45%", "1%", "<h4>Variable Importance:        </h4>")),
    ("Colab", ("45%", "1%", "<h4>Variable Importance:        </h4>")),
])
def test_construction(platform, sizes):
    panel = ModelRivalboard(experiment(), platform=platform)
    assert (panel.widget_size, panel.space_size, panel.vi_label) == sizes
    assert panel.numer_feature_lis == ["x1", "x3"]  # x2 off, c categorical
    assert (panel.model1, panel.model2, panel.model3) == ("", "", "")
    assert panel.space_style == "space-between" and panel.platform == platform
    for attr in ("feature_lis", "reg_model_list", "rivalkit"):
        assert not hasattr(panel, attr)


@pytest.mark.parametrize("choice, stored, features, models", [
    (("A", "B"), ("A", "B", "Select Model"), ["x1", "x3"], ["A", "B"]),
    (("Select Model", "B", "A"), ("Select Model", "B", "A"), ["x3", "x1"], ["B", "A"]),
    (("", "B", "A"), ("", "B", "A"), ["x3", "x1"], ["B", "A"]),
    (("A", "A", "B"), ("A", "A", "B"), ["x1", "x3"], ["A", "B"]),
    (("Z", "B", "A"), ("Z", "B", "A"), ["x3", "x1"], ["Z", "B", "A"]),
])
def test_code_road_stores_the_choice_and_builds_every_tab(notebook, fake, choice, stored,
                                                         features, models):
    panel = ModelRivalboard(experiment())
    card = panel.compare_high_code_panel(*choice)
    assert "card" in card._dom_classes and len(card.children) == 1
    assert (panel.model1, panel.model2, panel.model3) == stored
    assert panel.feature_lis == features and panel.reg_model_list == models
    assert calls()[0] == ("Rivalkit", models) and panel.rivalkit is fake.made[0]
    names = [c[0] for c in calls()[1:]]
    assert names == ["accuracy", "accuracy_plot", "accuracy_plot", "overfit", "overfit_perf",
                     "reliability", "reliability_coverage", "reliability_bandwidth",
                     "robustness", "robustness_perf", "robustness_perf_worst", "resilience",
                     "resilience_perf", "resilience_psi"]
    log = dict((c[0], c[1:]) for c in calls()[1:] if c[0] != "accuracy_plot")
    assert log["overfit"] == ((features[0], "histogram", 10, 20), {})
    assert log["overfit_perf"] == ((), {"figsize": (8, 6)})
    assert log["reliability"][0] == (1 - 0.9,)
    assert log["robustness"] == (("All Features", 0.01), {})
    assert log["robustness_perf_worst"] == ((0.2,), {})
    assert log["resilience"] == (("None",), {}) and log["resilience_psi"] == ((0.2,), {})
    view, = notebook.widgets(card.children[0], widgets.VBox)[-1:]
    toggle, inter_out = view.children
    assert list(toggle.options) == ["Accuracy", "Overfit", "Reliability", "Robustness",
                                    "Resilience"] and toggle.value == "Accuracy"
    shown = notebook.widgets(inter_out, widgets.Box)[-1]
    assert "inner-padding" in shown._dom_classes
    first = shown.children[0]
    toggle.value = "Robustness"
    toggle.value = "Accuracy"
    assert notebook.widgets(inter_out, widgets.Box)[-1].children[0] is first
    row = notebook.widgets(card.children[0], widgets.VBox)[0]
    progress_out, _, captain_out = row.children[1].children
    assert notebook.texts(progress_out) == [] and notebook.texts(captain_out) == []


@pytest.mark.parametrize("choice", [(), ("A",), ("A", "A"), ("A", "Z"), ("", "A", "Select Model")])
def test_fewer_than_two_registered_models_are_refused(notebook, fake, choice):
    panel = ModelRivalboard(experiment(), "A", "B")
    assert panel.compare_high_code_panel(*choice) is None
    assert (panel.model1, panel.model2) == ("A", "B") and not hasattr(panel, "reg_model_list")
    card = panel.rivalboard()
    drops = find(card, widgets.Dropdown)
    assert [list(d.options) for d in drops] == [["Select Model", "A", "B", "K"]] * 3
    for drop, value in zip(drops, choice):
        drop.value = value if value in drop.options else "Select Model"
    find_one(card, widgets.Button, description="Compare").click()
    message, out = card.children[2:]
    assert notebook.texts(message)[-1].endswith(
        "Choose at least two different registered models to compare.</p>")
    assert FakeKit.log == [] and notebook.texts(out) == []


def test_entry_card_compares_on_click(notebook, fake):
    panel = ModelRivalboard(experiment())
    card = panel.rivalboard()
    button = find_one(card, widgets.Button, description="Compare")
    assert button.button_style == "danger" and "pbtn" in button._dom_classes
    drops = find(card, widgets.Dropdown)
    drops[1].value, drops[2].value = "K", "A"
    button.click()
    assert panel.reg_model_list == ["K", "A"] and panel.model1 == "Select Model"
    # the first chosen model is a classifier: its reliability tab uses the level 0.1
    assert ("reliability", (0.1,), {}) in FakeKit.log
    out = card.children[3]
    assert [type(w) for w in notebook.widgets(out)][-1] is widgets.VBox


def test_a_refused_click_keeps_the_comparison_on_screen(notebook, fake):
    panel = ModelRivalboard(experiment())
    card = panel.rivalboard()
    drops = find(card, widgets.Dropdown)
    button = find_one(card, widgets.Button, description="Compare")
    message, out = card.children[2:]
    drops[0].value, drops[1].value = "A", "B"
    button.click()
    shown = notebook.objects(out)
    drops[1].value = "A"
    start = len(FakeKit.log)
    button.click()
    assert notebook.objects(out) == shown and FakeKit.log[start:] == []
    assert notebook.texts(message)[-1].endswith("registered models to compare.</p>")
    assert panel.reg_model_list == ["A", "B"] and panel.model2 == "B"
    drops[1].value = "K"
    button.click()
    assert notebook.texts(message) == [] and notebook.objects(out) != shown
    assert panel.reg_model_list == ["A", "K"]


def build(notebook, choice=("A", "B")):
    panel = ModelRivalboard(experiment())
    card = panel.compare_high_code_panel(*choice)
    view = notebook.widgets(card.children[0], widgets.VBox)[-1]
    return panel, view


def tab(notebook, view, name):
    view.children[0].value = name
    return notebook.widgets(view.children[1], widgets.Box)[-1].children[0]


@pytest.mark.parametrize("features, note", [
    (["x1", "x3"], []),
    # "c" is categorical: no noise touches it, and the chooser says it leaves it out; "x2" is
    # inactive and not the model's.
    (["x1", "c", "x3"], ["<p>Perturb lists the 2 numeric of the 3 features: noise never "
                         "touches a categorical attribute (left out: c).</p>"]),
    (["c", "x1"], ["<p>Perturb lists the 2 numeric of the 3 features: noise never touches a "
                   "categorical attribute (left out: c).</p>"]),
])
def test_the_perturb_chooser_names_the_categorical_attributes_it_leaves_out(notebook, fake,
                                                                            features, note):
    exp = experiment()
    for name in ("A", "B"):
        exp.registered_pipeline[name].features = features
    panel = ModelRivalboard(exp)
    card = panel.compare_high_code_panel("A", "B")
    view = notebook.widgets(card.children[0], widgets.VBox)[-1]
    robust = tab(notebook, view, "Robustness")
    assert list(find(robust, widgets.Dropdown)[0].options) == ["All Features", "x1", "x3"]
    assert [w.value for w in find(robust, widgets.HTML)
            if "vx-chooser-note" in w._dom_classes] == note


def test_controls_recompute_or_redraw(notebook, fake):
    panel, view = build(notebook)
    robust = tab(notebook, view, "Robustness")
    feature, step = [w for w in find(robust, widgets.Dropdown)][0], find_one(
        robust, widgets.BoundedFloatText)
    ratio = find(robust, widgets.Dropdown)[1]
    assert list(feature.options) == ["All Features", "x1", "x3"]
    assert list(ratio.options) == [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9]
    start = len(FakeKit.log)
    feature.value = "x3"
    assert calls(start) == [("robustness", (["x3"], 0.01), {}), ("robustness_perf", (), {}),
                            ("robustness_perf_worst", (0.2,), {})]
    start = len(FakeKit.log)
    ratio.value = 0.5
    assert calls(start) == [("robustness_perf_worst", (0.5,), {})]

    reliability = tab(notebook, view, "Reliability")
    start = len(FakeKit.log)
    find_one(reliability, widgets.BoundedFloatText).value = 0.8
    assert calls(start) == [("reliability", (1 - 0.8,), {}), ("reliability_coverage", (), {}),
                            ("reliability_bandwidth", (), {})]

    resilience = tab(notebook, view, "Resilience")
    immutable, alpha = find(resilience, widgets.Dropdown)
    assert list(immutable.options) == ["None", "x1", "x3"]
    start = len(FakeKit.log)
    alpha.value = 0.3
    assert calls(start) == [("resilience_psi", (0.3,), {})]
    start = len(FakeKit.log)
    immutable.value = "x1"
    assert calls(start) == [("resilience", ("x1",), {}), ("resilience_perf", (), {}),
                            ("resilience_psi", (0.3,), {})]

    overfit = tab(notebook, view, "Overfit")
    start = len(FakeKit.log)
    find(overfit, widgets.Dropdown)[1].value = "Tree slicing"
    assert calls(start) == [("overfit", ("x1", "tree", 10, 20), {}),
                            ("overfit_perf", (), {"figsize": (8, 6)})]


def test_classifier_reliability_tab_redraws_the_calibrated_diagram_only(notebook, fake):
    panel, view = build(notebook, ("K", "A"))
    reliability = tab(notebook, view, "Reliability")
    start = len(FakeKit.log)
    find_one(reliability, widgets.BoundedIntText).value = 25
    assert calls(start) == [("reliability_perf", (25,), {"target": "calibrated"})]


def test_live_tabs_keep_their_own_comparison_after_a_static_twin(notebook, fake):
    panel, view = build(notebook)
    shown_kit = panel.rivalkit
    resilience = tab(notebook, view, "Resilience")
    robust = tab(notebook, view, "Robustness")
    reliability = tab(notebook, view, "Reliability")
    panel.model2 = "K"
    twin = panel.accuracy_static_panel()
    assert panel.rivalkit is fake.made[-1] and fake.made[-1].model == ["A", "K", "Select Model"]
    assert len(twin.children) == 2 and "fix-img" in twin._dom_classes
    start = len(FakeKit.log)
    shown_kit.requests.clear()
    find(resilience, widgets.Dropdown)[1].value = 0.4
    find(robust, widgets.Dropdown)[1].value = 0.7
    find_one(reliability, widgets.BoundedFloatText).value = 0.8
    # The tabs redraw the comparison of A and B their charts show, not the twin's A and K.
    assert calls(start) == [("resilience_psi", (0.4,), {}), ("robustness_perf_worst", (0.7,), {}),
                            ("reliability", (1 - 0.8,), {}), ("reliability_coverage", (), {}),
                            ("reliability_bandwidth", (), {})]
    assert shown_kit.requests == [c[0] for c in calls(start)]
    assert fake.made[-1].requests == ["accuracy", "accuracy_plot", "accuracy_plot"]


def card_parts(panel):
    card = panel.rivalboard()
    drops = find(card, widgets.Dropdown)
    button = find_one(card, widgets.Button, description="Compare")
    message, out = card.children[2:]
    return drops, button, message, out


def test_choosers_moved_away_from_the_view_say_which_models_it_shows(notebook, fake):
    panel = ModelRivalboard(experiment())
    drops, button, message, out = card_parts(panel)
    drops[0].value, drops[1].value = "A", "B"
    assert notebook.texts(message) == []  # nothing compared yet: nothing to say
    button.click()
    view = notebook.widgets(out, widgets.VBox)[-1]
    shown_kit = panel.rivalkit
    robust = tab(notebook, view, "Robustness")
    for value, note in [
        ("K", "The comparison below shows A and B; press Compare to compare A, B and K instead."),
        ("Select Model", None),
        ("A", None),  # a repeat chooses the same two models
    ]:
        drops[2].value = value
        assert notebook.texts(message) == (
            [f"<p class='notification info'>{note}</p>"] if note else []), value
    drops[2].value = "K"
    drops[0].value = drops[1].value = "Select Model"
    assert notebook.texts(message) == [
        "<p class='notification info'>The comparison below shows A and B; choose two or three "
        "models and press Compare to compare others.</p>"]
    # The tab's controls go on drawing the models on screen until Compare is pressed.
    start = len(FakeKit.log)
    shown_kit.requests.clear()
    find(robust, widgets.Dropdown)[1].value = 0.5
    assert calls(start) == [("robustness_perf_worst", (0.5,), {})] and shown_kit.requests
    drops[0].value = "B"
    button.click()
    assert notebook.texts(message) == [] and panel.reg_model_list == ["B", "K"]
    assert panel.rivalkit is not shown_kit and panel.rivalkit.model == ["B", "K"]
    drops[1].value = "A"
    assert "shows B and K; press Compare to compare B, A and K instead." in (
        notebook.texts(message)[0])


def test_a_failed_comparison_leaves_no_models_on_screen_to_speak_of(notebook, fake,
                                                                   monkeypatch):
    panel = ModelRivalboard(experiment())
    drops, button, message, out = card_parts(panel)
    drops[0].value, drops[1].value = "A", "B"
    button.click()

    def refused(**kwargs):
        raise RuntimeError("no kit")
    monkeypatch.setattr(rivalboard_module, "Rivalkit", refused)
    drops[2].value = "K"
    button.click()
    assert "RuntimeError: no kit" in notebook.texts(out)[-1]
    drops[1].value = "K"
    assert notebook.texts(message) == []


def test_static_twins(notebook, fake):
    panel = ModelRivalboard(experiment(), "Select Model", "B", "K")
    start = len(FakeKit.log)
    view = panel.robustness_static_panel("x1", 0.05, 0.3)
    assert calls(start) == [("Rivalkit", ["Select Model", "B", "K"]),
                            ("robustness", (["x1"], 0.05), {}), ("robustness_perf", (), {}),
                            ("robustness_perf_worst", (0.3,), {})]
    assert len(view.children) == 1 and len(view.children[0].children) == 4
    start = len(FakeKit.log)
    panel.reliability_static_panel(0.1)
    # variant of the first chosen model (B, a regressor); alpha reaches the kit unchanged
    assert calls(start)[1:] == [("reliability", (0.1,), {}), ("reliability_coverage", (), {}),
                                ("reliability_bandwidth", (), {})]
    panel.model2, panel.model3 = "K", "A"
    start = len(FakeKit.log)
    panel.reliability_static_panel(alpha=0.2)
    assert calls(start)[2] == ("reliability_perf", (10,), {"target": "calibrated"})
    start = len(FakeKit.log)
    panel.overfit_static_panel("x3", "tree", 1.2, 10)
    panel.resilience_static_panel("None", 0.2)
    assert calls(start)[1:3] == [("overfit", ("x3", "tree", 1.2, 10), {}),
                                 ("overfit_perf", (), {"figsize": (8, 6)})]
    assert calls(start)[4:] == [("resilience", ("None",), {}), ("resilience_perf", (), {}),
                                ("resilience_psi", (0.2,), {})]


def test_twins_refuse_one_model_and_failures_are_shown_and_raised(notebook, fake):
    panel = ModelRivalboard(experiment(), "A", "A", "Select Model")
    with pytest.raises(ValueError, match="at least two different registered models"):
        panel.resilience_static_panel("None", 0.2)
    assert not hasattr(panel, "rivalkit") and FakeKit.log == []
    panel.model2 = "B"
    FakeKit.fail = {"robustness_perf_worst"}
    with pytest.raises(RuntimeError, match="robustness_perf_worst failed"):
        panel.robustness_static_panel("All Features", 0.01, 0.2)
    panel2, view = build(notebook)
    robust = tab(notebook, view, "Robustness")
    area = find(robust, widgets.Output)[1]
    assert notebook.texts(area)[-1] == (
        "<p class='notification error'>RuntimeError: robustness_perf_worst failed</p>")


def error_texts(notebook, root):
    """The error notifications of every output area below `root`, area by area."""
    return [[t for t in notebook.texts(a) if "notification error" in t]
            for a in find(root, widgets.Output)]


TABS = ["Accuracy", "Overfit", "Reliability", "Robustness", "Resilience"]


@pytest.mark.parametrize("choice, failing, tab_name, message", [
    (("A", "B"), "accuracy", "Accuracy", "accuracy failed"),
    (("A", "B"), "accuracy_plot", "Accuracy", "accuracy_plot failed"),
    (("K", "A"), "reliability_bandwidth", "Reliability", "reliability_bandwidth failed"),
    (("K", "A"), "reliability", "Reliability", "reliability failed"),
    (("A", "B"), "reliability", "Reliability", "reliability failed"),
    (("A", "B"), "robustness", "Robustness", "robustness failed"),
    (("A", "B"), "resilience", "Resilience", "resilience failed"),
    (("A", "B"), "overfit_perf", "Overfit", "overfit_perf failed"),
])
def test_one_failing_chart_keeps_the_rest_of_the_comparison(notebook, fake, choice, failing,
                                                            tab_name, message):
    FakeKit.fail = {failing}
    panel = ModelRivalboard(experiment())
    card = panel.compare_high_code_panel(*choice)
    assert card is not None
    view = notebook.widgets(card.children[0], widgets.VBox)[-1]
    # every tab was built; the failing one shows its error once per failing call, the others none
    times = 2 if failing == "accuracy_plot" else 1
    for name in TABS:
        errors = sum(error_texts(notebook, tab(notebook, view, name)), [])
        assert errors == ([f"<p class='notification error'>RuntimeError: {message}</p>"] * times
                          if name == tab_name else []), name
    # the failing computation ran once, not once per chart drawn from it
    assert [c[0] for c in FakeKit.log].count(failing) == times


def test_a_tab_that_cannot_be_built_shows_why_and_the_others_are_built(notebook, fake,
                                                                      monkeypatch):
    def broken(estimator):
        raise TypeError("no estimator kind")
    monkeypatch.setattr(rivalboard_module, "is_regressor", broken)
    panel = ModelRivalboard(experiment())
    card = panel.compare_high_code_panel("A", "B")
    view = notebook.widgets(card.children[0], widgets.VBox)[-1]
    reliability = tab(notebook, view, "Reliability")
    assert isinstance(reliability, widgets.Output)
    assert notebook.texts(reliability) == [
        "<p class='notification error'>TypeError: no estimator kind</p>"]
    names = [c[0] for c in FakeKit.log]
    assert "resilience_psi" in names and "robustness_perf_worst" in names


def test_a_failing_computation_runs_once_per_change_and_shows_one_error(notebook, fake):
    panel, view = build(notebook)
    robust = tab(notebook, view, "Robustness")
    reliability = tab(notebook, view, "Reliability")
    FakeKit.fail = {"robustness", "reliability"}
    start = len(FakeKit.log)
    find(robust, widgets.Dropdown)[0].value = "x3"
    find_one(reliability, widgets.BoundedFloatText).value = 0.8
    assert [c[0] for c in calls(start)] == ["robustness", "reliability"]
    assert sum(error_texts(notebook, robust), []) == [
        "<p class='notification error'>RuntimeError: robustness failed</p>"]
    assert sum(error_texts(notebook, reliability), []) == [
        "<p class='notification error'>RuntimeError: reliability failed</p>"]
    # a later change of the worst-sample ratio alone draws nothing from the failed computation
    start = len(FakeKit.log)
    find(robust, widgets.Dropdown)[1].value = 0.5
    assert calls(start) == []


@pytest.mark.parametrize("coverage", [0.0, 1.0])
def test_a_coverage_of_0_or_1_is_refused_once_naming_the_coverage(notebook, fake, coverage):
    panel, view = build(notebook)
    reliability = tab(notebook, view, "Reliability")
    start = len(FakeKit.log)
    find_one(reliability, widgets.BoundedFloatText).value = coverage
    assert calls(start) == []
    assert sum(error_texts(notebook, reliability), []) == [
        "<p class='notification error'>ValueError: Expected Coverage must lie strictly between "
        f"0 and 1, got {coverage!r}: a coverage of 0 or 1 cannot be calibrated.</p>"]


@pytest.fixture(scope="module")
def experiments():
    from vexo.workflow.experiment import quick_experiment
    # A model may stop short on these columns and say so; the panel is the point here.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        return {"Regression": quick_experiment("credit_regression", models=("glm", "tree")),
                "Classification": quick_experiment("credit_classification",
                                                   models=("glm", "tree", "reludnn"))}


@pytest.mark.parametrize("task, choice", [("Regression", ("tree", "glm")),
                                          ("Classification", ("glm", "tree", "reludnn"))])
def test_real_comparison_draws_every_tab_without_failures(notebook, experiments, task, choice):
    panel = ModelRivalboard(experiments[task], platform="colab")
    card = panel.compare_high_code_panel(*choice)
    view = notebook.widgets(card.children[0], widgets.VBox)[-1]
    for name in ["Accuracy", "Overfit", "Reliability", "Robustness", "Resilience"]:
        built = tab(notebook, view, name)
        areas = find(built, widgets.Output)
        assert areas and all(notebook.errors(a) == [] for a in areas), name
        assert all("notification error" not in t for a in areas for t in notebook.texts(a))
        assert {b.layout.width for b in find(built, widgets.Box) if b.layout.width} >= {"36%"}
    # a twin over the panel's models, then the live resilience tab again
    panel.resilience_static_panel("None", 0.3)
    resilience = tab(notebook, view, "Resilience")
    find(resilience, widgets.Dropdown)[1].value = 0.5
    right = find(resilience, widgets.Output)[1]
    assert notebook.errors(right) == [] and notebook.objects(right)
