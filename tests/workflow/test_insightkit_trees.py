import matplotlib.pyplot as plt
import numpy as np
import pytest
from matplotlib.colors import to_hex
from matplotlib.text import Annotation, Text
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

import vexo.workflow.insightkit as insightkit
from vexo.workflow.insightkit import InterpretGraph


def payload_of(model, names):
    t = model.tree_
    return {"tree": model, "feature_names": names, "max_depth": model.get_depth(),
            "children_left": t.children_left, "children_right": t.children_right,
            "criterion": model.criterion}


@pytest.fixture(scope="module")
def deep_tree():
    rng = np.random.default_rng(0)
    x = rng.normal(size=(300, 3))
    y = x[:, 0] * 2 + np.sin(3 * x[:, 1]) + rng.normal(scale=0.1, size=300)
    return DecisionTreeRegressor(max_depth=6, random_state=0).fit(x, y)


@pytest.fixture(scope="module")
def left_leaf_tree():
    # The root splits off a pure left leaf; everything else grows on the right.
    x = np.concatenate([np.full(20, -1.0), np.linspace(0, 1, 40)])[:, None]
    y = np.concatenate([np.zeros(20), 100 + np.repeat([1.0, 2.0, 3.0, 4.0], 10)])
    return DecisionTreeRegressor(random_state=0).fit(x, y)


def boxes(ax):
    return [a for a in ax.texts if isinstance(a, Annotation) and a.get_bbox_patch() is not None]


def shown_boxes(ax):
    return [b for b in boxes(ax) if b.get_visible()]


def plain_texts(ax):
    return [(t.get_text(), t.get_position()) for t in ax.texts if type(t) is Text]


def draw(model, names, root=0, depth=3):
    InterpretGraph.plot_tree_diag({"key": "global_tree", "model": "m",
                                   "input": {"depth": depth, "root": root},
                                   "value": payload_of(model, names)})


def box_of(model, names, ax, node):
    """The box whose text tells node `node`'s sample count and impurity."""
    t = model.tree_
    want = f"samples = {t.n_node_samples[node]}"
    return [b for b in boxes(ax) if want in b.get_text()]


def test_none_payload_is_refused(shown, capsys):
    InterpretGraph.plot_tree_diag({"input": {"depth": 3, "root": 0}, "value": None})
    InterpretGraph.plot_local_tree({"value": None})
    assert capsys.readouterr().out == "Not supported\nNot supported\n" and shown == []


def centre_of(box):
    return box.get_position()


def level_slots(depth):
    """x of the slots of one level of the complete binary tree under the top node."""
    step = 0.9 / 2 ** depth
    return [0.05 + step / 2 + i * step for i in range(2 ** depth)]


def test_depth_zero_shows_the_top_node_alone(shown, deep_tree):
    draw(deep_tree, ["a", "b", "c"], depth=0)
    (fig,) = shown
    ax = fig.axes[0]
    (top,) = shown_boxes(ax)
    # One level: the box (with its id and "...") in the middle of a figure of the card's width.
    assert top.get_position() == pytest.approx((0.5, 0.5), abs=0.1)
    assert top.xy == pytest.approx(top.get_position())
    assert tuple(fig.get_size_inches()) == pytest.approx((8.5, 3.0))
    (label, pos), (more, more_pos) = plain_texts(ax)
    assert (label, more) == ("0", "...")
    # The id is centred just above the box, the "..." centred just below it.
    y = top.get_position()[1]
    assert pos[0] == pytest.approx(0.5) and more_pos[0] == pytest.approx(0.5)
    assert y < pos[1] < y + 0.2 and y - 0.2 < more_pos[1] < y


def test_default_layout_four_levels(shown, deep_tree):
    draw(deep_tree, ["a", "b", "c"])
    (fig,) = shown
    ax = fig.axes[0]
    visible = shown_boxes(ax)
    assert len(visible) == 15
    t = deep_tree.tree_
    ids = [int(txt) for txt, _ in plain_texts(ax) if txt != "..."]
    assert len(ids) == 15
    box = dict(zip(ids, visible))
    # Across, every node keeps the slot of a complete binary tree, level by level; down, each
    # level stands below the one before.
    level, depth = [0], 0
    while level:
        xs = sorted(centre_of(box[k])[0] for k in level)
        assert xs == pytest.approx(level_slots(depth))
        below = [c for k in level for c in (t.children_left[k], t.children_right[k]) if c in box]
        if below:
            assert max(centre_of(box[c])[1] for c in below) < min(centre_of(box[k])[1]
                                                                   for k in level)
        level, depth = below, depth + 1
    assert depth == 4
    # Every shown node's arrow ends at its parent's centre.
    for k in ids:
        for child in (t.children_left[k], t.children_right[k]):
            if child in box:
                assert box[child].xy == pytest.approx(centre_of(box[k]))
    # Every level-3 node of this tree has children.
    assert sum(1 for txt, _ in plain_texts(ax) if txt == "...") == 8


