import numpy as np
import pytest
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.ensemble import RandomForestRegressor
from sklearn.linear_model import LinearRegression, LogisticRegression

from vexo.diagnoser import biasgap
from vexo.diagnoser.biasgap import (BaseDetector, HistogramDetector, OverFit, OverFitComp,
                                    TreeDetector, UnderFit)


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(1)
    x = rng.uniform(-1, 1, (800, 3))
    y = np.sin(3 * x[:, 0]) + 0.3 * rng.normal(size=800)
    return x[:400], y[:400], x[400:], y[400:]


@pytest.fixture(scope="module")
def forest(data):
    return RandomForestRegressor(n_estimators=15, max_depth=8, random_state=0).fit(*data[:2])


@pytest.fixture(scope="module")
def logistic(data):
    return LogisticRegression().fit(data[0], (data[1] > 0).astype(int))


def model_data(data):
    """The forest's data and the logistic model's, whose targets are its class labels."""
    labels = (data[1] > 0).astype(int), (data[3] > 0).astype(int)
    return ({"a": data[0], "b": data[0]}, {"a": data[1], "b": labels[0]},
            {"a": data[2], "b": data[2]}, {"a": data[3], "b": labels[1]})


def test_driver_settings_and_fit(forest, data):
    drv = OverFit(forest)
    assert (drv.feature_names, drv.threshold_ratio, drv.n_neighbors, drv.method, drv.n_bins,
            drv.max_depth, drv.min_support) == (None, 1.2, 1, "tree", 10, 3, 20)
    assert drv.fit(*data) is None
    assert drv.train_x is data[0] and drv.test_y is data[3]
    assert drv.feature_names == ["X0", "X1", "X2"]
    det = drv.diag
    assert type(det) is TreeDetector and det.mode == "Overfit" and det.min_support == 20
    assert (det.max_depth, det.n_bins, det.threshold, det.threshold_ratio) == (3, 10, None, 1.2)
    assert det.feature_names == ["X0", "X1", "X2"]
    names = ("a", "b", "c")
    hist = UnderFit(forest, feature_names=names, method="histogram", n_bins=4, min_support=7)
    hist.fit(*data)
    assert hist.feature_names == ["a", "b", "c"] and names == ("a", "b", "c")
    assert type(hist.diag) is HistogramDetector and hist.diag.mode == "Underfit"
    assert (hist.diag.n_bins, hist.diag.min_support, hist.diag._sign) == (4, 7, 1)


class FirstColumn(RegressorMixin, BaseEstimator):
    """Predicts its input's first column, whatever the number of columns."""

    def predict(self, x):
        return np.asarray(x)[:, 0]


def test_names_made_by_the_driver_follow_the_data(forest, data):
    drv = OverFit(FirstColumn())
    drv.fit(data[0][:, :2], data[1], data[2][:, :2], data[3])
    drv.fit(*data)
    assert drv.feature_names == ["X0", "X1", "X2"]
    # Names the caller gave are kept, and must fit the columns.
    drv = OverFit(forest, feature_names=["a", "b"])
    with pytest.raises(ValueError, match="feature_names holds 2 names but train_x has 3 columns"):
        drv.fit(*data)


def test_unknown_method_drops_the_previous_detector(forest, data):
    drv = OverFit(forest, method="histogram")
    drv.fit(*data)
    drv.diagnose("X0")
    drv.method = "Tree"
    assert drv.fit(data[0][:100], data[1][:100], data[2], data[3]) is None
    assert drv.train_x.shape == (100, 3)
    # The old detector, with the old data's threshold, must not run on the new data.
    assert not hasattr(drv, "diag")
    with pytest.raises(AttributeError, match="diag"):
        drv.diagnose("X0")


def test_failed_detector_build_drops_the_previous_detector(data):
    class Neither(BaseEstimator):
        def predict(self, x):
            return np.zeros(len(x))

    drv = OverFit(LinearRegression().fit(*data[:2]))
    drv.fit(*data)
    drv.estimator = Neither()
    with pytest.raises(AttributeError, match="score_config"):
        drv.fit(*data)
    assert not hasattr(drv, "diag")


