"""Weak-spot, overfit and overfit-comparison views of a categorical attribute, from the prepared
mixed table to what is drawn: level texts on the axes, one bar and one score step per level, one
map cell per level, region tables that list the levels a region holds (and hold the rows they
count), and one message per empty finding. Every method of the diagnose tabs, on one and on two
features with the categorical one first or second."""

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from matplotlib.collections import LineCollection
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import train_test_split

from mixed_categorical import mixed_frame, registered_experiment
from vexo.diagnoser import frailscan
from vexo.workflow import triagekit as tk
from vexo.workflow.experiment import Experiment
from vexo.workflow.rivalkit import Rivalkit
from vexo.workflow.sourcekit import DataLoadAPI

FAMILIES = ("glm", "tree")


def prepared_experiment(frame):
    return registered_experiment(frame, FAMILIES)


@pytest.fixture(scope="module")
def experiment():
    return prepared_experiment(mixed_frame().drop(columns=["label"]))


@pytest.fixture
def shown(displayed):
    yield displayed
    plt.close("all")


def texts(labels):
    return [t.get_text() for t in labels]


def held_levels(exp, rows, name="cat"):
    """The level texts that the given rows of x hold, in the data's order."""
    j = exp.data.feature_names.index(name)
    codes = np.unique(exp.data.x[rows, j]).astype(int)
    return [exp.data.categories[name][c] for c in codes]


def level_axis(fig, categorical_first):
    """The marginal axes of the categorical feature and the axis ("x" or "y") it is drawn on."""
    axes = fig.axes
    if len(axes) == 2:  # one feature: curve panel above, bars below
        return axes[1], "x"
    # two features: map, bars of the first feature below it, bars of the second left of it
    return (axes[1], "x") if categorical_first else (axes[2], "y")


def check_levels_drawn(fig, levels, categorical_first):
    ax, axis = level_axis(fig, categorical_first)
    assert texts(getattr(ax, f"get_{axis}ticklabels")()) == levels
    # One light and one dark bar per level, centred on its slot, and nothing in between.
    centres = [p.get_x() + p.get_width() / 2 if axis == "x" else p.get_y() + p.get_height() / 2
               for p in ax.patches]
    np.testing.assert_allclose(sorted(centres), np.repeat(np.arange(len(levels)), 2), atol=1e-9)
    assert getattr(ax, f"get_{axis}lim")() == pytest.approx((-0.5, len(levels) - 0.5))


def check_table(exp, table, two):
    """The table lists, for each region, levels of the attribute in place of its bounds; on one
    feature the levels listed hold exactly the rows that the region counts."""
    assert "cat" in table.columns and "[cat" not in table.columns and "cat)" not in table.columns
    j = exp.data.feature_names.index("cat")
    every = exp.data.categories["cat"]
    for _, row in table.iterrows():
        listed = row["cat"].split(", ")
        assert listed and set(listed) <= set(every)
        assert listed == sorted(listed, key=every.index)
        if two:
            continue
        codes = [every.index(level) for level in listed]
        for side, idx in (("#Train", exp.data.tr_idx), ("#Test", exp.data.te_idx)):
            assert row[side] == np.isin(exp.data.x[idx, j], codes).sum()


def run_weak(kit, method, first, second, use_test):
    kit.duzidide(first, second, method, 1.0, 2, 20 if second is None else 10, use_test)
    kit.duzidide_plot(figsize=(8, 8))
    kit.duzidide_result()
    return kit.duzidide_obj.record


def run_overfit(kit, method, first, second, use_test=None):
    kit.overfitting(first, second, method, 1.0, 2, 20 if second is None else 10)
    kit.overfitting_plot(figsize=(8, 8))
    kit.overfitting_result()
    return kit.overfit_obj.record


FEATURES = [("cat", None), ("cat", "x"), ("x", "cat")]
CASES = ([(run_weak, m, f, u) for m in ("histogram", "tree", "xgb") for f in FEATURES
          for u in (False, True)]
         + [(run_overfit, m, f, None) for m in ("histogram", "tree") for f in FEATURES])


