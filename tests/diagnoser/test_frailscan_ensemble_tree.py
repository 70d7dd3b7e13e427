"""EnsembleTreeSlicing: depth-2 boosted trees, their rules, effects and grid cells."""
import math

import numpy as np
import pandas as pd
import pytest
from frailscan_band import band_fixtures
from frailscan_boosters import one_booster_thread  # noqa: F401
from sklearn.tree import DecisionTreeClassifier
from xgboost import XGBClassifier, XGBRegressor

from vexo.diagnoser.frailscan import EnsembleTreeSlicing

INF = float("inf")

pytestmark = pytest.mark.usefixtures("one_booster_thread")


data, regressor, classifier = band_fixtures(rows=1500)


@pytest.fixture
def slicer(regressor):
    return EnsembleTreeSlicing(regressor)


# ---- construction -------------------------------------------------------------------------

def test_construction(regressor, classifier):
    s = EnsembleTreeSlicing(regressor)
    assert isinstance(s.tree_estimator, XGBRegressor)
    p = s.tree_estimator.get_params()
    assert (p["n_estimators"], p["max_depth"], p["random_state"]) == (30, 2, 0)
    assert (s.n_estimators, s.random_state, s.threshold_ratio, s.min_support) == (30, 0, 1.3, 30)
    c = EnsembleTreeSlicing(classifier, None, 1.3, None, 12, 30, 10, None, 7)
    assert isinstance(c.tree_estimator, XGBClassifier)
    p = c.tree_estimator.get_params()
    assert (p["n_estimators"], p["max_depth"], p["eval_metric"], p["random_state"]) == (12, 2, "logloss", 7)
    assert (c.n_estimators, c.random_state) == (12, 7)


# ---- rule extraction ----------------------------------------------------------------------

class FakeBooster:
    def __init__(self, table):
        self.table = table

    def get_booster(self):
        return self

    def trees_to_dataframe(self):
        return self.table.copy()


def tree_rows(tree, nodes):
    """nodes: (node, feature, split, yes, no, gain); feature None marks a leaf."""
    rows = []
    for node, feature, split, yes, no, gain in nodes:
        leaf = feature is None
        rows.append({
            "Tree": tree, "Node": node, "ID": f"{tree}-{node}",
            "Feature": "Leaf" if leaf else f"f{feature}",
            "Split": np.nan if leaf else split,
            "Yes": np.nan if leaf else f"{tree}-{yes}",
            "No": np.nan if leaf else f"{tree}-{no}",
            "Missing": np.nan if leaf else f"{tree}-{yes}",
            "Gain": gain, "Cover": 10.0, "Category": np.nan,
        })
    return rows


def extract(slicer, *trees):
    table = pd.DataFrame([row for t in trees for row in t])
    slicer.tree_estimator = FakeBooster(table)
    slicer.extract_rules()
    return slicer.all_rules


def test_extract_rules_orders_and_bounds(slicer):
    single = tree_rows(0, [(0, None, 0, 0, 0, 0.5)])
    stump = tree_rows(1, [(0, 0, 2.5, 1, 2, 9.0), (1, None, 0, 0, 0, 0.25), (2, None, 0, 0, 0, -0.125)])
    full = tree_rows(2, [(0, 1, 4.0, 1, 2, 9.0), (1, 0, 1.0, 3, 4, 9.0), (2, 0, 3.0, 5, 6, 9.0),
                         (3, None, 0, 0, 0, 1.0), (4, None, 0, 0, 0, 2.0),
                         (5, None, 0, 0, 0, 3.0), (6, None, 0, 0, 0, 4.0)])
    rules = extract(slicer, single, stump, full)
    assert slicer.right_inclusive is False and slicer.split_calibration is True
    assert [r["values"] for r in rules] == [0.25, -0.125, 1.0, 2.0, 3.0, 4.0]
    assert rules[0] == {"splits": {"f0": {"ub": 2.5, "lb": -INF}}, "values": 0.25}
    assert list(rules[0]["splits"]["f0"]) == ["ub", "lb"]
    assert list(rules[1]["splits"]["f0"]) == ["lb", "ub"]
    assert all(list(r["splits"]) == ["f1", "f0"] for r in rules[2:])
    assert rules[3]["splits"] == {"f1": {"ub": 4.0, "lb": -INF}, "f0": {"lb": 1.0, "ub": INF}}
    assert rules[5]["splits"] == {"f1": {"lb": 4.0, "ub": INF}, "f0": {"lb": 3.0, "ub": INF}}
    ids = {id(r["splits"]) for r in rules}
    assert len(ids) == len(rules)


