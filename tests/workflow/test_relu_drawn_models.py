"""Views of a ReLU network's local linear models that draw only the largest of them: they draw the
models with the most rows, equal counts ordered by the first row each model holds, and say how
many they draw of how many. The models are recounted here from the layer weights in plain numpy:
one group of training rows per activation pattern."""

import numpy as np
import pandas as pd
import pytest

from mixed_categorical import registered_experiment
from vexo.workflow.insightkit import Insightkit

REGIONS = ("arctic", "east", "island", "north", "south", "west", "zenith")
TIES = "(of equal rows, the model whose first row comes first in the data)"


def frame(rows, seed=0):
    """Two numbers and a seven-level region; a target the network barely learns in 3 epochs,
    so that nearly every training row has an activation pattern of its own."""
    rng = np.random.default_rng(seed)
    region = rng.choice(REGIONS, rows)
    x, z = rng.uniform(-2.0, 2.0, rows), rng.uniform(-2.0, 2.0, rows)
    effect = np.array([REGIONS.index(r) for r in region]) * 0.5
    y = 1.5 * x - z + effect + rng.normal(0.0, 0.3, rows)
    return pd.DataFrame({"x": x, "z": z, "region": region, "y": y})


def trained(rows):
    return registered_experiment(frame(rows), ["reludnn"], settings={
        "reludnn": {"hidden_layer_sizes": [40, 40], "max_epochs": 3}})


@pytest.fixture(scope="module")
def many():
    """350 rows, 280 of them training rows: a few hundred local models, most of one row."""
    return trained(350)


@pytest.fixture(scope="module")
def few():
    """30 rows, 24 of them training rows: fewer local models than any view keeps."""
    return trained(30)


class Recount:
    """The local linear models of the experiment's network on its training rows, recounted: the
    rows of each activation pattern (in row order), ordered by their count, largest first, then
    by their first row; each model's centre and weights per network input."""

    def __init__(self, exp):
        data = exp.data
        est = exp.registered_pipeline["reludnn"].estimator
        train = data.train_x
        j = data.feature_names.index("region")
        levels = np.unique(train[:, j])
        # Network inputs: the numbers as they are, one 0/1 input per training level.
        inputs = np.column_stack([train[:, 0], train[:, 1],
                                  (train[:, j][:, None] == levels).astype(float)])
        masks, a = [], inputs
        for w, b in zip(est.coefs_[:-1], est.intercepts_[:-1]):
            z = a @ w + b
            masks.append(z > 0)
            a = np.maximum(z, 0.0)
        patterns = np.hstack(masks)
        groups = {}
        for row, pattern in enumerate(patterns):
            groups.setdefault(pattern.tobytes(), []).append(row)
        self.rows = sorted(groups.values(), key=lambda rows: (-len(rows), rows[0]))
        self.counts = [len(rows) for rows in self.rows]
        self.centres = np.array([inputs[rows].mean(axis=0) for rows in self.rows])
        self.weights = []
        for rows in self.rows:
            pattern = patterns[rows[0]]
            m, start = np.eye(inputs.shape[1]), 0
            for w in est.coefs_[:-1]:
                m = (m @ w) * pattern[start:start + w.shape[1]]
                start += w.shape[1]
            self.weights.append((m @ est.coefs_[-1])[:, 0])
        self.weights = np.array(self.weights)
        self.x_values = [train[rows, 0] for rows in self.rows]
        self.held_levels = [sorted(set(np.argmax(inputs[rows, 2:], axis=1)))
                            for rows in self.rows]


@pytest.fixture(scope="module")
def recount(many):
    return Recount(many)


