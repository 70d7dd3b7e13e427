"""Triageboard routes its controls to the workflow object: which Triagekit calls each tab, control
change and static view makes, with which arguments and in which order, and the widget trees they
lay out. A recording stand-in replaces Triagekit here; the drawings themselves are tested with the
real one in test_triageboard.py."""
import ipywidgets as widgets
import numpy as np
import pytest
from notebook import find
from sklearn.linear_model import LinearRegression, LogisticRegression

from triage_experiments import RESULTS, label_frame, make_experiment, recording_kit, weak_frame
from vexo.dashboard import triageboard as tb


@pytest.fixture(scope="module")
def reg_exp():
    return make_experiment(weak_frame(), {"lin": LinearRegression(), "lin2": LinearRegression()})


@pytest.fixture(scope="module")
def cls_exp():
    return make_experiment(label_frame(), {"logit": LogisticRegression()}, "Classification")


@pytest.fixture
def log(monkeypatch):
    calls = []
    monkeypatch.setattr(tb, "Triagekit", recording_kit(calls))
    monkeypatch.setattr(tb, "display", lambda *a, **k: None)
    return calls


def chosen(exp, model, platform="jupyter"):
    """A panel with `model` chosen as the entry card would: its feature lists and a workflow
    object set."""
    panel = tb.Triageboard(experiment=exp, platform=platform)
    panel.model = model
    pipe = exp.registered_pipeline[model]
    panel.feature_lis = pipe.get_feature_names()
    panel.all_feature_lis = [pipe.target_name + "_predict", pipe.target_name] + panel.feature_lis
    panel.triagekit = tb.Triagekit(experiment=exp, model=model)
    return panel


def names(log, start=0):
    return [c[0] for c in log[start:]]


def calls(log, start=0):
    return [(c[0], c[1], c[2]) for c in log[start:] if c[0] != "Triagekit"]


def controls(tree):
    """Every value widget of a tree, depth first."""
    out = []
    stack = [tree]
    while stack:
        w = stack.pop(0)
        if isinstance(w, (widgets.Dropdown, widgets.BoundedFloatText, widgets.BoundedIntText,
                          widgets.ToggleButtons)):
            out.append(w)
        stack[:0] = list(getattr(w, "children", ()))
    return out


# --- constructor -----------------------------------------------------------------------------

@pytest.mark.parametrize(
    "platform, widget_size, space_size",
    [("colab", "36%", "18%"), ("jupyter", "45%", "1%"), ("Colab", "45%", "1%"),
     ("", "45%", "1%"), (None, "45%", "1%")],
)
def test_platform_switch(reg_exp, monkeypatch, platform, widget_size, space_size):
    seen = []
    monkeypatch.setattr(tb, "expand_colab_cell_height", seen.append)
    panel = tb.Triageboard(reg_exp, "lin", platform)
    assert (panel.widget_size, panel.space_size) == (widget_size, space_size)
    assert seen == [platform] and panel.platform is platform and panel.model == "lin"


@pytest.mark.parametrize(
    "inactive, categorical, numeric",
    # A is a text column: never among the numeric features, whatever the categorical list says
    [(["B", "Z"], [], ["C"]), ([], [], ["B", "C"]), ([], [0], ["B", "C"]),
     (["C"], [0], ["B"]), (["A", "B", "C"], [], [])],
)
def test_numeric_features_leave_out_inactive_and_categorical(reg_exp, monkeypatch, inactive,
                                                             categorical, numeric):
    monkeypatch.setattr(reg_exp.data, "inactive_feature", inactive)
    monkeypatch.setattr(reg_exp.data, "cfeature_index_list", categorical)
    panel = tb.Triageboard(experiment=reg_exp)
    assert panel.numer_feature_lis == numeric and panel.model == ""


@pytest.mark.parametrize(
    "args, error, text",
    [((), ValueError, "Triageboard needs an experiment"),
     ((object(),), TypeError, "prepared Experiment"),
     ((None, "m", "jupyter", "extra"), TypeError, "too many positional arguments")],
)
def test_constructor_refuses(args, error, text):
    with pytest.raises(error, match=text):
        tb.Triageboard(*args)


# --- entry card and all-tabs view ------------------------------------------------------------

TABS = ["Accuracy", "DuziDide", "Overfit", "Reliability", "Robustness", "Resilience"]


