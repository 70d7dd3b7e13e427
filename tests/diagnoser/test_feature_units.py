"""Tree searches do not depend on the units of the slicing features: a feature times c gives the
regions of the feature scaled by c, with the same rows, counts and scores, however small or large
c is (the surrogate tree takes values closer than a fixed 1e-7 for one value)."""
import numpy as np
import pandas as pd
import pytest
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin

from vexo.diagnoser.biasgap import OverFit, UnderFit
from vexo.diagnoser.frailscan import DuziDide


class Zero(RegressorMixin, BaseEstimator):
    """Predicts 0: a row's squared error is its target squared."""

    def fit(self, x, y):
        return self

    def predict(self, x):
        return np.zeros(len(x))


class One(ClassifierMixin, BaseEstimator):
    """Predicts the label 1: right exactly on the rows labelled 1."""

    classes_ = np.array([0, 1])

    def fit(self, x, y):
        return self

    def predict(self, x):
        return np.ones(len(x), dtype=int)


# Grid coordinates 0..19 on two features: 400 rows, each point once, in steps of H (a power of
# two: every bound below is exact), so that c = 1e-5 already puts rows less than 1e-7 apart.
H = 2.0 ** -7
G0, G1 = (g.ravel() * H for g in np.meshgrid(np.arange(20.0), np.arange(20.0), indexing="ij"))


def bad_rows(g0, g1, n_features):
    """The region planted in the data, in grid coordinates."""
    return g0 >= 12 * H if n_features == 1 else (g0 >= 10 * H) & (g1 < 6 * H)


def problem(kind, n_features):
    """Training and test sets on the grid with a planted region whose scores are exact: every
    leaf of the surrogate is pure, so the tree stops at the region's borders.

    weak spots: squared errors 4 (training) and 9 (test) inside, 1 outside; the classifier is
    wrong inside only. Overfit and underfit: the test rows sit a quarter step from their nearest
    training row in both features (a neighbour search that is no identity), with squared errors
    4 against 1 on one side of the region."""
    if kind == "overfit" or kind == "underfit":
        t0, t1 = G0 + 0.25 * H, G1 + 0.25 * H
    else:
        t0, t1 = G0, G1
    bad_train, bad_test = bad_rows(G0, G1, n_features), bad_rows(t0, t1, n_features)
    if kind == "weak":
        y_train, y_test = np.where(bad_train, 2.0, 1.0), np.where(bad_test, 3.0, 1.0)
    elif kind == "weak-classifier":
        y_train, y_test = np.where(bad_train, 0, 1), np.where(bad_test, 0, 1)
    elif kind == "overfit":
        y_train, y_test = np.ones(400), np.where(bad_test, 2.0, 1.0)
    else:
        y_train, y_test = np.where(bad_train, 2.0, 1.0), np.ones(400)
    return np.column_stack([G0, G1]), y_train, np.column_stack([t0, t1]), y_test, bad_test


# Bounds of the planted region in grid steps: the surrogate splits halfway between the
# rows on either side, and open sides stop at the range of the rows the region is measured on.
EXPECTED = {
    ("weak", 1): [11.5, 19.0],
    ("weak-classifier", 1): [11.5, 19.0],
    ("weak", 2): [9.5, 19.0, 0.0, 5.5],
    ("overfit", 1): [11.75, 19.25],
    ("underfit", 1): [11.75, 19.25],
    ("overfit", 2): [9.75, 19.25, 0.25, 5.75],
    ("underfit", 2): [9.75, 19.25, 0.25, 5.75],
}

POWERS_OF_TWO = [2.0 ** -40, 2.0 ** -20, 2.0 ** 20, 2.0 ** 40]
FACTORS = [1e-30, 1e-9, 1e-7, 1e-6, 1e-5, 1e-3, 1e3, 1e6, 1e9, 1e30] + POWERS_OF_TWO


