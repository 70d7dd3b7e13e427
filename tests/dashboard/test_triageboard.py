"""Triageboard end to end in an in-process notebook: a registered regressor and a classifier get all
six tabs with their drawings, every control redraws, the static views draw once, the live tabs
keep working after a static view, and failures are shown where they happen."""
import ipywidgets as widgets
import matplotlib.figure
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression, LogisticRegression

from notebook import find
from triage_experiments import label_frame, make_experiment, weak_frame
from vexo.dashboard import triageboard as tb
from vexo.workflow import triagekit as tk


@pytest.fixture
def nb(notebook, monkeypatch):
    """The notebook, with figures shown through pylab (as the diagnosers show them) recorded too;
    a notebook closes each figure once shown, the harness keeps them for inspection."""
    import matplotlib.pylab as pylab
    import matplotlib.pyplot as plt

    monkeypatch.setattr(pylab, "show", lambda *a, **k: plt.show())
    monkeypatch.setitem(plt.rcParams, "figure.max_open_warning", 0)
    return notebook


@pytest.fixture(scope="module")
def experiments():
    return {
        "regressor": make_experiment(weak_frame(), {"lin": LinearRegression()}),
        "classifier": make_experiment(label_frame(), {"logit": LogisticRegression()},
                                      "Classification"),
    }


def outputs(tree):
    return find(tree, widgets.Output)


def figures(nb, area):
    return [o for o in nb.objects(area) if isinstance(o, matplotlib.figure.Figure)]


def frames(nb, area):
    return [o for o in nb.objects(area) if isinstance(o, pd.DataFrame)]


def error_notes(nb, area):
    return [t for t in nb.texts(area) if "notification error" in t]


def open_view(nb, exp):
    """The panel, its card, and the six cached tabs after choosing the one registered model."""
    panel = tb.Triageboard(experiment=exp)
    card = panel.triageboard()
    model = list(exp.registered_pipeline)[0]
    card.children[0].value = model
    info_msg, view = nb.objects(card.children[2])
    switch, inter_out = view.children
    tabs = {}
    for name in switch.options:
        switch.value = name
        (box,) = nb.objects(inter_out)
        tabs[name] = box.children[0]
    switch.value = "Accuracy"
    return panel, tabs


def clean(nb, tab):
    """Every output area of a tab holds something and none shows a failure."""
    areas = [a for a in outputs(tab) if nb.entries(a)]
    assert areas, "the tab drew nothing"
    for area in outputs(tab):
        assert nb.errors(area) == [] and error_notes(nb, area) == []
    return areas


@pytest.mark.parametrize("kind", ["regressor", "classifier"])
def test_all_tabs_draw_and_redraw(nb, experiments, kind):
    panel, tabs = open_view(nb, experiments[kind])
    for name, tab in tabs.items():
        clean(nb, tab)
    # Accuracy: the score table (and the classifier figures), then the residual plot.
    acc_out = outputs(tabs["Accuracy"])[0]
    assert isinstance(nb.objects(acc_out)[0], pd.DataFrame)
    assert len(figures(nb, acc_out)) == (1 if kind == "classifier" else 0)
    if kind == "classifier":  # the matrix names the classes, not their positions
        matrix = figures(nb, acc_out)[0].axes[0]
        assert [t.get_text() for t in matrix.get_yticklabels()] == ["no", "yes"]
    # Every control of every tab redraws without a failure.
    for name, tab in tabs.items():
        for control in find(tab, widgets.Dropdown) + find(tab, widgets.BoundedFloatText):
            options = getattr(control, "options", None)
            if options:
                control.index = len(options) - 1
            else:
                control.value = control.value * 0.9
            clean(nb, tab)
    chart = outputs(tabs["DuziDide"])[0]
    assert figures(nb, chart) or "No weak regions" in " ".join(nb.texts(chart))