def test_entry_card_and_model_choice(reg_exp, log):
    panel = tb.Triageboard(experiment=reg_exp)
    card = panel.triageboard()
    chooser, gap, area = card.children
    assert card._dom_classes == ("card",) and area._dom_classes == ("overflow-fix",)
    assert list(chooser.options) == ["Select Model", "lin", "lin2"]
    assert chooser.value == "Select Model" and log == []
    chooser.value = "lin2"
    assert panel.model == "lin2"
    assert panel.feature_lis == ["A", "B", "C"]
    assert panel.all_feature_lis == ["target_predict", "target", "A", "B", "C"]
    # One workflow object, made before the first tab, serves the six tab builders.
    assert log[0] == ("Triagekit", (), {"model": "lin2"}) and names(log).count("Triagekit") == 1
    first = {n: names(log).index(n) for n in ("accuracy", "duzidide", "overfitting",
                                              "reliability", "robustness", "resilience")}
    assert sorted(first, key=first.get) == ["accuracy", "duzidide", "overfitting",
                                            "reliability", "robustness", "resilience"]
    kit = panel.triagekit
    chooser.value = "Select Model"
    assert panel.model == "lin2" and panel.triagekit is kit


def test_all_tabs_view_caches_and_switches_tabs(reg_exp, log, monkeypatch):
    shown = []
    monkeypatch.setattr(tb, "display", shown.append)
    panel = chosen(reg_exp, "lin")
    view = panel.diagnose_all_panel()
    info_msg = shown[0]
    assert info_msg._dom_classes == ("no-margin",)
    progress = shown[1]
    assert isinstance(progress, widgets.IntProgress)
    assert (progress.value, progress.max, progress.description) == (6, 6, "Diagnosing:")
    switch, inter_out = view.children
    assert list(switch.options) == TABS and switch.value == "Accuracy"
    assert switch._dom_classes == ("narrow-tab",)
    box = shown[-1]
    assert box._dom_classes == ("inner-padding",)
    accuracy_tab = box.children[0]
    n = len(log)
    switch.value = "Overfit"
    switch.value = "Accuracy"
    assert shown[-1].children[0] is accuracy_tab and shown[-1] is not box
    assert len(log) == n  # switching computes nothing


# --- residual view and accuracy tab -----------------------------------------------------------

def test_residual_view_follows_its_choices(reg_exp, log):
    panel = chosen(reg_exp, "lin")
    view = panel.residual_panel()
    heading, row, gap, box = view.children
    assert heading.value == "<h4>Residual Plot:</h4>"
    dataset, feature = [w for w in row.children if isinstance(w, widgets.Dropdown)]
    assert list(feature.options) == panel.all_feature_lis
    assert calls(log) == [("residual", (False,), {}), ("residual_plot", ("target_predict",), {})]
    start = len(log)
    dataset.value = "Testing"
    feature.value = "B"
    assert calls(log, start) == [("residual", (True,), {}), ("residual_plot", ("target_predict",), {}),
                                 ("residual", (True,), {}), ("residual_plot", ("B",), {})]


@pytest.mark.parametrize(
    "exp_name, model, platform, expected, widths",
    [("reg_exp", "lin", "jupyter", ["accuracy", "accuracy_result"], ("100%", "50%")),
     ("reg_exp", "lin", "colab", ["accuracy", "accuracy_result"], ("70%", "50%")),
     ("cls_exp", "logit", "jupyter", ["accuracy", "accuracy_result", "accuracy_plot"],
      ("100%", "66%"))],
)
def test_accuracy_tab(request, log, exp_name, model, platform, expected, widths):
    panel = chosen(request.getfixturevalue(exp_name), model, platform)
    tab = panel.performance_panel()
    assert names(log)[1:] == expected + ["residual", "residual_plot"]
    score, divider, residual = tab.children
    assert (score.layout.width, residual.layout.width) == widths
    assert tab._dom_classes == ("fix-img",) and tab.layout.width == "100%"


def test_accuracy_static_view_makes_its_own_workflow_objects(reg_exp, log):
    panel = chosen(reg_exp, "lin")
    before = panel.triagekit
    tab = panel.accuracy_static_panel("B")
    assert names(log) == ["Triagekit", "Triagekit", "accuracy", "accuracy_result", "Triagekit",
                          "residual", "residual_plot"]
    assert log[-1][1] == ("B",) and log[-2][1] == ()
    assert panel.triagekit is not before and len(tab.children) == 3


# --- weak-spot and overfit tabs ----------------------------------------------------------------

