import ast
import importlib
import importlib.util
import inspect
import pathlib
import re

import pytest

MODULES = {
    "vexo.diagnoser.frailscan": [
        "BaseSlicing", "HistogramSlicing", "HDRSlicing", "TreeSlicing",
        "EnsembleTreeSlicing", "ManualSlicing", "DuziDide", "DuzidideGraph",
    ],
    "vexo.diagnoser.biasgap": [
        "BaseDetector", "HistogramDetector", "TreeDetector", "OverFit", "UnderFit",
        "OverFitComp", "OverfitGraph",
    ],
    "vexo.diagnoser.scorecheck": ["Performance", "PerformanceComp", "AccuracyGraph"],
    "vexo.models.glm": [
        "GLMRegressor", "GLMClassifier", "BaseVxLinear", "VxElasticNet", "VxLinearRegression",
        "VxLasso", "VxRidge", "VxLogisticRegression",
    ],
    "vexo.workflow.plots": ["PlotHBar", "PlotHeatmap", "PlotEffect"],
    "vexo.workflow.insightkit": ["Insightkit", "InterpretGraph"],
    "vexo.workflow.rivalkit": ["Rivalkit"],
    "vexo.dashboard.rivalboard": ["ModelRivalboard"],
    "vexo.workflow.tunesheet": [],
    "vexo.dashboard.sourceboard": ["FetcheryPanel", "Sourceboard"],
    "vexo.dashboard.insightboard": ["Insightboard"],
    "vexo.dashboard.reasonboard": ["Reasonboard"],
    "vexo.dashboard.triageboard": ["Triageboard"],
    "vexo.dashboard.trainboard": ["ModelParameterPanel", "ModelTuningPanel", "ModelTrainingPanel"],
}


@pytest.mark.parametrize("dotted", sorted(MODULES))
def test_module_exposes_its_classes(dotted):
    module = importlib.import_module(dotted)
    for name in MODULES[dotted]:
        cls = getattr(module, name)
        assert cls.__module__ == dotted


# pybind11 puts the signature first in a method's __doc__; only the text after it counts.
_SIGNATURE = re.compile(r"^\w+\(.*\)( -> .*)?$")


def _own_text(obj):
    doc = inspect.getdoc(obj) or ""
    return "\n".join(line for line in doc.splitlines() if not _SIGNATURE.match(line.strip())).strip()


def _public_methods(cls):
    for name, member in vars(cls).items():
        if name.startswith("_"):
            continue
        if isinstance(member, (staticmethod, classmethod)):
            member = member.__func__
        if callable(member):
            yield name, member


@pytest.mark.parametrize("dotted", sorted(MODULES))
def test_every_public_class_and_method_has_a_docstring(dotted):
    module = importlib.import_module(dotted)
    missing = []
    for name in MODULES[dotted]:
        cls = getattr(module, name)
        if not _own_text(cls):
            missing.append(name)
        missing += [f"{name}.{m}" for m, f in _public_methods(cls) if not _own_text(f)]
    assert not missing, f"no docstring: {missing}"


@pytest.mark.parametrize("dotted", sorted(MODULES))
def test_type_stub_matches_the_module(dotted):
    """Each extension module ships a stub beside it naming its classes and their methods."""
    origin = pathlib.Path(importlib.util.find_spec(dotted).origin)
    stub = origin.parent / (dotted.rsplit(".", 1)[1] + ".pyi")
    package = pathlib.Path(importlib.util.find_spec("vexo").submodule_search_locations[0])
    assert (package / "py.typed").exists()
    tree = ast.parse(stub.read_text())
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    assert set(MODULES[dotted]) <= set(classes)
    module = importlib.import_module(dotted)
    for name, node in classes.items():
        cls = getattr(module, name)
        for item in node.body:
            if isinstance(item, ast.FunctionDef) and item.name != "__getattr__":
                assert hasattr(cls, item.name), f"{name}.{item.name} is in the stub only"
