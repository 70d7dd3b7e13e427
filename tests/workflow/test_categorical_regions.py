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
from sklearn.neighbors import NearestNeighbors

from mixed_categorical import (LOPSIDED_LEVELS, WEAK_BAND, lopsided_frame, mixed_frame,
                               registered_experiment)
from region_bounds import frame_marks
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


def scored_side(weak, use_test):
    """The side whose rows are binned and drawn: the scored one, or the test rows (overfit)."""
    return "test" if (use_test or not weak) else "train"


def chart_slots(exp, scored, lacking, overfit=False):
    """The level slots of a chart over the scored rows: their levels in code order, then each
    level only the other side holds, named as having nothing to draw. An overfit chart also
    names each level it draws that has no training row, since it has no gap of its own."""
    data = exp.data
    rows = data.te_idx if scored == "test" else data.tr_idx
    held, trained = held_levels(exp, rows), held_levels(exp, data.tr_idx)
    named = [lv if not overfit or lv in trained else f"{lv}\n(no training rows)" for lv in held]
    return named + [f"{lv}\n({lacking})" for lv in data.categories["cat"] if lv not in held]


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
        listed = every if row["cat"] == "(all levels)" else row["cat"].split(", ")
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
    # Drawn over the levels the binned rows hold (the scored ones, the test rows for overfit),
    # then each level the other side alone holds, named with the reason it has nothing drawn.
    scored = scored_side(weak, use_test)
    rows = exp.data.te_idx if scored == "test" else exp.data.tr_idx
    levels = chart_slots(exp, scored, "no test rows" if scored == "test" else "no training rows",
                         overfit=not weak)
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
    # The table itself, or its copy with "]" after the numeric upper bounds it includes.
    assert len(displayed) == 1
    frame_marks(displayed[0], table)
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
    # "c" keeps a slot, after the drawn levels, saying why nothing is drawn in it.
    assert texts(fig.axes[1].get_xticklabels()) == ["a", "b", "d", "e", "c\n(no training rows)"]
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
    # A level without test rows ("blue" here) or without training rows ("violet") has no bar,
    # and its tick says why.
    tested = set(held_levels(exp, exp.registered_pipeline[FAMILIES[0]].te_idx))
    trained = set(held_levels(exp, exp.registered_pipeline[FAMILIES[0]].tr_idx))
    assert "blue" not in tested and "violet" not in trained
    barred = {lv for k, lv in enumerate(levels)
              if any(np.isfinite(bars[k].get_height()) for bars in ax.containers)}
    assert texts(ax.get_xticklabels()) == [
        level if level in barred
        else f"{level}\n(no {'training' if level in tested else 'test'} rows)" for level in levels]
    assert barred == tested & trained
    assert texts(ax.get_legend().get_texts()) == list(FAMILIES)
    assert ax.get_xlabel() == "cat" and ax.get_title() == "Overfit Comparison"
    # A model's bar at a level is the gap of that level's own rows: their test minus their
    # training MSE; a level without test rows, or without training rows, has no bar.
    j = exp.data.feature_names.index("cat")
    data = exp.data
    for bars, name in zip(ax.containers, FAMILIES):
        model = exp.registered_pipeline[name].estimator
        sides = [(x[:, j], (model.predict(x) - y) ** 2)
                 for x, y in ((data.train_x, data.train_y), (data.test_x, data.test_y))]
        for code, bar in enumerate(bars):
            (train_err, test_err) = (err[codes == code] for codes, err in sides)
            if not (len(train_err) and len(test_err)):
                assert np.isnan(bar.get_height())
                continue
            assert bar.get_height() == pytest.approx(test_err.mean() - train_err.mean())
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


# --- regions whose right answer is known by construction -----------------------------------
# `lopsided_frame`: "green" alone overfits, every level is weak on a band of x, and (one-sided)
# "darkred" has training rows only and "gold" test rows only.


@pytest.fixture(scope="module", params=[True, False], ids=["one-sided", "two-sided"])
def lopsided(request):
    exp = registered_experiment(lopsided_frame(one_sided=request.param), ("glm", "tree"))
    assert exp.data.categories["cat"] == list(LOPSIDED_LEVELS)
    if request.param:
        levels = list(LOPSIDED_LEVELS)
        assert held_levels(exp, exp.data.tr_idx) == [lv for lv in levels if lv != "gold"]
        assert held_levels(exp, exp.data.te_idx) == [lv for lv in levels if lv != "darkred"]
    return exp


def squared_errors(exp, x, y, model="glm"):
    return (exp.registered_pipeline[model].estimator.predict(x) - y) ** 2


