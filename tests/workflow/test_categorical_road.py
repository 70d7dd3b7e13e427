"""The road from an uploaded CSV with a text attribute to trained models and their predictions:
upload, summary, type change, preparation, training of every trainable family, predictions; and
one case per refusal or message met on the way."""

import datetime
import html
import time

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from mixed_categorical import ONLY_IN_TEST_ROW, ROWS, mixed_csv_bytes, mixed_frame
from notebook import find, find_one
from vexo.dashboard.sourceboard import FetcheryPanel, Sourceboard
from vexo.data.base import MAX_COLUMNS, DataSet
from vexo.data.fetchery import load_online_data
from vexo.data.upload import UploadError, read_csv_upload
from vexo.workflow.experiment import DEFAULT_PARAMS, Experiment
from vexo.workflow.sourcekit import DataLoadAPI, Sourcekit

FAMILIES = ("glm", "tree", "gam", "ebm", "reludnn")
# Column names an upload gives the mixed table (no header row): x, cat, y, label.
X, CAT, Y, LABEL = "X0", "X1", "X2", "X3"
VIOLET_NOTE = f'Not seen in training: {CAT} = "violet" (only in the test rows)'
NOTE_TAIL = ("; the models give such a level no effect of its own and predict it as their "
             "baseline for that attribute.")


def upload(control, content: bytes):
    control.value = ({"name": "data.csv", "type": "text/csv", "size": len(content),
                      "content": memoryview(content), "last_modified": datetime.datetime.now()},)


def upload_panel(notebook, data_list=("Upload new data",)):
    """A data chooser switched to "Upload new data": (panel, upload control, message area)."""
    panel = FetcheryPanel()
    chooser, area = panel.fetchery_panel(list(data_list)).children
    chooser.value = "Upload new data"
    (upload_all,) = notebook.objects(area)
    return panel, find_one(upload_all, widgets.FileUpload), upload_all.children[1]


def only_message(notebook, area):
    (note,) = notebook.objects(area)
    return note.value


def uploaded_mixed(notebook):
    panel, control, cap_out = upload_panel(notebook)
    upload(control, mixed_csv_bytes())
    return panel, control, cap_out


def prepared(target="y", task="Regression", frame=None):
    ds = DataLoadAPI().data_load(data=mixed_frame() if frame is None else frame)
    ds.prepare_data(target=target, test_ratio=0.2, random_state=0, task_type=task)
    return ds


def trained(dataset):
    exp = Experiment(dataset)
    exp.model_list = list(FAMILIES)
    for key, record in exp.model_prepare().items():
        exp.custom_model_dict[key] = record
        exp.singlerun(key)
    return exp


def buttons(root, description):
    return [b for b in find(root, widgets.Button) if b.description == description]


# ---------------------------------------------------------------------------- the whole road
def baseline_holds(key, estimator, data, rows, j):
    """Whether rows whose column j holds a level without training rows are predicted as the
    family's baseline for that attribute."""
    x = data.x[rows]
    train = data.train_x[:, j]
    if key == "glm":  # the reference level: the first training level, no coefficient
        swapped = x.copy()
        swapped[:, j] = np.unique(train)[0]
        return np.allclose(estimator.predict(x), estimator.predict(swapped))
    if key in ("tree", "reludnn"):  # the most frequent training level
        levels, counts = np.unique(train, return_counts=True)
        swapped = x.copy()
        swapped[:, j] = levels[np.argmax(counts)]
        return np.allclose(estimator.predict(x), estimator.predict(swapped))
    if key == "gam":  # the factor term gives nothing
        return np.allclose(estimator.term_contributions(x)[:, j], 0.0)
    if key == "ebm":  # the unknown-level bin scores zero
        term = [t for t, f in enumerate(estimator.term_features_) if tuple(f) == (j,)][0]
        return np.allclose(estimator.eval_terms(x)[:, term], 0.0)
    raise AssertionError(key)


