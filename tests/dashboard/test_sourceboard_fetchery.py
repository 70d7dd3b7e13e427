import datetime
import io

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from notebook import find_one
from vexo.dashboard import sourceboard
from vexo.dashboard.sourceboard import FetcheryPanel

MB = 1024 * 1024


def upload(control, content: bytes, name="data.csv"):
    control.value = ({"name": name, "type": "text/csv", "size": len(content),
                      "content": memoryview(content), "last_modified": datetime.datetime.now()},)


def upload_parts(notebook, area):
    """The upload control and the message area shown in the area below the chooser."""
    (upload_all,) = notebook.objects(area)
    return find_one(upload_all, widgets.FileUpload), upload_all.children[1]


def test_chooser_offers_select_data_then_the_given_options():
    panel = FetcheryPanel()
    chooser, area = panel.fetchery_panel().children
    assert chooser.options == ("Select Data",) and chooser.value == "Select Data"
    assert isinstance(area, widgets.Output)
    chooser, _ = panel.fetchery_panel(["diabetes", "Upload new data"]).children
    assert chooser.options == ("Select Data", "diabetes", "Upload new data")
    assert chooser.layout.width == "20%" and chooser.description == ""


def test_nothing_is_loaded_before_a_choice(notebook):
    panel = FetcheryPanel()
    _, area = panel.fetchery_panel(["diabetes"]).children
    assert notebook.entries(area) == []
    # Run from the top, the cell after the chooser tells what to do first.
    with pytest.raises(AttributeError, match="choose a data set or upload a CSV file in this "
                                             "panel's chooser above first"):
        panel.get_dataset()


def test_named_data_set_is_loaded_shown_below_the_message_area_and_shared(notebook):
    panel = FetcheryPanel()
    chooser, area = panel.fetchery_panel(["diabetes", "iris"]).children
    chooser.value = "diabetes"
    cap_out, table = notebook.objects(area)
    assert isinstance(cap_out, widgets.Output) and notebook.entries(cap_out) == []
    dataset = panel.get_dataset()
    pd.testing.assert_frame_equal(table, pd.DataFrame(dataset.data, columns=dataset.columns))
    assert table.shape == (442, 11)
    # A second tree of the same panel replaces the one data set.
    other, _ = panel.fetchery_panel(["iris"]).children
    other.value = "iris"
    assert panel.get_dataset().columns[-1] == "target" and len(panel.get_dataset().data) == 150
    chooser.value = "Select Data"
    assert notebook.entries(area) == []
    assert len(panel.get_dataset().data) == 150


def boom(error):
    def raise_(*args, **kwargs):
        raise error
    return raise_


@pytest.mark.parametrize("patch, text, replaced", [
    # An offline name that is not in the table: said so, not blamed on the network.
    (None, "could not be fetched (UnknownDataSetError: Unknown data set", False),
    (("load_online_data", boom(ConnectionError("unreachable"))), "Loading Fail: No network.",
     False),
    (("data_load", boom(ValueError("Duplicate column names: a."))),
     "could not be made into a data set (ValueError: Duplicate column names: a.)", False),
    (("data_load", lambda data: type("Odd", (), {"data": np.zeros((2, 2)), "columns": ["a"]})()),
     "was loaded but its table cannot be shown", True),
])
def test_each_failed_step_of_a_named_load_says_which_it_was(notebook, monkeypatch, patch, text,
                                                           replaced):
    panel = FetcheryPanel()
    second = "mnist" if patch is None else "iris"
    chooser, area = panel.fetchery_panel(["diabetes", second]).children
    chooser.value = "diabetes"
    before = panel.get_dataset()
    if patch and patch[0] == "load_online_data":
        monkeypatch.setattr(sourceboard, "load_online_data", patch[1])
    elif patch:
        monkeypatch.setattr(panel.dataload_api, "data_load", patch[1])
    chooser.value = second
    cap_out, note = notebook.objects(area)
    assert notebook.entries(cap_out) == []  # "Loading..." is gone
    assert note.value.startswith("<p class='notification error'>")
    assert text.replace("'", "&#x27;") in note.value
    assert (panel.get_dataset() is not before) == replaced


def test_what_the_fetch_prints_stays_hidden(notebook, monkeypatch):
    def chatty(name):
        print("downloading", name)
        return pd.DataFrame({"a": [1.0, 2.0], "b": [3.0, 4.0]})

    monkeypatch.setattr(sourceboard, "load_online_data", chatty)
    panel = FetcheryPanel()
    chooser, area = panel.fetchery_panel(["tiny"]).children
    chooser.value = "tiny"
    cap_out, table = notebook.objects(area)
    texts = notebook.texts(area) + notebook.texts(cap_out) + notebook.texts()
    assert not any("downloading" in t for t in texts)
    assert table.shape == (2, 2)