@pytest.mark.parametrize("kind", ["regressor", "classifier"])
def test_static_views_draw_once_and_the_tabs_keep_working(nb, experiments, kind):
    panel, tabs = open_view(nb, experiments[kind])
    f = panel.feature_lis
    views = [
        panel.accuracy_static_panel(panel.all_feature_lis[0]),
        panel.residual_static_panel(f[1]),
        panel.duzidide_static_panel(f[0], None, "histogram", 1.2, 10, 10, False),
        panel.overfit_static_panel(f[0], f[1], "tree", 1.2, 10, 10),
        panel.reliability_static_panel(0.1, 1.1, f[0], 10),
        panel.robustness_static_panel("All Features", 0.01, 0.2),
        panel.resilience_static_panel("None", f[0], 0.2),
    ]
    for view in views:
        clean(nb, view)
    kit = panel.triagekit  # the last static view's, holding a resilience result only
    for tab in tabs.values():
        for control in find(tab, widgets.Dropdown):
            if control.options:
                control.index = 1 if len(control.options) > 1 else 0
        clean(nb, tab)
    assert panel.triagekit is kit


def test_a_failed_search_leaves_no_earlier_table(nb, experiments, monkeypatch):
    panel, tabs = open_view(nb, experiments["regressor"])
    chart, table = outputs(tabs["DuziDide"])
    assert frames(nb, table) or nb.texts(table)

    class Broken:
        def __init__(self, *a, **k):
            raise RuntimeError("slicer failed")

    monkeypatch.setattr(tk, "DuziDide", Broken)
    find(tabs["DuziDide"], widgets.BoundedFloatText)[0].value = 1.5
    assert error_notes(nb, chart) == [error_notes(nb, chart)[0]]
    assert "RuntimeError: slicer failed" in error_notes(nb, chart)[0]
    # the table shows neither an earlier table nor the same failure a second time
    assert frames(nb, table) == [] and nb.texts(table) == []
    assert not hasattr(panel.triagekit, "duzidide_obj")


def test_a_failure_in_a_tab_is_shown_and_the_tab_recovers(nb, experiments):
    panel, tabs = open_view(nb, experiments["regressor"])
    tab = tabs["Reliability"]
    coverage = find(tab, widgets.BoundedFloatText)[0]
    train_out = outputs(tab)[0]
    coverage.value = 1.0  # a miscoverage of 0 cannot be calibrated
    assert error_notes(nb, train_out) == [
        "<p class='notification error'>ValueError: Expected Coverage must lie strictly between 0 "
        "and 1, got 1.0: a coverage of 0 or 1 cannot be calibrated.</p>"]
    # shown once: the views drawn from the computation show nothing
    assert [error_notes(nb, a) for a in outputs(tab)[1:]] == [[]] * (len(outputs(tab)) - 1)
    coverage.value = 0.8
    clean(nb, tab)
    assert panel.triagekit.reliability_obj.alpha == pytest.approx(0.2)


def test_a_static_view_with_a_failed_drawing_raises(nb, experiments):
    panel, _ = open_view(nb, experiments["regressor"])
    with pytest.raises(ValueError, match="'Z' is not a feature"):
        panel.resilience_static_panel("None", "Z", 0.2)
    with pytest.raises(ValueError, match="unknown feature 'Z'"):
        panel.reliability_static_panel(0.1, 1.1, "Z", 10)


def test_text_printed_by_a_static_computation_goes_to_the_caller(nb, experiments):
    panel, _ = open_view(nb, experiments["regressor"])
    before = len(nb.entries())
    view = panel.duzidide_static_panel("A", None, "histogram", 1.2, 10, 10, False)
    chart, table = outputs(view)
    assert figures(nb, chart) and nb.texts(table)[0].startswith("Weak Regions cut-off at train MSE")
    assert len(nb.entries()) == before  # the search itself printed nothing into the cell


def test_missing_experiment_is_a_clear_error():
    with pytest.raises(ValueError, match="Triageboard needs an experiment"):
        tb.Triageboard()


# --- a categorical attribute and empty findings -------------------------------------------

@pytest.fixture(scope="module")
def mixed():
    from mixed_categorical import mixed_frame

    return make_experiment(mixed_frame().drop(columns=["label"]), {"lin": LinearRegression()})