@pytest.mark.parametrize(
    "n, expected",
    [(0, 0), (24, 0), (25, 0), (26, 1), (75, 2), (125, 2), (600, 12), (925, 18), (974, 19),
     (975, 20), (5000, 20)],
)
def test_min_sample_default(reg_exp, log, monkeypatch, n, expected):
    panel = chosen(reg_exp, "lin")
    monkeypatch.setattr(reg_exp.registered_pipeline["lin"], "te_idx", np.arange(n))
    for builder in (panel.duzidide_panel, panel.overfit_panel):
        sup = [w for w in controls(builder()) if isinstance(w, widgets.BoundedIntText)][0]
        assert sup.value == expected


def weak_tab(panel):
    tab = panel.duzidide_panel()
    ctl = controls(tab)
    # Form order, line by line: Feature 1, Feature 2, Dataset; Method, Threshold, Min Sample.
    return tab, dict(zip(["feature1", "feature2", "use_test", "approach", "threshold", "support"],
                         ctl))


def form_lines(form):
    """The form's lines as [(label text, field), ...]; an empty cell as None."""
    lines = []
    for line in form.children:
        cells = [c for c in line.children if isinstance(c, widgets.HBox)]
        lines.append([(c.children[0].value, field_of(c.children[1])) if c.children else None
                      for c in cells])
    return lines


def field_of(cell):
    """The control of a form cell (a bounded field sits in a box with its note)."""
    control = cell.children[0]
    return control.children[0] if isinstance(control, widgets.VBox) else control


def test_weak_spot_tab_builds_with_one_search(reg_exp, log):
    panel = chosen(reg_exp, "lin")
    tab, c = weak_tab(panel)
    assert calls(log) == [
        ("duzidide", ("A", "None", "histogram", 1.2, 4, 20, False), {}),  # 180 test rows
        ("duzidide_plot", (), {"figsize": (8, 8)}),
        ("duzidide_result", (), {}),
    ]
    form, gap, result = tab.children
    assert result.children[0].layout.width == "45%"


@pytest.mark.parametrize("builder, first_line", [
    ("duzidide_panel", ["Feature 1:", "Feature 2:", "Dataset:"]),
    ("overfit_panel", ["Feature 1:", "Feature 2:", None]),
])
def test_slicing_form_keeps_each_label_on_the_row_of_its_field(reg_exp, log, builder, first_line):
    tab = getattr(chosen(reg_exp, "lin"), builder)()
    form = tab.children[0]
    lines = form_lines(form)
    assert [c and c[0] for c in lines[0]] == first_line
    assert [c[0] for c in lines[1]] == ["Method:", "Threshold:", "Min Sample:"]
    fields = {label: field for line in lines for label, field in filter(None, line)}
    assert fields["Min Sample:"].value == 4 and fields["Threshold:"].value == 1.2
    assert list(fields["Method:"].options)[:2] == ["Histogram slicing", "Tree slicing"]
    if builder == "duzidide_panel":
        assert list(fields["Dataset:"].options) == ["Training", "Testing"]
    # each label sits in one row box with its field, on one line wide enough for its text
    assert "form" in form._dom_classes
    for line in form.children:
        for cell in (c for c in line.children if isinstance(c, widgets.HBox) and c.children):
            label = cell.children[0]
            assert "form-label" in label._dom_classes
            assert label.layout.min_width == label.layout.width
            assert int(label.layout.width[:-2]) >= 8 * len(label.value)
    # the columns line up: a column's cells are equally wide on both lines
    widths = [[c.layout.width for c in line.children if isinstance(c, widgets.HBox)]
              for line in form.children]
    assert widths[0] == widths[1]


@pytest.mark.parametrize(
    "change, args, figsize",
    [({"feature2": "B"}, ("A", "B", "histogram", 1.2, 4, 10, False), (8, 9)),
     ({"feature2": "A"}, ("A", "A", "histogram", 1.2, 4, 20, False), (8, 8)),
     ({"approach": "Ensemble slicing"}, ("A", "None", "xgb", 1.2, 4, 20, False), (8, 8)),
     ({"approach": "Tree slicing"}, ("A", "None", "tree", 1.2, 4, 20, False), (8, 8)),
     ({"use_test": "Testing"}, ("A", "None", "histogram", 1.2, 4, 20, True), (8, 8)),
     ({"threshold": 2.5}, ("A", "None", "histogram", 2.5, 4, 20, False), (8, 8))],
)
def test_weak_spot_controls_reach_the_search(reg_exp, log, change, args, figsize):
    panel = chosen(reg_exp, "lin")
    tab, c = weak_tab(panel)
    start = len(log)
    for key, value in change.items():
        c[key].value = value
    assert calls(log, start) == [("duzidide", args, {}), ("duzidide_plot", (), {"figsize": figsize}),
                                 ("duzidide_result", (), {})]


