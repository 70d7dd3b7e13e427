import numpy as np
import pandas as pd
import pytest

from vexo.data.base import DataSet
from vexo.data.fetchery import DATA_SET_NAMES, UnknownDataSetError, load_online_data
from vexo.workflow.sourcekit import DataLoadAPI, Sourcekit


def loaded(frame):
    return DataLoadAPI().data_load(data=frame)


@pytest.fixture
def small():
    """Six rows: a numeric feature with a gap, a text feature, a 3-level code and a binary target."""
    return pd.DataFrame({
        "num": [1.0, 2.0, np.nan, 4.0, 5.0, 6.0, 7.0, 8.0],
        "text": ["a", "b", "a", None, "b", "b", "a", "a"],
        "code": [0, 1, 2, 0, 1, 2, 0, 1],
        "label": [0, 1, 0, 1, 0, 1, 0, 1],
    })


# ---------------------------------------------------------------- offline data sets

@pytest.mark.parametrize("name, task, levels, text_columns", [
    ("friedman1", "Regression", None, 0),
    ("credit_regression", "Regression", None, 2),
    ("credit_classification", "Classification", 2, 2),
    ("diabetes", "Regression", None, 0),
    ("breast_cancer", "Classification", 2, 0),
    ("iris", "Classification", 3, 0),
])
def test_offline_sets_have_named_columns_target_last_and_fixed_values(name, task, levels,
                                                                      text_columns):
    frame = load_online_data(name)
    assert name in DATA_SET_NAMES
    assert all(isinstance(c, str) for c in frame.columns)
    target = frame.iloc[:, -1]
    if levels is None:
        assert pd.api.types.is_float_dtype(target) and target.nunique() > 50
    else:
        assert target.nunique() == levels
    assert sum(not pd.api.types.is_numeric_dtype(frame[c]) for c in frame.columns) == text_columns
    # Seeded: a second call gives the same table, and a fresh copy the caller may change.
    again = load_online_data(name)
    pd.testing.assert_frame_equal(frame, again)
    frame.iloc[0, 0] = -12345
    assert load_online_data(name).iloc[0, 0] != -12345


def test_credit_sets_carry_an_interaction_and_long_names():
    frame = load_online_data("credit_regression")
    assert min(len(c) for c in frame.columns) >= 15
    # The interaction shows as a slope of the target on utilisation that changes with income.
    income = frame["annual_income_in_thousands"]
    util = frame["credit_utilisation_percentage"]
    y = frame.iloc[:, -1]
    low, high = income < income.quantile(0.25), income > income.quantile(0.75)
    slope_low = np.polyfit(util[low], y[low], 1)[0]
    slope_high = np.polyfit(util[high], y[high], 1)[0]
    assert slope_high - slope_low > 0.3


@pytest.mark.parametrize("name", ["mnist", "../../etc/passwd", "https://example.org/x.csv",
                                  "", None, 3])
def test_unknown_names_raise_lookup_error_listing_the_sets(name):
    with pytest.raises(LookupError) as info:
        load_online_data(name)
    assert isinstance(info.value, UnknownDataSetError)
    assert all(n in str(info.value) for n in DATA_SET_NAMES)


# ---------------------------------------------------------------- loading and types

def test_uploaded_frames_get_text_names_and_types_inferred_once():
    frame = pd.DataFrame({0: np.arange(10.0), 1: ["x", "y"] * 5, 2: [1, 2, 3, 4, 5] * 2,
                          3: np.arange(10) % 6, 4: [True, False] * 5})
    ds = loaded(frame)
    assert ds.columns == ["X0", "X1", "X2", "X3", "X4"]
    assert {n: m["type"] for n, m in ds.meta_info.items()} == {
        "X0": "numerical", "X1": "categorical", "X2": "categorical", "X3": "numerical",
        "X4": "categorical"}
    assert ds.data.shape == (10, 5)
    assert ds.exclude_lis == [] and ds.random_state is None and ds.target_feature is None
    # The data set keeps its own copy.
    frame.iloc[0, 0] = 99.0
    assert ds.data[0, 0] == 0.0