@pytest.mark.parametrize("target, task", [(Y, "Regression"), (LABEL, "Classification")])
def test_upload_to_predictions_of_every_family(notebook, target, task):
    # Upload: the file has no header row, the columns are numbered.
    panel, control, cap_out = uploaded_mixed(notebook)
    dataset = panel.get_dataset()
    assert dataset.columns == [X, CAT, Y, LABEL] and len(dataset.data) == ROWS

    # Summary: the text attribute is categorical with its four levels.
    kit = Sourcekit(dataset)
    board = Sourceboard(kit)
    card = board.data_summary_panel()
    summary = kit.get_summary()["Categorical"].set_index("Attribute")
    assert summary.loc[CAT, "Unique"] == 4 and summary.loc[CAT, "Top"] in ("red", "green")

    # Type change: the numeric attribute as categorical works and says how many levels.
    feature, kind = find(card, widgets.Dropdown)[:2]
    feature.value, kind.value = X, "categorical"
    buttons(card, "OK")[0].click()
    assert dataset.meta_info[X]["type"] == "categorical"
    note = only_message(notebook, card.children[-1])
    assert "notification warn" in note and f"{ROWS} levels" in note
    card.children[3].children[3].children[2].click()  # revert the types
    assert dataset.meta_info[X]["type"] == "numerical"
    # The other target is excluded: it would give the answer away.
    other = LABEL if target == Y else Y
    find(card, widgets.Dropdown)[2].value = other
    buttons(card, "OK")[1].click()
    assert dataset.exclude_lis == [other]

    # Preparation through the form.
    form = board.data_prepare_panel()
    target_box, seed = form.children[0].children[1].children
    task_box, ratio = form.children[0].children[4].children
    target_box.value, task_box.value = target, task
    buttons(form, "UPDATE")[0].click()
    messages = [w.value for w in notebook.objects(form.children[-1])]
    assert "Update Data Preparation Done" in messages[0]
    assert (dataset.target_feature, dataset.task_type) == (target, task)
    unseen = dataset.unseen_levels
    violet_in_test = ONLY_IN_TEST_ROW in dataset.row_index[dataset.te_idx]
    assert unseen == ({CAT: ["violet"]} if violet_in_test else {})
    # The preparation says so when the split leaves a level only in the test rows.
    assert [html.unescape(m) for m in messages[1:]] == (
        [f'<p class="notification warn">{VIOLET_NOTE}{NOTE_TAIL}</p>'] if violet_in_test else [])

    # Training: every family trains and predicts; the notes name the unseen level by its text.
    exp = trained(kit)
    data = exp.data
    assert data.nfeature_names == [X] and data.feature_names == [X, CAT]
    j = data.feature_names.index(CAT)
    violet = data.categories[CAT].index("violet")
    rows = data.te_idx[data.x[data.te_idx, j] == violet]
    for key in FAMILIES:
        pipeline = exp.custom_model_dict[key]["pipeline"]
        assert pipeline.status == "trained", (key, pipeline.status)
        assert np.isfinite(pipeline.scores["test"][next(iter(exp.scoring))])
        prediction = np.asarray(pipeline.estimator.predict(data.test_x))
        assert prediction.shape == (len(data.te_idx),)
        if violet_in_test:
            assert pipeline.notes[0].startswith(VIOLET_NOTE)
            assert baseline_holds(key, pipeline.estimator, data, rows, j), key
    if violet_in_test:
        assert exp.notes[0].startswith(VIOLET_NOTE)
        assert not any("np.float64" in n or "column 0" in n for n in exp.notes)


# ---------------------------------------------------------------------------- the cases
def case_unseen_level_named_in_notes(notebook):
    ds = prepared()
    assert ds.unseen_levels == {"cat": ["violet"]}
    exp = Experiment(ds)
    assert exp.notes == ['Not seen in training: cat = "violet" (only in the test rows); the '
                         "models give such a level no effect of its own and predict it as their "
                         "baseline for that attribute."]
    # A tuning trial and a refit meet the same rows and train as well.
    exp.model_list = ["glm"]
    exp.custom_model_dict["glm"] = exp.model_prepare()["glm"]
    exp.singlerun("glm")
    board, tuned = exp.tune_all("glm", 2, "Random_Search",
                                {"fit_intercept": {"Type": "categorical",
                                                   "Mapping": [True, False]}}, "MSE")
    assert (board["Status"] == "ok").all()
    assert exp.refit_tuned("glm", tuned[0]).is_trained


