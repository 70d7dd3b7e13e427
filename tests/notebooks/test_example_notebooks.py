import importlib.util
import json
from pathlib import Path

import nbformat
import pytest

ROOT = Path(__file__).resolve().parents[2]
WIDGET_STATE = "application/vnd.jupyter.widget-state+json"
NOTEBOOKS = sorted((ROOT / "examples").glob("*.ipynb"))


def runner():
    found = importlib.util.spec_from_file_location("run_notebooks", ROOT / "scripts" / "run_notebooks.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@pytest.mark.parametrize("path", NOTEBOOKS, ids=[p.stem for p in NOTEBOOKS])
def test_example_notebook_runs_without_errors(path, tmp_path):
    assert runner().run(path, tmp_path) == []
    executed = nbformat.read(tmp_path / path.name, as_version=4)
    outputs = [o for cell in executed.cells for o in cell.get("outputs", [])]
    assert outputs, "the executed notebook shows nothing"
    if path.stem == "diagnosers":
        assert any("image/png" in o.get("data", {}) for o in outputs)  # the figures
    if path.stem == "panels":
        # What the panels drew lives in their widgets' state: every step got through.
        state = json.dumps(executed.metadata["widgets"][WIDGET_STATE])
        for shown in ("Default Data Preparation Done", "Model Training Done", "Register EBM Done",
                      "Model Tuning Done", "Register &#x27;ReLU-DNN_tuned&#x27; Done",
                      "Global-Interpretability", "Global-Explainability", "DuziDide",
                      "Resilience", "image/png", "vx-table"):
            assert shown in state, shown


def test_runner_reports_failing_cells_and_panel_errors(tmp_path):
    book = nbformat.v4.new_notebook()
    book.metadata["kernelspec"] = {"name": "python3", "display_name": "Python 3",
                                   "language": "python"}
    book.cells = [
        nbformat.v4.new_code_cell(
            "import ipywidgets as w\nfrom IPython.display import display, HTML\n"
            "out = w.Output()\nwith out:\n"
            "    display(HTML(\"<p class='notification error'>broken</p>\"))\nout"),
        nbformat.v4.new_code_cell("1 / 0"),
    ]
    path = tmp_path / "broken.ipynb"
    nbformat.write(book, path)
    found = runner().run(path, tmp_path / "out")
    assert any("ZeroDivisionError" in p for p in found)
    assert "a panel shows an error notification" in found
