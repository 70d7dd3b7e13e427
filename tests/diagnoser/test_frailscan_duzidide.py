import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression, LogisticRegression

from vexo.diagnoser import frailscan
from vexo.diagnoser.frailscan import DuziDide, HDRSlicing, HistogramSlicing


@pytest.fixture(scope="module")
def data():
    rs = np.random.RandomState(0)
    x = rs.uniform(0, 10, size=(800, 3))
    y = x[:, 0] + np.where(x[:, 1] > 7, 3.0, 0.2) * rs.normal(size=800)
    model = LinearRegression().fit(x[:400], y[:400])
    return model, x[:400], y[:400], x[400:], y[400:]


def fitted(data, **kw):
    model, trx, tr_y, tex, te_y = data
    d = DuziDide(model, **kw)
    d.fit(trx, tr_y, tex, te_y)
    return d


def test_settings_are_stored():
    d = DuziDide("est")
    assert (d.estimator, d.feature_names, d.threshold_ratio, d.method, d.n_bins, d.max_depth,
            d.n_estimators, d.min_support) == ("est", None, 1.2, "tree", 10, 3, 30, 20)
    assert not hasattr(d, "diag")


@pytest.mark.parametrize("method, cls", [("histogram", HistogramSlicing), ("hdr", HDRSlicing)])
def test_fit_builds_the_slicer_with_the_driver_settings(data, method, cls):
    d = fitted(data, method=method, n_bins=7, min_support=11, threshold_ratio=1.5)
    assert type(d.diag) is cls
    assert (d.diag.n_bins, d.diag.min_support, d.diag.threshold_ratio) == (7, 11, 1.5)
    assert d.diag.feature_names == ["X0", "X1", "X2"] and d.diag.threshold is None
    assert d.use_test is False and d.train_x is data[1]
    if cls is HDRSlicing:
        assert (d.diag.kde_subsample_size, d.diag.random_state) == (500, 0)


def test_classifier_gets_the_inverted_ratio(data):
    _, trx, tr_y, tex, te_y = data
    labels = (tr_y > 5).astype(int)
    d = DuziDide(LogisticRegression().fit(trx, labels), method="histogram")
    d.fit(trx, labels, tex, (te_y > 5).astype(int))
    assert d.diag.score_name == "ACC" and d.diag.threshold_ratio == 1 / 1.2


@pytest.mark.parametrize("method", ["Tree", "", None])
def test_unknown_method_drops_the_earlier_slicer(data, method):
    d = fitted(data, method="histogram")
    d.method = method
    model, trx, tr_y, tex, te_y = data
    assert d.fit(trx, tr_y, tex, te_y) is None
    assert not hasattr(d, "diag")
    with pytest.raises(AttributeError):
        d.diagnose("X1")


def test_names_given_and_made(data):
    model, trx, tr_y, tex, te_y = data
    d = DuziDide(model, feature_names=("a", "b", "c"), method="histogram")
    d.fit(trx, tr_y, tex, te_y)
    assert d.feature_names == ["a", "b", "c"]
    d = fitted(data, method="histogram")
    wide = np.column_stack([trx, trx])
    d.estimator = LinearRegression().fit(wide, tr_y)
    d.fit(wide, tr_y, np.column_stack([tex, tex]), te_y)
    assert d.feature_names == ["X0", "X1", "X2", "X3", "X4", "X5"]
    d.diagnose("X5")
    assert d.diag.fidx == [5]


@pytest.mark.parametrize("args, names", [
    (("X1", None, 5, 0), ["X1", "X0"]),
    ((None, None, -1, None), ["X2"]),
    (("X1", "X1", None, None), ["X1", "X1"]),
    (("", None, None, None), [""]),
])
def test_parse_params(data, args, names):
    assert fitted(data, method="histogram").parse_params(*args) == names


def test_parse_params_errors(data):
    d = fitted(data, method="histogram")
    with pytest.raises(ValueError, match="^Please specify feature_name0 or feature_id0.$"):
        d.parse_params(None, "X2", None, None)
    with pytest.raises(TypeError):
        d.parse_params("X1", None, None)
    with pytest.raises(IndexError):
        d.parse_params(None, None, 9, None)
    with pytest.raises(TypeError):
        DuziDide("est").parse_params(None, None, 0, None)


def test_run_methods(data):
    d = fitted(data, method="histogram")
    diag = d.diagnose("X1")
    assert diag is d.diag and d.diagnose(feature_id0=1) is diag
    assert isinstance(d.output, pd.DataFrame) and list(d.output.columns)[0] == "[X1"
    first = d.diag.threshold
    state = d.diagnose_plot("X0", "X1")
    assert state["use_test"] is False and state["fidx"] == [0, 1]
    assert d.diag.threshold == first == 1.2 * np.mean(d.diag.scores)
    summary = d.diagnose_result(feature_id0=1)
    assert list(summary) == ["params", "score_name", "threshold", "data", "use_test"]
    assert summary["use_test"] is False
    assert summary["params"] == {"feature0": None, "feature1": None}
    assert summary["data"] is d.output and summary["score_name"] == "MSE"
    assert d.diagnose_result("X1")["params"] == {"feature0": "X1", "feature1": None}


def test_run_before_fit(data):
    with pytest.raises(AttributeError):
        DuziDide(data[0]).diagnose("X1")


class Recorder:
    def __init__(self):
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))


def test_show_passes_the_chart_settings_and_shows_the_notice(data, monkeypatch):
    chart, shown = Recorder(), Recorder()
    monkeypatch.setattr(HistogramSlicing, "global_visualize", chart, raising=False)
    monkeypatch.setattr(frailscan, "display", shown)
    d = fitted(data, method="histogram")
    assert d.show("X1") is None
    assert chart.calls == [((), {"figsize": (6, 5), "plot_response": False})]
    assert shown.calls == []
    d.diag.threshold = 1e9  # nothing is that bad
    d.show("X1", figsize=(3, 2), plot_response=True)
    assert chart.calls[-1][1] == {"figsize": (3, 2), "plot_response": True}
    (widget,), _ = shown.calls[0]
    assert widget.value == "<p class='notification info'>No weak regions detected.</p>"


def test_show_draws_the_chart(data, monkeypatch):
    if not hasattr(HistogramSlicing, "global_visualize"):
        pytest.skip("weak-region chart not built")
    monkeypatch.setattr(plt, "show", lambda *a, **k: None)
    d = fitted(data, method="hdr")
    d.show("X1")
    assert len(plt.get_fignums()) == 1
