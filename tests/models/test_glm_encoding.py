import numpy as np
import pandas as pd
import pytest
from sklearn.preprocessing import OneHotEncoder

from vexo.models.glm import VxLasso, VxLinearRegression, VxRidge

META = {
    "age": {"type": "continuous"},
    "colour": {"type": "categorical"},
    "y": {"type": "target"},
}


@pytest.fixture
def x():
    return np.array([[30.0, 0], [40.0, 2], [50.0, 1], [45.0, 2]])


def test_encoding_names_and_rows(x):
    est = VxLinearRegression(meta_info=META)
    encoded = est.get_processed_data(x)
    assert est.feature_names == ["age", "colour"]
    assert est.new_feature_names == ["age", "colour_0", "colour_1", "colour_2"]
    assert est.coefficient_hier == ["Numeric", "colour", "colour", "colour"]
    np.testing.assert_array_equal(
        encoded, [[30, 0, 0, 0], [40, 0, 0, 1], [50, 0, 1, 0], [45, 0, 0, 1]]
    )
    record = est.new_meta["colour"]
    assert list(record) == ["type", "categories_", "feature_names", "encoder"]
    assert record["type"] == "categorical"
    assert record["categories_"] == [0.0, 1.0, 2.0]
    assert record["feature_names"] == ["colour_0", "colour_1", "colour_2"]
    assert isinstance(record["encoder"], OneHotEncoder) and record["encoder"].drop == "first"
    assert est.new_meta["age"] == {"type": "continuous", "feature_names": ["age"]}
    assert list(est.new_meta) == ["age", "colour"]


def test_category_names_number_positions_in_ascending_order():
    est = VxLasso(meta_info={"colour": {"type": "categorical"}})
    encoded = est.get_processed_data(np.array([[20], [10], [20]]))
    assert est.new_meta["colour"]["categories_"] == [10, 20]
    assert est.new_feature_names == ["colour_0", "colour_1"]
    np.testing.assert_array_equal(encoded, [[0, 1], [0, 0], [0, 1]])


def test_single_category_gives_one_zero_column():
    est = VxLasso(meta_info={"a": {"type": "continuous"}, "c": {"type": "categorical"}})
    encoded = est.get_processed_data(np.array([[1.0, 7], [2.0, 7]]))
    assert est.new_feature_names == ["a", "c_0"]
    np.testing.assert_array_equal(encoded, [[1, 0], [2, 0]])


def test_frame_and_trailing_target_column_encode_like_the_array(x):
    plain = VxRidge(meta_info=META).get_processed_data(x)
    frame = VxRidge(meta_info=META).get_processed_data(pd.DataFrame(x, columns=["age", "colour"]))
    with_target = VxRidge(meta_info=META).get_processed_data(np.c_[x, [9, 8, 7, 6]])
    np.testing.assert_array_equal(frame, plain)
    np.testing.assert_array_equal(with_target, plain)


def test_later_encodings_reuse_the_first_encoders(x):
    est = VxRidge(meta_info=META)
    est.get_processed_data(x)
    encoder = est.new_meta["colour"]["encoder"]
    np.testing.assert_array_equal(est.get_processed_data(np.array([[1.0, 2]])), [[1, 0, 0, 1]])
    assert est.new_meta["colour"]["encoder"] is encoder
    with pytest.raises(ValueError, match="unknown categor"):
        est.get_processed_data(np.array([[1.0, 5]]))
    assert est.new_feature_names == ["age", "colour_0", "colour_1", "colour_2"]


def test_prepare_called_directly_learns_again(x):
    est = VxRidge(meta_info=META)
    est.get_processed_data(x)
    est.prepare(np.array([[1.0, 4], [2.0, 5]]))
    assert est.new_meta["colour"]["categories_"] == [4.0, 5.0]
    assert est.new_feature_names == ["age", "colour_0", "colour_1"]


def test_other_types_are_plain_numeric_columns():
    meta = {"n": {"type": "numerical"}, "c": {"type": "categorical"}}
    est = VxRidge(meta_info=meta)
    encoded = est.get_processed_data(np.array([[1.5, 0], [2.5, 1]]))
    assert est.coefficient_hier == ["Numeric", "c", "c"]
    assert est.new_meta["n"] == {"type": "numerical", "feature_names": ["n"]}
    np.testing.assert_array_equal(encoded, [[1.5, 0, 0], [2.5, 0, 1]])


