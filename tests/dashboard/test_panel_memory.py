"""Closed panels are freed: their callbacks (C++ closures the collector cannot look into) are
dropped when their widgets are closed, however they are closed."""
import datetime
import gc
import weakref

import ipywidgets as widgets
import pytest
from ipywidgets.widgets import widget as widget_module

from notebook import find_one
from vexo.workflow.experiment import quick_experiment


@pytest.fixture(scope="module")
def exp():
    return quick_experiment("diabetes", models=("tree", "glm"))


def triageboard(exp, notebook):
    from vexo.dashboard.triageboard import Triageboard
    panel = Triageboard(experiment=exp)
    panel.triageboard().children[0].value = "tree"
    return panel


def insightboard(exp, notebook):
    from vexo.dashboard.insightboard import Insightboard
    panel = Insightboard(exp)
    panel.insightboard().children[0].value = "tree"
    return panel


def reasonboard(exp, notebook):
    from vexo.dashboard.reasonboard import Reasonboard
    panel = Reasonboard(exp)
    panel.reasonboard().children[0].value = "tree"
    return panel


def fetchery(exp, notebook):
    from vexo.dashboard.sourceboard import FetcheryPanel
    panel = FetcheryPanel()
    chooser, area = panel.fetchery_panel(["diabetes", "Upload new data"]).children
    chooser.value = "diabetes"
    chooser.value = "Upload new data"
    (upload_all,) = notebook.objects(area)
    content = b"1,2\n3,4\n"
    find_one(upload_all, widgets.FileUpload).value = (
        {"name": "d.csv", "type": "text/csv", "size": len(content),
         "content": memoryview(content), "last_modified": datetime.datetime.now()},)
    return panel


def sourceboard(exp, notebook):
    from vexo.dashboard.sourceboard import Sourceboard
    from vexo.workflow.sourcekit import Sourcekit
    panel = Sourceboard(Sourcekit(exp.dataset))
    panel.data_summary_panel()
    form = panel.data_prepare_panel()
    find_one(form, widgets.Button, description="UPDATE").click()
    return panel


def training(exp, notebook):
    from vexo.dashboard.trainboard import ModelTrainingPanel
    from vexo.workflow.tunesheet import model_param_items
    keys = ["glm", "gaminet"]
    panel = ModelTrainingPanel(None, exp, exp.dataset, keys, {k: k for k in keys},
                               {k: model_param_items[k] for k in keys})
    card = panel.train_all_panel()
    for button in [w for w in widget_module._instances.values()
                   if isinstance(w, widgets.Button) and w.icon == "cog"]:
        button.click()
    find_one(card, widgets.Checkbox, description="glm").value = True
    (run_row,) = notebook.objects(card.children[0].children[0].children[2])
    find_one(run_row, widgets.Button, description="RUN").click()
    return panel


def tuning(exp, notebook):
    from vexo.dashboard.trainboard import ModelTuningPanel
    panel = ModelTuningPanel(None, exp, exp.dataset)
    panel.show()
    notebook.objects()[-1].children[0].value = "glm"
    return panel


def close_all(made):
    widgets.Widget.close_all()


def close_each(made):
    for widget in made:
        widget.close()


@pytest.mark.parametrize("closing", [close_all, close_each], ids=["close_all", "close_each"])
@pytest.mark.parametrize("build, count", [
    (triageboard, 20), (insightboard, 3), (reasonboard, 3), (fetchery, 3), (sourceboard, 3),
    (training, 3), (tuning, 3),
], ids=lambda v: getattr(v, "__name__", str(v)))
def test_closed_panels_are_freed(notebook, exp, build, count, closing):
    refs = []
    for _ in range(count):
        before = set(widget_module._instances)
        panel = build(exp, notebook)
        made = [w for key, w in list(widget_module._instances.items()) if key not in before]
        refs.append(weakref.ref(panel))
        closing(made)
        del panel, made
        notebook.forget_closed()
    gc.collect()
    assert [r() is None for r in refs] == [True] * count


def test_import_errors_kept_by_shap_hold_no_frames(monkeypatch):
    # shap records the import errors of its optional dependencies with their tracebacks; an
    # error raised under a panel's callback would hold that callback's frames, and the panel.
    import shap.utils._general as general
    from vexo.workflow.reasonkit import _shap

    class Held:
        pass

    def failing_import(held):
        try:
            raise ImportError("no optional dependency")
        except ImportError as error:
            try:
                raise ModuleNotFoundError("inner") from None
            except ModuleNotFoundError as inner:
                inner.__context__ = error
                return inner

    held = Held()
    ref = weakref.ref(held)
    error = failing_import(held)
    monkeypatch.setattr(general, "import_errors", {"optional": ("msg", error)})
    del held
    gc.collect()
    assert ref() is not None  # the tracebacks hold the frame that holds it
    _shap()
    gc.collect()
    assert ref() is None
    assert general.import_errors["optional"][1] is error and str(error) == "inner"
