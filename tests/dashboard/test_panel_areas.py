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


# The comm and widget registries are dictionaries that never shrink: a resize, after earlier
# tests filled them, is a one-off allocation of their table and not what a panel keeps alive.
REGISTRY_FILTERS = (tracemalloc.Filter(False, "*/comm/*"),
                    tracemalloc.Filter(False, widget_module.__file__))


def traced_bytes():
    snapshot = tracemalloc.take_snapshot().filter_traces(REGISTRY_FILTERS)
    return sum(stat.size for stat in snapshot.statistics("filename"))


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
        start = traced_bytes()
        for i in range(4, 16):
            step(i)
        settled(notebook)
        end = traced_bytes()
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




# --- training, tuning and data panels: repeated actions leave the live widget count flat ------

@pytest.fixture(scope="module")
def trained_exp():
    from vexo.workflow.experiment import quick_experiment
    return quick_experiment("diabetes", models=("glm", "reludnn"),
                            params={"reludnn": {"max_epochs": 2, "hidden_layer_sizes": [4]}})


def training_panel(keys=("glm",)):
    from vexo.dashboard.trainboard import ModelTrainingPanel
    from vexo.workflow.experiment import quick_experiment
    from vexo.workflow.tunesheet import model_param_items
    exp = quick_experiment("diabetes", models=())
    items = {key: model_param_items[key] for key in keys}
    return exp, ModelTrainingPanel(None, exp, exp.dataset, list(keys), {k: k for k in keys}, items)


def train_runs(notebook, _):
    exp, panel = training_panel()
    models, config_out, rows, forms, names = panel.train_box_panel()
    run_area, reg_out, *_ = panel.train_register_panel(rows, forms, names)
    rows["glm"]["check"].value = True
    run = find_one(notebook.objects(run_area)[0], widgets.Button, description="RUN")
    # Each run trains one more GLM; dropping them keeps the register row the same size.
    exp.custom_model_dict.clear()

    def step(i):
        exp.custom_model_dict.clear()
        run.click()
    return step


def register_attempts(notebook, _):
    exp, panel = training_panel()
    _, _, rows, forms, names = panel.train_box_panel()
    exp.custom_model_dict["broken"] = {}  # a registration that fails
    _, reg_out, *_ = panel.train_register_panel(rows, forms, names)

    def step(i):
        (row,) = notebook.objects(reg_out)
        chooser, button = row.children
        chooser.value = ["Select Model", "broken"][i % 2]
        button.click()
    return step


class TuningRoad:
    def __init__(self, notebook, exp):
        from vexo.dashboard.trainboard import ModelTuningPanel
        self.notebook = notebook
        self.panel = ModelTuningPanel(None, exp, exp.dataset)
        self.panel.show()
        self.chooser, self.area = notebook.objects()[-1].children

    def column(self):
        (column,) = self.notebook.objects(self.area)
        return column


def tuning_card_switches(notebook, exp):
    road = TuningRoad(notebook, exp)

    def step(i):
        road.chooser.value = ["reludnn", "glm"][i % 2]
    return step


def tuning_runs_and_registrations(notebook, exp):
    import pandas as pd
    road = TuningRoad(notebook, exp)
    road.chooser.value = "reludnn"
    column = road.column()
    run = find_one(notebook.objects(column.children[2])[0], widgets.Button, description="RUN")
    register_area = column.children[6]

    def step(i):
        run.click()
        (row,) = notebook.objects(register_area)
        _, name, button = row.children
        name.value = "tuned"
        button.click()  # the refit fails: its message replaces the one before
    exp_tune = lambda **kw: (pd.DataFrame({"score": [0.5]}, index=[0]), [{"l1_reg": 0.1}])

    def refit(model, params):
        raise RuntimeError("refit broke")
    return step, {"tune_all": exp_tune, "refit_tuned": refit}


def source_kit():
    import numpy as np
    import pandas as pd
    from vexo.workflow.sourcekit import DataLoadAPI, Sourcekit
    frame = pd.DataFrame({"a": np.arange(20.0), "b": ["u", "v"] * 10, "c": [0, 1, 2, 3] * 5,
                          "y": [0.0, 1.0] * 10})
    return Sourcekit(DataLoadAPI().data_load(data=frame))


def summary_edits(notebook, exp):
    from vexo.dashboard.sourceboard import Sourceboard
    card = Sourceboard(source_kit()).data_summary_panel()
    change_box, exclude_box = card.children[3], card.children[5]
    _, feature, kind, change_buttons, _ = change_box.children
    ok, _, revert = change_buttons.children
    _, excluded, exclude_buttons, _, _ = exclude_box.children
    exclude, _, restore = exclude_buttons.children
    feature.value = "c"
    excluded.value = "a"

    def step(i):
        kind.value = ["categorical", "numerical"][i % 2]
        ok.click()
        [exclude, restore][i % 2].click()
        if i % 3 == 0:
            revert.click()
    return step


def summary_cards(notebook, exp):
    from vexo.dashboard.sourceboard import Sourceboard
    from notebook import walk
    panel = Sourceboard(source_kit())
    cards = []

    def step(i):
        card = panel.data_summary_panel()
        cards.append((notebook.objects()[-1], card))  # the stylesheet link shown with it
        # the caller closes what it no longer shows (the card and the link); the tables drawn
        # into the card's areas are the panel's to close
        if len(cards) > 1:
            link, old = cards.pop(0)
            for widget in [link, *walk(old)]:
                for part in (widget, getattr(widget, "layout", None), getattr(widget, "style", None)):
                    if part is not None:
                        part.close()
    return step


def preparations(notebook, exp):
    from vexo.dashboard.sourceboard import Sourceboard
    form = Sourceboard(source_kit()).data_prepare_panel()
    row = form.children[0]
    (update,) = row.children[6].children
    target, _ = row.children[1].children
    task, _ = row.children[4].children

    def step(i):
        # a preparation, then a refused target (not two classes)
        target.value, task.value = [("a", "Regression"), ("c", "Classification")][i % 2]
        update.click()
    return step


def loads_and_uploads(notebook, exp):
    import datetime
    from vexo.dashboard.sourceboard import FetcheryPanel
    chooser, area = FetcheryPanel().fetchery_panel(["diabetes", "Upload new data"]).children

    def step(i):
        chooser.value = ["diabetes", "Upload new data"][i % 2]
        if i % 2:
            (upload_all,) = notebook.objects(area)
            control = find_one(upload_all, widgets.FileUpload)
            for content in (b"a,b\n1,2\n", b"1,2\n3,4\n"):  # a header row refused, then data
                control.value = ({"name": "d.csv", "type": "text/csv", "size": len(content),
                                  "content": memoryview(content),
                                  "last_modified": datetime.datetime.now()},)
        chooser.value = "Select Data"
    return step


@pytest.mark.parametrize("road, repetitions", [
    (train_runs, 6),
    (register_attempts, 20),
    (tuning_card_switches, 20),
    (tuning_runs_and_registrations, 10),
    (summary_edits, 20),
    (summary_cards, 10),
    (preparations, 20),
    (loads_and_uploads, 6),
])
def test_training_and_data_panels_keep_live_widgets_flat(notebook, monkeypatch, trained_exp, road,
                                                         repetitions):
    built = road(notebook, trained_exp)
    if isinstance(built, tuple):
        built, fakes = built
        for name, fake in fakes.items():
            monkeypatch.setattr(trained_exp, name, fake)
    before = {}
    for i in range(2):
        built(i)
    settled(notebook)
    before = live()
    for i in range(2, 2 + repetitions):
        built(i)
    settled(notebook)
    assert live() == before