def test_extract_rules_repeated_feature_and_node_gaps(slicer):
    # nodes 0, 1, 2, 5, 6: children are found by their row, not by node number
    tree = tree_rows(3, [(0, 0, 3.0, 1, 2, 9.0), (1, 0, 1.0, 5, 6, 9.0), (2, None, 0, 0, 0, 0.3),
                         (5, None, 0, 0, 0, 0.1), (6, None, 0, 0, 0, 0.2)])
    rules = extract(slicer, tree)
    assert [r["splits"] for r in rules] == [
        {"f0": {"ub": 1.0, "lb": -INF}},
        {"f0": {"ub": 3.0, "lb": 1.0}},
        {"f0": {"lb": 3.0, "ub": INF}},
    ]
    assert [r["values"] for r in rules] == [0.1, 0.2, 0.3]


def test_extract_rules_from_single_leaves_is_empty(slicer):
    assert extract(slicer, tree_rows(0, [(0, None, 0, 0, 0, 0.1)]),
                   tree_rows(1, [(0, None, 0, 0, 0, 0.2)])) == []


def test_extract_rules_rebuilds_from_the_booster(data, slicer):
    x, y = data
    scores = (x[:, 0] > 5) * 2.0
    slicer.tree_estimator.fit(x[:, :1], scores)
    slicer.extract_rules()
    first = slicer.all_rules
    table = slicer.tree_estimator.get_booster().trees_to_dataframe()
    leaves = table[(table.Feature == "Leaf") & (table.Node != 0)]
    assert len(first) == len(leaves)
    assert sorted(r["values"] for r in first) == sorted(leaves.Gain)
    slicer.tree_estimator.fit(x[:, :1], np.zeros(len(x)))
    slicer.extract_rules()
    assert slicer.all_rules == []


# ---- effects ------------------------------------------------------------------------------

def interval(lb, ub):
    return {"lb": lb, "ub": ub}


WORKED = [
    {"splits": {"f0": interval(-INF, 1.5)}, "values": 0.25},
    {"splits": {"f0": interval(1.5, INF)}, "values": -0.125},
    {"splits": {"f0": interval(-INF, 3.0), "f1": interval(-INF, 0.5)}, "values": 0.5},
    {"splits": {"f0": interval(-INF, 3.0), "f1": interval(0.5, INF)}, "values": -0.375},
    {"splits": {"f0": interval(3.0, INF)}, "values": 0.0625},
]


def effects(slicer, rules, calibrate=True):
    slicer.all_rules = rules
    slicer.split_calibration = calibrate
    slicer.right_inclusive = False
    slicer.transform_rules_to_effects()
    return slicer.main_effect, slicer.interaction