@pytest.mark.parametrize("args, expected", [
    (("X2", None, None, None), ["X2"]),
    ((None, None, 1, None), ["X1"]),
    (("X1", None, 2, None), ["X1"]),
    ((None, None, 0, 2), ["X0", "X2"]),
    (("X0", "X0", None, None), ["X0", "X0"]),
    (("unknown", None, None, None), ["unknown"]),
])
def test_parse_params(forest, data, args, expected):
    drv = OverFit(forest)
    drv.fit(*data)
    assert drv.parse_params(*args) == expected


def test_parse_params_errors(forest, data):
    drv = OverFit(forest)
    with pytest.raises(TypeError):
        drv.parse_params(None, None, 0)
    with pytest.raises(TypeError):
        drv.parse_params(None, None, 0, None)  # no names before the first fit
    drv.fit(*data)
    with pytest.raises(IndexError):
        drv.parse_params(None, None, 5, None)


@pytest.mark.parametrize("method", ["diagnose", "show", "diagnose_plot", "diagnose_result"])
def test_run_methods_need_a_first_feature(forest, data, method):
    drv = OverFit(forest)
    drv.fit(*data)
    drv.output = "before"
    with pytest.raises(ValueError, match="Please specify feature_name0 or feature_id0."):
        getattr(drv, method)()
    assert drv.output == "before"


def test_diagnose_returns_the_drivers_detector(forest, data):
    drv = OverFit(forest, threshold_ratio=1.0)
    drv.fit(*data)
    det = drv.diagnose("X0")
    assert det is drv.diag
    first_output, first_threshold = drv.output, det.threshold
    assert isinstance(first_output, biasgap.pd.DataFrame)
    assert drv.diagnose(feature_id0=1, feature_id1=2) is det
    assert det.fidx == [1, 2] and drv.output is not first_output
    assert det.threshold == first_threshold
    # A new fit builds a new detector, which derives its threshold again.
    drv.fit(data[0][:200], data[1][:200], data[2], data[3])
    assert drv.diag is not det and drv.diag.threshold is None


def test_diagnose_result_and_plot(forest, data):
    drv = OverFit(forest, threshold_ratio=1.0)
    drv.fit(*data)
    summary = drv.diagnose_result("X1", "X2")
    assert list(summary) == ["params", "type", "score_name", "threshold", "data"]
    assert summary["params"] == {"feature0": "X1", "feature1": "X2"}
    assert (summary["type"], summary["score_name"]) == ("Overfit", "MSE")
    assert summary["threshold"] == drv.diag.threshold and summary["data"] is drv.output
    by_id = drv.diagnose_result(feature_id0=1)
    assert by_id["params"] == {"feature0": None, "feature1": None} and drv.diag.fidx == [1]
    named = drv.diagnose_result("X1", feature_id0=2)
    assert named["params"]["feature0"] == "X1" and drv.diag.fidx == [1]
    state = drv.diagnose_plot("X2")
    assert state["fidx"] == [2] and state["detected_region_stats"] is drv.diag.detected_region_stats
    under = UnderFit(forest, method="histogram")
    under.fit(*data)
    assert under.diagnose_result("X0")["type"] == "Underfit"
    assert under.diagnose_plot("X0")["mode"] == "Underfit"


def test_show_passes_figsize_and_response_only(forest, data, monkeypatch):
    calls, shown = [], []
    monkeypatch.setattr(BaseDetector, "global_visualize",
                        lambda self, **kw: calls.append(kw) or "ignored", raising=False)
    monkeypatch.setattr(biasgap, "display", shown.append)
    drv = UnderFit(forest, method="histogram", threshold_ratio=100.0)
    drv.fit(*data)
    assert drv.show("X1", None, None, None, (8, 6), True) is None
    assert calls == [{"figsize": (8, 6), "plot_response": True}]
    assert drv.output == "No Underfit regions detected."
    assert [w.value for w in shown] == [
        "<p class='notification info'>No Underfit regions detected.</p>"]

    class Text(str):
        pass

    drv.diag.fit = lambda *a, **k: Text("No Underfit regions detected.")
    drv.show("X1")
    assert len(shown) == 1  # only an exact text is shown as a notice


# -- model comparison ------------------------------------------------------------------------

