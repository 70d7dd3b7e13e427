"""DuzidideGraph: the result summary of a stored record, and both drawings fed by real runs."""
import ipywidgets
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

from vexo.diagnoser import frailscan as fs


@pytest.fixture
def shown(monkeypatch):
    shown = []
    monkeypatch.setattr(fs, "display", shown.append)
    return shown


def summary(data, threshold=0.25, score_name="MSE"):
    return {"value": {"params": {"ignored": True}, "score_name": score_name,
                      "threshold": threshold, "data": data}}


def test_result_table_is_printed_and_displayed(capsys, shown):
    table = pd.DataFrame({"[X1": [0.0], "X1)": [1.0], "Gap": [0.3]})
    assert fs.DuzidideGraph.plot_result(summary(table)) is None
    assert capsys.readouterr().out == "Weak Regions cut-off at test MSE: 0.25000\n"
    assert len(shown) == 1 and shown[0] is table


def test_nothing_found_shows_an_empty_html(capsys, shown):
    fs.DuzidideGraph.plot_result(diagnose_result=summary("No weak regions detected."))
    assert capsys.readouterr().out == "Weak Regions cut-off at test MSE: 0.25000\n"
    (widget,) = shown
    assert isinstance(widget, ipywidgets.HTML) and widget.value == ""


@pytest.mark.parametrize(
    "threshold, score_name, line",
    [
        (3, "ACC", "Weak Regions cut-off at test ACC: 3.00000"),
        (0.123456789, "MSE", "Weak Regions cut-off at test MSE: 0.12346"),
        (np.float64(2.5), "MAE", "Weak Regions cut-off at test MAE: 2.50000"),
    ],
)
def test_cut_off_line_format(capsys, shown, threshold, score_name, line):
    fs.DuzidideGraph().plot_result(summary(None, threshold, score_name))
    assert capsys.readouterr().out == line + "\n"
    assert shown == [None]  # neither table nor text: displayed unchanged


def test_text_subclass_is_displayed_not_replaced(capsys, shown):
    class Note(str):
        pass

    note = Note("No weak regions detected.")
    fs.DuzidideGraph.plot_result(summary(note))
    assert shown == [note]


@pytest.mark.parametrize(
    "record, error",
    [
        ({}, KeyError),
        ({"value": {"threshold": 0.1, "data": "x"}}, KeyError),
        ({"value": {"score_name": "MSE", "threshold": None, "data": "x"}}, TypeError),
    ],
)
def test_bad_summary_fails_before_printing(capsys, shown, record, error):
    with pytest.raises(error):
        fs.DuzidideGraph.plot_result(record)
    assert capsys.readouterr().out == ""
    assert shown == []


def test_plot_duzidide_missing_value_is_a_key_error():
    with pytest.raises(KeyError):
        fs.DuzidideGraph.plot_duzidide({"data": {}})
    assert plt.get_fignums() == []