@pytest.mark.parametrize("data, error, text", [
    (np.zeros((3, 2)), TypeError, "pandas DataFrame"),
    (pd.DataFrame([[1, 2]], columns=[0, "X0"]), ValueError, 'Duplicate column names: "X0"'),
    (pd.DataFrame([[1, 2]], columns=["a", "a"]), ValueError, 'Duplicate column names: "a"'),
    # Every float conversion would keep the real parts only.
    (pd.DataFrame({"a": [1 + 2j, 3 - 1j], "b": [1.0, 2.0]}), ValueError,
     r'^Attributes "a" hold complex numbers, which no model takes: give the real and imaginary '
     r"parts as two numeric columns\.$"),
])
def test_data_load_refuses_what_is_no_table_or_has_clashing_names(data, error, text):
    with pytest.raises(error, match=text):
        loaded(data)


@pytest.mark.parametrize("name, type_, text", [
    ("nope", "numerical", "Unknown attribute"),
    ("Select", "categorical", "Unknown attribute"),
    ("num", "Type", "Unknown attribute type"),
    ("text", "numerical", "non-numeric"),
])
def test_set_meta_refuses_unknown_names_placeholders_and_numeric_text(small, name, type_, text):
    kit = Sourcekit(loaded(small))
    before = {k: dict(v) for k, v in kit.DataSet.meta_info.items()}
    with pytest.raises(ValueError, match=text):
        kit.set_meta(name, type_)
    assert kit.DataSet.meta_info == before


def test_type_changes_move_attributes_between_summaries_and_revert(small):
    kit = Sourcekit(loaded(small))
    kit.set_meta("num", "categorical")
    kit.set_meta("code", "numerical")
    summary = kit.get_summary()
    assert list(summary["Numerical"].iloc[:, 0]) == ["code"]
    assert list(summary["Categorical"].iloc[:, 0]) == ["num", "text", "label"]
    kit.initialize_meta()
    summary = kit.get_summary()
    assert list(summary["Numerical"].iloc[:, 0]) == ["num"]
    assert list(summary["Categorical"].iloc[:, 0]) == ["text", "code", "label"]


def test_summary_values(small):
    summary = Sourcekit(loaded(small)).get_summary()
    assert summary["Shape"] == (8, 4)
    num = summary["Numerical"].iloc[0]
    values = small["num"].dropna()
    assert (num["Count"], num["Missing"]) == (7, 1)
    assert num["Mean"] == pytest.approx(values.mean())
    assert num["Std"] == pytest.approx(values.std())
    assert (num["Min"], num["Median"], num["Max"]) == (1.0, 5.0, 8.0)
    text = summary["Categorical"].set_index("Attribute").loc["text"]
    assert (text["Count"], text["Missing"], text["Unique"], text["Top"],
            text["Top Frequency"]) == (7, 1, 2, "a", 4)


def test_set_exclude_stores_a_copy_without_repeats_and_refuses_unknown_names(small):
    kit = Sourcekit(loaded(small))
    names = ["code", "text", "code"]
    kit.set_exclude(names)
    names.append("num")
    assert kit.DataSet.exclude_lis == ["code", "text"]
    with pytest.raises(ValueError, match="Select"):
        kit.set_exclude(["num", "Select"])
    assert kit.DataSet.exclude_lis == ["code", "text"]
    kit.set_exclude([])
    assert kit.DataSet.exclude_lis == []


def test_sourcekit_needs_a_data_set():
    with pytest.raises(TypeError, match="DataSet"):
        Sourcekit(pd.DataFrame({"a": [1]}))


# ---------------------------------------------------------------- preparation

