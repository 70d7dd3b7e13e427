"""Model families on the mixed table: every trainable family trains and predicts on a numeric
and a two-class target, and the linear model's coefficients and the ReLU network's local linear
views speak of levels (tick labels, bars, markers, tables), never of codes."""

import re
import warnings

import matplotlib.pyplot as plt
import numpy as np
import pytest

from mixed_categorical import mixed_frame
from vexo.workflow.experiment import Experiment
from vexo.workflow.insightkit import Insightkit
from vexo.workflow.sourcekit import DataLoadAPI

FAMILIES = ("glm", "gam", "tree", "ebm", "reludnn")
TARGETS = {"Regression": "y", "Classification": "label"}


def trained(frame, target, task, types=None):
    """Every family trained on `frame` (attribute types set by `types` first); the trained
    ones registered under their keys."""
    dataset = DataLoadAPI().data_load(data=frame)
    for name, kind in (types or {}).items():
        dataset.set_meta(name, kind)
    dataset.prepare_data(target=target, test_ratio=0.2, random_state=0, task_type=task)
    exp = Experiment(dataset)
    exp.model_list = list(FAMILIES)
    exp.tunesheet = exp.tunesheet_setting({"ebm": {"outer_bags": 2}})
    for key, record in exp.model_prepare().items():
        exp.custom_model_dict[key] = record
        if exp.singlerun(key) == "trained":
            exp.register_model(record["pipeline"], name=key)
    return exp


@pytest.fixture(scope="module", params=list(TARGETS))
def mixed(request):
    task = request.param
    other = "label" if task == "Regression" else "y"
    return trained(mixed_frame().drop(columns=[other]), TARGETS[task], task)


def texts(labels):
    return [t.get_text() for t in labels]


def trained_levels(exp):
    data = exp.data
    codes = np.unique(data.train_x[:, data.feature_names.index("cat")])
    return [data.categories["cat"][int(c)] for c in codes]


def looks_like_a_code(text):
    return re.fullmatch(r"-?\d+(\.\d+)?|cat_\d+", text) is not None


@pytest.mark.parametrize("family", FAMILIES)
def test_every_family_trains_and_predicts_a_missing_level(mixed, family):
    pipeline = mixed.custom_model_dict[family]["pipeline"]
    assert pipeline.status == "trained", pipeline.status
    assert np.isfinite(pipeline.scores["test"][next(iter(mixed.scoring))])
    rows = mixed.data.test_x[:3].copy()
    rows[0, mixed.data.feature_names.index("cat")] = np.nan
    prediction = pipeline.estimator.predict(rows)
    assert prediction.shape == (3,)
    if mixed.task_type == "Regression":
        assert np.all(np.isfinite(prediction))


def test_additive_families_read_the_attribute_as_levels(mixed):
    j = mixed.data.feature_names.index("cat")
    gam = mixed.registered_pipeline["gam"].estimator
    assert type(gam.gam_.terms[j]).__name__ == "FactorTerm"
    assert mixed.registered_pipeline["ebm"].estimator.feature_types_in_[j] == "nominal"


def test_glm_coefficients_of_a_level_group_name_levels_and_the_reference(mixed, shown):
    ei = mixed.interpret_ei("glm")
    values = np.abs(ei["importance"])
    assert np.all(np.diff(values) >= 0)  # the chart keeps the last, largest entries
    Insightkit(mixed, "glm").coef("cat")
    (ax,) = shown[0].axes
    labels = texts(ax.get_yticklabels())
    levels = trained_levels(mixed)
    reference = f"{levels[0]} (reference)"
    assert sorted(labels) == sorted([reference, *levels[1:]])
    assert not any(looks_like_a_code(t) for t in labels)
    widths = dict(zip(labels, (p.get_width() for p in ax.patches)))
    assert widths[reference] == 0.0
    est = mixed.registered_pipeline["glm"].estimator
    # Each bar is its own level's coefficient: the row's prediction moves by it from the
    # reference level.
    j = mixed.data.feature_names.index("cat")
    decide = est.decision_function if mixed.task_type == "Classification" else est.predict
    for level in levels[1:]:
        row = mixed.data.train_x[:1].copy()
        row[0, j] = mixed.data.categories["cat"].index(level)
        base = row.copy()
        base[0, j] = mixed.data.categories["cat"].index(levels[0])
        moved = float(np.ravel(decide(row))[0] - np.ravel(decide(base))[0])
        assert widths[level] == pytest.approx(moved)


