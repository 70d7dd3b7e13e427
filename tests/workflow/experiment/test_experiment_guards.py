"""What the experiment refuses: training after its data set was prepared differently, a list of
models where one name is expected, trial counts beyond 64 bits, models and settings it cannot
score; and what a search reports as each trial ends."""
import math

import numpy as np
import pytest
from comparison_fakes import Predicts
from sklearn.linear_model import LinearRegression, LogisticRegression

from vexo.data.fetchery import load_online_data
from vexo.workflow.experiment import Experiment
from vexo.workflow.sourcekit import DataLoadAPI, Sourcekit

TREE_SPACE = {"max_depth": {"Type": "integer", "Mapping": [2, 3, 4]}}


def prepare(dataset, **change):
    settings = dict(target=dataset.columns[-1], test_ratio=0.2, random_state=0,
                    task_type="Regression")
    settings.update(change)
    dataset.prepare_data(**settings)


@pytest.fixture
def trained():
    """An experiment with a trained tree, and the data workflow object it was built from."""
    kit = Sourcekit(DataLoadAPI().data_load(data=load_online_data("diabetes")))
    prepare(kit.DataSet)
    exp = Experiment(kit)
    exp.model_list = ["tree"]
    exp.custom_model_dict["tree"] = exp.model_prepare()["tree"]
    exp.singlerun("tree")
    exp.register_model(exp.custom_model_dict["tree"]["pipeline"], name="tree")
    return exp, kit


TRAINING_STEPS = {
    "prepare": lambda exp: exp.model_prepare(),
    "train": lambda exp: exp.singlerun("tree"),
    "add": lambda exp: exp.add_model("lin", LinearRegression()),
    "tune": lambda exp: exp.tune_all("tree", 2, "Random_Search", TREE_SPACE, "MSE"),
    "refit": lambda exp: exp.refit_tuned("tree", {"max_depth": 2}),
}


@pytest.mark.parametrize("step", TRAINING_STEPS.values(), ids=TRAINING_STEPS.keys())
@pytest.mark.parametrize("change, said", [
    (lambda kit: kit.set_exclude(["bmi"]), 'features left out: "bmi"'),
    (lambda kit: kit.set_meta("sex", "numerical"), 'type changed: "sex"'),
    (lambda kit: None, "seed 0 -> 7"),
], ids=["exclusion", "type", "seed"])
def test_training_on_a_data_set_prepared_again_is_refused(trained, step, change, said):
    exp, kit = trained
    before = exp.get_leaderboard("MSE")
    change(kit)
    prepare(kit.DataSet, random_state=7 if said.startswith("seed") else 0)
    with pytest.raises(RuntimeError, match="prepared again after this experiment was built") as err:
        step(exp)
    message = str(err.value)
    assert said in message and "Build the experiment again" in message
    assert "Experiment(sourcekit)" in message
    # Nothing was added, and what was trained before keeps working on the experiment's copy.
    assert exp.get_leaderboard("MSE").equals(before) and list(exp.custom_model_dict) == ["tree"]
    assert exp.interpret_fi("tree")["feature_names"]
    assert len(exp.get_accuracy(["tree"]).res) == 2
    # A new experiment works on the new preparation.
    fresh = Experiment(kit)
    fresh.model_list = ["tree"]
    assert list(fresh.model_prepare()) == ["tree"]


def test_preparing_again_the_same_way_changes_nothing(trained):
    exp, kit = trained
    kit.set_meta("sex", "numerical")
    kit.initialize_meta()
    prepare(kit.DataSet)  # UPDATE pressed with the settings the experiment was built on
    exp.custom_model_dict["again"] = exp.model_prepare()["tree"]
    assert exp.singlerun("again") == "trained"


def test_an_unsupported_preparation_is_refused_too(trained):
    exp, kit = trained
    prepare(kit.DataSet, target="age", task_type="Classification")  # many classes
    assert kit.DataSet.supported is False
    with pytest.raises(RuntimeError, match="its latest preparation cannot be modelled"):
        exp.model_prepare()


@pytest.mark.parametrize("call", [
    lambda exp: exp.interpret_fi(["tree", "glm"]),
    lambda exp: exp.interpret_single(["tree"]),
    lambda exp: exp.get_interpret(("tree",)),
    lambda exp: exp.interpret_local_fi(model=["tree"], sample_index=0),
    lambda exp: exp.get_local_explain(["tree"]),
    lambda exp: exp.singlerun(["tree"]),
    lambda exp: exp.tune_all(["tree"], 2, "TPE", TREE_SPACE, "MSE"),
    lambda exp: exp.refit_tuned(["tree"], {"max_depth": 2}),
    lambda exp: exp.register_model(exp.registered_pipeline["tree"], name=["a", "b"]),
    lambda exp: exp.add_model(["a"], LinearRegression()),
], ids=["interpret_fi", "interpret_single", "get_interpret", "interpret_local_fi",
        "get_local_explain", "singlerun", "tune_all", "refit_tuned", "register_model",
        "add_model"])
