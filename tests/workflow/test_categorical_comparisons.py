"""Reliability, resilience and robustness of a model on the mixed table: a categorical attribute
is binned one level per bin, drawn as bars under its level texts, named by level in tables, and
never perturbed with noise."""
import numpy as np
import pytest
from comparison_fakes import RecordingRegressor
from mixed_categorical import ONLY_IN_TEST_ROW, mixed_frame

from vexo.diagnoser.sturdycheck import Robustness
from vexo.diagnoser.trustcheck import Reliability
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


def texts(labels):
    return [t.get_text() for t in labels]


def looks_like_a_code(text):
    try:
        float(text.replace("\N{MINUS SIGN}", "-"))
        return True
    except ValueError:
        return False


def cat_column(exp):
    return exp.data.feature_names.index("cat")


def expected_ticks(exp, shown_rows):
    """Every level of the data, in code order, each level the view's rows do not hold followed
    by the reason: no test row at all, or test rows only in the calibration half."""
    data = exp.data
    j = cat_column(exp)
    held, tested = set(shown_rows[:, j]), set(data.test_x[:, j])
    out = []
    for code, level in enumerate(data.categories["cat"]):
        if code in held:
            out.append(level)
        elif code in tested:
            out.append(level + "\n(calibration rows only)")
        else:
            out.append(level + "\n(no test rows)")
    return out


def reliability_marginal(kit, seed):
    # The kit draws the reliability it keeps; a seed moves the rare level between the halves.
    kit.reliability_obj = Reliability.from_experiment(kit.experiment, [kit.model], alpha=0.2,
                                                      random_state=seed)
    kit.reliability_marginal("cat", bins=7)
    rel = kit.reliability_obj
    return rel.models.x[rel.eval_idx], 1  # bars under the level texts in the lower axes


def density_shift(kit, seed):
    kit.resilience("None")
    kit.resilience_density_shift("cat", 0.3)
    return kit.resilience_obj.models.x, 0


def histogram_shift(kit, seed):
    kit.resilience("cat")
    kit.resilience_histogram_shift("cat", 0.3)
    return kit.resilience_obj.models.x, 0


def worst_rows(exp, model, share):
    """The `share` of the test rows with the largest absolute errors (|y - p| on the positive
    class's probability for a classifier)."""
    est = exp.registered_pipeline[model].estimator
    x, y = exp.data.test_x, np.ravel(exp.data.test_y)
    if exp.task_type == "Regression":
        loss = np.abs(y.astype(float) - est.predict(x))
    else:
        loss = np.abs((y == est.classes_[-1]) - est.predict_proba(x)[:, -1])
    return np.argsort(-loss, kind="stable")[:int(np.ceil(share * len(y)))]


# Seeds 0 and 1 put the one test row of "violet" into the evaluated and the calibration half
# (the tests check which).
@pytest.mark.parametrize("view, seed", [(reliability_marginal, 0), (reliability_marginal, 1),
                                        (density_shift, 0), (histogram_shift, 0)],
                         ids=["reliability-0", "reliability-1", "density", "histogram"])
