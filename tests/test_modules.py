import importlib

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
    "vexo.workflow.tunesheet": [],
    "vexo.dashboard.sourceboard": ["FetcheryPanel", "Sourceboard"],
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
