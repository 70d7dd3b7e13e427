"""Boosted-tree weak regions hold exactly the rows of their cells: each reported region is
recounted over the rows inside its printed bounds (numpy) and over the rows that the booster
itself sends to the cell (its leaf indices), on data whose weak rows are known by construction,
in several units."""
import functools

import numpy as np
import pandas as pd
import pytest
from frailscan_boosters import one_booster_thread  # noqa: F401
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.datasets import make_friedman1
from sklearn.ensemble import RandomForestRegressor
from sklearn.linear_model import LogisticRegression
from sklearn.metrics import mean_squared_error

from vexo.diagnoser.frailscan import DuziDide

pytestmark = pytest.mark.usefixtures("one_booster_thread")

ROWS = 2400


class Zero(RegressorMixin, BaseEstimator):
    """Predicts 0: its squared errors are the squared targets, in whatever units x is given."""

    def fit(self, x, y):
        return self

    def predict(self, x):
        return np.zeros(len(x))


def inside(v, lb, ub, top):
    """The region table's row rule: lb <= v < ub, the bound closed when it is the largest
    (non-missing) value."""
    return (v >= lb) & ((v < ub) | ((ub == top) & (v == ub)))


def region_rows(row, names, fidx, sets, scored):
    """Per data set, the rows inside one row of the region table, recounted from its bounds."""
    lb1, ub1 = row[f"[{names[0]}"], row[f"{names[0]})"]
    top1 = np.nanmax(scored[:, fidx[0]])
    keep = [inside(x[:, fidx[0]], lb1, ub1, top1) for x in sets]
    if len(fidx) > 1:
        lb2, ub2 = row[f"[{names[1]}"], row[f"{names[1]})"]
        top2 = np.nanmax(scored[inside(scored[:, fidx[0]], lb1, ub1, top1), fidx[1]])
        keep = [k & inside(x[:, fidx[1]], lb2, ub2, top2) for k, x in zip(keep, sets)]
    return keep


def dense_ranks(m):
    return np.column_stack([np.unique(col, return_inverse=True)[1] for col in m.T]).astype(float)


def check_cells(s, scored):
    """The grid cells of the last fit, recounted from their bounds over the scored rows: every
    row holding both slicing values is in exactly one cell, each cell counts its rows, and the
    booster itself sends all the rows of a cell to the same leaf of every tree (so no split
    point it used on either feature runs through a cell). Returns each cell's rows."""
    fidx = s.fidx[:2]
    cells = []
    for rule in s.rule_list:
        keep = np.ones(len(scored), dtype=bool)
        for j, b in rule["splits"].items():
            v = scored[:, fidx[int(j[1:])]]
            keep &= (v >= b["lb"]) & (v < b["ub"])
        assert rule["counts"] == keep.sum(), rule
        cells.append(keep)
    present = ~np.isnan(scored[:, fidx]).any(axis=1)
    np.testing.assert_array_equal(np.sum(cells, axis=0), present.astype(int))
    leaves = s.tree_estimator.apply(dense_ranks(scored[:, fidx]))
    for rule, keep in zip(s.rule_list, cells):
        if keep.any():
            assert (leaves[keep] == leaves[keep][0]).all(), rule
    return cells


def run(x, y, names, model=None, use_test=False):
    n = len(x) // 2
    d = DuziDide(model if model is not None else Zero(), method="xgb")
    d.fit(x[:n], y[:n], x[n:], y[n:], use_test=use_test)
    d.diagnose(*names)
    return d, (x[:n], y[:n]), (x[n:], y[n:])


