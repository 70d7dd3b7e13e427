import copy

import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression, LogisticRegression

from vexo.data.fetchery import load_online_data
from vexo.workflow.experiment import Experiment, ModelPipeline, truncate_names
from vexo.workflow.sourcekit import DataLoadAPI, Sourcekit


def _dataset(name="friedman1", task="Regression", **prep):
    ds = DataLoadAPI().data_load(data=load_online_data(name))
    ds.prepare_data(target=ds.columns[-1], test_ratio=prep.get("test_ratio", 0.2),
                    random_state=prep.get("random_state", 0), task_type=task)
    return ds


@pytest.mark.parametrize("names,width,expected", [
    (["short", "a_long_feature_name"], 10, {"short": "short", "a_long_feature_name": "a_lon\u2026name"}),
    # names sharing their first characters keep their ends apart
    (["annual_income_a", "annual_income_b"], 10,
     {"annual_income_a": "annua\u2026me_a", "annual_income_b": "annua\u2026me_b"}),
    (["worst concave points", "worst concavity"], 15,
     {"worst concave points": "worst c\u2026points", "worst concavity": "worst concavity"}),
    # a name of exactly the width stays whole; one character more is cut
    (["abcdefghij", "abcdefghijk"], 10, {"abcdefghij": "abcdefghij", "abcdefghijk": "abcde\u2026hijk"}),
    # balanced cuts that coincide move until they differ ...
    (["worst smoothness", "worst compactness"], 10,
     {"worst smoothness": "wors\u2026hness", "worst compactness": "wors\u2026tness"}),
    # ... and names that differ only in their middle are numbered
    (["aaaaaaaaaaaa1bbbbbbbbbbb", "aaaaaaaaaaaa2bbbbbbbbbbb"], 10,
     {"aaaaaaaaaaaa1bbbbbbbbbbb": "aaaaaaa\u2026~1", "aaaaaaaaaaaa2bbbbbbbbbbb": "aaaaaaa\u2026~2"}),
])
def test_display_names_are_short_distinct_and_recognisable(names, width, expected):
    cut = truncate_names(names, width)
    assert cut == expected
    assert len(set(cut.values())) == len(names)
    assert all(len(v) <= width for v in cut.values())


@pytest.mark.parametrize("width", [10, 15])
def test_display_names_of_thirty_similar_features(width):
    from sklearn.datasets import load_breast_cancer

    names = [str(n) for n in load_breast_cancer().feature_names]
    cut = truncate_names(names, width)
    assert len(set(cut.values())) == len(names)
    for name, shown in cut.items():
        assert len(shown) <= width
        if len(name) <= width:
            assert shown == name
        else:
            # The start and the end of the name, around one ellipsis.
            head, tail = shown.split("\u2026")
            assert name.startswith(head) and (tail.startswith("~") or name.endswith(tail))


def test_display_width_below_four_is_refused():
    with pytest.raises(ValueError, match="width must be an integer of at least 4, got 3"):
        truncate_names(["abcdef"], 3)


def test_experiment_snapshots_prepared_data_from_dataset_or_sourcekit():
    ds = _dataset()
    exp = Experiment(Sourcekit(ds))
    d = exp.data
    assert exp.task_type == "Regression" and list(exp.scoring) == ["MSE", "MAE", "R2"]
    assert d.x.dtype == float and d.x.shape == (len(ds.y), len(d.feature_names))
    assert np.array_equal(np.sort(np.r_[d.tr_idx, d.te_idx]), np.arange(d.x.shape[0]))
    assert np.array_equal(d.train_x, d.x[d.tr_idx]) and np.array_equal(d.test_y, d.y[d.te_idx])
    x_before = d.x.copy()
    ds.prepare_data(target=ds.columns[-1], test_ratio=0.5, random_state=3, task_type="Regression")
    assert np.array_equal(exp.data.x, x_before) and len(exp.data.te_idx) < 0.3 * len(x_before)
    # every model key has a template pipeline whose feature names are the columns of x
    assert list(exp.model_dict) == ["glm", "gam", "tree", "ebm", "gaminet", "reludnn"]
    assert exp.model_dict["gaminet"]["pipeline"].get_feature_names() == d.feature_names


def test_categorical_features_are_codes_with_their_labels():
    exp = Experiment(_dataset("credit_regression"))
    d = exp.data
    assert d.cfeature_index_list
    for j in d.cfeature_index_list:
        labels = d.categories[d.feature_names[j]]
        assert set(np.unique(d.x[:, j])) <= set(range(len(labels)))
        assert d.feature_types[j] == "categorical"
    assert set(d.truncated_columns_dict_15) == set(d.feature_names)
    # nfeature_names lists the numeric features only, in column order.
    assert d.nfeature_names == [n for j, n in enumerate(d.feature_names)
                                if j not in d.cfeature_index_list]
    assert "employment_status_category" not in d.nfeature_names