@pytest.mark.parametrize("run, method, features, use_test", CASES)
def test_every_region_view_speaks_in_levels(experiment, shown, run, method, features, use_test):
    exp = experiment
    kit = tk.Triagekit(experiment=exp, model="glm")
    record = run(kit, method, *features, use_test)
    weak = run is run_weak
    first_is_cat = features[0] == "cat"
    # Weak spots are drawn over the levels the scored rows hold, overfit regions over all.
    rows = exp.data.te_idx if (use_test or not weak) else exp.data.tr_idx
    levels = held_levels(exp, rows) if weak else exp.data.categories["cat"]
    j = exp.data.feature_names.index("cat")
    assert record["chart"]["value"]["levels"] == {j: levels}

    table = record["summary"]["value"]["data"]
    figures = [o for o in shown if isinstance(o, plt.Figure)]
    if isinstance(table, str):  # nothing found: said once, in the chart area
        assert figures == []
        notes = [o for o in shown if table in str(getattr(o, "data", ""))]
        assert len(notes) == 1
        return
    (fig,) = figures
    check_levels_drawn(fig, levels, first_is_cat)
    if features[1] is None:
        ax_main = fig.axes[0]
        # One score step per level that the drawn rows hold, not a line joining the levels.
        (steps,) = [c for c in ax_main.collections if isinstance(c, LineCollection)]
        assert len(steps.get_segments()) == len(held_levels(exp, rows))
        assert [line.get_linestyle() for line in ax_main.lines] == ["--"]
    displayed = [o for o in shown if isinstance(o, pd.DataFrame)]
    assert len(displayed) == 1 and displayed[0] is table
    check_table(exp, table, features[1] is not None)


def gap_experiment():
    """Five levels where the middle one, "c", only has test rows: the training rows hold the
    codes 0, 1, 3, 4, which equal-width bins over the codes would cut as [3, 4] together."""
    n = 300
    rng = np.random.default_rng(4)
    _, test_rows = train_test_split(np.arange(n), test_size=0.2, random_state=0)
    cat = np.array(["a", "b", "d", "e"], dtype=object)[rng.integers(0, 4, n)]
    cat[test_rows[:10]] = "c"
    effect = pd.Series(cat).map({"a": 0.0, "b": 1.0, "c": 0.0, "d": 3.0, "e": -2.0}).to_numpy()
    x = rng.uniform(-2, 2, n)
    y = x + effect ** 2 + rng.normal(0, 0.3, n)
    frame = pd.DataFrame({"x": x, "cat": cat, "y": y})
    exp = prepared_experiment(frame)
    assert "c" not in held_levels(exp, exp.data.tr_idx)
    return exp


def test_a_level_missing_between_two_others_keeps_one_level_per_bin(shown):
    exp = gap_experiment()
    kit = tk.Triagekit(experiment=exp, model="glm")
    record = run_weak(kit, "histogram", "cat", None, False)
    (fig,) = [o for o in shown if isinstance(o, plt.Figure)]
    assert texts(fig.axes[1].get_xticklabels()) == ["a", "b", "d", "e"]
    # Each level's step is the mean squared error of its own training rows: d and e apart.
    j = exp.data.feature_names.index("cat")
    x, y = exp.data.train_x, exp.data.train_y
    errors = (exp.registered_pipeline["glm"].estimator.predict(x) - y) ** 2
    means = [errors[x[:, j] == code].mean() for code in (0, 1, 3, 4)]
    (steps,) = [c for c in fig.axes[0].collections if isinstance(c, LineCollection)]
    np.testing.assert_allclose([s[0][1] for s in steps.get_segments()], means)
    table = record["summary"]["value"]["data"]
    assert all(", " not in levels for levels in table["cat"])
    check_table(exp, table, False)


def test_the_rows_the_threshold_was_computed_on_are_named(experiment, shown, capsys):
    kit = tk.Triagekit(experiment=experiment, model="glm")
    for use_test, rows in ((False, "train"), (True, "test")):
        run_weak(kit, "histogram", "x", None, use_test)
        assert capsys.readouterr().out.startswith(f"Weak Regions cut-off at {rows} MSE: ")
        (fig,) = [o for o in shown if isinstance(o, plt.Figure)]
        assert fig.axes[0].get_title() == f"Weak Regions (cut-off at {rows} MSE)"
        shown.clear()