def case_messages_name_attribute_and_level_texts(notebook):
    ds = DataLoadAPI().data_load(data=mixed_frame())
    with pytest.raises(ValueError) as err:
        ds.set_meta("cat", "numerical")
    assert 'Attribute "cat" holds non-numeric values ("red", "green", "blue", "violet")' in str(
        err.value)
    wide = pd.DataFrame({"id": [f"c{i}" for i in range(153)], "v": np.arange(153.0)})
    with pytest.raises(ValueError, match='"c0", "c1", "c2", "c3", "c4" \u2026 and 148 more'):
        DataLoadAPI().data_load(data=wide).set_meta("id", "numerical")
    iris = DataLoadAPI().data_load(data=load_online_data("iris"))
    iris.prepare_data(target="target", test_ratio=0.2, random_state=0, task_type="Classification")
    assert iris.unsupported_reason.startswith('its target "target" has 3 classes ("0", "1", "2")')


def case_many_levels_are_announced(notebook):
    frame = mixed_frame()
    frame["few"] = np.arange(ROWS) % 8
    ds = DataLoadAPI().data_load(data=frame)
    note = Sourcekit(ds).set_meta("x", "categorical")
    assert note == ('Attribute "x" is now categorical with 120 levels: each of its distinct '
                    "values becomes a level of its own.")
    assert ds.meta_info["x"]["type"] == "categorical"
    assert ds.set_meta("few", "categorical") is None  # 8 levels in 120 rows: nothing to say
    assert ds.set_meta("x", "categorical") is None  # already categorical


def case_header_row_refused(notebook):
    panel, control, cap_out = upload_panel(notebook)
    upload(control, mixed_csv_bytes(header=True))
    text = only_message(notebook, cap_out)
    assert "Upload Fail: the first row looks like a header row" in text
    assert "the file must have no header row" in text and "No data set is loaded" in text
    with pytest.raises(AttributeError):
        panel.get_dataset()
    assert not control.disabled
    # Text rows that are data (no numeric column below) are taken.
    assert read_csv_upload(b"a,b\nc,d\n").shape == (2, 2)


def case_failed_upload_says_which_set_is_held(notebook):
    panel, control, cap_out = uploaded_mixed(notebook)
    held = panel.get_dataset()
    upload(control, b"\xff\xfe1,2\n")
    text = only_message(notebook, cap_out)
    assert "Upload Fail: the file is not UTF-8 text." in text
    assert "The data set loaded before (120 rows x 4 columns) is still the one get_dataset() " \
           "returns." in text
    assert panel.get_dataset() is held


def case_multiclass_set_marked_and_explained(notebook):
    panel = FetcheryPanel()
    chooser, area = panel.fetchery_panel(["diabetes", "iris"]).children
    labels = dict((value, label) for label, value in chooser.options)
    assert labels["diabetes"] == "diabetes"
    assert labels["iris"] == "iris (multiclass target, 3 classes: not supported)"
    chooser.value = "iris"
    kit = Sourcekit(panel.get_dataset())
    form = Sourceboard(kit).data_prepare_panel()
    assert "Not support multiclass task for now" in only_message(notebook, form.children[-1])
    with pytest.raises(ValueError, match='was not prepared: its target "target" has 3 classes'):
        Experiment(kit)


def case_nfeature_names_lists_numeric_features(notebook):
    exp = Experiment(prepared())
    assert exp.data.feature_names == ["x", "cat", "label"]
    assert exp.data.nfeature_names == ["x"]
    assert exp.model_dict["glm"]["pipeline"].get_feature_names() == ["x", "cat", "label"]


