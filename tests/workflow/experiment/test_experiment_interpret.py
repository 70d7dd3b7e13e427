import numpy as np
import pandas as pd
import pytest

FAMILIES = ["glm", "gam", "tree", "ebm", "reludnn"]
EI_TYPE = {"glm": "coefficient", "gam": "effect", "ebm": "effect", "reludnn": "llm", "tree": None}
STEMS = {"glm", "reludnn"}


def _linear_output(exp, model, x):
    """What the model's additive pieces add up to: the prediction or the second-class log-odds."""
    est = exp.registered_pipeline[model].estimator
    if exp.task_type == "Regression":
        return np.asarray(est.predict(x), dtype=float).ravel()
    return np.asarray(est.decision_function(x), dtype=float).ravel()


@pytest.mark.parametrize("model", FAMILIES)
def test_global_payloads_have_the_drawn_keys_and_come_fresh(any_exp, model):
    exp = any_exp
    fi = exp.interpret_fi(model)
    assert set(fi) == {"feature_names", "importance", "title"}
    assert sorted(fi["feature_names"]) == sorted(exp.data.feature_names)
    assert np.all(np.diff(fi["importance"]) >= 0)
    del fi["title"]
    assert "title" in exp.interpret_fi(model)
    ei = exp.interpret_ei(model)
    assert (ei if ei is None else ei["type"]) == EI_TYPE[model]
    if EI_TYPE[model] == "effect":
        names, values = ei["value"]
        assert len(names) == len(values) and np.all(np.diff(values) >= 0)
    assert model in exp.interpret_result_dict
    assert set(exp.act_fea_lis[model]) <= set(exp.data.feature_names)


@pytest.mark.parametrize("model", FAMILIES)
@pytest.mark.parametrize("centered", [True, False])
def test_local_payloads_have_four_or_six_keys_largest_last(any_exp, model, centered):
    exp = any_exp
    p = len(exp.data.feature_names)
    local = exp.interpret_local_fi(model=model, sample_index=5, centered=centered)
    assert len(local) == (6 if model in STEMS else 4)
    assert len(local["x"]) == len(local["y"]) == len(local["value"])
    assert np.all(np.diff(np.abs(local["y"])) >= 0)
    if model in STEMS:
        assert isinstance(local["stem0"], np.ndarray) and isinstance(local["stem1"], np.ndarray)
        assert np.all(local["stem0"] <= 0) and np.all(local["stem1"] >= 0)
    effect = exp.interpret_local_effect(model=model, sample_index=5)
    assert set(effect) == {"x", "y", "value", "title"}
    assert len(effect["x"]) >= (p if model != "ebm" else len(exp.get_interpret(model).term_names_))


@pytest.mark.parametrize("bad,error", [(10**6, IndexError), (-1, IndexError), (1.5, ValueError),
                                       (True, ValueError)])
def test_local_requests_check_the_sample_index(reg_exp, bad, error):
    with pytest.raises(error):
        reg_exp.interpret_local_fi(model="glm", sample_index=bad)


def test_unknown_model_is_a_key_error(reg_exp):
    with pytest.raises(KeyError):
        reg_exp.interpret_single("nope")


def test_local_linear_models_reproduce_the_network_on_every_training_row(any_exp):
    exp = any_exp
    exp.get_interpret("reludnn")  # interpretation is computed on first request
    llms = exp.interpret_result_dict["reludnn"]
    x = exp.data.train_x
    assert np.allclose(llms.output(x), _linear_output(exp, "reludnn", x), rtol=0, atol=1e-9)
    assert llms.count_llms.sum() == len(x) and np.all(np.diff(llms.count_llms) <= 0)
    rows = np.sort(np.concatenate(llms.sample_idx_by_llms))
    assert np.array_equal(rows, np.arange(len(x)))
    assert llms.all_bias_weight.shape == (llms.nllms_top, 1 + llms.n_features)
    # One input per numeric attribute and per level of a categorical one, named by its text.
    names = []
    for name in exp.data.feature_names:
        short = exp.data.truncated_columns_dict_10[name]
        levels = exp.data.categories.get(name)
        names += [short] if levels is None else [f'{short} = "{level}"' for level in levels
                                                 if levels.index(level) in np.unique(
                                                     x[:, exp.data.feature_names.index(name)])]
    assert llms.feature_names == names and llms.n_features == len(names)
    assert llms.feature_importance.sum() == pytest.approx(100.0)
    assert llms.attribute_importance.sum() == pytest.approx(100.0)
    summary = llms.summary()
    assert isinstance(summary, pd.DataFrame) and len(summary) == llms.nllms_top
    assert exp.get_interpret("reludnn") is llms


def test_reludnn_local_importance_is_the_row_own_linear_model(any_exp):
    exp = any_exp
    idx = int(exp.data.te_idx[0])  # a test row: its region need not occur in training
    local = exp.interpret_local_fi(model="reludnn", sample_index=idx, centered=False)
    est = exp.registered_pipeline["reludnn"].estimator
    bias, _ = est.local_linear_model(est.activation_patterns(exp.data.x[idx:idx + 1])[0])
    assert local["y"].sum() + bias == pytest.approx(_linear_output(exp, "reludnn", exp.data.x[idx:idx + 1])[0])