def check_regions(d, train, test, use_test=False):
    """Recounts every region of the last run; returns the rows inside each, per data set."""
    s, table = d.diag, d.output
    names = [s.feature_names[f] for f in s.fidx]
    sets = [train[0], test[0]]
    scored = (test if use_test else train)[0]
    assert isinstance(table, pd.DataFrame) and len(table), table
    leaves = s.tree_estimator.apply(dense_ranks(scored[:, s.fidx]))
    cells = check_cells(s, scored)
    held = []
    for _, row in table.iterrows():
        keep = region_rows(row, names, s.fidx, sets, scored)
        for side, (x, y), k in (("Train", train, keep[0]), ("Test", test, keep[1])):
            assert row[f"#{side}"] == k.sum(), (side, row)
            if k.any():
                mse = mean_squared_error(y[k], d.estimator.predict(x[k]))
                assert row[f"{side.lower()}_MSE"] == pytest.approx(mse, rel=1e-12, abs=0)
        # Weak on the rows it was found on.
        assert row["test_MSE" if use_test else "train_MSE"] >= s.threshold, row
        # The region holds exactly the scored rows of one cell.
        own = keep[1] if use_test else keep[0]
        assert own.any(), row
        (cell,) = [c for c in cells if c[np.argmax(own)]]
        np.testing.assert_array_equal(own, cell)
        if len(s.fidx) == 1:  # one feature: the cell is all the rows of that leaf path
            path = (leaves == leaves[own][0]).all(axis=1) & ~np.isnan(scored[:, s.fidx[0]])
            np.testing.assert_array_equal(own, path)
        held.append(keep)
    # The cells' bounds are data values (or the open infinities) of the scored columns.
    for rule in s.rule_list:
        for j, b in rule["splits"].items():
            column = scored[:, s.fidx[int(j[1:])]]
            assert all(np.isinf(v) or v in column for v in (b["lb"], b["ub"])), rule
    return table, held


def levels(values, weak, seed=0):
    """One feature of the given values; squared errors near 9 on the weak values and near 0.09
    elsewhere."""
    rng = np.random.default_rng(seed)
    x0 = rng.choice(np.asarray(values), ROWS)
    x = np.column_stack([x0, rng.uniform(size=ROWS)])
    poor = np.isin(x0, weak)
    y = np.where(poor, 3.0, 0.3) * rng.normal(size=ROWS)
    return x, y, poor


def check_holds(held, poor):
    """Known by construction: the regions hold the weak rows, and only those."""
    n = len(poor) // 2
    for i, part in enumerate((slice(None, n), slice(n, None))):
        np.testing.assert_array_equal(np.any([k[i] for k in held], axis=0), poor[part])


GRID = np.round(np.arange(11) * 0.1, 1)  # 0.0, 0.1, ..., 1.0 as typed
# values, weak values, the regions expected where the booster's cells are certain: a cell that
# stops below the largest value ends halfway to it.
CASES = {
    "levels, weak inside": ([0.0, 1.0, 2.0, 3.0], [2.0], [(2.0, 2.5)]),
    "levels, weak at the top": ([0.0, 1.0, 2.0, 3.0], [3.0], [(3.0, 3.0)]),
    "levels, weak at the bottom": ([0.0, 1.0, 2.0, 3.0], [0.0], [(0.0, 1.0)]),
    "0.1 grid": (GRID, [0.3, 0.7], [(0.3, 0.4), (0.7, 0.8)]),
    "0.1 grid, weak at the top": (GRID, [0.9, 1.0], None),
}
UNITS = [10.0, 1e-3, 3.0, 0.7, 2.0 ** -20, 1e7]


@functools.lru_cache(maxsize=None)
def one_feature_regions(case, c=1.0):
    values, weak, _ = CASES[case]
    x, y, poor = levels(values, weak)
    x[:, 0] *= c
    d, train, test = run(x, y, ["X0"])
    table, held = check_regions(d, train, test)
    check_holds(held, poor)
    return table


@pytest.mark.parametrize("case", list(CASES))
def test_one_feature_regions_hold_their_cells_rows(case):
    table = one_feature_regions(case)
    expected = CASES[case][2]
    if expected is not None:
        assert sorted(map(tuple, table[["[X0", "X0)"]].to_numpy())) == expected