def test_models_are_ordered_by_rows_then_by_their_first_row(many, recount):
    llms = many.get_interpret("reludnn")
    # The fixture is what the views have to cope with: most models hold one row, so the cut
    # after 100 (or 30) falls among models of equal counts.
    assert len(recount.rows) > 200 and recount.counts.count(1) > 150
    assert recount.counts[99] == recount.counts[100] == 1
    assert llms.count_llms.tolist() == recount.counts
    assert [idx.tolist() for idx in llms.sample_idx_by_llms] == recount.rows
    np.testing.assert_allclose(llms.all_weights, recount.weights, rtol=1e-9, atol=1e-12)
    # The summary lists them in that order.
    assert llms.summary()["Count"].tolist() == recount.counts
    # Each row's model is the one whose rows hold it.
    for k, rows in enumerate(recount.rows):
        assert (llms.llm_index[rows] == k).all()


def drawn_note(drawn, total):
    return f"Showing the {drawn} local models with the most rows, of {total}\n{TIES}"


def pair_numeric(kit, recount):
    """x and z: the diagonal panel of x scatters each drawn model's x weight at its x centre."""
    kit.interaction_effect("x", "z")
    return 100, lambda fig: fig.axes[0].collections[0].get_offsets(), \
        np.column_stack([recount.centres[:100, 0], recount.weights[:100, 0]])


def pair_levels(kit, recount):
    """x and region: region's column places each drawn model at the level most rows hold."""
    kit.interaction_effect("x", "region")
    return 100, lambda fig: fig.axes[1].collections[0].get_offsets()[:, 0], \
        np.argmax(recount.centres[:100, 2:], axis=1)


def profile_numeric(kit, recount):
    """x: one line per drawn model through the x values of its rows, in ascending order."""
    kit.main_effect("x")
    return 30, lambda fig: [line.get_xdata().tolist() for line in fig.axes[0].get_lines()
                            if line.get_marker() == "o"], \
        [sorted(values.tolist()) for values in recount.x_values[:30]]


def profile_levels(kit, recount):
    """region: each drawn model's filled markers stand at the levels its rows hold."""
    kit.main_effect("region")
    markers = lambda fig: [np.rint(line.get_xdata()).astype(int).tolist()
                           for line in fig.axes[0].get_lines()
                           if line.get_marker() == "o"][::2]
    return 30, markers, recount.held_levels[:30]


@pytest.mark.parametrize("view", [pair_numeric, pair_levels, profile_numeric, profile_levels],
                         ids=lambda v: v.__name__)
def test_a_view_of_the_largest_models_draws_them_and_says_so(many, recount, shown, view):
    kit = Insightkit(many, "reludnn")
    drawn, read, expected = view(kit, recount)
    (fig,) = shown
    total = len(recount.rows)
    assert fig.get_suptitle() == drawn_note(drawn, total)
    got = read(fig)
    if isinstance(expected, np.ndarray):
        np.testing.assert_allclose(np.asarray(got, dtype=float), expected, rtol=1e-9,
                                   atol=1e-12)
    else:
        assert got == expected
    # The note stands above the panels and their titles, clear of them.
    renderer = fig.canvas.get_renderer()
    note = fig._suptitle.get_window_extent(renderer)
    assert all(ax.get_tightbbox(renderer).y1 <= note.y0 + 1 for ax in fig.axes)


@pytest.mark.parametrize("view", [pair_numeric, pair_levels, profile_numeric, profile_levels],
                         ids=lambda v: v.__name__)
def test_a_view_that_draws_every_model_says_only_what_it_leaves_out(few, shown, view):
    recount = Recount(few)
    total = len(recount.rows)
    assert total < 30 and recount.counts.count(1) > total // 2
    kit = Insightkit(few, "reludnn")
    _, read, _ = view(kit, recount)
    (fig,) = shown
    if view is not profile_numeric:
        assert fig.get_suptitle() == ""
        return
    # A model of one row has no profile line: the view counts those it cannot draw.
    flat = sum(np.std(values) < 1e-5 for values in recount.x_values)
    assert flat > 0
    assert fig.get_suptitle() == (f"{flat} of the {total} local models shown hold a "
                                        "single value of x: no profile line for them")
    assert len(read(fig)) == total - flat