def test_text_categories_encode():
    meta = {"a": {"type": "continuous"}, "c": {"type": "categorical"}}
    x = np.array([[1.0, "red"], [2.0, "blue"], [3.0, "red"]], dtype=object)
    est = VxRidge(meta_info=meta)
    encoded = est.get_processed_data(x)
    assert est.new_meta["c"]["categories_"] == ["blue", "red"]
    np.testing.assert_array_equal(encoded.astype(float), [[1, 0, 1], [2, 0, 0], [3, 0, 1]])


@pytest.mark.parametrize(
    "meta",
    [
        {"y": {"type": "target"}, "a": {"type": "continuous"}},
        {"a": {"type": "continuous"}, "y": {"type": "target"}, "c": {"type": "categorical"}},
    ],
)
def test_target_not_last_is_refused(meta):
    est = VxRidge(meta_info=meta)
    with pytest.raises(ValueError, match="\"target\" entry 'y' must be the last entry"):
        est.get_processed_data(np.zeros((3, 2)))
    assert not hasattr(est, "new_meta")


@pytest.mark.parametrize(
    "meta, error, text",
    [
        (["a", "b"], TypeError, "meta_info must be a mapping"),
        ({"a": {"kind": "continuous"}}, ValueError, "has no \"type\""),
        ({"y": {"type": "target"}}, ValueError, "0 feature\\(s\\)"),
        ({}, ValueError, "0 feature\\(s\\)"),
    ],
)
def test_unusable_meta_info_is_refused_clearly(meta, error, text):
    with pytest.raises(error, match=text):
        VxRidge(meta_info=meta).get_processed_data(np.zeros((3, 2)))


def test_matrix_missing_feature_columns_is_refused(x):
    est = VxRidge(meta_info=META)
    with pytest.raises(ValueError, match="X has 1 features, but VxRidge is expecting 2"):
        est.get_processed_data(x[:, :1])
    est.get_processed_data(x)
    with pytest.raises(ValueError, match="Reshape your data"):
        est.get_processed_data(x[0])


def test_without_meta_info_every_column_is_continuous():
    est = VxRidge()
    frame = pd.DataFrame({"height": [1.0, 2.0], "weight": [3.0, 4.0]})
    np.testing.assert_array_equal(est.get_processed_data(frame), frame.values)
    assert est.feature_names == ["height", "weight"]
    assert est.coefficient_hier == ["Numeric", "Numeric"]
    assert est.meta_info is None
    with pytest.raises(ValueError, match="X has 3 features, but VxRidge is expecting 2"):
        est.get_processed_data(np.zeros((2, 3)))
    plain = VxRidge()
    plain.get_processed_data(np.zeros((2, 3)))
    assert plain.feature_names == ["X0", "X1", "X2"]


def test_feature_made_categorical_after_encoding_is_refused(x):
    meta = {"age": {"type": "continuous"}, "colour": {"type": "continuous"}}
    est = VxRidge(meta_info=meta)
    est.get_processed_data(x)
    est.set_params(meta_info=META)
    with pytest.raises(ValueError, match="must not change after the encoding is learned"):
        est.get_processed_data(x)


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64, np.uint8, object])
def test_every_dtype_encodes_like_the_encoder(dtype):
    rng = np.random.default_rng(7)
    x = np.c_[rng.integers(0, 50, 200), rng.integers(3, 9, 200), rng.integers(0, 2, 200)]
    meta = {"a": {"type": "continuous"}, "c": {"type": "categorical"},
            "d": {"type": "categorical"}}
    est = VxRidge(meta_info=meta)
    encoded = est.get_processed_data(x.astype(dtype))
    expected = [x[:, [0]]]
    for j, name in [(1, "c"), (2, "d")]:
        block = est.new_meta[name]["encoder"].transform(x[:, [j]].astype(dtype)).toarray()
        expected += [np.zeros((200, 1)), block]
    np.testing.assert_array_equal(encoded, np.hstack(expected).astype(encoded.dtype))
    assert encoded.dtype == (object if dtype is object else np.float64)


def test_missing_values_as_a_category():
    est = VxRidge(meta_info={"c": {"type": "categorical"}})
    x = np.array([[1.0], [np.nan], [2.0]])
    np.testing.assert_array_equal(est.get_processed_data(x), [[0, 0, 0], [0, 0, 1], [0, 1, 0]])
    with pytest.raises(ValueError, match="unknown categor"):
        VxRidge(meta_info={"c": {"type": "categorical"}}).fit(
            np.array([[1.0], [2.0]]), [1.0, 2.0]).predict(x)
