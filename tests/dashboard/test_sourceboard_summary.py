import re

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from vexo.dashboard.sourceboard import Sourceboard
from vexo.workflow.sourcekit import DataLoadAPI, Sourcekit

HOSTILE = "<b>x</b>"


class RecordingKit(Sourcekit):
    """A real Sourcekit that also remembers the calls the panel made."""

    def __init__(self, dataset):
        super().__init__(dataset)
        self.calls = []

    def set_meta(self, name, type):
        self.calls.append(("set_meta", name, type))
        super().set_meta(name, type)

    def set_exclude(self, names):
        self.calls.append(("set_exclude", list(names)))
        super().set_exclude(names)


@pytest.fixture
def kit():
    frame = pd.DataFrame({
        "a": np.arange(20.0),
        "b": ["u", "v"] * 10,
        "c": [0, 1, 2, 3] * 5,
        HOSTILE: np.linspace(0, 1, 20),
    })
    return RecordingKit(DataLoadAPI().data_load(data=frame))


class Card:
    """The parts of a summary card, by their place in the tree."""

    def __init__(self, card):
        (self.shape, self.tab, self.gap1, change_box, self.gap2, exclude_box,
         self.cap_out) = card.children
        (self.change_text, self.change_feature, self.change_type, cr_butt,
         self.space1) = change_box.children
        self.change_butt, self.but_space, self.revert_types = cr_butt.children
        (self.exclude_text, self.exclude_feature, er_butt, self.space0,
         self.space1b) = exclude_box.children
        self.exclude_butt, _, self.revert_exclusions = er_butt.children
        self.change_box, self.exclude_box = change_box, exclude_box


def table_rows(notebook, area):
    """(attribute name, flagged) for each row of the table shown in `area`."""
    (table,) = notebook.objects(area)
    rows = re.findall(r"<tr(?: class='([^']*)')?><th>\d+</th><td>(.*?)</td>", table.value)
    return [(name, "excluded" in cls) for cls, name in rows]


def names(notebook, area):
    return [n for n, _ in table_rows(notebook, area)]


def message(notebook, card):
    """The one message the card's message area shows."""
    (note,) = notebook.objects(card.cap_out)
    return note.value


def test_card_layout(notebook, kit):
    board = Sourceboard(kit)
    assert board.sourcekit is kit and board.exclude_lis == []
    card = Card(board.data_summary_panel())
    (link,) = notebook.objects()
    assert link.value == ""  # no icon stylesheet is set: the front end serves the icons
    assert card.shape.value == "Data Shape:(20, 4)"
    assert card.tab.children == (board.numer, board.cate)
    assert [card.tab.get_title(i) for i in (0, 1)] == ["Numerical Attributes",
                                                       "Categorical Attributes"]
    assert "data-summary-tab" in card.tab._dom_classes
    assert card.change_text.value == "Update Attribute:"
    assert card.exclude_text.value == "Exclude Attribute:"
    options = ("Select", "a", "b", "c", HOSTILE)
    assert card.change_feature.options == options and card.exclude_feature.options == options
    assert card.change_type.options == ("Type", "categorical", "numerical")
    assert (card.change_feature.value, card.change_type.value) == ("Select", "Type")
    for b in (card.change_butt, card.exclude_butt, card.revert_types, card.revert_exclusions):
        assert b.button_style == "danger" and "pbtn" in b._dom_classes
    assert card.revert_types.icon == "history" and card.revert_types.layout.width == "25px"
    assert card.change_box.layout.justify_content == "space-between"
    assert names(notebook, board.numer) == ["a", "&lt;b&gt;x&lt;/b&gt;"]
    assert names(notebook, board.cate) == ["b", "c"]
    assert notebook.entries(card.cap_out) == []