def run(kind, n_features, c0, c1):
    """The region table of the planted problem with feature X0 times c0 and X1 times c1."""
    trx, try_, tex, tey, _ = problem(kind, n_features)
    scale = np.array([c0, c1])
    if kind.startswith("weak"):
        d = DuziDide(One() if kind == "weak-classifier" else Zero(), method="tree")
    else:
        d = {"overfit": OverFit, "underfit": UnderFit}[kind](Zero(), method="tree")
    d.fit(trx * scale, try_, tex * scale, tey)
    names = {"feature_name0": "X0"} if n_features == 1 else {"feature_name0": "X0",
                                                            "feature_name1": "X1"}
    d.diagnose(**names)
    return d, trx * scale, try_, tex * scale, tey


def inside(x, bounds, reference):
    """Rows of x inside a table row's bounds by the table's rule: lb <= v < ub, the upper bound
    closed at the largest value of the reference rows (for the second feature, of those within
    the first feature's interval)."""
    lb1, ub1 = bounds[0], bounds[1]
    ref1 = reference[:, 0]
    closed1 = ub1 == ref1.max()

    def within(v, lb, ub, closed):
        return (v >= lb) & ((v <= ub) if closed else (v < ub))

    rows = within(x[:, 0], lb1, ub1, closed1)
    if len(bounds) == 4:
        lb2, ub2 = bounds[2], bounds[3]
        band = reference[within(ref1, lb1, ub1, closed1), 1]
        rows &= within(x[:, 1], lb2, ub2, ub2 == band.max())
    return rows


def recount(kind, bounds, trx, try_, tex, tey):
    """#Test, #Train, test score, train score and gap of the rows inside, in plain numpy."""
    reference = trx if kind.startswith("weak") else tex
    a, b = inside(trx, bounds, reference), inside(tex, bounds, reference)
    if kind == "weak-classifier":
        train_s, test_s = (try_[a] == 1).mean(), (tey[b] == 1).mean()
    else:
        train_s, test_s = (try_[a] ** 2).mean(), (tey[b] ** 2).mean()
    return [b.sum(), a.sum(), test_s, train_s, test_s - train_s], b


CASES = list(EXPECTED)


@pytest.fixture(scope="module")
def base():
    """The table of every case in the features' own units."""
    return {case: run(*case, 1.0, 1.0)[0].output for case in CASES}


@pytest.mark.parametrize("c", FACTORS)
@pytest.mark.parametrize("kind, n_features", CASES)
def test_regions_of_a_scaled_feature_are_the_regions_scaled(base, kind, n_features, c):
    # X1 in other units than X0 where the search allows it (each column has its own scale); the
    # overfit searches take every feature alike, so their neighbours stay the same.
    c1 = 1 / c if kind.startswith("weak") else c
    d, trx, try_, tex, tey = run(kind, n_features, c, c1)
    table = d.output
    assert isinstance(table, pd.DataFrame), f"{kind} at {c}: {table!r}"
    assert len(table) == 1, table
    row = table.iloc[0]
    n_bounds = 2 * n_features
    bounds = row.iloc[:n_bounds].to_numpy(float)
    units = np.array([c, c, c1, c1])[:n_bounds]

    # the planted region, scaled; a power of two scales every bound exactly
    expected = np.array(EXPECTED[kind, n_features]) * H * units
    np.testing.assert_allclose(bounds, expected, rtol=1e-6)
    if c in POWERS_OF_TWO:
        np.testing.assert_array_equal(bounds, expected)

    # counts and scores are those of the rows inside the bounds, and those rows are the planted
    counts_scores, test_rows = recount(kind, bounds, trx, try_, tex, tey)
    np.testing.assert_allclose(row.iloc[n_bounds:].to_numpy(float), counts_scores, rtol=1e-12)
    np.testing.assert_array_equal(test_rows, problem(kind, n_features)[4])

    # and the same as in the features' own units
    same = base[kind, n_features]
    assert list(table.columns) == list(same.columns)
    np.testing.assert_allclose(bounds / units, same.iloc[0, :n_bounds].to_numpy(float), rtol=1e-6)
    np.testing.assert_array_equal(table.iloc[:, n_bounds:].to_numpy(float),
                                  same.iloc[:, n_bounds:].to_numpy(float))