def test_a_categorical_attribute_is_one_bar_per_level_under_its_text(experiment, drawn, view,
                                                                     seed):
    kit = tk.Triagekit(experiment=experiment, model="tree")
    rows, axis = view(kit, seed)
    (fig,) = drawn
    ax = fig.axes[axis]
    data = experiment.data
    levels = data.categories["cat"]
    j = cat_column(experiment)
    column = rows[:, j]
    # Every level of the data is named; one the drawn rows lack says why it has no bar.
    ticks = expected_ticks(experiment, rows)
    assert texts(ax.get_xticklabels()) == ticks
    assert not any(looks_like_a_code(t.split("\n")[0]) for t in ticks)
    np.testing.assert_allclose(ax.get_xticks(), np.arange(len(levels)))
    assert ax.get_xlim() == (-0.5, len(levels) - 0.5)
    assert len(ax.lines) == 0  # no line joining categories
    present = [code for code in range(len(levels)) if code in set(column)]
    # "blue" is a training level only; "violet" has one test row, in the half the seed says.
    assert levels.index("blue") not in present
    in_test = ONLY_IN_TEST_ROW in data.te_idx
    assert (levels.index("violet") in present) == (
        in_test and (view is not reliability_marginal or seed == 0))
    bars = ax.patches
    per_level = 1 if view is reliability_marginal else 2  # all samples beside the worst
    assert len(bars) == per_level * len(present)
    centres = [b.get_x() + b.get_width() / 2 for b in bars]
    if view is reliability_marginal:
        np.testing.assert_allclose(centres, present)
        # The unreliable share of each level: widths above 1.1 times the median.
        width = kit.reliability_obj.width["tree"]
        bad = width > 1.1 * np.median(width)
        np.testing.assert_allclose([b.get_height() for b in bars],
                                   [bad[column == c].mean() for c in present])
        return
    np.testing.assert_allclose(centres, np.repeat([np.array(present, float)], 2, axis=0).ravel()
                               + np.repeat([-0.2, 0.2], len(present)))
    # The share of every level among all test rows, and among the worst 30%.
    shares = [np.mean(column == c) for c in present]
    if view is histogram_shift:
        # Taken within each level of the immutable "cat": the worst 30% of every level.
        per_level = np.array([np.ceil(0.3 * np.sum(column == c)) for c in present])
        worst_shares = per_level / per_level.sum()
    else:
        worst = column[worst_rows(experiment, "tree", 0.3)]
        worst_shares = [np.mean(worst == c) for c in present]
    np.testing.assert_allclose([b.get_height() for b in bars],
                               np.concatenate([shares, worst_shares]))


@pytest.mark.parametrize("seed", [0, 1])
def test_the_marginal_table_names_each_level_and_ignores_the_bin_count(experiment, seed):
    rel = Reliability.from_experiment(experiment, ["glm", "tree"], alpha=0.2, random_state=seed)
    data = experiment.data
    j = cat_column(experiment)
    levels = data.categories["cat"]
    evaluated = rel.models.x[rel.eval_idx, j]
    tested = data.test_x[:, j]
    reasons = {}
    for code, level in enumerate(levels):
        if code not in set(evaluated):
            reasons[level] = ("calibration rows only" if code in set(tested) else
                              "no test rows")
    assert "blue" in reasons
    for bins in (1, 7, 100):
        value = rel.diagnose_marginal("cat", bins=bins)
        table = value["data"]
        assert value["categorical"] is True and value["unmeasured"] == reasons
        # Every level of the data, for each model, the levels without rows measuring nothing.
        assert list(table["Model Name"]) == ["glm"] * len(levels) + ["tree"] * len(levels)
        assert list(table["Level"]) == list(levels) * 2
        assert (table["Lower"] == table["Upper"]).all()
        assert list(table["Lower"]) == list(range(len(levels))) * 2
        counts = [int(np.sum(evaluated == code)) for code in range(len(levels))]
        assert list(table["Count"]) == counts * 2
        empty = table["Level"].isin(list(reasons))
        assert (table.loc[empty, "Count"] == 0).all()
        assert table.loc[empty, ["Average Width", "Unreliable Share"]].isna().all().all()
        assert table.loc[~empty, ["Average Width", "Unreliable Share"]].notna().all().all()
        for name in ("glm", "tree"):
            part = table[(table["Model Name"] == name) & ~empty]
            width = rel.width[name]
            np.testing.assert_allclose(part["Average Width"],
                                       [width[evaluated == c].mean() for c in part["Lower"]])
    numeric = rel.diagnose_marginal("x", bins=4)
    assert numeric["categorical"] is False and "Level" not in numeric["data"]
    assert "unmeasured" not in numeric and (numeric["data"]["Count"] > 0).all()


def test_resilience_names_a_level_without_test_rows(experiment):
    from vexo.diagnoser.resilience import Resilience

    res = Resilience.from_experiment(experiment, ["glm", "tree"])
    value = res.diagnose_distribution("cat", 0.3)
    levels = experiment.data.categories["cat"]
    assert value["levels"] == {float(code): level for code, level in enumerate(levels)}
    tested = set(experiment.data.test_x[:, cat_column(experiment)])
    assert value["unmeasured"] == {level: "no test rows" for code, level in enumerate(levels)
                                   if code not in tested}
    assert "blue" in value["unmeasured"]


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