def test_slots_follow_a_complete_binary_tree(shown, left_leaf_tree):
    t = left_leaf_tree.tree_
    assert t.children_left[t.children_left[0]] == -1
    draw(left_leaf_tree, ["x"], depth=2)
    ax = shown[0].axes[0]
    right = t.children_right[0]
    ids = [int(txt) for txt, _ in plain_texts(ax) if txt != "..."]
    box = dict(zip(ids, shown_boxes(ax)))
    kids = [t.children_left[right], t.children_right[right]]
    assert [centre_of(box[k])[0] for k in kids] == pytest.approx([0.6125, 0.8375])
    assert centre_of(box[t.children_left[0]])[0] == pytest.approx(0.275)


def test_subtree_root_takes_the_top_slot(shown, deep_tree):
    t = deep_tree.tree_
    root = t.children_right[t.children_left[0]]
    assert t.children_left[root] != -1
    draw(deep_tree, ["a", "b", "c"], root=root, depth=1)
    ax = shown[0].axes[0]
    texts = dict((txt, pos) for txt, pos in plain_texts(ax) if txt != "...")
    assert set(texts) == {str(root), str(t.children_left[root]), str(t.children_right[root])}
    top = max(shown_boxes(ax), key=lambda b: b.get_position()[1])
    assert top.get_position()[0] == pytest.approx(0.5) and top.xy == pytest.approx(
        top.get_position())
    assert texts[str(root)][0] == pytest.approx(0.5) and texts[str(root)][1] > top.get_position()[1]


def test_leaf_root_and_depth_beyond_the_tree(shown, left_leaf_tree):
    t = left_leaf_tree.tree_
    leaf = t.children_left[0]
    draw(left_leaf_tree, ["x"], root=leaf, depth=3)
    draw(left_leaf_tree, ["x"], root=0, depth=50)
    leaf_fig, full_fig = shown
    leaf_ax, full_ax = leaf_fig.axes[0], full_fig.axes[0]
    # A leaf chosen as the top node: one readable box in the middle of a normal-sized figure.
    ((label, pos),) = plain_texts(leaf_ax)
    (box,) = shown_boxes(leaf_ax)
    assert label == str(leaf) and pos[0] == pytest.approx(0.5)
    assert box.get_position() == pytest.approx((0.5, 0.5), abs=0.05)
    assert tuple(leaf_fig.get_size_inches()) == pytest.approx((8.5, 3.0))
    assert box.get_fontsize() == 12
    assert len(shown_boxes(full_ax)) == t.node_count
    assert all(txt != "..." for txt, _ in plain_texts(full_ax))


@pytest.mark.filterwarnings("ignore:Tight layout not applied")
def test_large_depth_on_a_deep_tree_is_bounded(shown):
    # A chain about 60 levels deep: the walk ends with the layout, not at 2**depth slots.
    x = np.arange(60, dtype=float)[:, None]
    model = DecisionTreeRegressor(random_state=0).fit(x, 2.0 ** x.ravel())
    assert model.get_depth() > 25
    draw(model, ["x"], depth=10_000)
    ax = shown[0].axes[0]
    # The layout has 20 levels below the top; the last one carries the continuation marks.
    assert len(shown_boxes(ax)) == nodes_within(model, 20)
    marks = [pos for txt, pos in plain_texts(ax) if txt == "..."]
    ids = {int(txt): pos for txt, pos in plain_texts(ax) if txt != "..."}
    assert marks and all(m[1] < min(p[1] for p in ids.values()) for m in marks)