def region_masks(exp, row, features, scored):
    """Masks of the training and the test rows inside one region of a table, recounted from the
    levels and bounds the table gives: a categorical column names levels ("(all levels)": any),
    a numeric one gives "[name" and "name)", closed at the top when the upper bound is the
    largest value of the scored rows inside the region's range on the features before it."""
    data = exp.data
    every = data.categories["cat"]
    sides = {"train": data.train_x, "test": data.test_x}
    masks = {side: np.ones(len(x), dtype=bool) for side, x in sides.items()}
    for name in features:
        j = data.feature_names.index(name)
        if name == "cat":
            listed = row["cat"]
            codes = (list(range(len(every))) if listed == "(all levels)"
                     else [every.index(level) for level in listed.split(", ")])
            for side, x in sides.items():
                masks[side] &= np.isin(x[:, j], codes)
        else:
            lb, ub = row["[" + name], row[name + ")"]
            top = sides[scored][masks[scored], j].max()
            for side, x in sides.items():
                masks[side] &= (x[:, j] >= lb) & ((x[:, j] <= ub) if ub == top else (x[:, j] < ub))
    return masks


def check_recounted(exp, table, features, scored, model="glm"):
    """Every count and score of the table equals a recount over the rows inside its region."""
    data = exp.data
    sides = {"train": (data.train_x, data.train_y), "test": (data.test_x, data.test_y)}
    for _, row in table.iterrows():
        masks = region_masks(exp, row, features, scored)
        scores = {}
        for side, (x, y) in sides.items():
            assert row[f"#{side.capitalize()}"] == masks[side].sum(), side
            inside = masks[side]
            scores[side] = squared_errors(exp, x[inside], y[inside], model).mean() \
                if inside.any() else np.nan
        # A side without rows has no score, and the region no gap.
        assert row["test_MSE"] == pytest.approx(scores["test"], nan_ok=True)
        assert row["train_MSE"] == pytest.approx(scores["train"], nan_ok=True)
        assert row["Gap"] == pytest.approx(scores["test"] - scores["train"], nan_ok=True)


def painted_map(exp, table, features, scored, slots, shape):
    """The region map recounted from the table: each region, in order, paints the slots of the
    levels it lists and the lattice points of the numeric feature within its bounds (closed at
    the largest scored value inside the region's range on the first feature), as displayed
    (second feature upwards)."""
    data = exp.data
    x = data.test_x if scored == "test" else data.train_x
    every = data.categories["cat"]
    cat_first = features[0] == "cat"
    n_lattice = shape[0] if cat_first else shape[1]
    jx = data.feature_names.index("x")
    jc = data.feature_names.index("cat")
    lattice = np.linspace(x[:, jx].min(), x[:, jx].max(), n_lattice)
    image = np.full(shape, -1.0)
    for idx, (_, row) in enumerate(table.iterrows()):
        listed = every if row["cat"] == "(all levels)" else row["cat"].split(", ")
        cat_cells = [slots.index(level) for level in listed]
        codes = [every.index(level) for level in listed]
        lb, ub = row["[x"], row["x)"]
        # The numeric side closes on the largest value of the rows inside the first range.
        first = np.isin(x[:, jc], codes) if cat_first else np.ones(len(x), dtype=bool)
        top = x[first, jx].max()
        upper = (lattice <= ub) if ub == top else (lattice < ub)
        points = np.flatnonzero((lattice >= lb) & upper)
        if cat_first:
            rows, cols = shape[0] - 1 - points, np.array(cat_cells)
        else:
            rows, cols = shape[0] - 1 - np.array(cat_cells), points
        image[np.ix_(rows, cols)] = idx % 5 + 1
    return image


REGION_CASES = ([(run_weak, m, ("cat", None), u) for m in ("histogram", "tree", "xgb")
                 for u in (False, True)]
                + [(run, m, f, u) for f in (("cat", "x"), ("x", "cat"))
                   for run, u, methods in ((run_weak, False, ("histogram", "tree", "xgb")),
                                           (run_weak, True, ("histogram", "tree", "xgb")),
                                           (run_overfit, None, ("histogram", "tree")))
                   for m in methods])