def test_a_list_where_one_model_name_is_expected_is_named(trained, call):
    exp, _ = trained
    with pytest.raises(TypeError, match=r"must be one model name \(a text\), got a (list|tuple) "
                                        r".*; call once per model\."):
        call(exp)


def _with_model_list(exp, keys):
    exp.model_list = keys
    return exp.model_prepare()


@pytest.mark.parametrize("call, error, message", [
    (lambda exp: exp.add_model("lin", LinearRegression), TypeError,
     r"^estimator must be an estimator object, got the class LinearRegression: pass "
     r"LinearRegression\(\.\.\.\)\.$"),
    (lambda exp: exp.add_model("log", LogisticRegression()), ValueError,
     r"^The experiment is a regression task, but LogisticRegression is a classifier\.$"),
    # Scored predictions: one finite value per row, said in the training status.
    (lambda exp: exp.add_model("nan", Predicts(lambda x: np.where(x[:, 0] > 0, np.nan, 1.0))),
     RuntimeError, r"^Training 'nan' failed: ValueError: predict gave NaN or an infinite value "
                   r"for \d+ of \d+ rows; the scores need a finite value for every row$"),
    (lambda exp: exp.add_model("row", Predicts(lambda x: np.zeros((1, len(x))))), RuntimeError,
     r"^Training 'row' failed: ValueError: predict must give one value per row, but gave an "
     r"array of shape \(1, \d+\) for \d+ rows$"),
    (lambda exp: exp.get_leaderboard(["MSE"]), ValueError,
     r"^Unknown metric \['MSE'\] \(the argument metric\); choose one of MSE, MAE, R2\.$"),
    (lambda exp: _with_model_list(exp, None), TypeError,
     r"^model_list must be a list of model keys \(glm, .*\), got None\.$"),
    (lambda exp: exp.tune_all("tree", 2, "Grid", TREE_SPACE, "MSE"), ValueError,
     r"^Unknown search algorithm 'Grid' \(the argument search_algorithm\); choose "
     r"Random_Search or TPE\.$"),
], ids=["class", "classifier", "NaN predictions", "predictions in a row", "metric list",
        "no model list", "search algorithm"])
def test_models_and_settings_it_cannot_score_are_refused_in_a_sentence(trained, call, error,
                                                                       message):
    exp, _ = trained
    with pytest.raises(error, match=message):
        call(exp)
    assert list(exp.registered_pipeline) == ["tree"]


@pytest.mark.parametrize("trials", [2**64, 2**70, 1e30])
def test_trial_counts_beyond_64_bits_are_refused_by_name(trained, trials):
    exp, _ = trained
    with pytest.raises(ValueError, match=r"tune_iteration must be a whole number within the "
                                         r"64-bit range \(1 to 9223372036854775807\)"):
        exp.tune_all("tree", trials, "Random_Search", TREE_SPACE, "MSE")


@pytest.mark.parametrize("metric, best", [("MSE", min), ("R2", max)])
def test_the_search_reports_each_trial_as_it_ends(trained, metric, best):
    exp, _ = trained
    seen = []
    board, _ = exp.tune_all("tree", 4, "TPE", TREE_SPACE, metric,
                            callback=lambda *args: seen.append(args))
    assert [(done, asked) for done, asked, _, _ in seen] == [(1, 4), (2, 4), (3, 4), (4, 4)]
    scores = board.sort_index()[metric].to_numpy()
    assert np.allclose([score for _, _, score, _ in seen], scores)
    assert [b for *_, b in seen] == [best(scores[:i + 1]) for i in range(4)]
    with pytest.raises(ValueError, match="callback must be a function"):
        exp.tune_all("tree", 2, "TPE", TREE_SPACE, metric, callback="print")


def test_best_so_far_is_nan_until_a_trial_scores(trained, monkeypatch):
    from vexo.workflow.experiment import tuning

    exp, _ = trained
    calls = iter([RuntimeError("first trial fails"), None])
    original = tuning.fit_estimator

    def fit(*args, **kwargs):
        error = next(calls, None)
        if error:
            raise error
        return original(*args, **kwargs)

    monkeypatch.setattr(tuning, "fit_estimator", fit)
    seen = []
    exp.tune_all("tree", 2, "Random_Search", TREE_SPACE, "MSE",
                 callback=lambda *args: seen.append(args))
    assert math.isnan(seen[0][2]) and math.isnan(seen[0][3])
    assert seen[1][3] == seen[1][2] and math.isfinite(seen[1][3])
