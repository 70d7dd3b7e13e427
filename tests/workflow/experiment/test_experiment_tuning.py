import numpy as np
import pytest

TREE_SPACE = {
    "max_depth": {"Type": "integer", "Mapping": [2, 3, 4, 5, 6]},
    "ccp_alpha": {"Type": "continuous", "Range": [0.0, 0.05], "Wrapper": lambda v: v},
}


@pytest.mark.parametrize("algorithm", ["Random_Search", "TPE"])
def test_tuning_is_seeded_and_ranks_trials_best_first(reg_exp, algorithm):
    kwargs = dict(model_name="tree", tune_iteration=8, search_algorithm=algorithm,
                  config_space=TREE_SPACE, scoring_metric="MSE")
    board, tuned = reg_exp.tune_all(**kwargs)
    again, tuned_again = reg_exp.tune_all(**kwargs)
    assert board.drop(columns="Time (s)").equals(again.drop(columns="Time (s)"))
    assert tuned == tuned_again
    assert sorted(board.index) == list(range(8)) and set(tuned) == set(range(8))
    assert board["MSE"].is_monotonic_increasing  # smaller is better for MSE
    best = tuned[board.index[0]]
    assert set(best) == {"max_depth", "ccp_alpha"}
    assert best["max_depth"] in TREE_SPACE["max_depth"]["Mapping"] and 0 <= best["ccp_alpha"] <= 0.05
    assert reg_exp.tune_results["tree"][0] is again


def test_greater_is_better_metric_ranks_descending(clf_exp):
    board, _ = clf_exp.tune_all(model_name="tree", tune_iteration=4, search_algorithm="TPE",
                                config_space={"max_depth": {"Type": "integer", "Mapping": [1, 3]}},
                                scoring_metric="AUC")
    assert board["AUC"].is_monotonic_decreasing


def test_tuned_parameters_refit_and_register(clf_exp):
    space = {"l1_reg": {"Type": "continuous", "Range": [1e-5, 1e-2], "Wrapper": lambda v: v},
             "hidden_layer_sizes": {"Type": "categorical", "Mapping": [[8], [8, 8]]},
             "max_epochs": {"Type": "integer", "Mapping": [30]}}  # keeps the trials short
    board, tuned = clf_exp.tune_all(model_name="reludnn", tune_iteration=2,
                                    search_algorithm="Random_Search", config_space=space,
                                    scoring_metric="ACC")
    first = board.index[0]
    pipe = clf_exp.refit_tuned("reludnn", tuned[first])
    assert pipe.is_trained and pipe is not clf_exp.custom_model_dict["reludnn"]["pipeline"]
    assert list(pipe.estimator.hidden_layer_sizes) == list(tuned[first]["hidden_layer_sizes"])
    assert pipe.estimator.l1_reg == tuned[first]["l1_reg"]
    clf_exp.register_model(pipe, name="reludnn_tuned")
    assert "reludnn_tuned" in clf_exp.registered_model_list
    assert "reludnn_tuned" in set(clf_exp.get_Regboard("ACC")["Model Name"])


def test_failed_trials_rank_last(reg_exp):
    space = {"max_depth": {"Type": "categorical", "Mapping": [0, 3]}}
    board, _ = reg_exp.tune_all(model_name="tree", tune_iteration=4,
                                search_algorithm="Random_Search", config_space=space,
                                scoring_metric="R2")
    failed = board["Status"].str.startswith("failed")
    assert failed.any() and not failed.all()
    assert list(failed) == sorted(failed)  # failures after every scored trial


@pytest.mark.parametrize("kwargs,message", [
    (dict(search_algorithm="Grid"), "Unknown search algorithm"),
    (dict(tune_iteration=0), "at least 1"),
    (dict(config_space={"max_depth": {"Type": "integer", "Mapping": []}}), "no candidate"),
    (dict(config_space={"depth": {"Type": "integer", "Mapping": [1]}}), "'depth': .* has no such parameter; it takes"),
    (dict(config_space={"max_depth": {"Type": "range", "Mapping": [1]}}), "unknown 'Type' 'range'; use 'integer'"),
    (dict(scoring_metric="AUC"), r"Unknown metric 'AUC' \(the argument scoring_metric\)"),
    (dict(scoring_metric=None), r"Unknown metric None \(the argument scoring_metric\); choose one of MSE"),
    (dict(model_name="nope"), "No trained model"),
    (dict(model_name="gaminet"), "not trained .status: unavailable"),
])
def test_tuning_refuses_bad_requests(reg_exp, kwargs, message):
    call = dict(model_name="tree", tune_iteration=2, search_algorithm="TPE",
                config_space=TREE_SPACE, scoring_metric="MSE")
    call.update(kwargs)
    with pytest.raises(ValueError, match=message):
        reg_exp.tune_all(**call)


def test_refit_refuses_unknown_parameters(reg_exp):
    with pytest.raises(ValueError, match="Unknown parameter"):
        reg_exp.refit_tuned("tree", {"depth": 3})
    with pytest.raises(ValueError, match="dictionary"):
        reg_exp.refit_tuned("tree", [("max_depth", 3)])


def test_tpe_does_not_repeat_a_tried_point_while_untried_ones_remain(reg_exp):
    space = {"max_depth": {"Type": "integer", "Mapping": [2, 4, 6, 8]},
             "min_samples_leaf": {"Type": "categorical", "Mapping": [1, 5, 20]}}
    _, tuned = reg_exp.tune_all(model_name="tree", tune_iteration=10, search_algorithm="TPE",
                                config_space=space, scoring_metric="R2")
    for t in range(5, 10):  # after the random start-up trials
        assert tuned[t] not in [tuned[u] for u in range(t)]