@pytest.mark.parametrize("c", UNITS)
@pytest.mark.parametrize("case", list(CASES))
def test_one_feature_regions_in_other_units_are_the_regions_scaled(case, c):
    base, scaled = one_feature_regions(case), one_feature_regions(case, c)
    np.testing.assert_allclose(scaled[["[X0", "X0)"]].to_numpy() / c,
                               base[["[X0", "X0)"]].to_numpy(), rtol=1e-9)
    pd.testing.assert_frame_equal(scaled.iloc[:, 2:], base.iloc[:, 2:])


@pytest.mark.parametrize("c", [1.0, 0.1, 1e5, 0.7])
@pytest.mark.parametrize("names", [["X0", "X1"], ["X1", "X0"]])
def test_two_feature_regions_hold_their_cells_rows(names, c):
    # Weak only where x0 = 2 and x1 = 3 (x1's largest value); x0 in units c.
    def regions(c):
        rng = np.random.default_rng(3)
        x = rng.integers(0, 4, size=(ROWS, 2)).astype(float)
        poor = (x[:, 0] == 2) & (x[:, 1] == 3)
        y = np.where(poor, 3.0, 0.3) * rng.normal(size=ROWS)
        x[:, 0] *= c
        d, train, test = run(x, y, names)
        table, held = check_regions(d, train, test)
        check_holds(held, poor)
        return table

    table = regions(c)
    if c != 1.0:
        base = regions(1.0)
        scale = np.array([c if col in ("[X0", "X0)") else 1.0 for col in table.columns[:4]])
        np.testing.assert_allclose(table.iloc[:, :4].to_numpy() / scale, base.iloc[:, :4].to_numpy(),
                                   rtol=1e-9)
        pd.testing.assert_frame_equal(table.iloc[:, 4:], base.iloc[:, 4:])


@pytest.mark.parametrize("use_test", [False, True])
@pytest.mark.parametrize("names", [["X0"], ["X0", "X1"], ["X3", "X0"]])
def test_regions_on_rounded_data_are_weak_on_their_rows(names, use_test):
    # Features on a 0.1 grid, a model that is not the truth: no region of a cell lets in rows
    # of its neighbours, so every one is as weak on its rows as its cell.
    x, y = make_friedman1(3000, random_state=0)
    x = np.round(x, 1)
    model = RandomForestRegressor(n_estimators=20, max_depth=4, random_state=0).fit(x[:1500], y[:1500])
    d, train, test = run(x, y, names, model=model, use_test=use_test)
    check_regions(d, train, test, use_test)


def flipped_corner():
    """x0, x1 integers 0-3 and a column z the labels follow; the labels are flipped at 45 % where
    x0 = x1 = 3 only, so a model of z is poor in that corner alone. The booster splits x0 only
    inside trees that split x1 too."""
    rng = np.random.default_rng(0)
    n = 3000
    x0, x1, z = rng.integers(0, 4, n), rng.integers(0, 4, n), rng.normal(size=n)
    y = (z + rng.normal(0, 0.3, n) > 0).astype(int)
    corner = (x0 == 3) & (x1 == 3)
    flip = corner & (rng.uniform(size=n) < 0.45)
    y[flip] = 1 - y[flip]
    return np.column_stack([x0, x1, z]).astype(float), y, corner


