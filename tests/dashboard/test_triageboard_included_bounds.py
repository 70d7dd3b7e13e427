"""The diagnose panel's weak-spot and overfit region tables mark an upper bound that the region
includes (the largest value of its feature among the rows searched) with "]" after it, and only
those: read from the HTML the tab shows and recounted from the raw rows."""
import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from notebook import find
from region_bounds import check_counts, html_table, included_by_rule, marks_of
from sklearn.linear_model import LinearRegression
from sklearn.tree import DecisionTreeRegressor
from triage_experiments import make_experiment

from vexo.dashboard import triageboard as tb

NOTE = "An upper bound followed by \"]\" is included"


def stepped_experiment(noisy):
    """A numeric A of the six whole values 0..5 and a uniform B; the target's noise is large
    only where A is one of `noisy`: the linear model is weak there, and the deep tree, which
    learns the noise of its training rows, overfits there."""
    rng = np.random.default_rng(0)
    n = 1200
    a = rng.integers(0, 6, n).astype(float)
    b = rng.uniform(size=n)
    noise = np.where(np.isin(a, noisy), 1.5, 0.05) * rng.normal(0, 1, n)
    frame = pd.DataFrame({"A": a, "B": b, "y": b + noise})
    return make_experiment(frame, {"lin": LinearRegression(),
                                   "tree": DecisionTreeRegressor(max_depth=8, random_state=0)})


@pytest.fixture(scope="module")
def stepped():
    """Noisy at A == 2 and at A == 5, the largest A."""
    return stepped_experiment([2, 5])


@pytest.fixture
def nb(notebook, monkeypatch):
    import matplotlib.pyplot as plt
    monkeypatch.setitem(plt.rcParams, "figure.max_open_warning", 0)
    return notebook


def searched_tab(nb, exp, model, name, method, feature2, dataset="Training", threshold=None,
                 support=20, feature1="A"):
    """The tab `name` of the panel for `model`, searched on `feature1` (and `feature2`) by the
    method labelled `method` with `support` (and `threshold`, when given). Returns
    the texts of its table area and the region table of the search, as callers read it."""
    panel = tb.Triageboard(experiment=exp)
    card = panel.triageboard()
    card.children[0].value = model
    _, view = nb.objects(card.children[2])
    switch, inter_out = view.children
    switch.value = name
    (box,) = nb.objects(inter_out)
    tab = box.children[0]
    drops = find(tab, widgets.Dropdown)
    (approach,) = [d for d in drops if "Histogram slicing" in d.options]
    approach.value = method
    drops[0].value = feature1
    drops[1].value = feature2
    for d in drops:
        if d.options == ("Training", "Testing"):
            d.value = dataset
    find(tab, widgets.BoundedIntText)[0].value = support
    if threshold is not None:
        find(tab, widgets.BoundedFloatText)[0].value = threshold
    chart, table_area = find(tab, widgets.Output)
    assert nb.errors(chart) == [] and nb.errors(table_area) == []
    found = panel.triagekit.duzidide_obj if name == "DuziDide" else panel.triagekit.overfit_obj
    return nb.texts(table_area), found.record["summary"]["value"]["data"]


# The searches: each table holds regions whose upper bound is included and regions whose upper
# bound is not, on one feature and on two (where either bound, both or neither is included).
CASES = [
    ("DuziDide", "lin", "Ensemble slicing", "None", "Training"),
    ("DuziDide", "lin", "Histogram slicing", "B", "Training"),
    ("DuziDide", "lin", "Tree slicing", "B", "Testing"),
    ("Overfit", "tree", "Tree slicing", "None", None),
    ("Overfit", "tree", "Tree slicing", "B", None),
]