@pytest.mark.parametrize(
    "change, args, figsize",
    [({}, ("A", "None", "histogram", 1.2, 4, 20), (8, 8)),
     ({"feature2": "C"}, ("A", "C", "histogram", 1.2, 4, 10), (8, 9)),
     ({"approach": "Tree slicing"}, ("A", "None", "tree", 1.2, 4, 20), (8, 8))],
)
def test_overfit_controls_reach_the_search(reg_exp, log, change, args, figsize):
    panel = chosen(reg_exp, "lin")
    tab = panel.overfit_panel()
    c = dict(zip(["feature1", "feature2", "approach", "threshold", "support"], controls(tab)))
    assert list(c["approach"].options) == ["Histogram slicing", "Tree slicing"]
    start = 1 if not change else len(log)
    for key, value in change.items():
        c[key].value = value
    assert calls(log, start) == [("overfitting", args, {}),
                                 ("overfitting_plot", (), {"figsize": figsize}),
                                 ("overfitting_result", (), {})]


@pytest.mark.parametrize(
    "feature2, figsize",
    [(None, (8, 8)), ("None", (8, 9)), ("A", (8, 9)), ("B", (8, 9))],
)
def test_slicing_static_views(reg_exp, log, feature2, figsize):
    panel = chosen(reg_exp, "lin")
    view = panel.duzidide_static_panel("A", feature2, "xgb", 1.5, 7, 5, True)
    assert calls(log) == [("duzidide", ("A", feature2, "xgb", 1.5, 7, 5, True), {}),
                          ("duzidide_plot", (), {"figsize": figsize}), ("duzidide_result", (), {})]
    (row,) = view.children
    assert len(row.children) == 3 and row.children[1].layout.width == "30px"
    start = len(log)
    panel.overfit_static_panel(feature1="A", feature2=feature2, approach="histogram",
                               threshold=1.2, support=20, n_bins=7)
    assert calls(log, start) == [("overfitting", ("A", feature2, "histogram", 1.2, 20, 7), {}),
                                 ("overfitting_plot", (), {"figsize": figsize}),
                                 ("overfitting_result", (), {})]


# --- reliability, robustness, resilience ------------------------------------------------------

def test_reliability_tab_of_a_regressor(reg_exp, log):
    panel = chosen(reg_exp, "lin")
    tab = panel.reliability_panel()
    assert tab.children[0].value == "<h4>Conformal Prediction:</h4>"
    coverage, feature, bins, ratio = controls(tab)
    assert calls(log) == [
        ("reliability", (1 - 0.9,), {}), ("reliability_psi", (1.1,), {}),
        ("reliability_result", (), {}),
        ("reliability_marginal", ("A", 10, 1.1), {"figsize": (8, 8)}),
    ]
    assert log[1][1][0] == 0.09999999999999998
    start = len(log)
    coverage.value = 0.8
    assert names(log, start) == ["reliability", "reliability_psi", "reliability_result",
                                 "reliability_marginal"]
    assert log[start][1] == (1 - 0.8,)
    start = len(log)
    ratio.value = 2.0
    feature.value = "C"
    bins.value = 5
    assert calls(log, start) == [
        ("reliability_psi", (2.0,), {}), ("reliability_marginal", ("A", 10, 2.0), {"figsize": (8, 8)}),
        ("reliability_marginal", ("C", 10, 2.0), {"figsize": (8, 8)}),
        ("reliability_marginal", ("C", 5, 2.0), {"figsize": (8, 8)}),
    ]


def test_reliability_tab_of_a_classifier(cls_exp, log):
    panel = chosen(cls_exp, "logit", "colab")
    tab = panel.reliability_panel()
    assert tab.children[0].value == ""
    assert [w.value for w in tab.children[1].children if isinstance(w, widgets.HTML)] == [
        "Feature:", "Bins:", "Threshold:"]
    assert names(log)[1:] == ["reliability", "reliability_psi", "reliability_perf",
                              "reliability_calibration", "reliability_marginal"]
    assert log[3] == ("reliability_perf", (10,), {"figsize": (8, 8)})
    row = tab.children[3]
    assert [c.layout.width for c in row.children[1:]] == ["36%", "30px", "36%", "18%"]
    bins = [w for w in controls(tab) if isinstance(w, widgets.BoundedIntText)][0]
    start = len(log)
    bins.value = 4
    assert names(log, start) == ["reliability_perf", "reliability_marginal"]