def leaf_rows(x, splits):
    """Rows a fitted tree sends to a leaf with these bounds: lb < v <= ub on every feature its
    path splits on."""
    rows = np.ones(len(x), dtype=bool)
    for key, b in splits.items():
        v = x[:, int(key[1:])]
        rows &= (v > b["lb"]) & (v <= b["ub"])
    return rows


@pytest.mark.parametrize("c", [1e-9, 1e-6, 2.0 ** -30, 1e9])
@pytest.mark.parametrize("kind, n_features", [("weak", 2), ("weak-classifier", 1), ("overfit", 2)])
def test_surrogate_routes_raw_values_as_its_leaves_say(kind, n_features, c):
    # The fitted tree is offered to the user: it takes the slicing columns in their own units
    # and sends every row of the fitted set to the leaf whose bounds hold it.
    c1 = 1 / c if kind.startswith("weak") else c
    d, trx, _, tex, _ = run(kind, n_features, c, c1)
    fitted = (trx if kind.startswith("weak") else tex)[:, d.diag.fidx]
    tree = d.diag.tree_estimator
    leaves = tree.apply(fitted)
    assert len(d.diag.rule_list) > 1
    seen = set()
    for rule in d.diag.rule_list:
        rows = leaf_rows(fitted, rule["splits"])
        assert rows.sum() == rule["counts"]
        (leaf,) = np.unique(leaves[rows])
        assert leaf not in seen
        seen.add(leaf)
        if kind == "weak":
            np.testing.assert_allclose(tree.predict(fitted[rows]), rule["values"], rtol=1e-12)
    assert len(seen) == tree.get_n_leaves()


# Integers 1e8 + k are 8 apart as 32-bit floats: the tree sees groups of them, and a split
# between two groups falls halfway, on an integer that rounds to one of them.
MERGED = {
    # between the groups of 96 and 104 at 100, which rounds to 96 and so went to the lower
    # side: the region above must start past it
    "split below": (np.arange(200.0), lambda k: k >= 101, 100),
    # between the groups of 184 and 192 at 188, which rounds to 192 and so went up, with 20
    # rows on it, the largest value: the region below must stop short of it (a bound equal to
    # the largest value takes in the rows at that value)
    "split on the largest": (np.r_[np.arange(188.0), np.full(20, 188.0)], lambda k: k < 188, 188),
}


@pytest.mark.parametrize("layout", MERGED)
@pytest.mark.parametrize("kind", ["weak", "overfit", "underfit"])
def test_rows_that_32_bit_floats_merge_stay_in_their_leaf(kind, layout):
    k, plant, split = MERGED[layout]
    x = np.column_stack([1e8 + k, np.zeros(len(k))])
    planted = plant(k)
    assert np.float32(1e8 + split) == np.float32(1e8 + split + (4 if split == 188 else -4))
    ones, marked = np.ones(len(k)), np.where(planted, 2.0, 1.0)
    ys = {"weak": (marked, marked), "overfit": (ones, marked), "underfit": (marked, ones)}[kind]
    if kind == "weak":
        # every row scored alike on each side: the planted side is weak at the mean itself
        d = DuziDide(Zero(), method="tree", threshold_ratio=1.0)
    else:
        d = {"overfit": OverFit, "underfit": UnderFit}[kind](Zero(), method="tree")
    d.fit(x, ys[0], x, ys[1])
    d.diagnose(feature_name0="X0")
    table = d.output
    assert isinstance(table, pd.DataFrame) and len(table) == 1, table
    bounds = table.iloc[0, :2].to_numpy(float)
    if layout == "split below":
        assert 1e8 + split < bounds[0] < 1e8 + split + 1 and bounds[1] == x[:, 0].max()
    else:
        assert bounds[0] == 1e8 and 1e8 + split - 1 < bounds[1] < 1e8 + split
    counts_scores, rows = recount(kind, bounds, x, ys[0], x, ys[1])
    np.testing.assert_array_equal(rows, planted)
    np.testing.assert_allclose(table.iloc[0, 2:].to_numpy(float), counts_scores, rtol=1e-12)
    assert table["#Test"].iloc[0] == table["#Train"].iloc[0] == planted.sum()