def test_worked_example(slicer):
    main, inter = effects(slicer, WORKED)
    assert slicer.max_effect_order == 2
    assert list(inter) == ["f0 x f1"] and list(main) == ["f0"]
    rec = inter["f0 x f1"]
    assert list(rec) == ["fidx", "value_table", "split_unique_list", "predict_func"]
    assert rec["fidx"] == [0, 1]
    np.testing.assert_array_equal(rec["split_unique_list"][0], [-INF, 3.0, INF])
    np.testing.assert_array_equal(rec["split_unique_list"][1], [-INF, 0.5, INF])
    np.testing.assert_array_equal(rec["value_table"], [[0.5, -0.375], [0, 0]])
    f0 = main["f0"]
    assert f0["fidx"] == [0]
    np.testing.assert_array_equal(f0["split_unique_list"][0], [-INF, 1.5, 3.0, INF])
    np.testing.assert_array_equal(f0["value_table"], [0.25, -0.125, -0.0625])
    assert f0["value_table"].dtype == np.float64
    row = np.array([[2.0, 1.0]])
    assert f0["predict_func"](row)[0, 0] == -0.125
    assert rec["predict_func"](inputs=row)[0, 0] == -0.375


def test_effects_group_by_features(slicer):
    rules = [
        {"splits": {"f1": interval(-INF, 2.0)}, "values": 1.0},
        {"splits": {"f1": interval(2.0, INF)}, "values": 2.0},
        {"splits": {"f0": interval(-INF, 5.0)}, "values": 3.0},
        {"splits": {"f0": interval(1.0, 5.0)}, "values": 4.0},  # split twice on f0
    ]
    main, inter = effects(slicer, rules)
    assert slicer.max_effect_order == 1 and inter == {}
    assert list(main) == ["f0", "f1"]
    np.testing.assert_array_equal(main["f0"]["split_unique_list"][0], [-INF, 1.0, 5.0, INF])
    np.testing.assert_array_equal(main["f0"]["value_table"], [3.0, 7.0, 0.0])
    np.testing.assert_array_equal(main["f1"]["value_table"], [1.0, 2.0])
    # a second run replaces both dictionaries
    effects(slicer, rules[:1])
    assert list(slicer.main_effect) == ["f1"]


def test_effects_calibrate_splits_to_single_precision(slicer):
    s = 0.1
    rules = [{"splits": {"f0": interval(-INF, s)}, "values": 1.0},
             {"splits": {"f0": interval(s, INF)}, "values": 2.0}]
    main, _ = effects(slicer, rules)
    edge = main["f0"]["split_unique_list"][0][1]
    assert edge == float(np.float32(s)) and edge != s
    main, _ = effects(slicer, rules, calibrate=False)
    assert main["f0"]["split_unique_list"][0][1] == s


# ---- effect lookup ------------------------------------------------------------------------

@pytest.mark.parametrize(
    "right, inputs, expected",
    [
        (False, [1.0, 1.5, 2.0, 3.0, 7.0], [0.25, -0.125, -0.125, -0.0625, -0.0625]),
        (True, [1.0, 1.5, 2.0, 3.0, 7.0], [0.25, 0.25, -0.125, -0.125, -0.0625]),
        (False, [-INF, INF], [0.25, -0.0625]),
    ],
)
def test_predict_func_table_one_axis(slicer, right, inputs, expected):
    out = slicer.predict_func_table(np.array(inputs).reshape(-1, 1), [0],
                                    [np.array([-INF, 1.5, 3.0, INF])],
                                    np.array([0.25, -0.125, -0.0625]), right)
    assert out.shape == (len(inputs), 1)
    np.testing.assert_array_equal(out[:, 0], expected)


def test_predict_func_table_two_axes_and_edges(slicer):
    splits = [np.array([-INF, 3.0, INF]), np.array([-INF, 0.5, INF])]
    table = np.array([[0.5, -0.375], [0.0, 0.0]])
    out = slicer.predict_func_table(np.array([[2.0, 1.0], [4.0, 0.0]]), [0, 1], splits, table)
    np.testing.assert_array_equal(out, [[-0.375], [0.0]])
    empty = slicer.predict_func_table(np.zeros((0, 2)), [0, 1], splits, table)
    assert empty.shape == (0, 1)
    whole = slicer.predict_func_table(np.array([[5.0]]), [0], [np.array([-INF, INF])], np.array([7.0]))
    assert whole.tolist() == [[7.0]]