def test_uploaded_csv_has_no_header_row_and_the_control_takes_another_at_once(notebook):
    panel = FetcheryPanel()
    received = []
    original = panel.dataload_api.data_load

    def spy(data):
        received.append(data)
        return original(data=data)

    panel.dataload_api.data_load = spy
    chooser, area = panel.fetchery_panel(["Upload new data"]).children
    chooser.value = "Upload new data"
    control, cap_out = upload_parts(notebook, area)
    assert control.accept == ".csv" and not control.multiple and not control.disabled
    assert "File size limit 10MB" in notebook.objects(area)[0].children[0].children[1].value
    upload(control, b"1,2\n3,4\n5,6\n")
    (frame,) = received
    assert frame.shape == (3, 2) and list(frame.columns) == [0, 1]
    assert frame.iloc[0].tolist() == [1, 2]
    # Emptied (its button no longer counts a file) and enabled: another file is taken at once.
    assert not control.disabled and control.value == ()
    (table,) = notebook.objects(cap_out)
    assert list(table.columns) == ["X0", "X1"] and table.shape == (3, 2)
    assert isinstance(panel.data_name, io.StringIO)
    assert panel.data_name.getvalue() == "1,2\n3,4\n5,6\n"
    upload(control, b"7,8,9\n1,2,3\n")
    assert panel.get_dataset().columns == ["X0", "X1", "X2"] and len(received) == 2
    (table,) = notebook.objects(cap_out)
    assert table.shape == (2, 3)

    # A new upload control, above the message area that still holds the previous table.
    chooser.value = "Select Data"
    chooser.value = "Upload new data"
    control2, cap_out2 = upload_parts(notebook, area)
    assert control2 is not control and not control2.disabled
    assert cap_out2 is cap_out and len(notebook.objects(cap_out)) == 1


def test_a_spreadsheet_export_with_its_byte_order_mark_loads(notebook):
    panel = FetcheryPanel()
    chooser, area = panel.fetchery_panel(["Upload new data"]).children
    chooser.value = "Upload new data"
    control, cap_out = upload_parts(notebook, area)
    upload(control, "\ufeff5,red\r\n6,green\r\n#DIV/0!,blue\r\n".encode())
    assert notebook.errors(cap_out) == []
    data = panel.get_dataset().data
    assert data[:, 1].tolist() == ["red", "green", "blue"]
    np.testing.assert_array_equal(data[:, 0].astype(float), [5.0, 6.0, np.nan])
    assert panel.data_name.getvalue() == "5,red\r\n6,green\r\n#DIV/0!,blue\r\n"


@pytest.mark.parametrize("content, text", [
    (b"\xff\xfe1,2\n", "Upload Fail: the file is not UTF-8 text."),
    (b"", "Upload Fail: the file is empty."),
    (b'1,"2\n3,4\n', "cannot be read as comma-separated data (Error tokenizing data"),
    (b"1" * (10 * MB + 1), "larger than the 10MB limit"),
])
def test_a_failed_upload_says_why_and_enables_the_control_again(notebook, content, text):
    panel = FetcheryPanel()
    chooser, area = panel.fetchery_panel(["Upload new data"]).children
    chooser.value = "Upload new data"
    control, cap_out = upload_parts(notebook, area)
    upload(control, content)
    (note,) = notebook.objects(cap_out)
    assert note.value.startswith("<p class='notification error'>") and text in note.value
    assert not control.disabled and control.value == ()
    with pytest.raises(AttributeError):
        panel.get_dataset()
    # The same control takes a good file afterwards.
    upload(control, b"1,2\n3,4\n")
    assert panel.get_dataset().columns == ["X0", "X1"] and not control.disabled


def test_upload_refused_by_the_data_set_step(notebook, monkeypatch):
    panel = FetcheryPanel()
    monkeypatch.setattr(panel.dataload_api, "data_load", boom(TypeError("not a table")))
    chooser, area = panel.fetchery_panel(["Upload new data"]).children
    chooser.value = "Upload new data"
    control, cap_out = upload_parts(notebook, area)
    upload(control, b"1,2\n")
    assert "could not be made into a data set (TypeError: not a table)" in notebook.texts(cap_out)[0]
    assert not control.disabled


def test_named_load_after_an_upload_empties_the_message_area(notebook):
    panel = FetcheryPanel()
    chooser, area = panel.fetchery_panel(["Upload new data", "breast_cancer"]).children
    chooser.value = "Upload new data"
    control, cap_out = upload_parts(notebook, area)
    upload(control, b"1,2\n")
    chooser.value = "breast_cancer"
    shown_cap, table = notebook.objects(area)
    assert shown_cap is cap_out and notebook.entries(cap_out) == []
    assert table.shape == (569, 31)