@pytest.mark.parametrize("settings, text", [
    (dict(target="Select"), "Unknown target"),
    (dict(task_type="Task Type"), "Unknown task type"),
    (dict(test_ratio=0), "strictly between 0 and 1"),
    (dict(test_ratio=1), "strictly between 0 and 1"),
    (dict(test_ratio=-0.1), "strictly between 0 and 1"),
    (dict(test_ratio=True), "strictly between 0 and 1"),
    (dict(test_ratio="0.2"), "strictly between 0 and 1"),
    (dict(test_ratio=10**400), "strictly between 0 and 1"),
    (dict(random_state=-1), "random_state"),
    (dict(random_state=2**31), "random_state"),
    (dict(random_state=1.5), "random_state"),
    (dict(target="text", task_type="Regression"), "numeric target"),
])
def test_invalid_settings_raise_and_leave_the_last_preparation(small, settings, text):
    ds = loaded(small)
    ds.prepare_data(target="label", test_ratio=0.25, random_state=3, task_type="Classification")
    x = ds.x
    args = dict(target="label", test_ratio=0.5, random_state=1, task_type="Classification")
    args.update(settings)
    with pytest.raises(ValueError, match=text):
        ds.prepare_data(**args)
    assert (ds.target_feature, ds.test_ratio, ds.random_state, ds.task_type) == (
        "label", 0.25, 3, "Classification")
    np.testing.assert_array_equal(ds.x, x)


def test_excluding_every_feature_is_refused_and_keeps_the_preparation(small):
    ds = loaded(small)
    ds.prepare_data(target="label", test_ratio=0.25, random_state=3, task_type="Classification")
    ds.set_exclude(["num", "text", "code"])
    with pytest.raises(ValueError, match=r'^No feature is left besides the target "label": every '
                                         r"other attribute is excluded; include at least one\. "
                                         r'The earlier preparation \(target "label"\) is kept\.$'):
        ds.prepare_data(target="label", test_ratio=0.5, random_state=3, task_type="Classification")
    assert ds.feature_names == ["num", "text", "code"] and ds.test_ratio == 0.25


@pytest.mark.parametrize("column, task, text", [
    ("num", "Classification", r'^Attribute "num" holds 2 infinite values \(first in row 3\); the '
                              r"models take finite numbers: replace them, or leave the cells empty "
                              r"to have them treated as missing\. The earlier preparation "
                              r'\(target "label"\) is kept\.$'),
    ("code", "Regression", r'^The target "code" holds 2 infinite values \(first in row 3\)'),
])
def test_infinite_values_are_refused_by_attribute(small, column, task, text):
    # Nothing replaces them: the median imputes missing values only, and every family fails on
    # them with its own library's words.
    small = small.astype({"code": float})
    ds = loaded(small.assign(**{column: small[column].where(~small.index.isin([3, 6]), -np.inf)}))
    ds.set_exclude([column])
    ds.prepare_data(target="label", test_ratio=0.25, random_state=3, task_type="Classification")
    x = ds.x
    ds.set_exclude([])
    with pytest.raises(ValueError, match=text):
        ds.prepare_data(target="code" if task == "Regression" else "label", test_ratio=0.25,
                        random_state=3, task_type=task)
    np.testing.assert_array_equal(ds.x, x)


@pytest.mark.parametrize("column, values, text", [
    ("text", ["a", [1, 2]] * 4, r'^Attribute "text" holds a list in row 1; each cell must hold '
                                r"one number or text\."),
    ("text", [{"k": 1}] * 8, r'^Attribute "text" holds a dict in row 0; each cell must hold one '
                             r'number or text\. The earlier preparation \(target "label"\) is '
                             r"kept\.$"),
])
def test_cells_that_give_no_value_are_refused_by_attribute(small, column, values, text):
    # A list or dict cell failed inside pandas in its own words.
    ds = loaded(small.assign(**{column: pd.Series(values, dtype=object)}))
    ds.set_exclude([column])
    ds.prepare_data(target="label", test_ratio=0.25, random_state=3, task_type="Classification")
    x = ds.x
    ds.set_exclude([])
    with pytest.raises(ValueError, match=text):
        ds.prepare_data(target="label", test_ratio=0.25, random_state=3,
                        task_type="Classification")
    np.testing.assert_array_equal(ds.x, x)