@pytest.mark.parametrize("run, method, features, use_test", REGION_CASES)
def test_region_charts_draw_the_cells_their_tables_count(lopsided, shown, run, method, features,
                                                         use_test):
    exp = lopsided
    kit = tk.Triagekit(experiment=exp, model="glm")
    # The tree is kept from cutting the weak band by level on noise alone.
    support = 30 if method == "tree" else 5
    if run is run_weak:
        kit.duzidide(*features, method, 1.0, support, 10, use_test)
        kit.duzidide_plot(figsize=(8, 8))
        record = kit.duzidide_obj.record
    else:
        kit.overfitting(*features, method, 3.0, 5, 10)
        kit.overfitting_plot(figsize=(8, 8))
        record = kit.overfit_obj.record
    weak = run is run_weak
    scored = scored_side(weak, use_test)
    lacking = "no test rows" if scored == "test" else "no training rows"
    slots = chart_slots(exp, scored, lacking, overfit=not weak)
    j = exp.data.feature_names.index("cat")
    assert record["chart"]["value"]["levels"] == {j: slots}
    table = record["summary"]["value"]["data"]
    if isinstance(table, str):
        assert method != "tree" or use_test  # the band and "green" are there to be found
        return
    features = [f for f in features if f is not None]
    check_recounted(exp, table, features, scored)
    listings = list(table["cat"])
    if method == "tree" and weak and not use_test and len(features) == 2:
        # The band of x is weak on every level: its region does not split on the attribute and
        # covers every level the scored rows hold ("(all levels)" when that is every level).
        scored_levels = [lv for lv in slots if "\n" not in lv]
        whole = ("(all levels)" if len(scored_levels) == len(exp.data.categories["cat"])
                 else ", ".join(scored_levels))
        (band,) = [r for _, r in table.iterrows() if r["cat"] == whole]
        assert (band["[x"], band["x)"]) == pytest.approx(WEAK_BAND, abs=0.05)
    if method == "tree" and not weak:
        assert "green" in listings  # its test rows alone are shifted
    (fig,) = [o for o in shown if isinstance(o, plt.Figure)]
    if len(features) == 1:
        # Each region's label stands over the middle of the slots of the levels it lists (a
        # region without a score to stand at has none).
        every = [lv for lv in slots if "\n" not in lv]
        marks = {t.get_text(): t.xy[0] for t in fig.axes[0].texts}
        assert marks and set(marks) <= {str(i) for i in range(len(listings))}
        for label, at in marks.items():
            cells = [slots.index(lv) for lv in (every if listings[int(label)] == "(all levels)"
                                                else listings[int(label)].split(", "))]
            assert at == pytest.approx((cells[0] + cells[-1]) / 2)
    else:
        (image,) = fig.axes[0].images
        drawn = np.asarray(image.get_array(), dtype=float)
        expected = painted_map(exp, table, features, scored, slots, drawn.shape)
        np.testing.assert_array_equal(drawn, expected)
    # Every level the scored side lacks still has its slot, named with the reason it is empty.
    ax, axis = level_axis(fig, features[0] == "cat")
    assert texts(getattr(ax, f"get_{axis}ticklabels")()) == slots


@pytest.mark.parametrize("method", ["histogram", "tree"])
def test_overfit_regions_hold_one_level_per_bin(lopsided, shown, method):
    exp = lopsided
    kit = tk.Triagekit(experiment=exp, model="glm")
    kit.overfitting("cat", None, method, 3.0, 5, 4)  # fewer bins than levels: one each anyway
    kit.overfitting_plot(figsize=(8, 8))
    table = kit.overfit_obj.record["summary"]["value"]["data"]
    # "green" alone overfits: "red" beside it keeps its own gap.
    assert list(table["cat"]) == ["green"]
    check_recounted(exp, table, ["cat"], "test")
    # Only the grouping follows the levels: each test row's gap is still taken against its
    # nearest training row by the codes.
    data = exp.data
    nearest = NearestNeighbors(n_neighbors=1).fit(data.train_x).kneighbors(data.test_x)[1][:, 0]
    train_err = squared_errors(exp, data.train_x, data.train_y)
    np.testing.assert_allclose(kit.overfit_obj.record["chart"]["value"]["score_diff"],
                               squared_errors(exp, data.test_x, data.test_y) - train_err[nearest])
    (fig,) = [o for o in shown if isinstance(o, plt.Figure)]
    slots = chart_slots(exp, "test", "no test rows", overfit=True)
    assert texts(fig.axes[1].get_xticklabels()) == slots
    if method == "histogram":
        # One gap step per level the test rows hold: the level's own test minus training MSE,
        # none for a level without test rows or without training rows.
        j = exp.data.feature_names.index("cat")
        every = exp.data.categories["cat"]
        data = exp.data
        errors = {side: (x[:, j], squared_errors(exp, x, y))
                  for side, x, y in (("train", data.train_x, data.train_y),
                                     ("test", data.test_x, data.test_y))}
        own = []
        for level in held_levels(exp, data.te_idx):
            code = every.index(level)
            sides = [err[codes == code] for codes, err in errors.values()]
            own.append(sides[1].mean() - sides[0].mean() if all(len(s) for s in sides)
                       else np.nan)
        (steps,) = [c for c in fig.axes[0].collections if isinstance(c, LineCollection)]
        drawn = [s[0][1] for s in steps.get_segments() if len(s)]
        own = np.array(own)
        np.testing.assert_allclose(drawn, own[np.isfinite(own)] if len(drawn) < len(own) else own)