@pytest.mark.parametrize("name, model, method, feature2, dataset", CASES)
def test_the_table_marks_exactly_the_included_upper_bounds(nb, stepped, name, model, method,
                                                           feature2, dataset):
    texts, table = searched_tab(nb, stepped, model, name, method, feature2,
                                dataset or "Training")
    (shown,) = [t for t in texts if "<table" in t]
    data = stepped.data
    names = list(data.feature_names)
    # The rows searched: the scored ones for weak spots, the test rows for overfit regions.
    on_test = name == "Overfit" or dataset == "Testing"
    searched = data.test_x if on_test else data.train_x
    columns, rows = html_table(shown)
    marks = marks_of(columns, rows, table)
    assert marks == included_by_rule(table, searched, names)
    # The counts are those of the bounds as marked: "]" takes in the rows at the bound.
    check_counts(table, marks, data.train_x, data.test_x, names)
    # Both kinds of row are in each table, and the mark is explained under it.
    marked = {i for rows in marks.values() for i in rows}
    assert marked and len(marked) < len(table)
    (note,) = [t for t in texts if NOTE in t]
    assert texts.index(note) == texts.index(shown) + 1
    assert f"among the {'test' if on_test else 'training'} rows searched" in note
    assert ("(of B, among those within the region's A bounds)" in note) == (feature2 == "B")


def test_a_region_of_the_largest_value_alone_reads_closed(nb, stepped):
    texts, table = searched_tab(nb, stepped, "lin", "DuziDide", "Ensemble slicing", "None")
    (shown,) = [t for t in texts if "<table" in t]
    columns, rows = html_table(shown)
    cells = [dict(zip(columns, row)) for row in rows]
    a_train = stepped.data.train_x[:, 0]
    a_test = stepped.data.test_x[:, 0]
    # The region of A == 5 alone, its rows those at 5; the region of 2 stops below 3.
    top = [c for c in cells if c["[A"] == "5.0"]
    assert [(c["A)"], int(c["#Train"]), int(c["#Test"])) for c in top] == [
        ("5.0]", int(np.sum(a_train == 5)), int(np.sum(a_test == 5)))]
    below = [c for c in cells if c["[A"] == "2.0"]
    assert [(c["A)"], int(c["#Train"])) for c in below] == [("3.0", int(np.sum(a_train == 2)))]


def test_a_table_without_an_included_bound_is_shown_as_it_is(nb):
    # Noisy at A == 2 alone: the one region stops below the largest A.
    exp = stepped_experiment([2])
    texts, table = searched_tab(nb, exp, "lin", "DuziDide", "Ensemble slicing", "None")
    (shown,) = [t for t in texts if "<table" in t]
    columns, rows = html_table(shown)
    assert marks_of(columns, rows, table) == included_by_rule(table, exp.data.train_x,
                                                              ["A", "B"]) == {"A)": []}
    assert [(r[0], r[1]) for r in rows] == [("2.0", "3.0")]
    assert not any(NOTE in t for t in texts)


def test_a_second_bound_closes_on_the_largest_value_of_the_first_features_levels(nb):
    # A categorical first feature: the table lists its levels, and the second feature's upper
    # bound is included where it is the largest x among the searched rows of those levels.
    from mixed_categorical import mixed_frame

    exp = make_experiment(mixed_frame().drop(columns=["label"]), {"lin": LinearRegression()})
    texts, table = searched_tab(nb, exp, "lin", "Overfit", "Histogram slicing", "x",
                                threshold=0.5, support=5, feature1="cat")
    (shown,) = [t for t in texts if "<table" in t]
    columns, rows = html_table(shown)
    data = exp.data
    names = list(data.feature_names)
    j, levels = names.index("cat"), list(data.categories["cat"])
    expected, counted = [], []
    for i, listed in enumerate(table["cat"]):
        codes = [levels.index(t) for t in (levels if listed == "(all levels)"
                                           else listed.split(", "))]
        of_levels = np.isin(data.test_x[:, j], codes)
        closed = table["x)"].iloc[i] == data.test_x[of_levels, names.index("x")].max()
        if closed:
            expected.append(i)
        # The counts take in the rows at the bound exactly where it is marked.
        for x, side in ((data.train_x, "#Train"), (data.test_x, "#Test")):
            v = x[:, names.index("x")]
            upper = v <= table["x)"].iloc[i] if closed else v < table["x)"].iloc[i]
            counted.append(int(np.sum(np.isin(x[:, j], codes) & (v >= table["[x"].iloc[i])
                                      & upper)) == table[side].iloc[i])
    assert marks_of(columns, rows, table) == {"x)": expected}
    assert expected and len(expected) < len(table) and all(counted)
    (note,) = [t for t in texts if NOTE in t]
    assert "(of x, among those within the region's cat levels)" in note
