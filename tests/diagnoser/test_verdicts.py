"""One verdict in every slicing method and overfit detector.

Equal scores with a threshold derived from the data find nothing (no slice is worse than
another); a threshold the caller gave is always judged against; a slicing feature that would be
left out is refused by name; values a tree surrogate cannot split are refused by name.
"""
import numpy as np
import pandas as pd
import pytest
from frailscan_boosters import one_booster_thread  # noqa: F401
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

from vexo.diagnoser.biasgap import HistogramDetector, OverFit, OverFitComp, TreeDetector, UnderFit
from vexo.diagnoser.frailscan import (DuziDide, EnsembleTreeSlicing, HDRSlicing,
                                      HistogramSlicing, TreeSlicing)

pytestmark = pytest.mark.usefixtures("one_booster_thread")

N = 240
SLICERS = {"histogram": HistogramSlicing, "hdr": HDRSlicing, "tree": TreeSlicing,
           "xgb": EnsembleTreeSlicing}
DETECTORS = {"histogram": HistogramDetector, "tree": TreeDetector}


@pytest.fixture(scope="module")
def models():
    """A regressor without error (every squared error 0) and a classifier wrong on every row
    (every accuracy 0), each with the data it is scored on."""
    rs = np.random.RandomState(0)
    x = rs.uniform(0, 10, size=(N, 3))
    y = 2 * x[:, 0] + x[:, 1]
    labels = (x[:, 0] + x[:, 1] > 10).astype(int)
    return {
        "regressor without error": (DecisionTreeRegressor().fit(x, y), x, y),
        "classifier wrong on every row": (DecisionTreeClassifier().fit(x, 1 - labels), x, labels),
    }


# Threshold "at" is the common score (every row breaks it: a mean at the threshold is weak),
# "better" lies on its better side (no row breaks it).
CASES = {
    "derived threshold": dict(threshold=None, fnames=["X0"], want="nothing"),
    "caller's threshold at the common score": dict(threshold="at", fnames=["X0"], want="whole range"),
    "caller's threshold on the better side": dict(threshold="better", fnames=["X0"], want="nothing"),
    "two features, derived threshold": dict(threshold=None, fnames=["X0", "X1"], want="nothing"),
    "two features, caller's threshold at the common score":
        dict(threshold="at", fnames=["X0", "X1"], want="every row"),
    "three slicing features": dict(threshold="at", fnames=["X0", "X1", "X2"], want="refused"),
}


def check_verdict(out, case, x, nothing_text):
    want = case["want"]
    if want == "nothing":
        assert out == nothing_text
        return
    assert isinstance(out, pd.DataFrame)
    assert out["#Test"].sum() == N  # every row lies in a region, none twice
    if want == "whole range":
        assert len(out) == 1
        assert out.iloc[0, :2].tolist() == [x[:, 0].min(), x[:, 0].max()]


@pytest.mark.parametrize("case", list(CASES))
@pytest.mark.parametrize("kind", ["regressor without error", "classifier wrong on every row"])
@pytest.mark.parametrize("method", list(SLICERS))
def test_every_slicer_gives_the_same_verdict(models, method, kind, case):
    model, x, y = models[kind]
    c = CASES[case]
    score = 0.0  # squared error of the regressor, accuracy of the classifier
    sign = -1 if kind.startswith("regressor") else 1
    threshold = {None: None, "at": score, "better": score - 0.5 * sign}[c["threshold"]]
    s = SLICERS[method](model, threshold=threshold, min_support=1)
    if c["want"] == "refused":
        with pytest.raises(ValueError, match=r"^Only Support at most two slicing features\. "
                                             r".*remove the extra feature 'X2'\.$"):
            s.fit(x, y, x, y, fnames=c["fnames"])
        return
    out = s.fit(x, y, x, y, fnames=c["fnames"])
    check_verdict(out, c, x, "No weak regions detected.")
    if threshold is not None:
        assert s.threshold == threshold  # the caller's, never replaced