def test_get_predict_func_captures_the_record(slicer):
    item = {"fidx": [1], "split_unique_list": [np.array([-INF, 0.0, INF])],
            "value_table": np.array([1.0, 2.0])}
    f = slicer.get_predict_func(item)
    assert f.__name__ == "wrapper"
    item["value_table"] = np.array([5.0, 6.0])  # a new table is not seen
    np.testing.assert_array_equal(f(np.array([[9.0, -1.0], [9.0, 1.0]])), [[1.0], [2.0]])
    with pytest.raises(TypeError):
        f()


def test_slicer_and_its_effect_functions_are_collected(data, regressor):
    import gc
    import weakref

    x, y = data
    s = EnsembleTreeSlicing(regressor)
    s._fit(x, y, (y - regressor.predict(x)) ** 2, ["X1"])
    assert s.main_effect
    ref = weakref.ref(s)
    del s
    gc.collect()
    assert ref() is None


# ---- grid cells ---------------------------------------------------------------------------

def cells(slicer, x, scores, main, inter=None, right=False, fidx=None):
    slicer.x = np.asarray(x, dtype=float)
    slicer.scores = np.asarray(scores, dtype=float)
    slicer.fidx = fidx if fidx is not None else list(range(slicer.x.shape[1]))
    slicer.main_effect = {k: {"split_unique_list": [np.array(v)]} for k, v in main.items()}
    slicer.interaction = {} if inter is None else {"f0 x f1": {"split_unique_list": [np.array(a) for a in inter]}}
    slicer.right_inclusive = right
    return slicer.combine_rules()


@pytest.mark.parametrize(
    "right, counts, means",
    [(False, [1, 2, 2], [1.0, 3.5, 7.0]), (True, [2, 2, 1], [1.5, 5.5, 8.0])],
)
def test_one_feature_cells(slicer, right, counts, means):
    x = np.array([[1.0], [1.5], [2.0], [3.0], [4.0]])
    scores = [1.0, 2.0, 5.0, 6.0, 8.0]
    rules = cells(slicer, x, scores, {"f0": [-INF, 1.5, 3.0, INF]}, right=right)
    assert [r["splits"] for r in rules] == [
        {"f0": {"lb": -INF, "ub": 1.5}}, {"f0": {"lb": 1.5, "ub": 3.0}}, {"f0": {"lb": 3.0, "ub": INF}}]
    assert [r["counts"] for r in rules] == counts
    assert [r["values"] for r in rules] == means
    assert all(type(r["counts"]) is int for r in rules)


@pytest.mark.parametrize("edges, got", [([], "got 0 values"), ([2.0], "got 1 value")])
def test_cells_need_two_outer_edges(slicer, edges, got):
    with pytest.raises(ValueError, match=rf"at least the two outer edges, {got}$"):
        cells(slicer, [[1.0], [2.0]], [1.0, 2.0], {"f0": edges})


def test_empty_cells_have_nan_values(slicer):
    x = np.array([[0.0, 0.0], [0.0, 5.0], [9.0, 9.0]])
    one = cells(slicer, x[:, :1], [1, 2, 3], {"f0": [-INF, 1.0, 2.0, INF]})
    assert one[1]["counts"] == 0 and math.isnan(one[1]["values"])
    two = cells(slicer, x, [1, 2, 3], {"f0": [-INF, 3.0, INF], "f1": [-INF, 1.0, 6.0, INF]})
    assert [(r["splits"]["f0"]["lb"], r["splits"]["f1"]["lb"]) for r in two] == [
        (-INF, -INF), (-INF, 1.0), (-INF, 6.0), (3.0, -INF), (3.0, 1.0), (3.0, 6.0)]
    assert [r["counts"] for r in two] == [1, 1, 0, 0, 0, 1]
    assert [math.isnan(r["values"]) for r in two] == [False, False, True, True, True, False]


