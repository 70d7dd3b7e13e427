"""Effect figures of a categorical attribute, from the prepared mixed table to the drawn axes:
level texts in the data's order on every axis, one band per level in a two-feature map, and
effect maps whose colour scale is symmetric about zero and whose rounding noise is drawn as
"no interaction"."""

import numpy as np
import pytest
from matplotlib.collections import QuadMesh

from mixed_categorical import mixed_frame, registered_experiment
from vexo.workflow.insightkit import Insightkit, InterpretGraph
from vexo.workflow.reasonkit import Reasonkit

FAMILIES = ("glm", "gam", "ebm")


@pytest.fixture(scope="module")
def experiment():
    return registered_experiment(mixed_frame().drop(columns=["label"]), FAMILIES,
                                 {"ebm": {"outer_bags": 2}})


@pytest.fixture(scope="module")
def trained_levels(experiment):
    """The levels of "cat" that training rows hold, in the data's order (the test-only level
    has no effect of its own and is not drawn)."""
    data = experiment.data
    column = data.train_x[:, data.feature_names.index("cat")]
    levels = data.categories["cat"]
    assert "violet" in levels and len(levels) == 4
    return [level for code, level in enumerate(levels) if np.any(column == code)]


def says_left_out(out, every, drawn, n_levels):
    """The printed note of a level view: nothing when every level is drawn, else the one line
    naming the training-less level "violet"."""
    if every:
        assert "left out" not in out
    else:
        assert out.endswith(f'Showing {drawn} of {n_levels} levels of cat; "violet" (no '
                            'training rows) is left out.\n')


def texts(labels):
    return [t.get_text() for t in labels]


def effect_maps(fig):
    """The image or mesh of each axes of the figure that draws a map (colour bars excluded)."""
    found = []
    for ax in fig.axes:
        if ax.get_label() == "<colorbar>":
            continue
        found += [(ax, m) for m in ax.get_images() + [c for c in ax.collections
                                                     if isinstance(c, QuadMesh)]]
    return found


# One-feature effects ---------------------------------------------------------------------------

def ebm_main(exp):
    Insightkit(exp, "ebm").main_effect("cat")


def gam_main(exp):
    Insightkit(exp, "gam").main_effect("cat")


def glm_coefficients(exp):
    Insightkit(exp, "glm").coef("cat")


def explained(method, model):
    def draw(exp):
        getattr(Reasonkit(experiment=exp, model=model), method)("cat")
    draw.__name__ = f"{method}_{model}"
    return draw


def effect_axis_labels(fig):
    """The tick texts a reader sees under (or beside) the effect of each level."""
    if len(fig.axes) == 2 and fig.axes[1].get_position().height < fig.axes[0].get_position().height:
        return texts(fig.axes[1].get_xticklabels())  # effect above its density strip
    (ax, *_) = fig.axes
    if ax.get_title() == "Model Coefficients":
        return texts(ax.get_yticklabels())
    return texts(ax.get_xticklabels())


@pytest.mark.parametrize("draw", [ebm_main, gam_main, glm_coefficients,
                                  *(explained(m, f) for m in ("pdp", "ale") for f in FAMILIES)],
                         ids=lambda d: d.__name__)
def test_main_effect_of_a_categorical_attribute_is_labelled_with_level_texts(
        shown, experiment, trained_levels, draw):
    draw(experiment)
    (fig,) = shown
    if draw is glm_coefficients:
        # Bars by size; the reference level (the first trained one) is marked.
        expected = [f"{trained_levels[0]} (reference)", *trained_levels[1:]]
        assert sorted(effect_axis_labels(fig)) == sorted(expected)
    else:
        assert effect_axis_labels(fig) == trained_levels


@pytest.fixture(scope="module")
def every_level_trained():
    """The mixed table with its test-only row moved to "red": every level has training rows."""
    frame = mixed_frame().drop(columns=["label"])
    frame.loc[7, "cat"] = "red"
    return registered_experiment(frame, ("gam", "ebm"), {"ebm": {"outer_bags": 2}})