def set_form(tab, **values):
    """Sets the slicing form's fields by their labels (Feature 1, Feature 2, Threshold)."""
    drops = find(tab, widgets.Dropdown)
    fields = {"feature1": drops[0], "feature2": drops[1],
              "threshold": find(tab, widgets.BoundedFloatText)[0]}
    for name, value in values.items():
        fields[name].value = value


@pytest.mark.parametrize(
    "name, form, axes_at, levels_of",
    [
        # the weak-spot tab scores the training rows: their levels; the overfit tab bins the
        # test rows: theirs. Each level the other side alone holds comes after, saying so.
        ("DuziDide", {"feature1": "cat"}, (1, "x"), "train"),
        ("Overfit", {"feature1": "x", "feature2": "cat"}, (2, "y"), "test"),
    ],
)
def test_a_categorical_attribute_is_drawn_and_tabled_by_level(nb, mixed, name, form, axes_at,
                                                             levels_of):
    panel, tabs = open_view(nb, mixed)
    tab = tabs[name]
    set_form(tab, threshold=1.0, **form)
    chart, table = outputs(tab)
    (fig,) = figures(nb, chart)
    every = mixed.data.categories["cat"]
    j = mixed.data.feature_names.index("cat")
    binned = mixed.data.train_x if levels_of == "train" else mixed.data.test_x
    held = {int(c) for c in binned[:, j]}
    trained = {int(c) for c in mixed.data.train_x[:, j]}
    lacking = "no training rows" if levels_of == "train" else "no test rows"
    # An overfit view also names a level it draws without training rows: it has no gap.
    levels = ([t if c in trained else f"{t}\n(no training rows)" for c, t in enumerate(every)
               if c in held]
              + [f"{t}\n({lacking})" for c, t in enumerate(every) if c not in held])
    ax = fig.axes[axes_at[0]]
    assert [t.get_text() for t in getattr(ax, f"get_{axes_at[1]}ticklabels")()] == levels
    (frame,) = frames(nb, table)
    assert "cat" in frame.columns and "[cat" not in frame.columns
    assert all(v == "(all levels)" or set(v.split(", ")) <= set(every) for v in frame["cat"])


@pytest.mark.parametrize("name, text", [("DuziDide", "No weak regions detected."),
                                        ("Overfit", "No Overfit regions detected.")])
def test_an_empty_finding_is_said_once_in_its_tab(nb, experiments, name, text):
    panel, tabs = open_view(nb, experiments["regressor"])
    tab = tabs[name]
    set_form(tab, threshold=100.0)
    chart, table = outputs(tab)
    said = [t for area in outputs(tab) for t in nb.texts(area) if text in t]
    assert said == [f"<p class='notification info'>{text}</p>"]
    assert text in " ".join(nb.texts(chart)) and figures(nb, chart) == []
    # beside it, the cut-off line alone
    assert any("cut-off at" in t for t in nb.texts(table)) and frames(nb, table) == []


def chooser_notes(tab):
    return [w.value for w in find(tab, widgets.HTML) if "vx-chooser-note" in w._dom_classes]


@pytest.mark.parametrize("which", ["regressor", "classifier", "mixed"])
def test_the_perturb_chooser_names_the_categorical_attributes_it_leaves_out(nb, experiments,
                                                                            mixed, which):
    exp = mixed if which == "mixed" else experiments[which]
    panel, tabs = open_view(nb, exp)
    tab = tabs["Robustness"]
    features = list(exp.registered_pipeline[list(exp.registered_pipeline)[0]]
                    .get_feature_names())
    categorical = [f for f in features if f in exp.data.categories]
    numeric = [f for f in features if f not in categorical]
    assert [label for label, _ in find(tab, widgets.Dropdown)[0].options] == [
        "All Features"] + numeric
    if not categorical:
        assert chooser_notes(tab) == []
    else:
        assert chooser_notes(tab) == [
            f"<p>Perturb lists the {len(numeric)} numeric of the {len(features)} features: "
            "noise never touches a categorical attribute (left out: "
            f"{', '.join(categorical)}).</p>"]
