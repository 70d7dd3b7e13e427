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


@pytest.mark.parametrize("use_test, rows", [(False, "train"), (True, "test"), (None, "test")])
def test_cut_off_line_names_the_rows_the_threshold_was_computed_on(capsys, shown, use_test,
                                                                    rows):
    record = summary(None)
    if use_test is not None:  # a summary that does not say reads as before
        record["value"]["use_test"] = use_test
    fs.DuzidideGraph.plot_result(record)
    assert capsys.readouterr().out == f"Weak Regions cut-off at {rows} MSE: 0.25000\n"


@pytest.mark.parametrize("use_test, rows", [(False, "train"), (True, "test")])
def test_driver_summary_and_chart_say_which_rows_were_scored(capsys, shown, weak_data,
                                                             use_test, rows):
    model, *data = weak_data
    dd = fs.DuziDide(model, method="histogram")
    dd.fit(*data, use_test=use_test)
    fs.DuzidideGraph.plot_result({"value": dd.diagnose_result("X0")})
    threshold = dd.diag.threshold
    # The threshold is the ratio times the mean score of the rows the line names.
    scored_x, scored_y = (data[2], data[3]) if use_test else (data[0], data[1])
    mse = np.mean((model.predict(scored_x) - scored_y) ** 2)
    assert threshold == pytest.approx(1.2 * mse)
    assert capsys.readouterr().out == f"Weak Regions cut-off at {rows} MSE: {threshold:0.5f}\n"
    dd.show("X0")
    assert plt.gcf().axes[0].get_title() == f"Weak Regions (cut-off at {rows} MSE)"
    plt.close("all")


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


# --- both drawings fed by real fits ------------------------------------------------------

def figure_artists(fig):
    out = []
    for ax in fig.axes:
        out.append((
            [np.asarray(line.get_ydata(), dtype=float).tolist() for line in ax.lines],
            [(t.get_text(), tuple(np.asarray(t.xy, dtype=float))) for t in ax.texts],
            [[p.get_height() for p in c] + [p.get_width() for p in c] for c in ax.containers],
            [np.asarray(im.get_array()) for im in ax.images],
            ax.get_xlim(), ax.get_ylim(), ax.get_title(), ax.get_xlabel(), ax.get_ylabel(),
        ))
    return out


@pytest.fixture(scope="module")
def weak_data():
    # A linear model misses the bump at X0 == 4, so those rows score a large squared error;
    # few distinct values keep the boosted trees' grid cells large.
    from sklearn.linear_model import LinearRegression

    rng = np.random.default_rng(0)
    x = np.c_[rng.integers(0, 5, 800), rng.uniform(size=800), rng.integers(0, 3, 800)]
    y = x[:, 0] + x[:, 1] + 3 * (x[:, 0] == 4) * x[:, 2] + rng.normal(0, 0.05, 800)
    model = LinearRegression().fit(x[:500], y[:500])
    return model, x[:500], y[:500], x[500:], y[500:]


@pytest.mark.parametrize("method", ["TreeSlicing", "EnsembleTreeSlicing"])
@pytest.mark.parametrize("features", [["X0"], ["X0", "X2"]])
def test_fitted_slicer_and_its_record_draw_the_same_chart(weak_data, method, features):
    model, *data = weak_data
    # The boosted trees cut both features into a 5 x 3 grid: its weak cells hold 20-odd rows.
    slicer = getattr(fs, method)(model, min_support=20)
    if method == "EnsembleTreeSlicing":
        slicer.tree_estimator.set_params(n_jobs=1)
    table = slicer.fit(*data, features)
    assert isinstance(table, pd.DataFrame) and len(table) > 0
    assert slicer.global_visualize(figsize=(7, 5), grid=300) is None
    from_slicer = plt.gcf()
    texts = from_slicer.axes[0].texts
    assert [t.get_text() for t in texts] == [str(k) for k in range(len(table))]
    assert fs.DuzidideGraph.plot_duzidide(
        {"value": slicer.diagnose_duzidide()}, (7, 5), 300) is None
    from_record = plt.gcf()
    assert from_record is not from_slicer
    assert len(from_slicer.axes) == (2 if len(features) == 1 else 3)
    np.testing.assert_equal(figure_artists(from_slicer), figure_artists(from_record))


@pytest.fixture(scope="module")
def friedman():
    from sklearn.datasets import make_friedman1
    from sklearn.linear_model import LinearRegression

    # A linear model misses the sine and square terms of Friedman #1: it has weak regions.
    x, y = make_friedman1(n_samples=1200, noise=0.5, random_state=0)
    model = LinearRegression().fit(x[:700], y[:700])
    return model, x[:700], y[:700], x[700:], y[700:]


@pytest.mark.parametrize("method", ["tree", "histogram", "hdr", "xgb"])
def test_show_and_its_records_draw_the_same_chart(weak_data, method):
    model, *data = weak_data
    dd = fs.DuziDide(model, method=method)
    dd.fit(*data, use_test=True)
    if method == "xgb":
        dd.diag.tree_estimator.set_params(n_jobs=1)
    for features, n_axes in [({"feature_name0": "X0"}, 2), ({"feature_id0": 0, "feature_id1": 2}, 3)]:
        assert dd.show(**features, figsize=(7, 5)) is None
        assert isinstance(dd.output, pd.DataFrame)
        (number,) = plt.get_fignums()
        shown = plt.figure(number)
        assert tuple(shown.get_size_inches()) == (7, 5)
        assert len(shown.axes) == n_axes
        assert shown.axes[0].get_title() == "Weak Regions (cut-off at test MSE)"
        labels = [t.get_text() for t in shown.axes[0].texts]
        assert labels == [str(k) for k in range(len(dd.output))]

        record = {"value": dd.diagnose_plot(**features)}
        fs.DuzidideGraph.plot_duzidide(record, figsize=(7, 5))
        np.testing.assert_equal(figure_artists(plt.gcf()), figure_artists(shown))
        plt.close("all")


@pytest.mark.parametrize("method", ["HistogramSlicing", "HDRSlicing"])
@pytest.mark.parametrize("features", [["X0"], ["X0", "X2"]])
def test_older_charts_of_fitted_slicers(friedman, method, features):
    model, *data = friedman
    slicer = getattr(fs, method)(model)
    table = slicer.fit(*data, features)
    assert isinstance(table, pd.DataFrame)
    assert slicer.global_visualize_deprecated() is None
    (ax,) = plt.gcf().axes
    assert ax.get_title() == "Weak Regions"
    red = (1.0, 0.0, 0.0, 1.0)
    if len(features) == 2:
        patches = [c for c in ax.collections if tuple(c.get_facecolor()[0]) == red]
        assert len(patches) == len(table)
    elif method == "HistogramSlicing":
        assert any(bar.get_facecolor() == red for bar in ax.patches)
    else:
        assert len(ax.collections) == len(table)