def test_numeric_features_keep_the_drivers_own_results(experiment, shown):
    kit = tk.Triagekit(experiment=experiment, model="glm")
    record = run_weak(kit, "histogram", "x", None, False)
    assert "levels" not in record["chart"]["value"]
    dd = frailscan.DuziDide(experiment.registered_pipeline["glm"].estimator,
                            feature_names=experiment.data.feature_names, method="histogram",
                            n_bins=20, min_support=2, threshold_ratio=1.0)
    dd.fit(kit.train_x, kit.train_y, kit.test_x, kit.test_y)
    dd.diagnose("x")
    pd.testing.assert_frame_equal(record["summary"]["value"]["data"], dd.output)


def test_model_comparison_gaps_are_bars_per_level(experiment):
    exp = experiment
    rk = Rivalkit(experiment=exp, model=list(FAMILIES))
    rk.overfit("cat", "histogram", 1.0, 20)
    plt.close("all")
    rk.overfit_perf(figsize=(8, 6))
    (ax,) = plt.gcf().axes
    levels = exp.data.categories["cat"]
    # A level without test rows ("blue" here) has no bar, and its tick says why.
    tested = set(held_levels(exp, exp.registered_pipeline[FAMILIES[0]].te_idx))
    assert "blue" not in tested
    assert texts(ax.get_xticklabels()) == [
        level if level in tested else f"{level}\n(no test rows)" for level in levels]
    assert texts(ax.get_legend().get_texts()) == list(FAMILIES)
    assert ax.get_xlabel() == "cat" and ax.get_title() == "Overfit Comparison"
    # A model's bar at a level is the gap of its detector's slice that holds the level: the
    # slice's test minus its training MSE (0 when a side has no row); a level with no test row
    # has no bar.
    j = exp.data.feature_names.index("cat")
    data = exp.data
    top = data.test_x[:, j].max()
    for bars, name in zip(ax.containers, FAMILIES):
        model = exp.registered_pipeline[name].estimator
        sides = [(x[:, j], (model.predict(x) - y) ** 2)
                 for x, y in ((data.train_x, data.train_y), (data.test_x, data.test_y))]
        rules = rk.overfit_obj.overfit_dict[name].diagnose_plot("cat", None)["rule_list"]
        for code, bar in enumerate(bars):
            if not (sides[1][0] == code).any():
                assert np.isnan(bar.get_height())
                continue
            (lb, ub), = [(r["splits"]["f0"]["lb"], r["splits"]["f0"]["ub"]) for r in rules
                         if r["splits"]["f0"]["lb"] <= code < r["splits"]["f0"]["ub"]
                         or code == r["splits"]["f0"]["ub"] == top]
            inside = [(codes >= lb) & ((codes <= ub) if ub == top else (codes < ub))
                      for codes, _ in sides]
            if not all(rows.any() for rows in inside):
                assert bar.get_height() == 0
                continue
            train_err, test_err = (err[rows].mean() for (_, err), rows in zip(sides, inside))
            assert bar.get_height() == pytest.approx(test_err - train_err)
    plt.close("all")


def test_a_classifier_is_scored_on_its_own_codes_when_levels_are_ranked(shown):
    # The test rows lack "blue" (code 0): the search sees the levels they hold as ranks 0, 1, 2
    # and the model must still be asked about the codes it was trained on.
    dataset = DataLoadAPI().data_load(data=mixed_frame().drop(columns=["y"]))
    dataset.prepare_data(target="label", test_ratio=0.2, random_state=0,
                         task_type="Classification")
    exp = Experiment(dataset)
    exp.add_model("logit", LogisticRegression())
    kit = tk.Triagekit(experiment=exp, model="logit")
    record = run_weak(kit, "tree", "cat", None, True)
    table = record["summary"]["value"]["data"]
    assert not isinstance(table, str)
    j = exp.data.feature_names.index("cat")
    model, every = exp.registered_pipeline["logit"].estimator, exp.data.categories["cat"]
    for _, row in table.iterrows():
        codes = [every.index(level) for level in row["cat"].split(", ")]
        for side, x, y in (("train", exp.data.train_x, exp.data.train_y),
                           ("test", exp.data.test_x, exp.data.test_y)):
            rows = np.isin(x[:, j], codes)
            assert row[f"{side}_ACC"] == pytest.approx((model.predict(x[rows]) == y[rows]).mean())