def test_robustness_tab(reg_exp, log):
    panel = chosen(reg_exp, "lin")
    tab = panel.robustness_panel()
    feature, step, ratio = controls(tab)
    assert list(ratio.options) == [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9]
    # A holds categorical codes: it is not offered for noise.
    assert ratio.value == 0.2 and [o[0] for o in feature.options] == ["All Features", "B", "C"]
    assert calls(log) == [("robustness", ("All Features", 0.01), {}), ("robustness_perf", (), {}),
                          ("robustness_perf_worst", (0.2,), {})]
    start = len(log)
    feature.value = "B"
    ratio.value = 0.5
    assert calls(log, start) == [("robustness", (["B"], 0.01), {}), ("robustness_perf", (), {}),
                                 ("robustness_perf_worst", (0.2,), {}),
                                 ("robustness_perf_worst", (0.5,), {})]


def test_resilience_tab(reg_exp, log):
    panel = chosen(reg_exp, "lin")
    tab = panel.resilience_panel()
    sample, show, ratio = controls(tab)
    assert [o[0] for o in sample.options] == ["None", "A", "B", "C"]
    assert calls(log) == [("resilience", ("None",), {}), ("resilience_perf", (), {}),
                          ("resilience_density_shift", ("A", 0.2), {}),
                          ("resilience_histogram_shift", ("A", 0.2), {}),
                          ("resilience_psi", ("A", 0.2), {})]
    start = len(log)
    ratio.value = 0.5
    assert names(log, start) == ["resilience_density_shift", "resilience_histogram_shift",
                                 "resilience_psi"]
    start = len(log)
    sample.value = "B"
    assert calls(log, start)[:2] == [("resilience", ("B",), {}), ("resilience_perf", (), {})]
    left, gap, right, space = tab.children[2].children
    assert len(left.children[0].children) == 2 and space.layout.width == "1%"


@pytest.mark.parametrize(
    "twin, args, expected",
    [("reliability_static_panel", (0.1, 1.5, "B", 4),
      [("reliability", (0.1,), {}), ("reliability_psi", (1.5,), {}), ("reliability_result", (), {}),
       ("reliability_marginal", ("B", 4, 1.5), {"figsize": (8, 8)})]),
     ("robustness_static_panel", ("B", 0.02, 0.35),
      [("robustness", ("B", 0.02), {}), ("robustness_perf", (), {}),
       ("robustness_perf_worst", (0.35,), {})]),
     ("resilience_static_panel", ("None", "C", 0.3),
      [("resilience", ("None",), {}), ("resilience_perf", (), {}),
       ("resilience_density_shift", ("C", 0.3), {}), ("resilience_histogram_shift", ("C", 0.3), {}),
       ("resilience_psi", ("C", 0.3), {})])],
)
def test_comparison_static_views(reg_exp, log, twin, args, expected):
    panel = chosen(reg_exp, "lin")
    before = panel.triagekit
    getattr(panel, twin)(*args)
    assert names(log)[1] == "Triagekit" and calls(log) == expected
    assert panel.triagekit is not before


def test_classifier_reliability_static_view(cls_exp, log):
    panel = chosen(cls_exp, "logit")
    view = panel.reliability_static_panel(alpha=0.2, threshold_ratio=1.1, feature_name="A", bins=8)
    assert names(log)[2:] == ["reliability", "reliability_perf", "reliability_calibration",
                              "reliability_marginal", "reliability_psi"]
    assert log[3] == ("reliability_perf", (8,), {})
    assert [type(c).__name__ for c in view.children] == ["HTML", "Box", "HBox"]


# --- after a static view, the live tabs keep working -------------------------------------------