# ReLU network: local linear views -------------------------------------------------------------

def level_terms(exp):
    return [f'cat = "{level}"' for level in trained_levels(exp)]


def test_relu_profile_of_a_categorical_attribute_is_drawn_per_level(mixed, shown):
    Insightkit(mixed, "reludnn").main_effect("cat")
    (fig,) = shown
    top, bottom = fig.axes
    levels = trained_levels(mixed)
    assert texts(bottom.get_xticklabels()) == levels
    llms = mixed.get_interpret("reludnn")
    a = llms.attribute_names.index("cat")
    assert top.get_title() == (f"LLM Feature Importance of cat: "
                               f"{round(llms.attribute_importance[a], 2)}%")
    # Bars: the share of the rows in each level.
    column = mixed.data.train_x[:, mixed.data.feature_names.index("cat")]
    shares = [np.mean(column == mixed.data.categories["cat"].index(lv)) for lv in levels]
    assert [p.get_height() for p in bottom.patches] == pytest.approx(shares)
    # Markers: every drawn model has one per level, its level weights centred on the rows' mix;
    # filled where the model has rows.
    markers = [line for line in top.get_lines() if line.get_marker() == "o"]
    drawn = min(30, llms.nllms_top)
    assert len(markers) == 2 * drawn
    inputs = llms.attribute_inputs[a]
    for k in (0, drawn - 1):
        filled, hollow = markers[2 * k], markers[2 * k + 1]
        assert hollow.get_markerfacecolor() == "none"
        w = llms.all_weights[k, inputs]
        expected = w - w @ np.asarray(shares)
        at = np.rint(np.concatenate([filled.get_xdata(), hollow.get_xdata()])).astype(int)
        got = np.concatenate([filled.get_ydata(), hollow.get_ydata()])
        np.testing.assert_allclose(got, expected[at])
        held = llms.x[llms.sample_idx_by_llms[k]][:, inputs].sum(axis=0) > 0
        assert sorted(np.rint(filled.get_xdata()).astype(int)) == list(np.flatnonzero(held))


def test_relu_coefficient_views_name_level_terms(mixed, shown):
    kit = Insightkit(mixed, "reludnn")
    kit.ei()
    kit.llm_violin()
    pc, violin = shown[:2]
    terms = level_terms(mixed)
    assert texts(pc.axes[0].get_xticklabels()) == ["x", *terms]
    assert sorted(texts(violin.axes[0].get_yticklabels())) == sorted(["x", *terms])
    llms = mixed.get_interpret("reludnn")
    assert llms.all_bias_weight.shape[1] == 2 + len(terms)


@pytest.mark.parametrize("pair", [("x", "zz"), ("zz", "cat")])
def test_relu_pair_view_of_an_unknown_feature_names_the_features(mixed, shown, pair):
    # It was a KeyError holding the name alone.
    with pytest.raises(KeyError, match=r"feature 'zz' is not one of the model's: \['x', 'cat'"):
        Insightkit(mixed, "reludnn").interaction_effect(*pair)
    assert shown == []


@pytest.mark.parametrize("size", [(0, 5), (8, 1e6)])
def test_relu_pair_view_of_a_categorical_attribute_refuses_a_size_it_cannot_draw(mixed, shown,
                                                                                size):
    # Its figure grows from the size asked for: a zero side failed as a singular matrix.
    with pytest.raises(ValueError, match=r"^figsize must be "):
        Insightkit(mixed, "reludnn").interaction_effect("x", "cat", figsize=size)
    assert shown == []