def test_type_change_and_revert(notebook, kit):
    board = Sourceboard(kit)
    card = Card(board.data_summary_panel())
    card.change_feature.value, card.change_type.value = "a", "categorical"
    card.change_butt.click()
    assert ("set_meta", "a", "categorical") in kit.calls
    assert names(notebook, board.cate) == ["a", "b", "c"]
    assert list(board.categorical_df.iloc[:, 0]) == ["a", "b", "c"]
    # The edit reaches the models with the next preparation, and says so.
    assert message(notebook, card) == ("<p class='notification info'>Change type Done. Press "
                                       "UPDATE in the preparation form to apply it.</p>")
    card.revert_types.click()
    assert names(notebook, board.cate) == ["b", "c"]
    assert message(notebook, card) == ("<p class='notification info'>Revert Done. Press UPDATE "
                                       "in the preparation form to apply it.</p>")


@pytest.mark.parametrize("feature, type_", [("Select", "numerical"), ("a", "Type"),
                                            ("Select", "Type")])
def test_type_placeholders_are_refused_with_a_message(notebook, kit, feature, type_):
    board = Sourceboard(kit)
    card = Card(board.data_summary_panel())
    card.change_feature.value, card.change_type.value = feature, type_
    card.change_butt.click()
    assert kit.calls == []
    assert "notification warn" in message(notebook, card)


def test_failed_action_replaces_an_earlier_done(notebook, kit):
    board = Sourceboard(kit)
    card = Card(board.data_summary_panel())
    card.change_feature.value, card.change_type.value = "c", "numerical"
    card.change_butt.click()
    assert "Change type Done" in message(notebook, card)
    card.change_feature.value = "b"  # text cannot be numerical
    card.change_butt.click()
    text = message(notebook, card)
    assert text.startswith("<p class='notification error'>ValueError:") and "non-numeric" in text
    assert names(notebook, board.numer) == ["a", "c", "&lt;b&gt;x&lt;/b&gt;"]


def test_exclusions_keep_earlier_ones_list_each_name_once_and_revert(notebook, kit):
    kit.set_exclude(["c"])  # excluded before the panel existed
    board = Sourceboard(kit)
    card = Card(board.data_summary_panel())
    assert table_rows(notebook, board.cate) == [("b", False), ("c", True)]
    for _ in range(2):
        card.exclude_feature.value = HOSTILE
        card.exclude_butt.click()
    assert kit.DataSet.exclude_lis == ["c", HOSTILE] and board.exclude_lis == ["c", HOSTILE]
    assert table_rows(notebook, board.numer) == [("a", False), ("&lt;b&gt;x&lt;/b&gt;", True)]
    assert table_rows(notebook, board.cate) == [("b", False), ("c", True)]
    assert message(notebook, card) == (
        '<p class="notification info">Excluded attribute "&lt;b&gt;x&lt;/b&gt;". Press UPDATE in '
        'the preparation form to prepare the data without it.</p>')
    # An excluded attribute is still offered, and may change type.
    assert HOSTILE in card.exclude_feature.options
    card.revert_exclusions.click()
    assert kit.DataSet.exclude_lis == [] and board.exclude_lis == []
    assert ("set_exclude", []) == kit.calls[-1]
    assert not any(flag for _, flag in table_rows(notebook, board.numer) + table_rows(notebook, board.cate))
    assert message(notebook, card) == ('<p class="notification info">Revert Done. Press UPDATE '
                                       'in the preparation form to apply it.</p>')


def test_excluding_with_the_placeholder_is_refused(notebook, kit):
    board = Sourceboard(kit)
    card = Card(board.data_summary_panel())
    card.exclude_butt.click()
    assert kit.calls == [] and board.exclude_lis == []
    assert "notification warn" in message(notebook, card)


def test_second_card_shares_the_panel_state(notebook, kit):
    board = Sourceboard(kit)
    first = Card(board.data_summary_panel())
    first.exclude_feature.value = "a"
    first.exclude_butt.click()
    second = Card(board.data_summary_panel())
    assert len([o for o in notebook.objects() if isinstance(o, widgets.HTML)]) == 2  # two links
    assert board.numer is second.tab.children[0]
    # The first card's buttons redraw the latest card's tables; its messages stay its own.
    first.revert_exclusions.click()
    assert table_rows(notebook, board.numer)[0] == ("a", False)
    assert notebook.entries(second.cap_out) == []


def test_card_without_a_data_workflow_object_fails_after_the_link(notebook):
    with pytest.raises(AttributeError):
        Sourceboard().data_summary_panel()
    assert len(notebook.objects()) == 1
