"""Overfit and weak-spot views of a categorical attribute, every number recounted from the rows
it names: the training rows of a level without test rows weigh in no tested level's leaf, bin,
gap, chart, table or comparison bar, and a level's bar is its own rows' value even where a region
joins it with other levels (the table lists such a region with the levels it joins)."""

import matplotlib.pyplot as plt
import numpy as np
import pytest
from matplotlib.collections import LineCollection
from sklearn.neighbors import NearestNeighbors

from mixed_categorical import (JOINED_LEVELS, RARE_LEVELS, RARE_TEST_RATIO, joined_frame,
                               rare_level_frame, registered_experiment)
from vexo.workflow import triagekit as tk
from vexo.workflow.rivalkit import Rivalkit


@pytest.fixture(scope="module")
def rare():
    """"ember" (6 rows, 8 above the others) is held by training rows only."""
    exp = registered_experiment(rare_level_frame(), ("tree", "glm"), test_ratio=RARE_TEST_RATIO)
    data = exp.data
    assert data.categories["colour"] == list(RARE_LEVELS)
    j = data.feature_names.index("colour")
    assert not (data.test_x[:, j] == 4).any() and (data.train_x[:, j] == 4).sum() == 6
    return exp


@pytest.fixture(scope="module")
def joined():
    """The test rows of "amber" and "blue" alone are shifted, by different amounts."""
    exp = registered_experiment(joined_frame(), ("glm", "tree"))
    assert exp.data.categories["colour"] == list(JOINED_LEVELS)
    return exp


@pytest.fixture
def shown(displayed):
    yield displayed
    plt.close("all")


def sides(exp, model):
    """Each side's rows and squared errors: {"train": (x, errors), "test": (x, errors)}."""
    est, data = exp.registered_pipeline[model].estimator, exp.data
    return {side: (x, (est.predict(x) - y) ** 2)
            for side, x, y in (("train", data.train_x, data.train_y),
                               ("test", data.test_x, data.test_y))}


def colour(exp):
    return exp.data.feature_names.index("colour")


def gap_of(rows, j, codes):
    """Test minus training MSE of the rows at the given level codes (NaN without rows on a
    side)."""
    test, train = (rows[s][1][np.isin(rows[s][0][:, j], codes)] for s in ("test", "train"))
    return test.mean() - train.mean() if len(test) and len(train) else np.nan


def cut_off(rows, ratio):
    """The overfit cut-off: (ratio - 1) times the training MSE."""
    return (ratio - 1) * rows["train"][1].mean()


def drawn_levels(fig):
    """{level text: the value drawn over its slot} of a one-feature chart over levels."""
    ticks = [t.get_text().split("\n")[0] for t in fig.axes[1].get_xticklabels()]
    (steps,) = [c for c in fig.axes[0].collections if isinstance(c, LineCollection)]
    drawn = {}
    for (x0, y), (x1, _) in steps.get_segments():
        drawn[ticks[int(round((x0 + x1) / 2))]] = y
    return drawn


def listed_codes(exp, text):
    every = exp.data.categories["colour"]
    return list(range(len(every))) if text == "(all levels)" else [
        every.index(level) for level in text.split(", ")]


def region_masks(exp, row, features):
    """Training and test rows inside one region of a table, from the levels it lists and the
    numeric bounds it gives (closed at the top when that is the largest test value inside the
    region's range on the features before it)."""
    data = exp.data
    x = {"train": data.train_x, "test": data.test_x}
    masks = {s: np.ones(len(v), dtype=bool) for s, v in x.items()}
    for name in features:
        j = data.feature_names.index(name)
        if name == "colour":
            for s in x:
                masks[s] &= np.isin(x[s][:, j], listed_codes(exp, row["colour"]))
            continue
        lb, ub = row["[" + name], row[name + ")"]
        top = x["test"][masks["test"], j].max()
        for s in x:
            v = x[s][:, j]
            masks[s] &= (v >= lb) & ((v <= ub) if ub == top else (v < ub))
    return masks