@pytest.mark.parametrize("model", ["gam", "glm", "ebm", "tree"])
def test_local_contributions_add_up_to_the_prediction(any_exp, model):
    exp = any_exp
    idx = 11
    row = exp.data.x[idx:idx + 1]
    local = exp.interpret_local_fi(model=model, sample_index=idx, centered=False)
    total = float(np.sum(local["y"]))
    est = exp.registered_pipeline[model].estimator
    if model == "gam":
        expected = _linear_output(exp, model, row)[0] - est.intercept_
    elif model == "glm":
        expected = _linear_output(exp, model, row)[0] - est.intercept_show
    elif model == "ebm":
        expected = _linear_output(exp, model, row)[0] - exp.get_interpret("ebm").intercept_
    else:
        exp.get_interpret("tree")
        tree = exp.interpret_result_dict["tree"]["tree"]
        value = tree.tree_.value[:, 0, :]
        share = value[:, 0] if value.shape[1] == 1 else value[:, -1] / value.sum(axis=1)
        expected = share[tree.apply(row)[0]] - share[0]
    assert total == pytest.approx(expected, abs=1e-8)


def test_gam_shape_functions_plus_intercept_reproduce_the_prediction(any_exp):
    exp = any_exp
    est = exp.registered_pipeline["gam"].estimator
    x = exp.data.test_x
    assert np.allclose(est.term_contributions(x).sum(axis=1) + est.intercept_,
                       _linear_output(exp, "gam", x), atol=1e-9)
    effect = exp.get_interpret("gam")["effect"]
    for j, name in enumerate(exp.data.feature_names):
        entry = effect[name]
        grid = np.zeros((len(entry["inputs"]), x.shape[1]))
        grid[:, j] = entry["inputs"]
        assert np.allclose(entry["outputs"], est.term_contributions(grid)[:, j])
        assert entry["feature_type"] == ("categorical" if j in exp.data.cfeature_index_list else "numerical")
        assert set(entry) == {"feature_type", "inputs", "outputs", "feature_importance", "density"}


def test_ebm_interpretation_object_serves_main_and_interaction_requests(clf_exp):
    exp = clf_exp
    ebm = exp.get_interpret("ebm")
    est = exp.registered_pipeline["ebm"].estimator
    assert exp.interpret_result_dict["ebm"] is ebm and ebm.feature_names_ == exp.data.feature_names
    for name, entry in ebm.main_effect_.items():
        f = entry["fidx"][0]
        if ebm.estimator.feature_types[f] == "categorical":
            keys = list(ebm.estimator.preprocessor_.col_mapping_[f])
            assert len(entry["values"]) == len(keys) == len(entry["density"]["names"])
            np.array([float(k) for k in keys])  # the main effect request converts every key
        else:
            grid = np.zeros((100, ebm.n_features_in_))
            grid[:, f] = np.linspace(ebm.min_value_[f], ebm.max_value_[f], 100)
            t = ebm.term_names_.index(name)
            assert np.allclose(entry["predict_func"](grid), est.eval_terms(grid)[:, t])
            assert len(entry["density"]["names"]) == len(entry["density"]["scores"]) + 1
    assert exp.act_inter_lis["ebm"] == list(ebm.interaction_)
    for term, display in exp.inter_effect_trunc_dict["ebm"].items():
        first, second = ebm.interaction_[term]["fidx"]
        assert display == f"{ebm.feature_names_[first]} x {ebm.feature_names_[second]}"
    total = sum(e["importance"] for e in ebm.main_effect_.values()) + \
        sum(e["importance"] for e in ebm.interaction_.values())
    assert total == pytest.approx(1.0)


def test_tree_payloads_follow_the_fitted_tree(reg_exp):
    exp = reg_exp
    exp.get_interpret("tree")  # interpretation is computed on first request
    stored = exp.interpret_result_dict["tree"]
    est = exp.registered_pipeline["tree"].estimator
    assert stored["tree"] is est and stored["criterion"] == "squared_error"
    assert stored["max_depth"] >= est.get_depth()
    assert stored["children_left"] == est.tree_.children_left.tolist()
    local = exp.interpret_local_tree("tree", 7)
    path = est.decision_path(exp.data.x[7:8]).indices.tolist()
    assert local["node_index"] == path and path[0] == 0
    assert set(path) <= set(local["node_related"])
    assert not set(local["node_other"]) & set(path) and set(local["node_other"]) <= set(local["node_related"])
    assert exp.interpret_local_tree("glm", 7) is None


@pytest.mark.parametrize("model,name", [("glm", "glm"), ("tree", "tree"), ("gam", "gam"),
                                        ("ebm", "ebm"), ("reludnn", "reludnn")])
def test_model_name_tells_families_apart(reg_exp, model, name):
    assert reg_exp._get_model_name(reg_exp.registered_pipeline[model]) == name
