"""What the comparison figures and tables say where a value is undefined or missing."""
import numpy as np
import pandas as pd
import pytest
from comparison_fakes import fitted, shown  # noqa: F401  (fixture)
from sklearn.base import BaseEstimator, RegressorMixin

from vexo.diagnoser.resilience import ResilienceGraph
from vexo.diagnoser.sturdycheck import RobustnessGraph
from vexo.diagnoser.trustcheck import Reliability


def record(value):
    return {"key": "k", "model": ["a", "b"], "input": None, "value": value}


def robustness(values):
    data = pd.DataFrame({"Model Name": ["a"] * 3 + ["b"] * 3, "Noise Level": [0, 0.1, 0.2] * 2,
                         "AUC": values, "Std": 0.0})
    return record({"metric": "AUC", "title": "t", "xlabel": "Noise Level", "ylabel": "AUC",
                   "data": data})


def resilience(values):
    data = pd.DataFrame({"Model Name": ["a"] * 3 + ["b"] * 3,
                         "Worst Sample Ratio": [0.1, 0.2, 0.3] * 2, "AUC": values})
    return record({"metric": "AUC", "sample_feature": None, "data": data})


@pytest.mark.parametrize("draw", [lambda v: RobustnessGraph.plot_perf_worst(robustness(v)),
                                  lambda v: ResilienceGraph.plot_perf(resilience(v))],
                         ids=["robustness", "resilience"])
@pytest.mark.parametrize("values, note", [
    ([np.nan] * 6, "AUC is undefined here: the rows scored hold one class only"),
    ([np.nan, 0.7, 0.8, 0.6, 0.7, 0.9], "points left out: AUC is undefined where the rows hold "
                                        "one class"),
    ([0.6, 0.7, 0.8, 0.6, 0.7, 0.9], None),
])
def test_an_undefined_auc_is_said_on_the_chart(shown, draw, values, note):
    draw(values)
    texts = [t.get_text() for t in shown[0].axes[0].texts]
    assert texts == ([note] if note else [])


class GapTolerant(RegressorMixin, BaseEstimator):
    """Reads a missing value as 0, as models with their own missing-value rule do."""

    def fit(self, X, y):
        return self

    def predict(self, X):
        return np.nan_to_num(np.asarray(X, float)).sum(axis=1)


def test_rows_without_a_value_are_in_no_marginal_bin():
    _, xt, yt, x, y = fitted("Regression", n=600)
    x = x.copy()
    x[::3, 0] = np.nan
    rel = Reliability({"m": GapTolerant()}, x, y, xt, yt)
    value = rel.diagnose_marginal("X0", bins=4)
    known = np.isfinite(x[rel.eval_idx, 0])
    assert value["missing"] == int((~known).sum()) > 0
    assert value["data"]["Count"].sum() == int(known.sum())
    assert value["data"]["Upper"].max() == pytest.approx(np.nanmax(x[rel.eval_idx, 0]))
