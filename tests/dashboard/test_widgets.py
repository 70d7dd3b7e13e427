import re

import ipywidgets as widgets
import pandas as pd
import pytest
from IPython.display import HTML, Javascript, clear_output, display

from vexo.dashboard import util
from vexo.dashboard.util import dashboard_style, expand_colab_cell_height
from vexo.dashboard.widgets import VxWidget

HOSTILE = "<script>alert('x')</script>&\""


def rows_of(markup):
    return re.findall(r"<tr(?: class='([^']*)')?>(.*?)</tr>", markup)


@pytest.mark.parametrize("signal, classes", [
    ("info", "notification info"), ("warn", "notification warn"),
    ("error", "notification error"),
])
def test_notification_escapes_its_text_and_carries_the_signal_classes(signal, classes):
    note = VxWidget.notification(text=HOSTILE, signal_type=signal)
    assert isinstance(note, widgets.HTML)
    assert note.value.startswith(f"<p class='{classes}'>")
    assert "<script>" not in note.value and "&lt;script&gt;" in note.value


def test_notification_refuses_an_unknown_signal():
    with pytest.raises(ValueError, match="signal_type"):
        VxWidget.notification(text="x", signal_type="loud")


def test_table_shows_labels_escapes_cells_and_marks_rows():
    df = pd.DataFrame({"name": ["a", HOSTILE, "c"], HOSTILE: [1.5, 2.0, float("nan")]},
                      index=["r0", "r1", "r2"])
    markup = VxWidget.table(df, exclude_list=[False, True, True]).value
    assert "<script>" not in markup and markup.count("&lt;script&gt;") == 2
    body = rows_of(markup)[1:]
    assert [c for c, _ in body] == ["", "excluded", "excluded"]
    assert "<th>r0</th><td>a</td><td>1.5</td>" in body[0][1]
    assert "NaN" in body[2][1]
    top = VxWidget.table(df, hightlight_row=1).value
    assert [c for c, _ in rows_of(top)[1:]] == ["highlight", "", ""]


@pytest.mark.parametrize("kwargs, error", [
    (dict(exclude_list=[True]), ValueError),
    (dict(hightlight_row=0), ValueError),
    (dict(hightlight_row=4), ValueError),
])
def test_table_refuses_flags_that_do_not_fit_the_rows(kwargs, error):
    with pytest.raises(error):
        VxWidget.table(pd.DataFrame({"a": [1, 2, 3]}), **kwargs)


def test_tables_need_a_frame():
    with pytest.raises(TypeError, match="DataFrame"):
        VxWidget.table([[1, 2]])


def test_long_cells_follow_the_pandas_column_width_option():
    df = pd.DataFrame({"a": ["x" * 120]})
    with pd.option_context("display.max_colwidth", 50):
        assert "x" * 48 not in VxWidget.table(df).value
    with pd.option_context("display.max_colwidth", 200):
        assert "x" * 120 in VxWidget.table(df).value


def test_table_without_row_numbers_is_shown_in_the_current_area(notebook):
    out = widgets.Output()
    df = pd.DataFrame([["Target variable", "y"], ["Excluded features", ["a", "b"]]])
    with out:
        assert VxWidget.table_without_row_number_direct(df) is None
    (shown,) = notebook.objects(out)
    assert isinstance(shown, HTML)
    assert "<thead>" not in shown.data and "<th>" not in shown.data
    assert "<td>Excluded features</td><td>[&#x27;a&#x27;, &#x27;b&#x27;]</td>" in shown.data
    named = pd.DataFrame({"k": [1]})
    with out:
        VxWidget.table_without_row_number_direct(named)
    assert "<th>k</th>" in notebook.objects(out)[-1].data


def test_gaps_and_divider_are_widgets_of_the_given_size():
    assert VxWidget.margin_top("10px").layout.height == "10px"
    assert VxWidget.margin_right("30px").layout.width == "30px"
    assert "<hr" in VxWidget.divider().value


@pytest.mark.parametrize("platform", ["jupyter", None, "colab", "colab');alert(1);//", 3])
def test_colab_height_fix_never_raises_and_never_echoes_the_platform(notebook, platform):
    assert expand_colab_cell_height(platform) is None
    shown = notebook.objects()
    if platform == "colab":
        (script,) = shown
        assert isinstance(script, Javascript) and "setIframeHeight" in script.data
    else:
        assert shown == []


def test_colab_height_fix_swallows_display_failures(monkeypatch):
    def broken(*args, **kwargs):
        raise RuntimeError("no front end")

    monkeypatch.setattr(util, "display", broken)
    assert expand_colab_cell_height("colab") is None


def test_shipped_stylesheet_styles_every_panel_class():
    css = dashboard_style().data
    for cls in ["card", "card-with-tab", "overflow-fix", "no-margin", "narrow-tab",
                "inner-padding", "fix-img", "pbtn", "inner-card", "list", "list-item",
                "progress-train", "fix-config-from-overflow", "register-btn",
                "register-btn-colab", "data-summary-tab", "form", "split-btn",
                "input-width-with-parent", "notification", "info", "error", "warn"]:
        assert re.search(rf"\.{re.escape(cls)}\b", css), cls
    assert "http" not in css  # nothing fetched


def test_harness_areas_capture_like_a_notebook(notebook):
    outer, inner = widgets.Output(), widgets.Output()
    with outer:
        print("one")
        display(widgets.HTML("two"))
        with inner:
            raise KeyError("lost")
    assert notebook.texts(outer) == ["one\n", "two"]
    assert [type(e) for e in notebook.errors(inner)] == [KeyError]
    with outer:
        clear_output(wait=True)
    assert notebook.texts(outer) == ["one\n", "two"]  # a waiting clear waits for new content
    with outer:
        display(HTML("<b>three</b>"))
    assert notebook.texts(outer) == ["<b>three</b>"]
    outer.clear_output()
    assert notebook.entries(outer) == []


@pytest.mark.parametrize("setting, link", [
    ("", ""),  # the default: the front end serves the icon font, nothing is fetched
    (None, ""),
    ("static/icons.css", '<link rel="stylesheet" href="static/icons.css"/>'),
    ('x.css"><script>', '<link rel="stylesheet" href="x.css&quot;&gt;&lt;script&gt;"/>'),
])
def test_icon_stylesheet_link_follows_its_setting(notebook, monkeypatch, setting, link):
    import numpy as np
    from vexo.dashboard import widgets as vx_widgets
    from vexo.dashboard.sourceboard import Sourceboard
    from vexo.workflow.sourcekit import DataLoadAPI, Sourcekit

    assert "://" not in vx_widgets.ICON_STYLESHEET  # no outside host by default
    monkeypatch.setattr(vx_widgets, "ICON_STYLESHEET", setting)
    frame = pd.DataFrame({"a": np.arange(6.0), "b": ["u", "v"] * 3})
    Sourceboard(Sourcekit(DataLoadAPI().data_load(data=frame))).data_summary_panel()
    shown = notebook.objects()[0]
    assert isinstance(shown, widgets.HTML) and shown.value == link