@pytest.mark.parametrize(
    "main, inter, bins1, bins2",
    [
        # main effect f0 and an interaction, no main effect f1: f1 is cut at the interaction's
        # point all the same
        ({"f0": [-INF, 1.5, 3.0, INF]}, ([-INF, 3.0, INF], [-INF, 0.5, INF]),
         [-INF, 1.5, 3.0, INF], [-INF, 0.5, INF]),
        # no main effect f0: f0 is cut where the interaction splits it
        ({"f1": [-INF, 0.2, INF]}, ([-INF, 3.0, INF], [-INF, 0.5, INF]), [-INF, 3.0, INF],
         [-INF, 0.2, 0.5, INF]),
        # both main effects, no interaction: their product
        ({"f0": [-INF, 2.0, INF], "f1": [-INF, 0.3, INF]}, None, [-INF, 2.0, INF], [-INF, 0.3, INF]),
        # every rule used both features: the interaction's grid
        ({}, ([-INF, 3.0, INF], [-INF, 0.5, INF]), [-INF, 3.0, INF], [-INF, 0.5, INF]),
        # no split anywhere: one cell of every row
        ({}, None, [-INF, INF], [-INF, INF]),
    ],
)
def test_two_feature_edges(slicer, main, inter, bins1, bins2):
    rng = np.random.default_rng(1)
    x = np.column_stack([rng.uniform(0, 5, 200), rng.uniform(0, 1, 200), rng.uniform(size=200)])
    scores = rng.normal(size=200)
    rules = cells(slicer, x, scores, main, inter, fidx=[0, 1, 2])
    assert len(rules) == (len(bins1) - 1) * (len(bins2) - 1)
    assert sorted({r["splits"]["f0"]["lb"] for r in rules}) == bins1[:-1]
    assert sorted({r["splits"]["f1"]["lb"] for r in rules}) == bins2[:-1]
    assert sum(r["counts"] for r in rules) == 200
    for r in rules:  # the numpy formulation of each cell
        b0, b1 = r["splits"]["f0"], r["splits"]["f1"]
        loc = np.where((x[:, 0] >= b0["lb"]) & (x[:, 0] < b0["ub"]) & (x[:, 1] >= b1["lb"]) & (x[:, 1] < b1["ub"]))[0]
        assert r["counts"] == len(loc)
        if len(loc):
            assert r["values"] == np.mean(scores[loc])
    if len(rules) == 1:
        assert rules[0]["values"] == np.mean(scores)


@pytest.mark.parametrize("right", [False, True])
def test_cells_with_rows_on_the_edges_match_numpy(slicer, right):
    rng = np.random.default_rng(5)
    x = rng.integers(0, 6, size=(500, 2)).astype(float)  # many rows exactly on the edges
    scores = rng.normal(size=500)
    bins1, bins2 = [-INF, 1.0, 3.0, INF], [-INF, 2.0, 4.0, 5.0, INF]
    rules = cells(slicer, x, scores, {"f0": bins1, "f1": bins2}, right=right)
    idx1 = np.digitize(x[:, 0], bins=bins1[1:-1], right=right)
    idx2 = np.digitize(x[:, 1], bins=bins2[1:-1], right=right)
    expected = []
    for i in range(3):
        for j in range(4):
            loc = np.where((idx1 == i) & (idx2 == j))[0]
            expected.append((len(loc), np.mean(scores[loc]) if len(loc) else np.nan))
    got = [(r["counts"], r["values"]) for r in rules]
    assert [c for c, _ in got] == [c for c, _ in expected]
    np.testing.assert_array_equal([v for _, v in got], [v for _, v in expected])