def check_table(exp, model, table, features, cut):
    """Every count, score and gap of an overfit table recounted from the rows of the levels and
    bounds it lists; every listed region passes the cut-off; no region lists "ember"."""
    rows = sides(exp, model)
    for _, row in table.iterrows():
        assert "ember" not in row["colour"]
        masks = region_masks(exp, row, features)
        mse = {}
        for s in ("train", "test"):
            assert row[f"#{s.capitalize()}"] == masks[s].sum(), (row["colour"], s)
            mse[s] = rows[s][1][masks[s]].mean()
        assert row["test_MSE"] == pytest.approx(mse["test"])
        assert row["train_MSE"] == pytest.approx(mse["train"])
        assert row["Gap"] == pytest.approx(mse["test"] - mse["train"])
        assert row["Gap"] >= cut


FEATURES = [("colour", None), ("colour", "a"), ("a", "colour")]


def test_the_issue_case_lists_amber_at_its_own_gap(rare, shown):
    # A tree model and a tree search on "colour" alone, at the cut-off ratio 1.1.
    kit = tk.Triagekit(experiment=rare, model="tree")
    kit.overfitting("colour", None, "tree", 1.1, 20, 10)
    kit.overfitting_plot(figsize=(8, 8))
    kit.overfitting_result()
    rows, j = sides(rare, "tree"), colour(rare)
    summary = kit.overfit_obj.record["summary"]["value"]
    cut = cut_off(rows, 1.1)
    assert summary["threshold"] == pytest.approx(cut)
    own = {level: gap_of(rows, j, [code]) for code, level in enumerate(RARE_LEVELS[:4])}
    # amber overfits on its own rows; with ember's training rows (8 above the rest, so badly
    # predicted) taken in, its leaf would look far better than its training rows.
    assert own["amber"] > cut > gap_of(rows, j, [0, 4])
    table = summary["data"]
    assert "amber" in list(table["colour"])
    # The tree cuts every level apart here: each level that overfits is listed, at its gap.
    assert dict(zip(table["colour"], table["Gap"])) == pytest.approx(
        {level: gap for level, gap in own.items() if gap >= cut})
    check_table(rare, "tree", table, ["colour"], cut)
    # Drawn: each tested level at its own gap; ember has a slot that says why it has no bar.
    (fig,) = [o for o in shown if isinstance(o, plt.Figure)]
    assert drawn_levels(fig) == pytest.approx(own)
    assert fig.axes[1].get_xticklabels()[-1].get_text() == "ember\n(no test rows)"


def rule_rows(exp, rule, features, method):
    """The training and test squared errors of the rows inside a two-feature rule of an overfit
    chart state: on "colour" only the levels the test rows hold (ranked 0, 1, ...), a bound
    closed at the largest test value of its column; the histogram search's bins of a numeric
    first feature take every row beyond the test values into its outer bins."""
    data, j = exp.data, colour(exp)
    held = np.unique(data.test_x[:, j])
    x = {"train": data.train_x, "test": data.test_x}
    inside = {s: np.isin(v[:, j], held) for s, v in x.items()}
    for key, name in zip(("f0", "f1"), features):
        if key not in rule["splits"]:
            continue
        lb, ub = rule["splits"][key]["lb"], rule["splits"][key]["ub"]
        jj = data.feature_names.index(name)
        column = {s: (np.searchsorted(held, v[:, jj]).astype(float) if name == "colour"
                      else v[:, jj]) for s, v in x.items()}
        if key == "f1" and method == "histogram":
            # Within a bin of the first feature the upper bound closes on the bin's top.
            top = column["test"][inside["test"]].max()
        else:
            top = column["test"].max()
        if key == "f0" and method == "histogram" and name != "colour":
            lb = -np.inf if lb == column["test"].min() else lb
            ub, top = (np.inf, None) if ub == column["test"].max() else (ub, top)
        for s in x:
            v = column[s]
            inside[s] &= (v >= lb) & ((v <= ub) if ub == top else (v < ub))
    return inside