def test_model_comparison_gives_each_level_its_own_bin(lopsided):
    exp = lopsided
    models = ["glm", "tree"]
    rk = Rivalkit(experiment=exp, model=models)
    rk.overfit("cat", "histogram", 3.0, 20)
    plt.close("all")
    rk.overfit_perf(figsize=(8, 6))
    (ax,) = plt.gcf().axes
    every = exp.data.categories["cat"]
    tested = held_levels(exp, exp.data.te_idx)
    trained = held_levels(exp, exp.data.tr_idx)
    assert texts(ax.get_xticklabels()) == [
        lv if lv in tested and lv in trained
        else f"{lv}\n(no {'training' if lv in tested else 'test'} rows)" for lv in every]
    data = exp.data
    j = data.feature_names.index("cat")
    for bars, name in zip(ax.containers, models):
        sides = [(x[:, j], squared_errors(exp, x, y, name))
                 for x, y in ((data.train_x, data.train_y), (data.test_x, data.test_y))]
        for code, (level, bar) in enumerate(zip(every, bars)):
            # A level's bar is its own gap, whatever region joins it with others; none without
            # test rows, nor without training rows of its own.
            errs = [err[c == code] for c, err in sides]
            gap = errs[1].mean() - errs[0].mean() if all(len(e) for e in errs) else np.nan
            assert bar.get_height() == pytest.approx(gap, nan_ok=True), (name, level)
    plt.close("all")


@pytest.mark.parametrize("weak, use_test", [(True, False), (True, True), (False, None)],
                         ids=["weak-train", "weak-test", "overfit"])
def test_searches_within_a_bin_of_the_first_feature_give_each_level_its_own_bin(lopsided, weak,
                                                                                use_test):
    # Within a bin of x the binned rows miss some levels: the levels around such a gap keep a
    # bin each. Nothing is flagged at this threshold, so every rule is one bin of the search.
    exp = lopsided
    data = exp.data
    kit = tk.Triagekit(experiment=exp, model="glm")
    if weak:
        kit.duzidide("x", "cat", "histogram", 1000.0, 1, 30, use_test)
        state = kit.duzidide_obj.record["chart"]["value"]
    else:
        kit.overfitting("x", "cat", "histogram", 1000.0, 1, 30)
        state = kit.overfit_obj.record["chart"]["value"]
    scored = scored_side(weak, use_test)
    jx, jc = data.feature_names.index("x"), data.feature_names.index("cat")
    tested = held_levels(exp, data.te_idx if scored == "test" else data.tr_idx)
    every = data.categories["cat"]
    codes_of_rank = np.array([every.index(lv) for lv in tested], dtype=float)
    binned = np.asarray(state["x"], dtype=float)
    sides = {side: (x, squared_errors(exp, x, y))
             for side, x, y in (("train", data.train_x, data.train_y),
                                ("test", data.test_x, data.test_y))}
    np.testing.assert_array_equal(binned[:, jx], sides[scored][0][:, jx])
    xs = binned[:, jx]
    gaps_between = 0
    for rule in state["rule_list"]:
        f0, f1 = rule["splits"]["f0"], rule["splits"]["f1"]
        in_bin = (xs >= f0["lb"]) & ((xs <= f0["ub"]) if f0["ub"] == xs.max() else (xs < f0["ub"]))
        ranks = binned[in_bin, jc]
        inside = (ranks >= f1["lb"]) & ((ranks <= f1["ub"]) if f1["ub"] == ranks.max()
                                          else (ranks < f1["ub"]))
        covered = np.unique(ranks[inside])
        assert len(covered) <= 1, (f0, f1)
        gaps_between += np.ptp(ranks) + 1 > len(np.unique(ranks))
        if len(covered) == 0 or not weak and (f0["lb"] == xs.min() or f0["ub"] == xs.max()):
            continue  # the overfit search's outer bins of x take training rows beyond its range
        # The rule's value is its level's own, over the rows of this bin of x: the mean score
        # of the scored rows (weak spots), the test minus the training mean (overfit).
        code = codes_of_rank[int(covered[0])]
        errs = {side: err[(x[:, jc] == code) & (x[:, jx] >= f0["lb"])
                          & ((x[:, jx] <= f0["ub"]) if f0["ub"] == xs.max()
                             else (x[:, jx] < f0["ub"]))]
                for side, (x, err) in sides.items()}
        if weak:
            value = errs[scored].mean()
        else:
            value = (errs["test"].mean() - errs["train"].mean()
                     if all(len(e) for e in errs.values()) else 0)
        assert rule["values"] == pytest.approx(value)
    assert gaps_between  # some bin of x misses a level between two others