def test_cells_of_infinite_and_missing_values(slicer):
    # A row missing the value is in no cell: no region bounded by values holds it.
    x = np.array([[INF], [np.nan], [-INF], [0.5]])
    rules = cells(slicer, x, [1, 2, 3, 4], {"f0": [-INF, 0.0, 1.0, INF]})
    assert [r["counts"] for r in rules] == [1, 1, 1]
    assert [r["values"] for r in rules] == [3.0, 4.0, 1.0]
    # with two features, a row missing either value
    x = np.array([[0.5, np.nan], [np.nan, 0.5], [0.5, 0.5], [2.0, 2.0]])
    rules = cells(slicer, x, [1, 2, 3, 4], {"f0": [-INF, 1.0, INF], "f1": [-INF, 1.0, INF]})
    assert [r["counts"] for r in rules] == [1, 0, 0, 1]
    assert [rules[0]["values"], rules[3]["values"]] == [3.0, 4.0]


def test_row_on_a_single_precision_split_falls_above(slicer):
    # The booster's split prints as a decimal that is not its float32 value; the edge used is
    # the float32 value, and a row exactly on it goes to the cell that begins there.
    split = np.float32(0.3)
    printed = float(f"{split:.8g}")
    assert printed != float(split)
    rules = [{"splits": {"f0": interval(-INF, printed)}, "values": 1.0},
             {"splits": {"f0": interval(printed, INF)}, "values": 2.0}]
    effects(slicer, rules)
    x = np.array([[float(split)], [np.nextafter(float(split), -INF)]])
    out = cells(slicer, x, [10.0, 20.0], {"f0": slicer.main_effect["f0"]["split_unique_list"][0]})
    assert [r["counts"] for r in out] == [1, 1]
    assert out[1]["splits"]["f0"]["lb"] == float(split)
    assert out[1]["values"] == 10.0


# ---- fitting ------------------------------------------------------------------------------

def mse(est, x, y):
    return (y - est.predict(x)) ** 2


def test_fit_columns_and_booster_inputs(data, regressor):
    x, y = data
    s = EnsembleTreeSlicing(regressor)
    s._fit(x, y, mse(regressor, x, y), ["X1", "X0", "X1"])
    assert s.fidx == [1, 0] and s.tree_estimator.n_features_in_ == 2
    three = EnsembleTreeSlicing(regressor)
    # a third feature would not be sliced on: refused by name, before the booster is fitted
    with pytest.raises(ValueError, match=r"remove the extra feature 'X0'\.$"):
        three._fit(x, y, mse(regressor, x, y), ["X2", "X1", "X0"])
    assert three.fidx == [2, 1, 0] and three.weak_region == []
    assert not hasattr(three.tree_estimator, "n_features_in_")


def dense_ranks(m):
    """Each column's values replaced by their positions among the column's distinct values."""
    return np.column_stack([np.unique(col, return_inverse=True)[1] for col in m.T]).astype(float)


@pytest.mark.parametrize("single", [True, False])
def test_fit_matches_the_booster(data, regressor, single):
    # The booster is fitted on the dense ranks of the slicing columns; the effects, whose split
    # points are data values, reproduce its margin on the data exactly, for 32-bit valued columns
    # and for 64-bit ones alike. The booster learns the scores divided by the power of two that
    # puts the largest in [0.5, 1), and the effects are in the scores' own units.
    x, y = data
    if single:
        x = x.astype(np.float32).astype(float)
    s = EnsembleTreeSlicing(regressor, n_estimators=5)
    scores = mse(regressor, x, y)
    s._fit(x, y, scores, ["X1", "X0"])
    m = x[:, [1, 0]]
    total = sum(rec["predict_func"](m)[:, 0] for d in (s.main_effect, s.interaction) for rec in d.values())
    unit = 2.0 ** np.frexp(np.max(np.abs(scores)))[1]
    margin = s.tree_estimator.predict(dense_ranks(m), output_margin=True) * unit
    np.testing.assert_allclose(total - total[0], margin - margin[0], atol=1e-4 * unit)


