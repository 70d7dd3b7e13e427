import re

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from notebook import find
from vexo.dashboard.sourceboard import Sourceboard
from vexo.data.fetchery import load_online_data
from vexo.workflow.sourcekit import DataLoadAPI, Sourcekit

DONE = '<p class="notification info">Default Data Preparation Done</p>'
UPDATED = '<p class="notification info">Update Data Preparation Done</p>'
MULTICLASS = '<p class="notification error">Not support multiclass task for now</p>'


class RecordingKit(Sourcekit):
    """A real Sourcekit that also remembers every preparation asked of it."""

    def __init__(self, dataset):
        super().__init__(dataset)
        self.prepared = []

    def prepare_data(self, **kwargs):
        self.prepared.append(kwargs)
        super().prepare_data(**kwargs)


def make_kit(**columns):
    n = 30
    base = {"a": np.arange(n, dtype=float), "b": ["u", "v"] * (n // 2)}
    base.update(columns)
    return RecordingKit(DataLoadAPI().data_load(data=pd.DataFrame(base)))


class Form:
    def __init__(self, form):
        self.root = form
        self.row, self.divider, self.config_out, self.cap_out = form.children
        labels1, inputs1, _, labels2, inputs2, _, button_box = self.row.children
        self.labels = [w.value for w in labels1.children + labels2.children]
        self.target, seed = inputs1.children
        self.task, ratio = inputs2.children
        # each bounded field sits in a box with its note
        self.seed, self.ratio = seed.children[0], ratio.children[0]
        (self.update,) = button_box.children


def settings(notebook, form):
    """Column 1 of the settings table shown in the form, top to bottom."""
    (table,) = notebook.objects(form.config_out)
    return re.findall(r"<tr><td>[^<]*</td><td>(.*?)</td></tr>", table.data)


def message(notebook, form):
    (note,) = notebook.objects(form.cap_out)
    return note.value


def test_form_layout_and_control_bounds(notebook):
    kit = make_kit(c=np.linspace(0, 1, 30))
    form = Form(Sourceboard(kit).data_prepare_panel())
    assert "input-width-with-parent" in form.root._dom_classes
    assert "form" in form.row._dom_classes and form.row.layout.width == "100%"
    assert form.labels == ["<p>Target Variable:</p>", "<p>Random Seed:</p>",
                           "<p>Task Type:</p>", "<p>Test Ratio:</p>"]
    assert form.update.description == "UPDATE" and "pbtn" in form.update._dom_classes
    assert form.target.options == ("Select", "a", "b", "c")
    assert form.task.options == ("Task Type", "Classification", "Regression")
    # Seeds the splitter takes; ratios that leave rows on both sides.
    assert (form.seed.min, form.seed.max) == (0, 2**31 - 1)
    assert (form.ratio.min, form.ratio.max, form.ratio.step) == (0.01, 0.99, 0.01)
    form.seed.value = 2**40
    form.ratio.value = 1.0
    assert (form.seed.value, form.ratio.value) == (2**31 - 1, 0.99)


@pytest.mark.parametrize("column, excluded, target, task", [
    (np.linspace(0, 1, 30), [], "c", "Regression"),
    (np.linspace(0, 1, 30), ["c"], "b", "Classification"),
    ([0, 1] * 15, [], "c", "Classification"),
    # Gaps in a two-class target are no third class.
    ([0.0, 1.0] * 14 + [np.nan, np.nan], [], "c", "Classification"),
])
def test_default_preparation(notebook, column, excluded, target, task):
    kit = make_kit(c=column)
    kit.set_exclude(excluded)
    form = Form(Sourceboard(kit).data_prepare_panel())
    assert form.target.value == target and form.task.value == task
    assert kit.prepared == [dict(target=target, test_ratio=0.2, random_state=0, task_type=task)]
    assert message(notebook, form) == DONE
    assert settings(notebook, form) == [
        str(excluded).replace("'", "&#x27;"), target, task, "0.2", "0"]


@pytest.mark.parametrize("column", [[0, 1, 2] * 10, [1] * 30])
def test_default_target_with_other_than_two_classes_is_not_prepared(notebook, column):
    kit = make_kit(c=column)
    form = Form(Sourceboard(kit).data_prepare_panel())
    assert form.task.value == "Classification"
    # With nothing prepared before, the data set records why it was not prepared, and the
    # experiment repeats it.
    assert kit.prepared == [dict(target="c", test_ratio=0.2, random_state=0,
                                 task_type="Classification")]
    assert kit.DataSet.supported is False
    assert kit.DataSet.unsupported_reason.startswith('its target "c" has ')
    assert "notification error" in message(notebook, form)
    if len(set(column)) == 3:
        assert message(notebook, form) == MULTICLASS
    assert settings(notebook, form) == ["[]", "c", "Classification", "0.2", "0"]


def test_every_attribute_excluded_still_builds_the_form(notebook):
    kit = make_kit()
    kit.set_exclude(["a", "b"])
    form = Form(Sourceboard(kit).data_prepare_panel())
    assert form.target.options == ("Select",)
    assert kit.prepared == []
    assert "Every attribute is excluded" in message(notebook, form)


def test_update_prepares_with_the_chosen_settings(notebook):
    kit = make_kit(c=[0, 1, 2] * 10, d=np.linspace(0, 1, 30))
    board = Sourceboard(kit)
    form = Form(board.data_prepare_panel())
    form.target.value, form.task.value = "c", "Regression"
    form.ratio.value, form.seed.value = 0.3, 7
    form.update.click()
    assert kit.prepared[-1] == dict(target="c", test_ratio=0.3, random_state=7,
                                    task_type="Regression")
    assert message(notebook, form) == UPDATED
    assert settings(notebook, form) == ["[]", "c", "Regression", "0.3", "7"]
    assert board.config_info.iloc[:, 0].tolist() == [
        "Excluded features", "Target variable", "Task type", "Test ratio", "Random seed"]
    assert pd.get_option("display.max_colwidth") == 200


@pytest.mark.parametrize("target, task, text", [
    ("c", "Classification", MULTICLASS[:-4] + ". The earlier preparation (target &quot;d&quot;) "
     "is kept.</p>"),
    ("d", "Classification", "Not support multiclass task for now"),  # many numeric values
    ("Select", "Regression", "notification warn"),
    ("d", "Task Type", "notification warn"),
    # Asked of the data set, which refuses it.
    ("b", "Regression", "notification error'>ValueError: Regression needs a numeric target"),
])
def test_refused_update_leaves_the_data_set_and_settings_table(notebook, target, task, text):
    kit = make_kit(c=[0, 1, 2] * 10, d=np.linspace(0, 1, 30))
    form = Form(Sourceboard(kit).data_prepare_panel())
    before = settings(notebook, form)
    prepared = list(kit.prepared)
    form.target.value, form.task.value = target, task
    form.update.click()
    assert text in message(notebook, form)
    assert kit.DataSet.target_feature == "d" and settings(notebook, form) == before
    asked = [call["target"] for call in kit.prepared[len(prepared):]]
    assert asked == (["b"] if target == "b" else [])


def test_update_refuses_a_target_excluded_after_the_form_was_built(notebook):
    kit = make_kit(c=[0, 1, 2] * 10, d=np.linspace(0, 1, 30))
    form = Form(Sourceboard(kit).data_prepare_panel())
    before, calls = settings(notebook, form), len(kit.prepared)
    kit.set_exclude(["c"])  # as the summary card's exclusion does
    form.target.value, form.task.value = "c", "Regression"
    form.update.click()
    assert message(notebook, form) == (
        '<p class="notification error">The target &quot;c&quot; is excluded: restore it on the '
        'summary card, or choose another target. The earlier preparation (target &quot;d&quot;) '
        'is kept.</p>')
    assert len(kit.prepared) == calls and settings(notebook, form) == before


def test_update_with_a_two_class_target_after_a_regression(notebook):
    kit = make_kit(c=np.linspace(0, 1, 30))
    form = Form(Sourceboard(kit).data_prepare_panel())
    form.target.value, form.task.value = "b", "Classification"
    form.update.click()
    assert message(notebook, form) == UPDATED
    assert kit.DataSet.task_type == "Classification" and list(kit.DataSet.scoring)[0] == "ACC"


def test_two_forms_each_prepare_once_and_keep_working(notebook):
    kit = make_kit(c=np.linspace(0, 1, 30))
    board = Sourceboard(kit)
    first = Form(board.data_prepare_panel())
    Form(board.data_prepare_panel())
    assert len(kit.prepared) == 2
    first.seed.value = 3
    first.update.click()
    assert kit.DataSet.random_state == 3 and len(kit.prepared) == 3


def test_settings_table_is_a_snapshot_with_the_exclusion_list_in_one_cell(notebook):
    kit = make_kit(c=np.linspace(0, 1, 30))
    kit.set_exclude(["a"])
    board = Sourceboard(kit)
    pd.set_option("display.max_colwidth", 10)
    out = widgets.Output()
    with out:
        assert board.config_panel() is None
    assert board.config_info.iloc[0, 1] == ["a"] and board.config_info.shape == (5, 2)
    assert pd.get_option("display.max_colwidth") == 200
    assert len(notebook.objects(out)) == 1


def test_credit_data_through_both_cards(notebook):
    """The whole road on a real data set: exclude, retype, prepare."""
    kit = RecordingKit(DataLoadAPI().data_load(data=load_online_data("credit_classification")))
    board = Sourceboard(kit)
    card = board.data_summary_panel()
    exclude_box = card.children[5]
    chooser, buttons = exclude_box.children[1], exclude_box.children[2]
    chooser.value = "months_of_credit_history"
    buttons.children[0].click()
    form = Form(board.data_prepare_panel())
    assert "months_of_credit_history" not in form.target.options
    assert form.target.value == "payment_default_within_one_year"
    assert message(notebook, form) == DONE
    assert "months_of_credit_history" not in kit.DataSet.feature_names
    assert len(find(form.root, widgets.Button)) == 1