def test_preparation_splits_encodes_and_imputes_from_training_rows():
    rng = np.random.default_rng(0)
    n = 200
    frame = pd.DataFrame({
        "num": rng.normal(size=n),
        "colour": rng.choice(["red", "green", "blue"], size=n).astype(object),
        "dropped": rng.normal(size=n),
        "y": rng.normal(size=n),
    })
    frame.loc[[3, 50], "num"] = np.nan
    frame.loc[7, "colour"] = None
    frame.loc[11, "y"] = np.nan
    kit = Sourcekit(loaded(frame))
    kit.set_exclude(["dropped"])
    kit.prepare_data(target="y", test_ratio=0.3, random_state=7, task_type="Regression")
    ds = kit.DataSet
    assert (ds.target_feature, ds.task_type, ds.test_ratio, ds.random_state) == (
        "y", "Regression", 0.3, 7)
    assert ds.feature_names == ["num", "colour"] and ds.inactive_feature == ["dropped"]
    assert ds.cfeature_index_list == [1]
    assert list(ds.scoring) == ["MSE", "MAE", "R2"]
    # The row without a target is left out; the split covers the rest exactly once.
    rows = ds.row_index
    assert 11 not in rows and len(rows) == n - 1
    assert sorted(np.r_[ds.tr_idx, ds.te_idx]) == list(range(n - 1))
    assert len(ds.te_idx) == int(np.ceil(0.3 * (n - 1)))
    x = ds.x
    train = frame.iloc[rows[ds.tr_idx]]
    for row in (3, 50):
        assert x[np.flatnonzero(rows == row)[0], 0] == np.median(train["num"].dropna())
    mode = train["colour"].dropna().mode().iloc[0]
    assert ds.categories["colour"][int(x[np.flatnonzero(rows == 7)[0], 1])] == mode
    codes = x[:, 1].astype(int)
    np.testing.assert_array_equal(
        np.array(ds.categories["colour"], dtype=object)[codes][rows != 7],
        frame["colour"].to_numpy()[rows][rows != 7])
    np.testing.assert_array_equal(ds.y, frame["y"].to_numpy()[rows])
    np.testing.assert_array_equal(ds.train_x, x[ds.tr_idx])
    # Same settings, same split.
    before = ds.tr_idx
    kit.prepare_data(target="y", test_ratio=0.3, random_state=7, task_type="Regression")
    np.testing.assert_array_equal(ds.tr_idx, before)


def test_classification_is_stratified_on_real_data():
    ds = loaded(load_online_data("breast_cancer"))
    ds.prepare_data(target="target", test_ratio=0.2, random_state=0, task_type="Classification")
    assert list(ds.scoring) == ["ACC", "AUC", "Recall", "Precision", "F1"]
    assert ds.target_classes == [0, 1]
    assert ds.train_y.mean() == pytest.approx(ds.test_y.mean(), abs=0.01)


def test_text_categories_of_the_credit_set_become_codes():
    ds = loaded(load_online_data("credit_classification"))
    target = ds.columns[-1]
    assert ds.meta_info[target]["type"] == "categorical"
    ds.prepare_data(target=target, test_ratio=0.2, random_state=0, task_type="Classification")
    assert [ds.feature_names[i] for i in ds.cfeature_index_list] == [
        "employment_status_category", "home_ownership_status"]
    assert ds.x.dtype == float and not np.isnan(ds.x).any()


def test_multiclass_target_marks_the_set_unsupported_until_a_supported_preparation():
    ds = loaded(load_online_data("iris"))
    with pytest.raises(RuntimeError, match="not prepared"):
        ds.scoring
    ds.prepare_data(target="target", test_ratio=0.2, random_state=5, task_type="Classification")
    assert ds.supported is False and "multiclass" in ds.unsupported_reason
    assert (ds.target_feature, ds.random_state) == ("target", 5)
    for attribute in ("scoring", "x", "train_y"):
        with pytest.raises(RuntimeError, match="multiclass"):
            getattr(ds, attribute)
    ds.prepare_data(target="target", test_ratio=0.2, random_state=5, task_type="Regression")
    assert ds.supported and list(ds.scoring) == ["MSE", "MAE", "R2"]


def test_single_valued_classification_target_is_unsupported():
    ds = loaded(pd.DataFrame({"a": np.arange(6.0), "t": [1] * 6}))
    ds.prepare_data(target="t", test_ratio=0.5, random_state=0, task_type="Classification")
    assert ds.supported is False and "two" in ds.unsupported_reason


def test_data_set_class_is_what_data_load_returns(small):
    assert isinstance(loaded(small), DataSet)