def case_refused_split_keeps_the_earlier_preparation(notebook):
    ds = prepared()
    x_before = ds.x
    with pytest.raises(ValueError, match='The earlier preparation \\(target "y"\\) is kept'):
        ds.prepare_data(target="label", test_ratio=0.99, random_state=0,
                        task_type="Classification")
    assert (ds.target_feature, ds.test_ratio, ds.task_type) == ("y", 0.2, "Regression")
    assert np.array_equal(ds.x, x_before) and Experiment(ds).task_type == "Regression"
    # The form's UPDATE at 0.99 alike (building the form prepared "label" at 0.2).
    kit = Sourcekit(ds)
    form = Sourceboard(kit).data_prepare_panel()
    assert (ds.target_feature, ds.test_ratio) == ("label", 0.2)
    (ratio,) = find(form.children[0].children[4], widgets.BoundedFloatText)
    ratio.value = 0.99
    buttons(form, "UPDATE")[0].click()
    assert 'The earlier preparation (target &quot;label&quot;) is kept.' in only_message(
        notebook, form.children[-1])
    assert ds.test_ratio == 0.2 and len(Experiment(kit).data.tr_idx) == 96


def case_one_text_is_one_name(notebook):
    ds = DataLoadAPI().data_load(data=mixed_frame())
    Sourcekit(ds).set_exclude("cat")
    assert ds.exclude_lis == ["cat"]
    with pytest.raises(ValueError, match="Unknown attribute 'ab'"):
        ds.set_exclude("ab")
    assert ds.exclude_lis == ["cat"]
    exp = Experiment(prepared())
    exp.model_list = "tree"
    assert list(exp.model_prepare()) == ["tree"]
    exp.custom_model_dict["tree"] = exp.model_prepare()["tree"]
    exp.singlerun("tree")
    with pytest.raises(ValueError, match="'Mapping' must be a list of candidate values, got 'abc'"):
        exp.tune_all("tree", 2, "TPE", {"max_depth": {"Type": "categorical", "Mapping": "abc"}},
                     "MSE")


def case_wide_files_are_refused_quickly(notebook):
    start = time.perf_counter()
    with pytest.raises(UploadError, match=f"100000 columns; at most {MAX_COLUMNS}"):
        read_csv_upload(b",".join([b"1"] * 100_000) + b"\n")
    with pytest.raises(ValueError, match=f"10001 columns; at most {MAX_COLUMNS}"):
        DataSet(pd.DataFrame(np.zeros((1, MAX_COLUMNS + 1))))
    assert time.perf_counter() - start < 5


def case_widest_taken_file_reads_in_seconds(notebook):
    start = time.perf_counter()
    frame = read_csv_upload(b",".join([b"1.5"] * MAX_COLUMNS) + b"\n")
    names = [f"c{i % (MAX_COLUMNS // 2)}" for i in range(MAX_COLUMNS)]  # every name twice
    with pytest.raises(ValueError, match="Duplicate column names: .* and 4995 more"):
        DataSet(pd.DataFrame(np.zeros((1, MAX_COLUMNS)), columns=names))
    assert DataSet(frame).data.shape == (1, MAX_COLUMNS)
    assert time.perf_counter() - start < 20


BAD_SPACES = [
    ({"depth": {"Type": "integer", "Mapping": [1]}},
     "config_space key 'depth': VxDecisionTreeRegressor has no such parameter; it takes"),
    ({"max_depth": [2, 3]}, "config_space key 'max_depth': the record must be a dictionary"),
    ({"max_depth": {"Type": "range", "Mapping": [1]}},
     "config_space key 'max_depth': unknown 'Type' 'range'; use 'integer', 'categorical', "
     "'continuous'"),
    ({"ccp_alpha": {"Type": "continuous", "Range": [1.0]}},
     "config_space key 'ccp_alpha': 'Range' must be two numbers"),
    ({"ccp_alpha": {"Type": "continuous", "Range": [1.0, float("nan")]}},
     "'Range' must run from a finite low to a finite high"),
    ({"ccp_alpha": {"Type": "continuous", "Range": [0.0, 1.0], "Wrapper": 3}},
     "config_space key 'ccp_alpha': 'Wrapper' must be a function"),
    ({}, "config_space must be a non-empty dictionary"),
]


