"""The tree leaf walk (`TreeSlicing._dfs`, `EnsembleTreeSlicing.dfs`)."""
from types import SimpleNamespace

import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression
from sklearn.tree import DecisionTreeRegressor

from vexo.diagnoser.frailscan import EnsembleTreeSlicing, TreeSlicing

INF = float("inf")


def make_tree(feature, threshold, left, right, value=None, counts=None):
    n = len(feature)
    return SimpleNamespace(
        feature=np.array(feature),
        threshold=np.array(threshold, dtype=float),
        children_left=np.array(left),
        children_right=np.array(right),
        value=np.arange(n, dtype=float).reshape(n, 1, 1) if value is None else np.asarray(value),
        n_node_samples=np.arange(100, 100 + n) if counts is None else np.asarray(counts),
    )


@pytest.fixture(scope="module")
def slicer():
    rng = np.random.default_rng(0)
    x = rng.normal(size=(50, 2))
    return TreeSlicing(LinearRegression().fit(x, x[:, 0]))


def walk(slicer, tree, rule=None):
    return list(slicer._dfs(tree, 0, {} if rule is None else rule))


def test_single_leaf_yields_the_callers_dictionary(slicer):
    rule = {}
    tree = make_tree([-2], [-2.0], [-1], [-1], value=[[[3.5]]], counts=[40])
    (leaf,) = walk(slicer, tree, rule)
    assert leaf == {"splits": {}, "values": 3.5, "counts": 40}
    assert leaf["splits"] is rule
    assert list(leaf) == ["splits", "values", "counts"]


def test_depth_one_tree_key_orders(slicer):
    tree = make_tree([0, -2, -2], [2.5, -2, -2], [1, -1, -1], [2, -1, -1])
    left, right = walk(slicer, tree)
    assert left["splits"] == {"f0": {"ub": 2.5, "lb": -INF}}
    assert list(left["splits"]["f0"]) == ["ub", "lb"]
    assert right["splits"] == {"f0": {"lb": 2.5, "ub": INF}}
    assert list(right["splits"]["f0"]) == ["lb", "ub"]
    assert (left["values"], left["counts"]) == (1.0, 101)
    assert (right["values"], right["counts"]) == (2.0, 102)


@pytest.mark.parametrize(
    "thresholds, turns, expected",
    [
        # left at 5, then right at 3: the entry keeps its key order, only lb tightens
        ((5.0, 3.0), "LR", {"ub": 5.0, "lb": 3.0}),
        # left at 7, then left at 5: the smaller ub
        ((7.0, 5.0), "LL", {"ub": 5.0, "lb": -INF}),
        # right at 1, then right at 3: the larger lb
        ((1.0, 3.0), "RR", {"lb": 3.0, "ub": INF}),
        # right at 3, then left at 5
        ((3.0, 5.0), "RL", {"lb": 3.0, "ub": 5.0}),
    ],
)
def test_repeated_feature_on_a_path(slicer, thresholds, turns, expected):
    # Root splits feature 0; the second split hangs on the side the path takes.
    first, second = thresholds
    if turns[0] == "L":
        tree = make_tree([0, 0, -2, -2, -2], [first, second, -2, -2, -2], [1, 2, -1, -1, -1],
                         [4, 3, -1, -1, -1])
        leaves = walk(slicer, tree)[:2]
    else:
        tree = make_tree([0, -2, 0, -2, -2], [first, -2, second, -2, -2], [1, -1, 3, -1, -1],
                         [2, -1, 4, -1, -1])
        leaves = walk(slicer, tree)[1:]
    leaf = leaves[0] if turns[1] == "L" else leaves[1]
    assert leaf["splits"] == {"f0": expected}
    assert list(leaf["splits"]["f0"]) == list(expected)


def test_two_features_and_fresh_dictionaries(slicer):
    # root on f1, its left child on f0, right child a leaf
    tree = make_tree([1, 0, -2, -2, -2], [4.0, 1.0, -2, -2, -2], [1, 2, -1, -1, -1],
                     [4, 3, -1, -1, -1])
    start = {}
    leaves = walk(slicer, tree, start)
    assert [list(r["splits"]) for r in leaves] == [["f1", "f0"], ["f1", "f0"], ["f1"]]
    assert leaves[1]["splits"] == {"f1": {"ub": 4.0, "lb": -INF}, "f0": {"lb": 1.0, "ub": INF}}
    assert start == {}
    ids = {id(r["splits"]) for r in leaves} | {id(r["splits"]["f1"]) for r in leaves}
    assert len(ids) == 6


