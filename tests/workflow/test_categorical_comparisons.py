"""Reliability, resilience and robustness of a model on the mixed table: a categorical attribute
is binned one level per bin, drawn as bars under its level texts, named by level in tables, and
never perturbed with noise."""
import numpy as np
import pytest
from comparison_fakes import RecordingRegressor
from mixed_categorical import ONLY_IN_TEST_ROW, mixed_frame

from vexo.diagnoser.sturdycheck import Robustness
from vexo.workflow import triagekit as tk
from vexo.workflow.experiment import Experiment
from vexo.workflow.sourcekit import DataLoadAPI

TARGETS = {"Regression": ("y", "label"), "Classification": ("label", "y")}


@pytest.fixture(scope="module", params=list(TARGETS))
def experiment(request):
    target, dropped = TARGETS[request.param]
    dataset = DataLoadAPI().data_load(data=mixed_frame().drop(columns=[dropped]))
    dataset.prepare_data(target=target, test_ratio=0.2, random_state=0, task_type=request.param)
    exp = Experiment(dataset)
    exp.model_list = ["glm", "tree"]
    for key, record in exp.model_prepare().items():
        exp.custom_model_dict[key] = record
        assert exp.singlerun(key) == "trained", key
        exp.register_model(record["pipeline"], name=key)
    return exp


def levels_in(exp, rows):
    """The level texts of "cat" that the given rows of x hold, in code order."""
    data = exp.data
    codes = np.unique(data.x[rows, data.feature_names.index("cat")])
    return [data.categories["cat"][int(c)] for c in codes]


def texts(labels):
    return [t.get_text() for t in labels]


def looks_like_a_code(text):
    try:
        float(text.replace("\N{MINUS SIGN}", "-"))
        return True
    except ValueError:
        return False


def reliability_marginal(kit):
    kit.reliability(0.2)
    kit.reliability_marginal("cat", bins=7)
    rel = kit.reliability_obj
    return rel.models.x[rel.eval_idx], 1  # bars under the level texts in the lower axes


def density_shift(kit):
    kit.resilience("None")
    kit.resilience_density_shift("cat", 0.3)
    return kit.resilience_obj.models.x, 0


def histogram_shift(kit):
    kit.resilience("cat")
    kit.resilience_histogram_shift("cat", 0.3)
    return kit.resilience_obj.models.x, 0


@pytest.mark.parametrize("view", [reliability_marginal, density_shift, histogram_shift],
                         ids=lambda v: v.__name__)
def test_a_categorical_attribute_is_one_bar_per_level_under_its_text(experiment, drawn, view):
    kit = tk.Triagekit(experiment=experiment, model="tree")
    rows, axis = view(kit)
    (fig,) = drawn
    ax = fig.axes[axis]
    data = experiment.data
    column = rows[:, data.feature_names.index("cat")]
    expected = [data.categories["cat"][int(c)] for c in np.unique(column)]
    assert texts(ax.get_xticklabels()) == expected
    assert not any(looks_like_a_code(t) for t in texts(ax.get_xticklabels()))
    np.testing.assert_allclose(ax.get_xticks(), np.arange(len(expected)))
    assert len(ax.lines) == 0  # no line joining categories
    bars = ax.patches
    per_level = 1 if view is reliability_marginal else 2  # all samples beside the worst
    assert len(bars) == per_level * len(expected)
    if view is not reliability_marginal:
        # The share of every level among all test rows, the bars' heights.
        shares = [np.mean(column == c) for c in np.unique(column)]
        np.testing.assert_allclose([b.get_height() for b in bars[:len(expected)]], shares)
        # The level only the test rows hold is drawn too.
        assert ("violet" in expected) == (ONLY_IN_TEST_ROW in data.te_idx)


def test_the_marginal_table_names_each_level_and_ignores_the_bin_count(experiment):
    kit = tk.Triagekit(experiment=experiment, model="glm")
    kit.reliability(0.2)
    rel = kit.reliability_obj
    for bins in (1, 7, 100):
        value = rel.diagnose_marginal("cat", bins=bins)
        table = value["data"]
        assert value["categorical"] is True
        assert list(table["Level"]) == levels_in(experiment,
                                                 experiment.data.te_idx[rel.eval_idx])
        assert (table["Lower"] == table["Upper"]).all()
        assert table["Count"].sum() == len(rel.eval_idx)
    numeric = rel.diagnose_marginal("x", bins=4)
    assert numeric["categorical"] is False and "Level" not in numeric["data"]


def test_a_categorical_attribute_is_never_perturbed(experiment):
    data = experiment.data
    kit = tk.Triagekit(experiment=experiment, model="glm")
    kit.robustness("All Features", 0.5)
    assert kit.robustness_obj.features == ["x"]
    with pytest.raises(ValueError, match="'cat' is categorical: noise on a category code is no "
                                         "category"):
        kit.robustness("cat", 0.5)
    # What a model is asked to predict under noise still holds the level codes exactly.
    model = RecordingRegressor()
    Robustness({"r": model}, data.test_x, data.test_x.sum(axis=1), data.train_x,
               feature_names=data.feature_names, categorical_index=data.cfeature_index_list,
               alpha_step=0.5, n_levels=3, n_repeats=2)
    col = data.feature_names.index("cat")
    for batch in model.seen:
        np.testing.assert_array_equal(batch[:, col], np.tile(data.test_x[:, col],
                                                             len(batch) // len(data.test_x)))
    assert any(not np.array_equal(b[:, 0], np.tile(data.test_x[:, 0], len(b) // len(
        data.test_x))) for b in model.seen)