@pytest.mark.parametrize("method", ["tree", "histogram"])
@pytest.mark.parametrize("features", FEATURES, ids=["colour", "colour-a", "a-colour"])
def test_no_leaf_bin_or_region_counts_a_level_without_test_rows(rare, shown, method, features):
    kit = tk.Triagekit(experiment=rare, model="tree")
    kit.overfitting(*features, method, 1.1, 20, 10)
    kit.overfitting_plot(figsize=(8, 8))
    record = kit.overfit_obj.record
    state, summary = record["chart"]["value"], record["summary"]["value"]
    rows, j = sides(rare, "tree"), colour(rare)
    cut = cut_off(rows, 1.1)
    assert summary["threshold"] == pytest.approx(cut)
    # The tree's target: each test row's error minus that of its nearest training row, searched
    # on the level codes (ember's training rows among them).
    data = rare.data
    nearest = NearestNeighbors(n_neighbors=1).fit(data.train_x).kneighbors(data.test_x)[1][:, 0]
    np.testing.assert_allclose(state["score_diff"], rows["test"][1] - rows["train"][1][nearest])
    used = [f for f in features if f is not None]
    if len(used) == 1:
        # One bar per tested level, at its own gap.
        assert [r["values"] for r in state["rule_list"]] == pytest.approx(
            [gap_of(rows, j, [code]) for code in range(4)])
    else:
        # Every slice's gap, that of the rows inside it: ember's training rows in none.
        for rule in state["rule_list"]:
            inside = rule_rows(rare, rule, used, method)
            errs = {s: rows[s][1][inside[s]] for s in rows}
            want = (errs["test"].mean() - errs["train"].mean()
                    if all(len(e) for e in errs.values()) else 0)
            assert rule["values"] == pytest.approx(want), rule["splits"]
    table = summary["data"]
    if isinstance(table, str):
        assert table == "No Overfit regions detected."
        return
    check_table(rare, "tree", table, used, cut)


@pytest.mark.parametrize("method", ["histogram", "tree"])
def test_levels_joined_in_one_region_keep_their_own_bars(joined, shown, method):
    kit = tk.Triagekit(experiment=joined, model="glm")
    kit.overfitting("colour", None, method, 3.0, 20, 10)
    kit.overfitting_plot(figsize=(8, 8))
    rows, j = sides(joined, "glm"), colour(joined)
    cut = cut_off(rows, 3.0)
    own = {level: gap_of(rows, j, [code]) for code, level in enumerate(JOINED_LEVELS)}
    # amber and blue overfit by their shifts (about 1 and 4 above the noise), apart enough
    # that a bar at their joint gap would be neither's.
    assert own["blue"] > own["amber"] + 2 > cut + 2 and max(own["cyan"], own["dusk"]) < cut
    table = kit.overfit_obj.record["summary"]["value"]["data"]
    check_table(joined, "glm", table, ["colour"], cut)
    if method == "histogram":
        # Flagged bins side by side make one region, listed with both levels at their
        # joint gap.
        assert list(table["colour"]) == ["amber, blue"]
        assert table["Gap"].iloc[0] == pytest.approx(gap_of(rows, j, [0, 1]))
    (fig,) = [o for o in shown if isinstance(o, plt.Figure)]
    assert drawn_levels(fig) == pytest.approx(own)
    # Each region's number stands over the middle of the levels it lists, at its gap.
    marks = {t.get_text(): t.xy for t in fig.axes[0].texts}
    for k, (levels, gap) in enumerate(zip(table["colour"], table["Gap"])):
        codes = listed_codes(joined, levels)
        assert marks[str(k)][0] == pytest.approx((codes[0] + codes[-1]) / 2)
        assert marks[str(k)][1] > gap