def test_redraw_only_callbacks_compute_on_a_new_workflow_object(reg_exp, log):
    panel = chosen(reg_exp, "lin")
    reliability = controls(panel.reliability_panel())
    robustness = controls(panel.robustness_panel())
    resilience = controls(panel.resilience_panel())
    panel.overfit_static_panel("A", None, "histogram", 1.2, 20, 10)  # a kit with only overfit
    start = len(log)
    reliability[3].value = 2.0  # threshold ratio: a redraw on the kit without a result
    robustness[2].value = 0.7  # worst-sample ratio
    resilience[2].value = 0.4  # worst-sample ratio
    assert calls(log, start) == [
        ("reliability", (1 - 0.9,), {}), ("reliability_psi", (2.0,), {}),
        ("reliability_marginal", ("A", 10, 2.0), {"figsize": (8, 8)}),
        ("robustness", ("All Features", 0.01), {}), ("robustness_perf_worst", (0.7,), {}),
        ("resilience", ("None",), {}), ("resilience_density_shift", ("A", 0.4), {}),
        ("resilience_histogram_shift", ("A", 0.4), {}), ("resilience_psi", ("A", 0.4), {}),
    ]


# --- a feature named like the no-feature or all-features choice ---------------------------------

def test_a_feature_named_none_stays_apart_from_no_feature(log):
    rng = np.random.default_rng(4)
    x = rng.uniform(size=(300, 2))
    import pandas as pd

    frame = pd.DataFrame({"None": x[:, 0], "All Features": x[:, 1], "y": x.sum(axis=1)})
    exp = make_experiment(frame, {"lin": LinearRegression()})
    panel = chosen(exp, "lin")
    c = dict(zip(["feature1", "feature2", "use_test", "approach", "threshold", "support"],
                 controls(panel.duzidide_panel())))
    assert [o[0] for o in c["feature2"].options] == ["None", "None", "All Features"]
    assert log[1][1][1] == ""  # the no-feature choice, distinct from the feature "None"
    c["feature1"].value = "All Features"
    start = len(log)
    c["feature2"].index = 1  # the feature "None"
    assert log[start][1][1] == "None" and log[start][1][5] == 10  # two features
    feature = controls(panel.robustness_panel())[0]
    start = len(log)
    feature.index = 2  # the feature "All Features", not every feature
    assert log[start] == ("robustness", (["All Features"], 0.01), {})


# --- a failing computation ---------------------------------------------------------------------

def failing_kit(log, failing):
    """A recording workflow object whose computing call `failing` raises (its result dropped,
    as Triagekit drops it before it starts)."""
    base = recording_kit(log)

    class FailingKit(base):
        def __getattr__(self, name):
            call = super().__getattr__(name)
            if name != failing:
                return call

            def fail(*args, **kwargs):
                self.__dict__.pop(RESULTS[name], None)
                call(*args, **kwargs)
                raise RuntimeError(f"{name} failed")
            return fail

    return FailingKit


def error_texts(notebook, tree):
    return [t for a in find(tree, widgets.Output) for t in notebook.texts(a)
            if "notification error" in t]


@pytest.mark.parametrize("builder, failing, change", [
    ("duzidide_panel", "duzidide", lambda c: setattr(c[4], "value", 2.0)),
    ("overfit_panel", "overfitting", lambda c: setattr(c[3], "value", 2.0)),
    ("reliability_panel", "reliability", lambda c: setattr(c[0], "value", 0.8)),
    ("robustness_panel", "robustness", lambda c: setattr(c[1], "value", 0.05)),
    ("resilience_panel", "resilience", lambda c: setattr(c[0], "index", 2)),
])
def test_a_failing_computation_runs_once_per_change_and_shows_one_error(
        reg_exp, log, notebook, monkeypatch, builder, failing, change):
    panel = chosen(reg_exp, "lin")
    panel.triagekit = failing_kit(log, failing)(experiment=reg_exp, model="lin")
    start = len(log)
    tab = getattr(panel, builder)()
    assert names(log, start).count(failing) == 1
    assert error_texts(notebook, tab) == [
        f"<p class='notification error'>RuntimeError: {failing} failed</p>"]
    start = len(log)
    change(controls(tab))
    assert names(log, start).count(failing) == 1
    assert error_texts(notebook, tab) == [
        f"<p class='notification error'>RuntimeError: {failing} failed</p>"]


@pytest.mark.parametrize("coverage", [0.0, 1.0])
def test_a_coverage_of_0_or_1_is_refused_before_computing(reg_exp, log, notebook, coverage):
    panel = chosen(reg_exp, "lin")
    tab = panel.reliability_panel()
    start = len(log)
    controls(tab)[0].value = coverage
    assert calls(log, start) == []
    assert error_texts(notebook, tab) == [
        "<p class='notification error'>ValueError: Expected Coverage must lie strictly between 0 "
        f"and 1, got {coverage!r}: a coverage of 0 or 1 cannot be calibrated.</p>"]