def test_best_first_tree_boxes_belong_to_their_nodes(shown):
    rng = np.random.default_rng(1)
    x = rng.normal(size=(200, 2))
    y = (x[:, 0] > 0) * 3 + x[:, 1] ** 2
    model = DecisionTreeRegressor(max_leaf_nodes=7, random_state=0).fit(x, y)
    t = model.tree_
    draw(model, ["a", "b"], depth=5)
    fig = shown[0]
    fig.canvas.draw()
    ax = fig.axes[0]
    labels = [t_ for t_ in ax.texts if type(t_) is Text and t_.get_text() != "..."]
    for label in labels:
        k = int(label.get_text())
        at = label.get_window_extent()
        # The id stands over its box: the nearest box under it that spans it.
        under = [b for b in shown_boxes(ax)
                 if b.get_bbox_patch().get_window_extent().x0 <= at.x0 + 1
                 and at.x1 - 1 <= b.get_bbox_patch().get_window_extent().x1
                 and b.get_bbox_patch().get_window_extent().y1 <= at.y0 + 1]
        box = max(under, key=lambda b: b.get_bbox_patch().get_window_extent().y1)
        assert f"samples = {t.n_node_samples[k]}" in box.get_text()
        assert f"value = {round(t.value[k][0][0], 3)}" in box.get_text()


def test_criterion_renamed_only_at_the_impurity_line(shown):
    x = np.array([[0.0], [1.0], [2.0], [3.0]])
    model = DecisionTreeClassifier(random_state=0).fit(x, ["gini a", "gini a", "b", "b"])
    InterpretGraph.plot_tree_diag({"input": {"depth": 1, "root": 0},
                                   "value": payload_of(model, ["gini_index"])})
    texts = [b.get_text() for b in boxes(shown[0].axes[0])]
    assert texts[0].startswith("gini_index <= ")
    assert all("\ncriterion = " in s or s.startswith("criterion = ") for s in texts)
    assert all(s.count("gini") == s.count("gini_index") + s.count("gini a") for s in texts)


@pytest.mark.parametrize("view", ["diagram", "decision path"])
def test_class_counts_read_as_whole_numbers_in_every_box(shown, view):
    # 200 and 202 of 402 rows: plot_tree itself writes "value = [200.0, 202.0]" for this node
    # (a fraction times the samples) while a node of 3 and 7 reads "[3, 7]".
    y = np.r_[np.zeros(200), np.ones(202), np.zeros(3), np.ones(7)]
    x = np.r_[np.zeros(402), np.ones(10)][:, None]
    model = DecisionTreeClassifier(max_depth=1, random_state=0).fit(x, y)
    if view == "diagram":
        InterpretGraph.plot_tree_diag({"input": {"depth": 1, "root": 0},
                                       "value": payload_of(model, ["x"])})
    else:
        local(model, [0, 1, 2], index=[0, 1])
    counts = sorted(line for b in boxes(shown[0].axes[0])
                    for line in b.get_text().split("\n") if line.startswith("value"))
    assert counts == ["value = [200, 202]", "value = [203, 209]", "value = [3, 7]"]


@pytest.mark.parametrize("root", [-1, 99])
def test_root_outside_the_tree_is_refused_before_drawing(shown, left_leaf_tree, root):
    with pytest.raises(IndexError, match="root"):
        draw(left_leaf_tree, ["x"], root=root)
    assert shown == []


def drawn_extents(fig):
    """(what, extent) of every box, id, "..." and edge label the figure shows, in pixels."""
    fig.canvas.draw()
    renderer = fig.canvas.get_renderer()
    out = []
    for artist in fig.axes[0].texts:
        if not artist.get_visible():
            continue
        patch = artist.get_bbox_patch() if isinstance(artist, Annotation) else None
        extent = (patch or artist).get_window_extent(renderer)
        out.append((artist.get_text().split("\n")[0], extent))
    return out


@pytest.fixture(scope="module")
def bushy_trees():
    rng = np.random.default_rng(3)
    x = rng.normal(size=(2000, 4))
    y = x @ [3.0, -2.0, 1.0, 0.5] + np.sin(4 * x[:, 0]) + rng.normal(scale=0.1, size=2000)
    labels = np.array(["low", "mid", "high", "top"])[np.digitize(y, [-2, 0, 2])]
    names = ["income_per_month", "debt_to_income", "age_of_account", "utilisation_ratio"]
    return {"regression": (DecisionTreeRegressor(max_depth=6, random_state=0).fit(x, y), names),
            "classification": (DecisionTreeClassifier(max_depth=6, random_state=0).fit(x, labels),
                                names)}