def case_bad_tuning_spaces_name_the_key(notebook):
    exp = Experiment(prepared())
    exp.model_list = ["tree"]
    exp.custom_model_dict["tree"] = exp.model_prepare()["tree"]
    exp.singlerun("tree")
    for space, text in BAD_SPACES:
        with pytest.raises(ValueError) as err:
            exp.tune_all("tree", 2, "Random_Search", space, "MSE")
        assert text in str(err.value), (space, str(err.value))
    with pytest.raises(ValueError, match="No trained model named 'forest'; trained: 'tree'"):
        exp.tune_all("forest", 2, "Random_Search", {}, "MSE")
    with pytest.raises(ValueError, match="tune_iteration must be a whole number"):
        exp.tune_all("tree", "3", "Random_Search", BAD_SPACES[0][0], "MSE")
    with pytest.raises(ValueError, match="Unknown parameter.*depth; it takes"):
        exp.refit_tuned("tree", {"depth": 3})
    with pytest.raises(ValueError, match="parameters of 'tree' must be a dictionary .* got str"):
        exp.tunesheet_setting({"tree": "max_depth"})


def case_default_tables_are_copied(notebook):
    first, second = Experiment(prepared()), Experiment(prepared())
    first.tunesheet["reludnn"]["hidden_layer_sizes"].append(99)
    first.tunesheet["gaminet"]["max_epochs"][0] = 1
    assert second.tunesheet["reludnn"]["hidden_layer_sizes"] == [40, 40]
    assert DEFAULT_PARAMS["reludnn"]["hidden_layer_sizes"] == [40, 40]
    assert DEFAULT_PARAMS["gaminet"]["max_epochs"] == [1000, 1000, 1000]
    template = first.model_dict["reludnn"]["pipeline"]
    template.params["hidden_layer_sizes"].append(7)
    assert second.model_dict["reludnn"]["pipeline"].params["hidden_layer_sizes"] == [40, 40]
    assert template.estimator.hidden_layer_sizes == [40, 40]
    sheet = first.tunesheet_setting({"reludnn": {"hidden_layer_sizes": [8]}})
    assert sheet["reludnn"]["hidden_layer_sizes"] is not first.tunesheet["reludnn"][
        "hidden_layer_sizes"]


CASES = [
    pytest.param(case_unseen_level_named_in_notes, id="unseen level: trains, named in notes"),
    pytest.param(case_messages_name_attribute_and_level_texts, id="messages: level texts"),
    pytest.param(case_many_levels_are_announced, id="type change: many levels announced"),
    pytest.param(case_header_row_refused, id="upload: header row refused"),
    pytest.param(case_failed_upload_says_which_set_is_held, id="upload: failure names held set"),
    pytest.param(case_multiclass_set_marked_and_explained, id="chooser: multiclass marked"),
    pytest.param(case_nfeature_names_lists_numeric_features, id="nfeature_names: numeric only"),
    pytest.param(case_refused_split_keeps_the_earlier_preparation, id="refused split: kept"),
    pytest.param(case_one_text_is_one_name, id="one text is one name"),
    pytest.param(case_wide_files_are_refused_quickly, id="wide file: refused quickly"),
    pytest.param(case_widest_taken_file_reads_in_seconds, id="widest file: seconds",
                 marks=pytest.mark.slow),
    pytest.param(case_bad_tuning_spaces_name_the_key, id="tuning space: key named"),
    pytest.param(case_default_tables_are_copied, id="default tables: copied"),
]


@pytest.mark.parametrize("case", CASES)
def test_case(notebook, case):
    case(notebook)