@pytest.mark.parametrize("names", [["X0", "X1"], ["X1", "X0"]])
def test_a_feature_split_only_together_with_the_other_cuts_the_grid(names):
    x, y, corner = flipped_corner()
    model = LogisticRegression().fit(x, y)
    d = DuziDide(model, method="xgb")
    d.fit(x, y, x, y)
    result = d.diagnose_result(*names)
    s = d.diag
    # The setting of the fault: the booster splits X0 inside the two-feature trees; current
    # releases split it there only (no main effect), an older one also alone. The edge rule
    # itself is checked on fixed trees in test_frailscan_ensemble_tree.py.
    x0 = f"f{names.index('X0')}"
    splits = s.tree_estimator.get_booster().trees_to_dataframe()["Feature"]
    assert "f0 x f1" in s.interaction and (splits == x0).any()
    check_cells(s, x)

    correct = (model.predict(x) == y).astype(float)
    assert result["threshold"] == pytest.approx(correct.mean() / 1.2, rel=1e-12)
    assert correct[corner].sum() == 107 and corner.sum() == 193
    assert 107 / 193 < result["threshold"]  # the corner is weak: 0.554 against 0.736
    table = result["data"]
    assert isinstance(table, pd.DataFrame) and len(table) == 1, table
    row = table.iloc[0]
    assert [row[c] for c in table.columns[:4]] == [3.0, 3.0, 3.0, 3.0]
    (keep,) = region_rows(row, names, s.fidx, [x], x)
    np.testing.assert_array_equal(keep, corner)
    for side in ("Train", "Test"):
        assert row[f"#{side}"] == 193
        assert row[f"{side.lower()}_ACC"] == pytest.approx(107 / 193, rel=1e-12)


def missing_values(kind):
    """Levels 0-3 and rows missing x0 (error `missing`), shuffled; weak level given."""
    if kind == "hide":  # many missing rows of error 0 dilute the weak highest level
        counts, weak, n_missing, missing = [100, 100, 100, 600], 3.0, 1500, 0.0
    else:  # a few missing rows of huge error lift the good highest level
        counts, weak, n_missing, missing = [600, 600, 600, 576], 2.0, 24, 16.0
    rng = np.random.default_rng(11)
    x0 = np.concatenate([np.full(c, float(v)) for v, c in enumerate(counts)] + [np.full(n_missing, np.nan)])
    y = np.where(x0 == weak, 3.0, 0.3) * rng.normal(size=len(x0))
    y[np.isnan(x0)] = missing * np.resize([1.0, -1.0], n_missing)
    order = rng.permutation(len(x0))
    x = np.column_stack([x0, rng.uniform(size=len(x0))])[order]
    return x, y[order], x[:, 0] == weak


@pytest.mark.parametrize("kind", ["hide", "fake"])
def test_rows_missing_a_slicing_value_are_in_no_cell(kind):
    # No region can hold the rows missing the value: they are in no cell, so they may neither
    # hide the weak rows of a cell nor make a cell of good rows weak.
    x, y, poor = missing_values(kind)
    d, train, test = run(x, y, ["X0"])
    table, held = check_regions(d, train, test)
    check_holds(held, poor)
    scores = train[1] ** 2
    top = d.diag.rule_list[-1]  # the cell of the largest value
    at_top = train[0][:, 0] == 3.0
    assert top["counts"] == at_top.sum() and top["values"] == pytest.approx(np.mean(scores[at_top]))
    present = ~np.isnan(train[0][:, 0])
    assert sum(r["counts"] for r in d.diag.rule_list) == present.sum()
    # with the missing rows the highest cell would have been misjudged
    with_missing = np.mean(scores[at_top | ~present])
    assert (with_missing >= d.diag.threshold) != (top["values"] >= d.diag.threshold)


@pytest.fixture(scope="module")
def toned_experiment():
    """A regression experiment whose linear model is poor only where "tone" is "cyan", the middle
    of the three levels amber, cyan, dusk."""
    from mixed_categorical import registered_experiment

    rng = np.random.default_rng(2)
    tone = rng.choice(["amber", "cyan", "dusk"], 900)
    x = rng.uniform(-2, 2, 900)
    y = 1.5 * x + np.where(tone == "cyan", 3.0, 0.3) * rng.normal(size=900)
    return registered_experiment(pd.DataFrame({"x": x, "tone": tone, "y": y}), ("glm",))