def nodes_within(model, depth):
    t, level, count = model.tree_, [0], 0
    for _ in range(depth + 1):
        count += len(level)
        level = [c for k in level for c in (t.children_left[k], t.children_right[k]) if c != -1]
    return count


# The view offers depths 1 to 5; at 5 the widest level holds up to 32 nodes.
@pytest.mark.parametrize("kind", ["regression", "classification"])
@pytest.mark.parametrize("depth", [3, 5])
def test_tree_boxes_and_texts_never_overlap(shown, bushy_trees, kind, depth):
    model, names = bushy_trees[kind]
    draw(model, names, depth=depth)
    (fig,) = shown
    found = drawn_extents(fig)
    boxes_shown = shown_boxes(fig.axes[0])
    assert len(boxes_shown) == nodes_within(model, depth)
    assert sum(1 for what, _ in found if what == "...") > 0
    page = fig.bbox
    for i, (what, a) in enumerate(found):
        assert page.x0 <= a.x0 and a.x1 <= page.x1 and page.y0 <= a.y0 and a.y1 <= page.y1, what
        for other, b in found[i + 1:]:
            assert not a.overlaps(b), f"{what!r} overlaps {other!r}"
    # Readable: one font for every box, between 8 and 12 points.
    fonts = {b.get_fontsize() for b in boxes_shown}
    assert len(fonts) == 1 and 8 <= fonts.pop() <= 12
    width, height = fig.get_size_inches()
    top = max(boxes_shown, key=lambda b: b.get_position()[1])
    assert top.get_position()[0] == pytest.approx(0.5)
    if depth == 3:
        # Up to depth 3 the diagram fits a notebook card.
        assert width == pytest.approx(8.5)
    else:
        # Deeper, the figure grows with the widest level instead of packing its boxes over one
        # another, yet far less than a figure 20 inches wide at depth 3 would.
        assert 8.5 < width < 40


def test_asked_size_is_kept_when_the_tree_fits_it(shown, deep_tree):
    InterpretGraph.plot_tree_diag({"input": {"depth": 2, "root": 0},
                                   "value": payload_of(deep_tree, ["a", "b", "c"])},
                                  figsize=(12, 6))
    assert tuple(shown[0].get_size_inches()) == (12, 6)


@pytest.mark.parametrize("figsize, message", [
    ((12,), "figsize must be \\(width, height\\) in inches or None"),
    ("wide", "figsize must be \\(width, height\\) in inches or None"),
    ((0, 6), "figsize must be two positive finite numbers"),
    ((float("nan"), 6), "figsize must be two positive finite numbers"),
])
def test_bad_figure_size_is_refused_before_drawing(shown, deep_tree, figsize, message):
    with pytest.raises((TypeError, ValueError), match=message):
        InterpretGraph.plot_tree_diag({"input": {"depth": 2, "root": 0},
                                       "value": payload_of(deep_tree, ["a", "b", "c"])},
                                      figsize=figsize)
    assert shown == [] and plt.get_fignums() == []


def test_edge_label_of_a_subtree_top_is_hidden(shown, deep_tree):
    draw(deep_tree, ["a", "b", "c"], root=deep_tree.tree_.children_left[0], depth=2)
    labels = [a for a in shown[0].axes[0].texts
              if isinstance(a, Annotation) and a.get_bbox_patch() is None]
    assert labels and not any(a.get_visible() for a in labels)


# Local decision path ------------------------------------------------------------------------

@pytest.fixture(scope="module")
def full_tree():
    # Seven nodes: root 0, children 1 and 4, grandchildren 2, 3, 5, 6 (pre-order numbering).
    x = np.arange(8, dtype=float)[:, None]
    return DecisionTreeRegressor(max_depth=2, random_state=0).fit(x, x.ravel() ** 2)


@pytest.fixture
def placed(monkeypatch):
    """Draws with plot_tree, then puts the node boxes at the positions the test gives."""
    where = {}
    real = insightkit.plot_tree

    def plot_tree(*args, **kwargs):
        anns = real(*args, **kwargs)
        own = [a for a in anns if a.get_bbox_patch() is not None]
        tree = args[0].tree_
        for k, pos in where.items():
            own[k].set_position(pos)
            for child in (tree.children_left[k], tree.children_right[k]):
                if child != -1:
                    own[child].xy = pos
        return anns

    monkeypatch.setattr(insightkit, "plot_tree", plot_tree)
    return where