@pytest.mark.parametrize("method", ["tree", "histogram", "xgb"])
@pytest.mark.parametrize("use_test", [False, True], ids=["train", "test"])
def test_weak_spot_levels_are_drawn_at_their_own_score(rare, shown, method, use_test):
    # Scored on the training rows, the tree puts dusk and ember in one leaf: each keeps its own
    # bar. Scored on the test rows, ember has none and no bar.
    kit = tk.Triagekit(experiment=rare, model="tree")
    kit.duzidide("colour", None, method, 1.0, 20, 10, use_test)
    kit.duzidide_plot(figsize=(8, 8))
    record = kit.duzidide_obj.record
    if isinstance(record["summary"]["value"]["data"], str):
        return
    x, err = sides(rare, "tree")["test" if use_test else "train"]
    j = colour(rare)
    own = {level: err[x[:, j] == code].mean() for code, level in enumerate(RARE_LEVELS)
           if (x[:, j] == code).any()}
    (fig,) = [o for o in shown if isinstance(o, plt.Figure)]
    assert drawn_levels(fig) == pytest.approx(own)
    table = record["summary"]["value"]["data"]
    if method == "tree" and not use_test:
        assert "dusk, ember" in list(table["colour"])


def comparison_bars(exp, method, ratio):
    rk = Rivalkit(experiment=exp, model=["tree", "glm"])
    rk.overfit("colour", method, ratio, 20)
    plt.close("all")
    rk.overfit_perf(figsize=(8, 6))
    (ax,) = plt.gcf().axes
    return ax


def check_comparison(exp, ax):
    """Each model's bar at each level is that level's own gap; a level without test rows has
    none, and its tick says so."""
    j, every = colour(exp), exp.data.categories["colour"]
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["tree", "glm"]
    for bars, model in zip(ax.containers, ["tree", "glm"]):
        rows = sides(exp, model)
        heights = [bar.get_height() for bar in bars]
        want = [gap_of(rows, j, [code]) for code in range(len(every))]
        assert heights == pytest.approx(want, nan_ok=True), model
    ticks = [t.get_text() for t in ax.get_xticklabels()]
    tested = set(np.unique(exp.data.test_x[:, j]).astype(int))
    assert ticks == [lv if c in tested else f"{lv}\n(no test rows)" for c, lv in enumerate(every)]


@pytest.mark.parametrize("method", ["tree", "histogram"])
@pytest.mark.parametrize("case", ["rare", "joined"])
def test_comparison_bars_are_each_levels_own_gap(rare, joined, method, case):
    exp, ratio = (rare, 1.1) if case == "rare" else (joined, 3.0)
    check_comparison(exp, comparison_bars(exp, method, ratio))
    plt.close("all")


def test_the_panels_overfit_views_show_each_levels_own_gap(rare, notebook, monkeypatch):
    import ipywidgets as widgets
    import matplotlib.figure
    import matplotlib.pylab as pylab
    import pandas as pd

    from notebook import find
    from vexo.dashboard.rivalboard import ModelRivalboard
    from vexo.dashboard.triageboard import Triageboard

    monkeypatch.setattr(pylab, "show", lambda *a, **k: plt.show())
    monkeypatch.setitem(plt.rcParams, "figure.max_open_warning", 0)
    rows, j = sides(rare, "tree"), colour(rare)
    own = {level: gap_of(rows, j, [code]) for code, level in enumerate(RARE_LEVELS[:4])}
    cut = cut_off(rows, 1.1)

    view = Triageboard(rare, "tree").overfit_static_panel("colour", None, "tree", 1.1, 20, 10)
    shown = [o for area in find(view, widgets.Output) for o in notebook.objects(area)]
    (fig,) = [o for o in shown if isinstance(o, matplotlib.figure.Figure)]
    assert drawn_levels(fig) == pytest.approx(own)
    (table,) = [o for o in shown if isinstance(o, pd.DataFrame)]
    assert dict(zip(table["colour"], table["Gap"])) == pytest.approx(
        {level: gap for level, gap in own.items() if gap >= cut})

    view = ModelRivalboard(rare, "tree", "glm").overfit_static_panel("colour", "tree", 1.1, 10)
    shown = [o for area in find(view, widgets.Output) for o in notebook.objects(area)]
    (fig,) = [o for o in shown if isinstance(o, matplotlib.figure.Figure)]
    check_comparison(rare, fig.axes[0])
    plt.close("all")