@pytest.mark.parametrize("make,message", [
    (lambda: DataLoadAPI().data_load(data=load_online_data("friedman1")), "not prepared"),
    (lambda: _dataset("iris", "Classification"), 'was not prepared: its target "target" has 3 classes'),
    (lambda: load_online_data("friedman1"), "prepared DataSet"),
])
def test_experiment_refuses_unprepared_or_unsupported_sources(make, message):
    with pytest.raises(ValueError, match=message):
        Experiment(make())


def test_training_run_records_every_outcome_and_ranks_failures_last():
    exp = Experiment(_dataset())
    exp.model_list = ["glm", "gaminet", "reludnn", "tree"]
    exp.tunesheet = exp.tunesheet_setting({"reludnn": {"dropout_prob": 0.5}, "tree": {"max_depth": 3}})
    prepared = exp.model_prepare()
    assert list(prepared) == exp.model_list
    assert all(rec["pipeline"].status == "prepared" for rec in prepared.values())
    for key, rec in prepared.items():
        exp.custom_model_dict[key] = rec
        exp.singlerun(key)  # never raises
    statuses = {k: r["pipeline"].status for k, r in exp.custom_model_dict.items()}
    assert statuses["glm"] == statuses["tree"] == "trained"
    assert statuses["gaminet"].startswith("unavailable: ") and "not available in this package" in statuses["gaminet"]
    assert statuses["reludnn"].startswith("failed: ") and "dropout" in statuses["reludnn"]
    assert exp.custom_model_dict["tree"]["pipeline"].estimator.max_depth == 3
    board = exp.get_leaderboard("MSE")
    assert list(board["Model Name"][:2]) == sorted(["glm", "tree"], key=lambda n: board.set_index("Model Name").loc[n, "Test MSE"])
    assert set(board["Model Name"][2:]) == {"gaminet", "reludnn"}
    assert board["Test MSE"][:2].is_monotonic_increasing
    with pytest.raises(ValueError, match="Unknown metric"):
        exp.get_leaderboard("AUC")


@pytest.mark.parametrize("cfg,message", [
    ({"xgb": {}}, "Unknown model key"),
    ({"glm": {"l1_regularization": 1.0}}, "Unknown parameter"),
    ([("glm", {})], "must be a dictionary"),
])
def test_tunesheet_setting_refuses_unknown_entries(cfg, message):
    exp = Experiment(_dataset())
    with pytest.raises(ValueError, match=message):
        exp.tunesheet_setting(cfg)


def test_tunesheet_setting_overlays_table_defaults():
    exp = Experiment(_dataset())
    sheet = exp.tunesheet_setting({"gam": {"lam": 2.0}})
    assert list(sheet) == list(exp.model_dict)
    assert sheet["gam"] == {"spline_order": 3, "n_splines": 20, "lam": 2.0, "max_iter": 100}
    assert sheet["reludnn"]["hidden_layer_sizes"] == [40, 40]


@pytest.mark.parametrize("table", [
    lambda exp, given: exp.tunesheet["gaminet"],
    lambda exp, given: exp.tunesheet_setting({"gaminet": given})["gaminet"],
    lambda exp, given: exp.model_dict["gaminet"]["pipeline"].params,
    lambda exp, given: exp.model_prepare()["gaminet"]["pipeline"].params,
], ids=["tunesheet", "tunesheet given", "default pipeline", "prepared pipeline"])
def test_parameter_tables_share_no_list(table):
    from vexo.workflow.experiment import DEFAULT_PARAMS
    defaults = copy.deepcopy(DEFAULT_PARAMS)
    given = {"max_epochs": [5, 5, 5]}
    dataset = _dataset()
    first, second = Experiment(dataset), Experiment(dataset)
    first.model_list = ["gaminet"]
    edited = table(first, given)
    # editing one table's nested lists in place reaches no other table, nor the defaults
    edited["max_epochs"].append(1)
    edited["subnet_size_main_effect"].append(1)
    assert DEFAULT_PARAMS == defaults and given == {"max_epochs": [5, 5, 5]}
    assert second.tunesheet["gaminet"] == defaults["gaminet"]
    assert second.model_dict["gaminet"]["pipeline"].params == defaults["gaminet"]
    for other in (first.tunesheet, first.tunesheet_setting({})):
        if other["gaminet"] is not edited:
            assert other["gaminet"] == defaults["gaminet"]