def test_threshold(data, regressor):
    x, y = data
    s = EnsembleTreeSlicing(regressor, threshold=0.5)
    s._fit(x, y, mse(regressor, x, y), ["X0"])
    assert s.threshold == 0.5
    s = EnsembleTreeSlicing(regressor)
    s._fit(x, y, np.full(len(x), 2.0) + (x[:, 0] > 5) * 0.0, ["X0"])
    assert s.threshold == pytest.approx(2.6)
    s._fit(x, y, mse(regressor, x, y), ["X0"])
    assert s.threshold == pytest.approx(2.6)


class FixedCells(EnsembleTreeSlicing):
    rules = []

    def combine_rules(self):
        return self.rules


@pytest.mark.parametrize(
    "value, count, support, weak",
    [(3.0, 30, 30, True), (3.0, 29, 30, False), (2.9, 30, 30, False), (float("nan"), 0, 0, False)],
)
def test_weak_test_and_clipping(regressor, value, count, support, weak):
    x = np.column_stack([np.linspace(1.0, 9.0, 100), np.linspace(0.0, 1.0, 100)])
    scores = np.where(x[:, 0] > 5, 3.0, 0.0)
    s = FixedCells(regressor, threshold=3.0, min_support=support)
    s.rules = [{"splits": {"f0": {"lb": -INF, "ub": 3.5}}, "values": value, "counts": count},
               {"splits": {"f0": {"lb": 3.5, "ub": INF}}, "values": value, "counts": count}]
    s._fit(x, scores, scores, ["X0"])
    expected = [{"lb1": 1.0, "ub1": 3.5}, {"lb1": 3.5, "ub1": 9.0}] if weak else []
    assert s.weak_region == expected
    s.rules = [{"splits": {"f1": {"lb": 0.25, "ub": INF}}, "values": value, "counts": count}]
    s._fit(x, scores, scores, ["X0", "X1"])
    expected = [{"lb1": 1.0, "lb2": 0.25, "ub1": 9.0, "ub2": 1.0}] if weak else []
    assert s.weak_region == expected


def test_equal_scores_give_no_rules(data, regressor, classifier):
    x, y = data
    whole = {"splits": {"f0": {"lb": -INF, "ub": INF}}, "values": 1.0, "counts": len(x)}
    for est in (regressor, classifier):
        s = EnsembleTreeSlicing(est)
        s._fit(x, y, np.ones(len(x), dtype=int), ["X0"])
        # no split: the whole range is one cell, no worse than the data's own level
        assert s.all_rules == [] and s.weak_region == [] and s.rule_list == [whole]
        given = EnsembleTreeSlicing(est, threshold=1.0)
        given._fit(x, y, np.ones(len(x), dtype=int), ["X0"])
        assert given.weak_region == [{"lb1": x[:, 0].min(), "ub1": x[:, 0].max()}]
    # a classifier that is right on every row: no crash, nothing weak
    labels = classifier.predict(x[:, :1])
    assert s.fit(x[:, :1], labels, x[:, :1], labels, fnames=["X0"]) == "No weak regions detected."


def test_classifier_surrogates(data):
    x, _ = data
    labels = (x[:, 0] + x[:, 1] > 10).astype(int)
    classifier = DecisionTreeClassifier(max_depth=2).fit(x[:, :2], labels)
    s = EnsembleTreeSlicing(classifier)
    table = s.fit(x[:, :2], labels, x[:, :2], labels, fnames=["X1"])
    assert isinstance(s.tree_estimator, XGBClassifier)
    assert isinstance(table, pd.DataFrame) and list(table.columns)[:2] == ["[X1", "X1)"]
    config = {"score_name": "Brier", "greater_is_better": False,
              "score_func": lambda label, pred: (np.ravel(label) - 0.8 * np.ravel(pred)) ** 2}
    r = EnsembleTreeSlicing(classifier, score_config=config)
    r.fit(x[:, :2], labels, x[:, :2], labels, fnames=["X1"])
    assert isinstance(r.tree_estimator, XGBRegressor)
    assert sum(rule["counts"] for rule in r.rule_list) == len(x)