def local(model, related, other=(), index=(), figsize=(20, 3)):
    value = payload_of(model, ["x"])
    value.update(node_related=list(related), node_other=list(other), node_index=list(index))
    InterpretGraph.plot_local_tree({"value": value}, figsize=figsize)


@pytest.mark.parametrize("x1, x4, shift1, shift4", [
    (0.45, 0.5, -0.0375, 0.0375),   # 0.05 apart: each moves 0.0375 outward
    (0.3, 0.7, 0.0, 0.0),           # far enough apart: nothing moves
    (0.5, 0.5, -0.0625, 0.0625),    # level: the later one moves right
    (0.55, 0.5, 0.0375, -0.0375),   # the earlier one lies right and moves right
])
def test_close_pair_is_spread(shown, full_tree, placed, x1, x4, shift1, shift4):
    placed.update({0: (0.5, 0.9), 1: (x1, 0.5), 4: (x4, 0.5), 2: (0.4, 0.1), 5: (0.6, 0.1)})
    local(full_tree, [0, 1, 4, 2, 5])
    own = boxes(shown[0].axes[0])
    assert own[1].get_position()[0] == pytest.approx(x1 + shift1)
    assert own[4].get_position()[0] == pytest.approx(x4 + shift4)
    # The children's arrows end at their moved parents; only the pair's boxes move.
    assert own[2].xy[0] == pytest.approx(own[1].get_position()[0])
    assert own[5].xy[0] == pytest.approx(own[4].get_position()[0])
    assert own[2].get_position()[0] == pytest.approx(0.4)


def test_pair_of_wide_boxes_is_spread_by_their_widths(shown, full_tree, placed):
    # Long feature names make the boxes wider than 0.125 of the figure: the pair stands apart
    # by its boxes' widths, so that neither runs into the other.
    placed.update({0: (0.5, 0.9), 1: (0.45, 0.5), 4: (0.55, 0.5)})
    value = payload_of(full_tree, ["months_of_credit_history_in_the_bureau_records"])
    value.update(node_related=[0, 1, 4], node_other=[], node_index=[0, 1])
    InterpretGraph.plot_local_tree({"value": value}, figsize=(20, 3))
    (fig,) = shown
    fig.canvas.draw()
    own = boxes(fig.axes[0])
    left, right = (own[k].get_bbox_patch().get_window_extent() for k in (1, 4))
    assert left.x1 < right.x0
    # Spread about their old midpoint, their children's arrows following them.
    assert (own[1].get_position()[0] + own[4].get_position()[0]) / 2 == pytest.approx(0.5)
    assert own[2].xy[0] == pytest.approx(own[1].get_position()[0])


def test_three_on_a_level_stay(shown, full_tree, placed):
    placed.update({2: (0.5, 0.1), 3: (0.52, 0.1), 5: (0.54, 0.1)})
    local(full_tree, [2, 3, 5])
    own = boxes(shown[0].axes[0])
    assert [own[k].get_position()[0] for k in (2, 3, 5)] == pytest.approx([0.5, 0.52, 0.54])


def test_visibility_marks_and_fill(shown, full_tree, placed):
    placed.update({0: (0.5, 0.9), 1: (0.3, 0.5), 4: (0.7, 0.5)})
    local(full_tree, [0, 1], other=[1, 4], index=[1, 6], figsize=(20, 4))
    (fig,) = shown
    assert tuple(fig.get_size_inches()) == (20, 4)
    ax = fig.axes[0]
    own = boxes(ax)
    assert [b.get_visible() for b in own] == [True, True, False, False, False, False, False]
    assert plain_texts(ax) == [("...", pytest.approx((0.285, 0.3))),
                               ("...", pytest.approx((0.685, 0.3)))]
    filled = [k for k, b in enumerate(own) if to_hex(b.get_bbox_patch().get_facecolor()) == "#ffff00"]
    assert filled == [1, 6]


def test_empty_path_and_unknown_nodes(shown, capsys, full_tree):
    local(full_tree, [])
    assert capsys.readouterr().out == "Not supported\n" and shown == []
    with pytest.raises(IndexError, match="node_related"):
        local(full_tree, [0, 7])
    assert shown == []