@pytest.mark.parametrize("pair", [("x", "cat"), ("cat", "x"), ("cat", "cat")])
def test_relu_pair_view_of_a_categorical_attribute_reads_in_levels(mixed, shown, pair):
    Insightkit(mixed, "reludnn").interaction_effect(*pair, figsize=(6, 6))
    (fig,) = shown
    llms = mixed.get_interpret("reludnn")
    a = llms.attribute_names.index("cat")
    inputs = llms.attribute_inputs[a]
    levels = list(llms.attribute_levels[a])
    columns = list(dict.fromkeys(pair))
    # One column per attribute, one row per model input: a level adds a row, never a column.
    rows = [f"w({name})" for c in columns
            for name in ([f'cat = "{lv}"' for lv in levels] if c == "cat" else ["x"])]
    grid = np.array(fig.axes).reshape(len(rows), len(columns))
    assert [ax.get_title() for ax in grid[0]] == columns
    assert [ax.get_ylabel() for ax in grid[:, 0]] == rows
    # Every row keeps an inch and a half or more, whatever size was asked for.
    assert fig.get_size_inches()[1] >= 1.6 * len(rows)
    # The categorical column places each model at the level most of its rows hold, named by
    # the level texts under the last row only.
    c = columns.index("cat")
    assert texts(grid[-1, c].get_xticklabels()) == levels
    assert all(t == "" for ax in grid[:-1, c] for t in texts(ax.get_xticklabels()))
    drawn = min(100, llms.nllms_top)
    where = np.argmax(llms.center_llms[:drawn][:, inputs], axis=1)
    for ax in grid[:, c]:
        (points,) = ax.collections
        np.testing.assert_array_equal(points.get_offsets()[:, 0], where)
    # On its own column, a level input's weights are marked by their mean at each level
    # (weighted by the models' rows), a short red bar per level that has models.
    counts = np.asarray(llms.count_llms[:drawn], dtype=float)
    own = grid[rows.index(f'w(cat = "{levels[0]}")'), c]
    w = llms.all_weights[:drawn, inputs[0]]
    bars = [line for line in own.get_lines() if line.get_color() == "red"]
    held = sorted(set(where))
    assert [np.mean(line.get_xdata()) for line in bars] == pytest.approx(held)
    expected = [np.sum((counts * w)[where == lv]) / np.sum(counts[where == lv]) for lv in held]
    assert [line.get_ydata()[0] for line in bars] == pytest.approx(expected)
    # Against the other attribute, what is left of the weight once its level mean is taken out.
    if len(columns) == 2:
        means = dict(zip(held, expected))
        (points,) = grid[rows.index(f'w(cat = "{levels[0]}")'), 1 - c].collections
        np.testing.assert_allclose(points.get_offsets()[:, 1],
                                   w - np.array([means[lv] for lv in where]))


def test_relu_local_importance_speaks_of_the_row_level(mixed):
    data = mixed.data
    j = data.feature_names.index("cat")
    idx = int(data.tr_idx[0])
    local = mixed.interpret_local_fi(model="reludnn", sample_index=idx, centered=False)
    at = local["x"].index("cat")
    level = data.categories["cat"][int(data.x[idx, j])]
    assert local["value"][at] == level
    # Its weight is that of the row's own level input.
    est = mixed.registered_pipeline["reludnn"].estimator
    _, w = est.local_linear_model(est.activation_patterns(data.x[idx:idx + 1])[0])
    llms = mixed.get_interpret("reludnn")
    own = llms.feature_names.index(f'cat = "{level}"')
    assert local["stem0"][at] + local["stem1"][at] == pytest.approx(w[own])
    assert local["y"][at] == pytest.approx(w[own])


# An attribute without any value in the training rows ------------------------------------------

@pytest.fixture(scope="module", params=["categorical", "numerical"])
def with_empty_attribute(request):
    frame = mixed_frame().drop(columns=["label"])
    frame["empty"] = np.nan
    if request.param == "categorical":
        frame["empty"] = frame["empty"].astype(object)
        frame.loc[7, "empty"] = "z"  # a test row
    else:
        frame.loc[7, "empty"] = 1.5
    # The boosting machine trains on the empty attribute and warns of its missing values;
    # which families refuse it is the point here.
    with warnings.catch_warnings():
        warnings.filterwarnings("ignore", message="ebm: ")
        exp = trained(frame, "y", "Regression", types={"empty": request.param})
    return request.param, exp


REFUSED = {"categorical": ("gam", "reludnn"), "numerical": ("glm", "gam", "reludnn")}
WHO = {"glm": "the linear model", "gam": "the GAM", "reludnn": "the ReLU network"}


@pytest.mark.parametrize("family", FAMILIES)
def test_empty_attribute_is_named_where_a_family_cannot_train(with_empty_attribute, family):
    kind, exp = with_empty_attribute
    status = exp.custom_model_dict[family]["status"]
    if family not in REFUSED[kind]:
        assert status == "trained"
        return
    assert status == (f'failed: ValueError: The {kind} attribute "empty" has no value in any '
                      f"training row, so {WHO[family]} cannot train on it. Exclude it in the "
                      "data panel, or give it values, and prepare the data again.")