def test_empty_fnames_fails(data, regressor):
    x, y = data
    s = EnsembleTreeSlicing(regressor)
    with pytest.raises(ValueError):
        s._fit(x, y, mse(regressor, x, y), [])
    assert s.fidx == [] and s.weak_region == []


def test_fit_region_table_two_features(data, regressor):
    x, y = data
    s = EnsembleTreeSlicing(regressor, min_support=10)
    table = s.fit(x[:700], y[:700], x[700:], y[700:], fnames=["X1", "X0"])

    def edges(name, axis):  # every split point of the feature, with a main effect or without
        parts = [[-INF, INF]]
        if name in s.main_effect:
            parts.append(s.main_effect[name]["split_unique_list"][0])
        if "f0 x f1" in s.interaction:
            parts.append(s.interaction["f0 x f1"]["split_unique_list"][axis])
        return np.unique(np.hstack(parts))

    assert len(s.rule_list) == (len(edges("f0", 0)) - 1) * (len(edges("f1", 1)) - 1)
    assert sum(r["counts"] for r in s.rule_list) == 800
    assert isinstance(table, pd.DataFrame)
    assert list(table.columns)[:4] == ["[X1", "X1)", "[X0", "X0)"]
    assert (table["[X1"] >= 6.0).all()  # the noise lives above x1 = 7


def test_estimator_of_neither_kind_with_score_config(data):
    from sklearn.base import BaseEstimator

    class Neither(BaseEstimator):
        def predict(self, x):
            return np.zeros(len(x))

    x, y = data
    config = {"score_name": "AE", "greater_is_better": False,
              "score_func": lambda a, b: np.abs(np.ravel(a) - np.ravel(b))}
    s = EnsembleTreeSlicing(Neither(), score_config=config, n_estimators=3)
    assert not hasattr(s, "tree_estimator")
    s._fit(x, y, np.abs(y), ["X0"])
    assert isinstance(s.tree_estimator, XGBRegressor)
    assert sum(r["counts"] for r in s.rule_list) == len(x)


def test_malformed_inputs_raise(slicer):
    x = np.array([[1.0, 2.0], [3.0, 4.0]])
    with pytest.raises(ValueError, match="outer edges"):
        cells(slicer, x, [1, 2], {"f0": [], "f1": [-INF, INF]})
    with pytest.raises(ValueError, match="ascending"):
        cells(slicer, x[:, :1], [1, 2], {"f0": [-INF, 3.0, 1.0, INF]})
    with pytest.raises(ValueError, match="one entry per row"):
        cells(slicer, x[:, :1], [1, 2, 3], {"f0": [-INF, INF]})
    with pytest.raises(KeyError):
        cells(slicer, x[:, :1], [1, 2], {"f1": [-INF, INF]})
    with pytest.raises(ValueError, match="NaN"):
        effects(slicer, [{"splits": {"f0": interval(np.nan, 1.0)}, "values": 1.0}])


def test_pipeline_steps_rerun_after_a_fit_give_the_fit_cells(data, regressor):
    # The booster learns on ranks; its rules are read back on the data's values whenever the
    # steps are run on the booster this slicer fitted, so they give the cells of the fit.
    x, y = data
    s = EnsembleTreeSlicing(regressor, n_estimators=8)
    s._fit(x, y, mse(regressor, x, y), ["X1", "X0"])
    fitted = [(r["splits"], r["counts"]) for r in s.rule_list]
    rules = s.all_rules
    s.extract_rules()
    assert s.all_rules == rules and s.split_calibration is False
    s.transform_rules_to_effects()
    assert [(r["splits"], r["counts"]) for r in s.combine_rules()] == fitted
    # every finite bound is a value of its column
    for rule in rules:
        for name, b in rule["splits"].items():
            column = x[:, [1, 0][int(name[1:])]]
            assert all(np.isinf(v) or v in column for v in b.values())