def test_starting_rule_is_copied_not_changed(slicer):
    tree = make_tree([0, -2, -2], [2.5, -2, -2], [1, -1, -1], [2, -1, -1])
    start = {"f0": {"lb": 1.0, "ub": 9.0}, "f3": {"lb": 0.0, "ub": 1.0}}
    left, right = walk(slicer, tree, start)
    assert start == {"f0": {"lb": 1.0, "ub": 9.0}, "f3": {"lb": 0.0, "ub": 1.0}}
    assert left["splits"] == {"f0": {"lb": 1.0, "ub": 2.5}, "f3": {"lb": 0.0, "ub": 1.0}}
    assert right["splits"]["f0"] == {"lb": 2.5, "ub": 9.0}


def test_walk_is_lazy_and_reports_bad_trees(slicer):
    broken = make_tree([0, -2], [1.0, -2], [1, -1], [7, -1])
    it = slicer._dfs(broken, 0, {})  # nothing is read yet
    with pytest.raises(IndexError):
        list(it)
    looping = make_tree([0, 0], [1.0, 2.0], [1, 0], [1, 0])
    with pytest.raises(ValueError):
        list(slicer._dfs(looping, 0, {}))
    with pytest.raises(AttributeError):
        list(slicer._dfs(object(), 0, {}))


@pytest.mark.parametrize("tree, text", [
    (make_tree([0], [1.0], [1], [2]), "node 1 is out of range for a tree of 1 node$"),
    (make_tree([0, -2], [1.0, -2], [1, -1], [7, -1]), "node 7 is out of range for a tree of 2 nodes$"),
])
def test_bad_child_is_named_with_the_tree_size(slicer, tree, text):
    with pytest.raises(IndexError, match=text):
        walk(slicer, tree)


def test_sklearn_tree_and_node_table_agree(slicer):
    rng = np.random.default_rng(1)
    x = rng.uniform(0, 10, size=(400, 2))
    y = np.sin(x[:, 0]) + (x[:, 1] > 5)
    reg = DecisionTreeRegressor(max_depth=3, min_samples_leaf=20).fit(x, y)
    t = reg.tree_
    rules = walk(slicer, t)
    assert len(rules) == t.n_leaves
    assert sum(r["counts"] for r in rules) == 400
    leaf_ids = reg.apply(x)
    for r in rules:
        inside = np.ones(len(x), bool)
        for key, b in r["splits"].items():
            v = x[:, int(key[1:])]
            inside &= (v > b["lb"]) & (v <= b["ub"])
        assert inside.sum() == r["counts"]
        assert np.isclose(y[inside].mean(), r["values"])
        assert len(np.unique(leaf_ids[inside])) == 1
    table = pd.DataFrame({
        "value": np.arange(t.node_count) * 0.5,
        "n_node_samples": t.n_node_samples,
        "feature": t.feature,
        "threshold": t.threshold,
        "children_left": t.children_left,
        "children_right": t.children_right,
    })
    from_table = walk(slicer, table)
    assert [r["splits"] for r in from_table] == [r["splits"] for r in rules]
    assert [r["counts"] for r in from_table] == [r["counts"] for r in rules]


def test_ensemble_dfs_has_no_counts():
    rng = np.random.default_rng(0)
    x = rng.normal(size=(50, 2))
    ens = EnsembleTreeSlicing(LinearRegression().fit(x, x[:, 0]))
    table = pd.DataFrame({
        "value": [0.0, 0.25, -0.125],
        "feature": [0, -2, -2],
        "threshold": [1.5, -2.0, -2.0],
        "children_left": [1, -2, -2],
        "children_right": [2, -2, -2],
    })
    rules = list(ens.dfs(table, 0, {}))
    assert rules == [
        {"splits": {"f0": {"ub": 1.5, "lb": -INF}}, "values": 0.25},
        {"splits": {"f0": {"lb": 1.5, "ub": INF}}, "values": -0.125},
    ]
    assert list(ens.dfs(tree=table, curr_node_idx=2, rule={})) == [{"splits": {}, "values": -0.125}]
