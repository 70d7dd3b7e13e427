"""Replaced panel content is closed: live widgets and memory stay flat over many model switches
and comparisons, while widgets shown again (cached tabs) or made outside an area live on."""
import gc
import tracemalloc

import ipywidgets as widgets
import pytest
from ipywidgets.widgets import widget as widget_module
from sklearn.linear_model import LinearRegression

from notebook import find, find_one
from triage_experiments import make_experiment, weak_frame
import vexo.dashboard.rivalboard as rivalboard_module
import vexo.dashboard.triageboard as triageboard_module
from vexo.dashboard.rivalboard import ModelRivalboard
from vexo.dashboard.triageboard import Triageboard


def live():
    return len(widget_module._instances)


@pytest.fixture(scope="module")
def exp():
    return make_experiment(weak_frame(), {"lin": LinearRegression(), "lin2": LinearRegression()})


class Comparison:
    metric1, metric2 = "MSE", "R2"


class FakeRivalkit:
    """Draws nothing; every compute request keeps a comparison object."""

    def __init__(self, experiment=None, model=()):
        pass

    def __getattr__(self, name):
        if name.endswith("_obj") or name.startswith("_"):
            raise AttributeError(name)

        def request(*args, **kwargs):
            if name in ("accuracy", "robustness", "reliability", "overfit", "resilience"):
                object.__setattr__(self, name + "_obj", Comparison())
        return request


def switch_models(exp):
    panel = Triageboard(experiment=exp)
    chooser = panel.triageboard().children[0]
    names = ["lin", "lin2"]

    def step(i):
        chooser.value = names[i % 2]
    return step


def compare(exp):
    card = ModelRivalboard(exp).rivalboard()
    drops = find(card, widgets.Dropdown)
    button = find_one(card, widgets.Button, description="Compare")
    drops[0].value, drops[1].value = "lin", "lin2"

    def step(i):
        drops[2].value = "Select Model" if i % 2 else "lin"
        button.click()
    return step


class QuietKit:
    """A diagnose workflow object that computes and draws nothing."""

    def __init__(self, *, experiment, model):
        pass

    def __getattr__(self, name):
        if name.startswith("_") or name.endswith("_obj"):
            raise AttributeError(name)
        return lambda *args, **kwargs: None


def settled(notebook):
    notebook.forget_closed()
    gc.collect()


@pytest.mark.parametrize("road", [switch_models, compare])
def test_live_widgets_and_memory_stay_flat(notebook, monkeypatch, exp, road):
    monkeypatch.setattr(triageboard_module, "Triagekit", QuietKit)
    monkeypatch.setattr(rivalboard_module, "Rivalkit", FakeRivalkit)
    step = road(exp)
    step(0)
    settled(notebook)
    before = live()
    for i in range(1, 41):
        step(i)
    settled(notebook)
    assert live() == before
    tracemalloc.start()
    try:
        for i in range(4):
            step(i)
        settled(notebook)
        start, _ = tracemalloc.get_traced_memory()
        for i in range(4, 16):
            step(i)
        settled(notebook)
        end, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    # a replaced view is hundreds of widgets (most of a megabyte); a dozen of them leave nothing
    assert end - start < 60_000


def test_cached_tabs_survive_switching_and_are_closed_with_their_view(notebook, monkeypatch, exp):
    monkeypatch.setattr(triageboard_module, "Triagekit", QuietKit)
    panel = Triageboard(experiment=exp)
    card = panel.triageboard()
    chooser, _, area = card.children
    chooser.value = "lin"
    view = notebook.objects(area)[-1]
    switch, inter_out = view.children
    accuracy = notebook.objects(inter_out)[-1].children[0]
    switch.value = "Overfit"
    wrapper = notebook.objects(inter_out)[-1]
    switch.value = "Accuracy"
    # the tab shown again is alive; the box it was shown in before is closed
    assert notebook.objects(inter_out)[-1].children[0] is accuracy
    assert accuracy.comm is not None and wrapper.comm is None
    chooser.value = "lin2"
    assert accuracy.comm is None and view.comm is None and switch.comm is None
    assert chooser.comm is not None and card.comm is not None