@pytest.mark.parametrize("use_test", [False, True])
@pytest.mark.parametrize("second", [None, "x"])
def test_regions_of_a_categorical_attribute_hold_its_weak_level(toned_experiment, second, use_test):
    # The diagnose panel slices a categorical attribute in the ranks of its levels; a region
    # that stops below the last level must not take in that level's rows.
    from vexo.workflow.triagekit import Triagekit

    exp = toned_experiment
    kit = Triagekit(experiment=exp, model="glm")
    kit.duzidide("tone", second, "xgb", 1.2, 20 if second is None else 2, 10, use_test)
    table = kit.duzidide_obj.record["summary"]["value"]["data"]
    assert isinstance(table, pd.DataFrame) and len(table), table
    assert set(table["tone"]) == {"cyan"}
    if second is None:
        j = exp.data.feature_names.index("tone")
        cyan = exp.data.categories["tone"].index("cyan")
        for side, idx in (("#Train", exp.data.tr_idx), ("#Test", exp.data.te_idx)):
            assert table[side].tolist() == [(exp.data.x[idx, j] == cyan).sum()]


def cornered_frame(second):
    """Levels amber, blue, cyan, dusk of "colour" and a second attribute "size", numeric 0-5 or
    categorical S, M, L; a linear model of "a" is poor only where colour is dusk and size is its
    smallest (0 or S). On the training rows the booster splits colour (numeric size) or size
    (categorical size) only inside trees that split the other too."""
    rng = np.random.default_rng(0 if second == "numeric" else 1)
    n = 2400
    colour = rng.choice(["amber", "blue", "cyan", "dusk"], n)
    if second == "numeric":
        size = rng.integers(0, 6, n).astype(float)
    else:
        size = rng.choice(["S", "M", "L"], n)
    a = rng.uniform(0, 4, n)
    corner = (colour == "dusk") & ((size == 0) if second == "numeric" else (size == "S"))
    y = 2 * a + np.where(corner, 3.0, 1.0) * rng.normal(size=n)
    return pd.DataFrame({"a": a, "colour": colour, "size": size, "y": y})


@pytest.fixture(scope="module", params=["numeric", "categorical"])
def cornered_experiment(request):
    from mixed_categorical import registered_experiment

    return registered_experiment(cornered_frame(request.param), ("glm",)), request.param


@pytest.mark.parametrize("use_test", [False, True])
@pytest.mark.parametrize("first, second", [("colour", "size"), ("size", "colour")])
def test_the_diagnose_panel_reports_a_weak_corner_of_a_level_with_its_own_rows(
        cornered_experiment, first, second, use_test):
    from vexo.workflow.triagekit import Triagekit

    exp, kind = cornered_experiment
    kit = Triagekit(experiment=exp, model="glm")
    kit.duzidide(first, second, "xgb", 1.2, 20, 10, use_test)
    slicer = kit.duzidide_obj.diag
    if not use_test:  # the setting of the fault
        alone = "colour" if kind == "numeric" else "size"
        assert f"f{[first, second].index(alone)}" not in slicer.main_effect
    check_cells(slicer, slicer.x)
    table = kit.duzidide_obj.record["summary"]["value"]["data"]
    assert isinstance(table, pd.DataFrame) and len(table) == 1, table
    row = table.iloc[0]
    assert row["colour"] == "dusk"
    data = exp.data
    jc, js = data.feature_names.index("colour"), data.feature_names.index("size")
    model = exp.registered_pipeline["glm"].estimator
    dusk = data.categories["colour"].index("dusk")
    if kind == "numeric":
        assert (row["[size"], row["size)"]) == (0.0, 1.0)
        lowest = 0.0
    else:
        assert row["size"] == "S"
        lowest = data.categories["size"].index("S")
    for side, x, y in (("train", data.train_x, data.train_y), ("test", data.test_x, data.test_y)):
        rows = (x[:, jc] == dusk) & (x[:, js] == lowest)
        assert row[f"#{side.capitalize()}"] == rows.sum() > 0
        mse = np.mean((model.predict(x[rows]) - y[rows]) ** 2)
        assert row[f"{side}_MSE"] == pytest.approx(mse, rel=1e-12)