def test_regression_tree_takes_its_task_criterion_and_refuses_a_classification_one():
    exp = Experiment(_dataset())
    exp.model_list = ["tree"]
    pipe = exp.model_prepare()["tree"]["pipeline"]
    assert pipe.estimator.criterion == "squared_error"
    exp.tunesheet = exp.tunesheet_setting({"tree": {"criterion": "gini"}})
    exp.custom_model_dict["t"] = exp.model_prepare()["tree"]
    status = exp.singlerun("t")
    assert status.startswith("failed: ValueError: criterion 'gini' is not a regression criterion")
    assert exp.custom_model_dict["t"]["pipeline"].estimator.criterion == "gini"


def test_registration_refuses_untrained_and_unnamed_and_replaces_results(reg_exp):
    template = reg_exp.model_dict["glm"]["pipeline"]
    with pytest.raises(ValueError, match="not trained"):
        reg_exp.register_model(template, name="glm_untrained")
    trained = reg_exp.registered_pipeline["tree"]
    for bad in ("", "  ", None):
        with pytest.raises(ValueError, match="non-empty text"):
            reg_exp.register_model(trained, name=bad)
    with pytest.raises(ValueError, match="pipelines"):
        reg_exp.register_model(trained.estimator, name="raw")
    reg_exp.register_model(trained, name="tree_copy")
    reg_exp.interpret_single("tree_copy")
    assert "tree_copy" in reg_exp.interpret_result_dict
    reg_exp.register_model(reg_exp.registered_pipeline["glm"], name="tree_copy")
    assert "tree_copy" not in reg_exp.interpret_result_dict
    assert reg_exp.registered_model_list.count("tree_copy") == 1
    assert "tree_copy" in set(reg_exp.get_Regboard("R2")["Model Name"])


@pytest.mark.parametrize("kind", ["reg", "clf"])
def test_add_model_trains_and_registers_a_plain_estimator(kind, reg_exp, clf_exp):
    exp = reg_exp if kind == "reg" else clf_exp
    est = LinearRegression() if kind == "reg" else LogisticRegression(max_iter=500)
    pipe = exp.add_model(f"own_{kind}", est)
    assert pipe.estimator is est and hasattr(est, "coef_")
    assert exp.registered_pipeline[f"own_{kind}"] is pipe
    assert exp._get_model_name(pipe) == "others"
    fi = exp.interpret_fi(f"own_{kind}")
    assert len(fi["feature_names"]) == len(exp.data.feature_names)
    assert exp.interpret_local_fi(model=f"own_{kind}", sample_index=0) is None
    with pytest.raises(ValueError, match="lacks"):
        exp.add_model("bad", object())


def test_comparison_factories_use_registered_models(reg_exp):
    acc = reg_exp.get_accuracy(["glm", "tree", "glm"])
    assert (acc.metric1, acc.metric2) == ("MSE", "R2")
    assert list(acc.res["Model Name"]) == ["glm", "glm", "tree", "tree"]
    board = reg_exp.get_leaderboard("MSE").set_index("Model Name")
    test_rows = acc.res[acc.res[" "] == "test"].set_index("Model Name")
    assert test_rows.loc["glm", "MSE"] == pytest.approx(board.loc["glm", "Test MSE"])
    comp = reg_exp.get_overfitting(["tree", "gam"], fidx1="X0", threshold_ratio=1.1,
                                   method="histogram", n_bins=8)
    assert list(comp.overfit_dict) == ["tree", "gam"] and comp.n_bins == 8
    with pytest.raises(ValueError, match="Unknown model"):
        reg_exp.get_accuracy(["glm", "nope"])
    with pytest.raises(ValueError, match="Unknown feature"):
        reg_exp.get_overfitting(["glm"], fidx1="nope")


def test_quick_experiment_registers_every_trainable_family(reg_exp, clf_exp):
    for exp in (reg_exp, clf_exp):
        assert exp.registered_model_list[:5] == ["glm", "gam", "tree", "ebm", "reludnn"]
        assert "gaminet" not in exp.registered_pipeline
        names = {exp._get_model_name(exp.registered_pipeline[k]): k for k in ("glm", "gam", "tree", "ebm", "reludnn")}
        assert set(names) == {"glm", "gam", "tree", "ebm", "reludnn"}
    assert isinstance(reg_exp.registered_pipeline["glm"], ModelPipeline)
    assert type(clf_exp.registered_pipeline["ebm"].estimator).__name__ == "ExplainableBoostingClassifier"
    assert type(reg_exp.registered_pipeline["tree"].estimator).__name__ == "VxDecisionTreeRegressor"
    assert isinstance(clf_exp.get_leaderboard("AUC"), pd.DataFrame)