@pytest.mark.parametrize("case", list(CASES))
@pytest.mark.parametrize("kind", ["regressor without error", "classifier wrong on every row"])
@pytest.mark.parametrize("mode", ["Overfit", "Underfit"])
@pytest.mark.parametrize("method", list(DETECTORS))
def test_every_detector_gives_the_same_verdict(models, method, mode, kind, case):
    # Scored on its own training rows: every gap is 0.
    model, x, y = models[kind]
    c = CASES[case]
    sign = DETECTORS[method](model, mode=mode)._sign
    threshold = {None: None, "at": 0.0, "better": -0.5 * sign}[c["threshold"]]
    d = DETECTORS[method](model, mode=mode, threshold=threshold, min_support=1)
    if c["want"] == "refused":
        with pytest.raises(ValueError, match=r"remove the extra feature 'X2'\.$"):
            d.fit(x, y, x, y, fnames=c["fnames"])
        return
    out = d.fit(x, y, x, y, fnames=c["fnames"])
    check_verdict(out, c, x, f"No {mode} regions detected.")


def test_drivers_agree_on_a_model_without_error(models):
    """Every method and detector of the drivers, side by side on the same data."""
    model, x, y = models["regressor without error"]
    outputs = {}
    for method in ("histogram", "hdr", "tree", "xgb"):
        d = DuziDide(model, method=method)
        d.fit(x, y, x, y)
        d.diagnose("X0")
        outputs["DuziDide " + method] = d.output
    for cls in (OverFit, UnderFit):
        for method in ("histogram", "tree"):
            d = cls(model, method=method)
            d.fit(x, y, x, y)
            d.diagnose("X0", "X1")
            outputs[f"{cls.__name__} {method}"] = d.output.replace("Underfit", "Overfit")
    comp = OverFitComp({"a": model, "b": model})
    comp.fit(x, y, x, y)
    comp.diagnose("X0")
    for name, driver in comp.overfit_dict.items():
        outputs["OverFitComp " + name] = driver.output
    assert {k: v.replace("Overfit", "weak") for k, v in outputs.items()} == dict.fromkeys(
        outputs, "No weak regions detected.")


@pytest.mark.parametrize("names, extra", [
    (["X0", "X1", "X2"], "feature 'X2'"),
    (["X3", "X1", "X2", "X0"], "features 'X2', 'X0'"),
])
def test_the_refusal_names_every_extra_feature(models, names, extra):
    _, x, y = models["regressor without error"]
    x4 = np.c_[x, x[:, 0]]
    model = DecisionTreeRegressor().fit(x4, y)
    for cls in (*SLICERS.values(), *DETECTORS.values()):
        with pytest.raises(ValueError, match=rf"names {len(names)} features \(.*\): "
                                             rf"remove the extra {extra}\.$"):
            cls(model).fit(x4, y, x4, y, fnames=names)


# ---- Values beyond the 32-bit float range that the tree surrogates split in -----------------

def _wide_data(top):
    rs = np.random.RandomState(1)
    x = np.c_[rs.uniform(size=N), rs.uniform(size=N) * top]
    y = x[:, 0] + rs.normal(size=N)
    return x, y


class FirstColumn:
    _estimator_type = "regressor"

    def predict(self, x):
        return np.asarray(x)[:, 0]


@pytest.mark.parametrize("make, where", [
    (lambda: TreeSlicing(FirstColumn(), min_support=1), "the scored data"),
    (lambda: EnsembleTreeSlicing(FirstColumn(), min_support=1), "the scored data"),
    (lambda: TreeDetector(FirstColumn(), min_support=1), "test_x"),
])
def test_tree_strategies_refuse_values_beyond_float32_by_name(make, where):
    x, y = _wide_data(1e39)
    with pytest.raises(ValueError, match=rf"^slicing feature 'X1' in {where} holds values "
                                         r"\(from .* to .*\) beyond the 32-bit float range"):
        make().fit(x[:120], y[:120], x[120:], y[120:], fnames=["X1"])
    # Within the range nothing is left out: the leaves or cells hold every row.
    x, y = _wide_data(3e38)
    s = make()
    s.fit(x[:120], y[:120], x[120:], y[120:], fnames=["X1"])
    assert sum(r["counts"] for r in s.rule_list) == 120


@pytest.mark.parametrize("cls, method", [(DuziDide, "tree"), (DuziDide, "xgb"),
                                         (OverFit, "tree"), (UnderFit, "tree")])
def test_tree_drivers_refuse_values_beyond_float32_by_name(cls, method):
    x, y = _wide_data(1e39)
    d = cls(FirstColumn(), method=method)
    d.fit(x[:120], y[:120], x[120:], y[120:])
    with pytest.raises(ValueError, match=r"^slicing feature 'X1' in train_x .*"
                                         r"beyond the 32-bit float range"):
        d.diagnose("X1")
