"""The diagnose panel's reliability, robustness and resilience tabs: a refused setting, a failed
computation and an empty result are each said once, in the area they concern."""
import ipywidgets as widgets
import numpy as np
import matplotlib.figure
import pytest
from notebook import find
from sklearn.linear_model import LinearRegression, LogisticRegression
from triage_experiments import label_frame, make_experiment, weak_frame

from vexo.dashboard import triageboard as tb
from vexo.workflow import triagekit as tk


@pytest.fixture(scope="module")
def experiments():
    return {"regressor": make_experiment(weak_frame(), {"m": LinearRegression()}),
            "classifier": make_experiment(label_frame(), {"m": LogisticRegression()},
                                          "Classification")}


@pytest.fixture
def nb(notebook, monkeypatch):
    import matplotlib.pyplot as plt
    monkeypatch.setitem(plt.rcParams, "figure.max_open_warning", 0)
    return notebook


def open_tab(nb, exp, name):
    panel = tb.Triageboard(experiment=exp)
    card = panel.triageboard()
    card.children[0].value = "m"
    _, view = nb.objects(card.children[2])
    switch, inter_out = view.children
    switch.value = name
    (box,) = nb.objects(inter_out)
    return box.children[0]


def notes(nb, tab, kind):
    """The notifications of a kind ("error", "info") in every output area of the tab."""
    return [t for a in find(tab, widgets.Output) for t in nb.texts(a)
            if f"notification {kind}" in t]


def figures(nb, tab):
    return [o for a in find(tab, widgets.Output) for o in nb.objects(a)
            if isinstance(o, matplotlib.figure.Figure)]


@pytest.mark.parametrize("kind", ["regressor", "classifier"])
def test_a_threshold_that_is_no_number_is_refused_once_by_name(nb, experiments, kind):
    tab = open_tab(nb, experiments[kind], "Reliability")
    threshold = find(tab, widgets.BoundedFloatText)[-1]
    assert threshold.value == 1.1
    threshold.value = float("nan")  # the box keeps NaN: it is within no bound
    (error,) = notes(nb, tab, "error")
    assert error.startswith("<p class='notification error'>ValueError: threshold_ratio must be "
                            "a finite number above 0 (the bandwidth threshold")
    assert error.endswith("got nan</p>") and "(ratio nan)" not in " ".join(
        t for a in find(tab, widgets.Output) for t in nb.texts(a))
    threshold.value = 1.2
    assert notes(nb, tab, "error") == []


@pytest.mark.parametrize("kind", ["regressor", "classifier"])
def test_every_sample_reliable_is_said_in_the_psi_area_instead_of_empty_axes(nb, experiments,
                                                                           kind):
    tab = open_tab(nb, experiments[kind], "Reliability")
    find(tab, widgets.BoundedFloatText)[-1].value = 100
    assert notes(nb, tab, "info") == [
        "<p class='notification info'>Every test sample is reliable at the bandwidth threshold "
        "100 (no width is above 100 times the median): nothing to compare.</p>"]
    assert notes(nb, tab, "error") == []
    (share,) = [f.axes[1] for f in figures(nb, tab) if len(f.axes) == 2]
    assert [t.get_text() for t in share.texts] == [
        "No test sample is unreliable at the bandwidth threshold 100"]


@pytest.mark.parametrize("tab_name, call, control", [
    ("Reliability", "reliability", lambda tab: find(tab, widgets.BoundedFloatText)[0]),
    ("Robustness", "robustness", lambda tab: find(tab, widgets.BoundedFloatText)[0]),
    ("Resilience", "resilience", lambda tab: find(tab, widgets.Dropdown)[0]),
])
def test_a_failed_computation_is_said_once_for_the_whole_tab(nb, experiments, monkeypatch,
                                                             tab_name, call, control):
    tab = open_tab(nb, experiments["regressor"], tab_name)

    def broken(self, *args, **kwargs):
        raise RuntimeError(f"{call} failed")
    monkeypatch.setattr(tk.Triagekit, call, broken)
    widget = control(tab)
    if isinstance(widget, widgets.Dropdown):
        widget.index = 1
    else:
        widget.value = 0.8 if tab_name == "Reliability" else 0.05
    assert notes(nb, tab, "error") == [
        f"<p class='notification error'>RuntimeError: {call} failed</p>"]


@pytest.fixture(scope="module")
def levels_experiment():
    """The mixed table: "blue" rows are all training rows, and "violet" has one test row, which
    the reliability's calibration half takes."""
    from mixed_categorical import mixed_frame
    return make_experiment(mixed_frame().drop(columns=["label"]), {"m": LinearRegression()})


@pytest.mark.parametrize("tab_name, chooser, axis, ticks", [
    ("Reliability", 0, 1, ["blue\n(no test rows)", "green", "red",
                           "violet\n(calibration rows only)"]),
    ("Resilience", 1, 0, ["blue\n(no test rows)", "green", "red", "violet"]),
])
def test_a_level_without_rows_keeps_its_place_and_says_why(nb, levels_experiment, tab_name,
                                                           chooser, axis, ticks):
    data = levels_experiment.data
    column = data.test_x[:, data.feature_names.index("cat")]
    codes = {level: code for code, level in enumerate(data.categories["cat"])}
    assert codes["blue"] not in column and np.sum(column == codes["violet"]) == 1
    tab = open_tab(nb, levels_experiment, tab_name)
    find(tab, widgets.Dropdown)[chooser].value = "cat"
    assert notes(nb, tab, "error") == []
    drawn = [f.axes[axis] for f in figures(nb, tab) if len(f.axes) > axis
             and [t.get_text() for t in f.axes[axis].get_xticklabels()][:1] == ticks[:1]]
    # The reliability over the levels; the density and the histogram shift of the levels.
    assert len(drawn) == (1 if tab_name == "Reliability" else 2)
    for ax in drawn:
        assert [t.get_text() for t in ax.get_xticklabels()] == ticks
        with_bars = [i for i, t in enumerate(ticks) if "\n" not in t]
        centres = sorted({round(p.get_x() + p.get_width() / 2) for p in ax.patches})
        assert centres == with_bars