@pytest.mark.parametrize("draw", [ebm_main, gam_main], ids=lambda d: d.__name__)
@pytest.mark.parametrize("every", [False, True], ids=["test-only-level", "every-level-trained"])
def test_main_effect_says_which_levels_it_has_no_bar_for(shown, capsys, request, draw, every):
    exp = request.getfixturevalue("every_level_trained" if every else "experiment")
    draw(exp)
    (fig,) = shown
    data = exp.data
    column = data.train_x[:, data.feature_names.index("cat")]
    levels = data.categories["cat"]
    untrained = [level for code, level in enumerate(levels) if not np.any(column == code)]
    assert untrained == ([] if every else ["violet"])
    drawn = len(levels) - len(untrained)
    assert len(effect_axis_labels(fig)) == drawn
    says_left_out(capsys.readouterr().out, every, drawn, len(levels))


def test_ebm_main_effect_bars_follow_the_data_order(shown, experiment, trained_levels):
    # The model keeps its levels in an order of its own; each bar must still be its level's.
    exp = experiment.get_interpret("ebm")
    entry = exp.main_effect_["cat"]
    codes = [experiment.data.categories["cat"].index(level) for level in trained_levels]
    expected = entry["predict_func"](np.column_stack([np.zeros(len(codes)), codes]))
    Insightkit(experiment, "ebm").main_effect("cat")
    effect = shown[0].axes[0]
    np.testing.assert_allclose([p.get_height() for p in effect.patches], expected)


# Two-feature effects ---------------------------------------------------------------------------

def ebm_pair(first, second):
    def draw(exp):
        Insightkit(exp, "ebm").interaction_effect(first, second)
    draw.__name__ = f"ebm_{first}_{second}"
    return draw


def explained_pair(method, model, first, second):
    def draw(exp):
        getattr(Reasonkit(experiment=exp, model=model), method)(first, second)
    draw.__name__ = f"{method}_{model}_{first}_{second}"
    return draw


PAIRS = [ebm_pair("x", "cat"), ebm_pair("cat", "x"),
         *(explained_pair(m, f, a, b) for m in ("pdp", "ale") for f in FAMILIES
           for a, b in (("x", "cat"), ("cat", "x")))]


@pytest.mark.parametrize("draw", PAIRS, ids=lambda d: d.__name__)
def test_categorical_side_of_a_map_is_one_band_per_level(shown, experiment, trained_levels,
                                                         draw):
    draw(experiment)
    (fig,) = shown
    ((ax, drawn),) = effect_maps(fig)
    # The explanations keep the order asked for; the boosting machine draws its own pair term.
    categorical_on_x = texts(ax.get_xticklabels()) == trained_levels
    axis = ax.xaxis if categorical_on_x else ax.yaxis
    assert texts(axis.get_ticklabels()) == trained_levels
    if not draw.__name__.startswith("ebm"):
        assert categorical_on_x == (draw.__name__.split("_")[-2] == "cat")
    n = len(trained_levels)
    if isinstance(drawn, QuadMesh):
        coords = drawn.get_coordinates()
        edges = coords[0, :, 0] if categorical_on_x else coords[:, 0, 1]
        np.testing.assert_allclose(edges, np.arange(n + 1) - 0.5)
        np.testing.assert_allclose(axis.get_ticklocs(), np.arange(n))
    else:
        values = drawn.get_array()
        assert values.shape[1 if categorical_on_x else 0] == n
        left, right, bottom, top = drawn.get_extent()
        low, high = (left, right) if categorical_on_x else (bottom, top)
        width = (high - low) / n
        np.testing.assert_allclose(axis.get_ticklocs(), low + width * (np.arange(n) + 0.5))


@pytest.mark.parametrize("draw", [ebm_pair("x", "cat"), ebm_pair("cat", "x")],
                         ids=lambda d: d.__name__)