def test_comparison_fit_shared_and_per_model_data(forest, logistic, data):
    comp = OverFitComp({"a": forest, "b": logistic})
    assert (comp.feature_names, comp.threshold_ratio, comp.n_neighbors, comp.method, comp.n_bins,
            comp.max_depth) == (None, 1.2, 1, "tree", 10, 3)
    # a classifier's targets are its class labels: real targets shared with it are refused
    with pytest.raises(ValueError, match="not among the estimator's classes"):
        comp.fit(*data)
    assert comp.fit(*model_data(data)) is None
    assert list(comp.overfit_dict) == ["a", "b"]
    a, b = comp.overfit_dict["a"], comp.overfit_dict["b"]
    assert type(a) is OverFit and a.estimator is forest and b.estimator is logistic
    assert a.min_support == 20 and a.train_x is data[0] and b.test_x is data[2]
    labels = (data[1] > 0).astype(int), (data[3] > 0).astype(int)
    per_model = [{"a": data[0], "b": data[0][:, :2], "extra": None},
                 {"a": data[1], "b": labels[0]}, {"a": data[2], "b": data[2][:, :2]},
                 {"a": data[3], "b": labels[1]}]
    comp.method = "histogram"
    comp.estimator = {"b": LogisticRegression().fit(data[0][:, :2], labels[0])}
    comp.fit(*per_model)
    assert list(comp.overfit_dict) == ["b"]
    assert comp.overfit_dict["b"].feature_names == ["X0", "X1"]
    assert type(comp.overfit_dict["b"].diag) is HistogramDetector
    comp.estimator = {}
    comp.fit(*data)
    assert comp.overfit_dict == {}
    with pytest.raises(ValueError):
        comp.diagnose("X0")


def test_gap_comparison(forest, logistic, data):
    comp = OverFitComp({"a": forest, "b": logistic}, threshold_ratio=1.0)
    comp.fit(*model_data(data))
    with pytest.raises(ValueError, match="Please specify feature_name0"):
        comp.diagnose()
    result = comp.diagnose("X0")
    assert list(result) == ["xlabel", "ylabel", "title", "data"]
    assert (result["xlabel"], result["ylabel"], result["title"]) == (
        "X0", "ACC Gap", "Overfit Comparison")
    table = result["data"]
    assert table.shape == (2000, 3) and table.dtype.kind == "U"
    assert set(table[:1000, 0]) == {"a"} and set(table[1000:, 0]) == {"b"}
    grid = table[:1000, 1].astype(float)
    column = data[2][:, 0]
    assert np.array_equal(grid, np.linspace(column.min(), column.max(), 1000))
    # Each grid point takes the gap of the leaf holding it; the maximum belongs to the last.
    rules = comp.overfit_dict["a"].diag.rule_list
    gaps = table[:1000, 2].astype(float)
    for point, gap in zip(grid[::97], gaps[::97]):
        holder = [r for r in rules
                  if r["splits"]["f0"]["lb"] <= point < r["splits"]["f0"]["ub"]][-1]
        assert gap == float(holder["values"])
    with pytest.raises(ValueError, match="'nope' is not a feature name; the features are 'X0'"):
        comp.diagnose("nope")


def test_gap_comparison_of_a_tree_without_split(data):
    # 30 test rows cannot make two leaves of 20.
    comp = OverFitComp({7: LinearRegression().fit(*data[:2])})
    comp.fit(data[0], data[1], data[2][:30], data[3][:30])
    result = comp.diagnose("X1")
    rule = comp.overfit_dict[7].diag.rule_list[0]
    assert rule["splits"] == {}
    assert result["data"].dtype.kind == "f"
    assert np.all(result["data"][:, 0] == 7) and np.all(result["data"][:, 2] == rule["values"])


def test_gap_comparison_names_a_tuple_key_by_its_text(forest, data):
    # numpy would spread a tuple over two columns of the stacked rows.
    comp = OverFitComp({("forest", 1): forest, ("forest", 2): forest}, method="histogram")
    comp.fit(*data)
    result = comp.diagnose("X2")["data"]
    assert result.shape == (2000, 3)
    assert list(dict.fromkeys(result[:, 0])) == ["('forest', 1)", "('forest', 2)"]
    np.testing.assert_array_equal(result[:1000, 1:], result[1000:, 1:])


def test_gap_comparison_histogram_closed_last_bin(forest, data):
    comp = OverFitComp({"m": forest}, method="histogram")
    comp.fit(*data)
    result = comp.diagnose("X2")
    rules = comp.overfit_dict["m"].diag.rule_list
    top = max(rules, key=lambda r: r["splits"]["f0"]["ub"])
    assert float(result["data"][-1, 2]) == float(top["values"])
