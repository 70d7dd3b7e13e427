"""The ReLU network on categorical columns: one input per training level, missing values and
unseen levels filled as the data preparation fills them, level effects learnt as levels, and
local linear models that name their level inputs."""

import numpy as np
import pytest

from planted_levels import LEVELS, LEVEL_EFFECT, ZERO_LEVEL, planted_rows
from vexo.models.gam import GAMRegressor
from vexo.models.reludnn import (LocalLinearModels, NetworkInputs, ReluDNNClassifier,
                                 ReluDNNRegressor)

NAN = np.nan
# Column 0 numeric (median 2.0), column 1 categorical with levels 0, 2 and 5 (5 most frequent).
TRAIN = np.array([[1.0, 5.0], [2.0, 0.0], [3.0, 5.0], [NAN, 2.0], [9.0, 5.0]])


@pytest.mark.parametrize("row, expected", [
    ([1.5, 0.0], [1.5, 1, 0, 0]),
    ([1.5, 2.0], [1.5, 0, 1, 0]),
    ([1.5, 5.0], [1.5, 0, 0, 1]),
    ([1.5, NAN], [1.5, 0, 0, 1]),   # missing level: the most frequent training level
    ([1.5, 3.0], [1.5, 0, 0, 1]),   # a level no training row holds: likewise
    ([NAN, 2.0], [2.5, 0, 1, 0]),   # missing number: the training median
])
def test_inputs_are_one_per_training_level_with_missing_values_filled(row, expected):
    inputs = NetworkInputs(TRAIN, categorical=[1])
    assert inputs.n_inputs == 4
    assert inputs.column_of_input.tolist() == [0, 1, 1, 1]
    np.testing.assert_array_equal(inputs.level_of_input, [NAN, 0.0, 2.0, 5.0])
    np.testing.assert_array_equal(inputs.encode(np.array([row])), [expected])


@pytest.mark.parametrize("categorical", [[1], []])
def test_a_column_without_training_values_is_refused_by_position(categorical):
    x = TRAIN.copy()
    x[:, 1] = NAN
    with pytest.raises(ValueError, match="column 1 holds no value in any training row"):
        NetworkInputs(x, categorical)
    with pytest.raises(ValueError, match="column 1 holds no value in any training row"):
        ReluDNNRegressor(max_epochs=2, feature_types=["numerical", "categorical"]).fit(
            x, np.arange(5.0))


def test_feature_types_must_cover_every_column():
    with pytest.raises(ValueError, match="feature_types has 1 entries for 2 columns"):
        ReluDNNRegressor(feature_types=["categorical"]).fit(TRAIN[:3, :], [1.0, 2.0, 3.0])


@pytest.fixture(scope="module")
def planted():
    x, y = planted_rows()
    net = ReluDNNRegressor(feature_types=["numerical", "categorical"]).fit(x, y)
    return net, x, y


def level_effects(net, x):
    """The network's partial dependence at each level, relative to the zero-effect level."""
    pd_at = {}
    for code, level in enumerate(LEVELS):
        probe = x.copy()
        probe[:, 1] = code
        pd_at[level] = float(np.mean(net.predict(probe)))
    return {level: pd_at[level] - pd_at[ZERO_LEVEL] for level in LEVELS}


@pytest.mark.parametrize("seed", [0, 1])
def test_network_recovers_the_sign_of_every_planted_level_effect(seed):
    # The effects rise and fall against the code order; on these 60 rows a network reading the
    # code as one number gets two or more signs wrong.
    x, y = planted_rows(seed=seed)
    net = ReluDNNRegressor(feature_types=["numerical", "categorical"]).fit(x, y)
    learnt = level_effects(net, x)
    assert {k: np.sign(v) for k, v in learnt.items() if k != ZERO_LEVEL} == \
        {k: np.sign(v) for k, v in LEVEL_EFFECT.items() if k != ZERO_LEVEL}
    assert net.coefs_[0].shape[0] == 1 + len(LEVELS)


@pytest.mark.parametrize("cls", [ReluDNNRegressor, ReluDNNClassifier])
def test_missing_values_predict_as_the_filled_row_never_nan(cls):
    x, y = planted_rows()
    target = y if cls is ReluDNNRegressor else (y > np.median(y)).astype(int)
    net = cls(feature_types=["numerical", "categorical"], max_epochs=30).fit(x, target)
    codes, counts = np.unique(x[:, 1], return_counts=True)
    rows = x[:4].copy()
    missing = rows.copy()
    missing[0, 1] = NAN                 # categorical
    missing[1, 0] = NAN                 # numeric
    missing[2, 1] = 99.0                # a level no training row holds
    filled = rows.copy()
    filled[[0, 2], 1] = codes[np.argmax(counts)]
    filled[1, 0] = np.median(x[:, 0])
    out = net.output_layer(missing)
    assert np.all(np.isfinite(out))
    np.testing.assert_allclose(out, net.output_layer(filled))
    np.testing.assert_array_equal(net.predict(missing), net.predict(filled))


    # Infinity is no missing value: through the ReLU layers it would come out as NaN.
    missing[3, 0] = -np.inf
    with pytest.raises(ValueError, match=r"^X holds 1 infinite value\(s\), first at row 3, "
                                         r"column 0: the network takes finite numbers"):
        net.predict(missing)


def test_local_linear_models_work_on_the_level_inputs(planted):
    net, x, y = planted
    llms = LocalLinearModels(net, x, ["temp", "region"], y=y, levels={1: list(LEVELS)})
    assert llms.feature_names == ["temp", *(f'region = "{level}"' for level in LEVELS)]
    assert llms.n_features == 1 + len(LEVELS) and llms.all_weights.shape[1] == llms.n_features
    assert [list(i) for i in llms.attribute_inputs] == [[0], [1, 2, 3, 4, 5, 6]]
    assert llms.attribute_levels == [None, list(LEVELS)]
    # Exact on every row, through each row's own linear piece of the level inputs.
    np.testing.assert_allclose(llms.output(x), net.predict(x), rtol=0, atol=1e-9)
    np.testing.assert_array_equal(llms.x[:, 1:].sum(axis=1), 1.0)
    # The attribute's share is that of its summed level contributions, not of one code.
    contrib = llms.x * llms.all_weights[llms.llm_index]
    region = contrib[:, 1:].sum(axis=1).var()
    assert llms.attribute_importance[1] == pytest.approx(
        100 * region / (region + contrib[:, 0].var()))
    assert llms.feature_importance.sum() == pytest.approx(100.0)


def test_level_without_a_text_is_named_by_its_code(planted):
    net, x, _ = planted
    llms = LocalLinearModels(net, x, ["temp", "region"], levels={1: ["arctic", "east"]})
    assert llms.feature_names[1:4] == ['region = "arctic"', 'region = "east"', 'region = "2"']


def test_gam_gives_a_missing_level_no_effect_of_its_own():
    x, y = planted_rows()
    gam = GAMRegressor(feature_types=["numerical", "categorical"], n_splines=6).fit(x, y)
    row = x[:2].copy()
    row[0, 1] = NAN
    terms = gam.term_contributions(row)
    assert terms[0, 1] == 0.0 and terms[1, 1] != 0.0
    assert np.isfinite(gam.predict(row)).all()