@pytest.mark.parametrize("every", [False, True], ids=["test-only-level", "every-level-trained"])
def test_pair_map_says_which_levels_it_has_no_band_for(shown, capsys, request, draw, every):
    exp = request.getfixturevalue("every_level_trained" if every else "experiment")
    draw(exp)
    ((ax, _),) = effect_maps(shown[0])
    levels = exp.data.categories["cat"]
    column = exp.data.train_x[:, exp.data.feature_names.index("cat")]
    drawn = sum(np.any(column == code) for code in range(len(levels)))
    assert len(levels) - drawn == (0 if every else 1)
    assert drawn in (len(ax.get_xticklabels()), len(ax.get_yticklabels()))
    says_left_out(capsys.readouterr().out, every, drawn, len(levels))


@pytest.mark.parametrize("draw", [d for d in PAIRS if not d.__name__.startswith("pdp")],
                         ids=lambda d: d.__name__)
def test_effect_maps_have_a_colour_scale_symmetric_about_zero(shown, experiment, draw):
    draw(experiment)
    ((ax, drawn),) = effect_maps(shown[0])
    low, high = drawn.get_clim()
    values = np.asarray(drawn.get_array(), float)
    assert high > 0 and low == -high
    if not ax.texts:
        assert high == pytest.approx(np.nanmax(np.abs(values)))


def test_additive_model_has_no_interaction_map(shown, experiment):
    # The linear model is additive: its accumulated interaction of x and cat is rounding noise.
    Reasonkit(experiment=experiment, model="glm").ale("x", "cat")
    ((ax, drawn),) = effect_maps(shown[0])
    # The level of the test row alone has no band, and the map says so under its axis.
    assert texts(ax.texts) == ["no interaction",
                               '1 of 4 levels of cat without a row left out: "violet"']
    assert np.all(np.asarray(drawn.get_array()) == 0)
    assert drawn.get_clim() == (-1.0, 1.0)


def test_interaction_record_carries_level_texts_and_noise_scale_to_the_heat_map(shown):
    value = {"extent": [0.0, 3.0, -0.5, 1.5], "ygrid": np.full((2, 3), 1e-17), "importance": 0.1,
             "xticklabels": ["a", "b", "c"], "yticklabels": ["lo", "hi"], "noise_scale": 3.0}
    InterpretGraph.plot_interaction_effect({"key": "interaction_effect", "model": "m",
                                            "model_type": "ebm",
                                            "input": {"feature0": "x x c", "feature1": "c"},
                                            "value": value})
    ((ax, image),) = effect_maps(shown[0])
    assert texts(ax.get_yticklabels()) == ["lo", "hi"]
    np.testing.assert_allclose(ax.get_yticks(), [0.0, 1.0])
    assert texts(ax.get_xticklabels()) == ["a", "b", "c"]
    np.testing.assert_allclose(ax.get_xticks(), [0.5, 1.5, 2.5])
    assert texts(ax.texts) == ["no interaction"]


def test_boosting_pair_term_of_rounding_noise_is_drawn_as_no_interaction(shown, experiment,
                                                                         monkeypatch):
    # A purified pair term can come out as values of the order of 1e-17 where the model's
    # score spreads over units; drawn at full colour range they would look like structure.
    exp = experiment.get_interpret("ebm")
    spread = np.ptp(exp.term_contributions(experiment.data.train_x).sum(axis=1))
    assert spread > 1
    noise = np.random.default_rng(0).normal(0.0, 1e-16, 100 * 3)
    entry = dict(exp.interaction_["x x cat"], predict_func=lambda m: noise[:len(m)])
    monkeypatch.setitem(exp.interaction_, "x x cat", entry)
    Insightkit(experiment, "ebm").interaction_effect("x", "cat")
    ((ax, image),) = effect_maps(shown[0])
    assert texts(ax.texts) == ["no interaction"]
    assert np.all(image.get_array() == 0) and image.get_clim() == (-1.0, 1.0)
    assert texts(ax.get_yticklabels()) == ["blue", "green", "red"]
