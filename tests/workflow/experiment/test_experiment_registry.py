"""What joins an experiment's registry and training: models of its own preparation only, any
estimator with fit and predict (told a regressor or a classifier without scikit-learn's tags),
and never a registered model replaced under its taken name."""
import types

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression
from sklearn.metrics import accuracy_score, mean_squared_error, roc_auc_score

from vexo.workflow.experiment import Experiment, ModelPipeline
from vexo.workflow.experiment.families import ClassifierFront, RegressorFront
from vexo.workflow.insightkit import Insightkit
from vexo.workflow.reasonkit import Reasonkit
from vexo.workflow.sourcekit import DataLoadAPI, Sourcekit
from vexo.workflow.triagekit import Triagekit


def frame(seed=0, n=300):
    rng = np.random.default_rng(seed)
    data = pd.DataFrame({"a": rng.normal(size=n), "b": rng.normal(size=n),
                         "c": rng.normal(size=n)})
    data["t"] = 2 * data.a + data.b + rng.normal(scale=0.3, size=n)
    data["k"] = np.where(data.t > 0.2, "yes", "no")
    return data


def experiment(data=None, task="Regression", exclude=(), test_ratio=0.2, seed=0):
    """An experiment on `data` (the seed-0 frame) predicting t or k; the other target is left
    out, and so are the features `exclude`."""
    target, other = ("t", "k") if task == "Regression" else ("k", "t")
    kit = Sourcekit(DataLoadAPI().data_load(data=frame() if data is None else data))
    kit.set_exclude([other, *exclude])
    kit.DataSet.prepare_data(target=target, test_ratio=test_ratio, random_state=seed,
                             task_type=task)
    return Experiment(kit)


def train(exp, key="glm", name=None):
    """Prepare and train the family `key` as `name` (the key); returns its pipeline."""
    name = name or key
    exp.model_list = [key]
    exp.custom_model_dict[name] = exp.model_prepare()[key]
    assert exp.singlerun(name) == "trained"
    return exp.custom_model_dict[name]["pipeline"]


def mse_on_test(exp, estimator):
    d = exp.data
    return mean_squared_error(d.test_y, estimator.predict(d.test_x))


# ---------------------------------------------------------------- models of another preparation

OTHER_PREPARATIONS = {
    "exclusion": (dict(exclude=["a"]),
                  ['features "b", "c"', 'features left out: "a"']),
    "seed": (dict(seed=7), ["seed 7", "seed 0 -> 7"]),
    "test ratio": (dict(test_ratio=0.3), ["test ratio 0.3", "test ratio 0.2 -> 0.3"]),
    "other data": (dict(data=frame(seed=1)), ["other data prepared with the same settings"]),
}
# Every road by which a model of another experiment reaches this one's registry or training.
ROADS = {
    "register": lambda exp, pipe: exp.register_model(pipe, name="glm"),
    "train": lambda exp, pipe: (exp.custom_model_dict.update(glm={"pipeline": pipe}),
                                exp.singlerun("glm")),
    "tune": lambda exp, pipe: (exp.custom_model_dict.update(glm={"pipeline": pipe}),
                               exp.tune_all("glm", 2, "Random_Search",
                                            {"l1_regularzation": {"Type": "categorical",
                                                                  "Mapping": [0.0, 0.1]}},
                                            "MSE")),
    "refit": lambda exp, pipe: (exp.custom_model_dict.update(glm={"pipeline": pipe}),
                                exp.refit_tuned("glm", {"l1_regularzation": 0.1})),
}


@pytest.mark.parametrize("road", ROADS.values(), ids=ROADS.keys())
@pytest.mark.parametrize("other, said", OTHER_PREPARATIONS.values(),
                         ids=OTHER_PREPARATIONS.keys())
def test_a_model_of_another_preparation_is_refused_saying_which(road, other, said):
    exp = experiment()
    tree = train(exp, "tree")
    exp.register_model(tree, name="tree")
    foreign = train(experiment(**other))
    state = (dict(foreign.__dict__), foreign.estimator.coef_.copy())
    with pytest.raises(ValueError, match=r"^The model 'glm' cannot join this experiment: ") as err:
        road(exp, foreign)
    message = str(err.value)
    assert all(text in message for text in said), message
    assert message.endswith("prepare and train its kind anew here.")
    assert ". " not in message.replace("0.", "")  # one sentence
    # Neither the registry nor the foreign model changed.
    assert exp.registered_model_list == ["tree"] and exp.registered_pipeline["tree"] is tree
    assert foreign.__dict__ == state[0] and np.array_equal(foreign.estimator.coef_, state[1])
    assert exp.tune_results == {}


def test_a_model_of_the_same_preparation_joins_and_scores_on_its_columns():
    exp = experiment()
    # Another experiment on the same data prepared the same way: the same columns and rows.
    pipe = train(experiment())
    exp.register_model(pipe, name="glm")
    acc = exp.get_accuracy("glm").res.set_index(" ")
    recount = mse_on_test(exp, pipe.estimator)
    assert acc.loc["test", "MSE"] == pytest.approx(recount, rel=1e-12)
    assert pipe.scores["test"]["MSE"] == pytest.approx(recount, rel=1e-12)
    # A tuned refit of its own model joins too.
    own = train(exp, "tree")
    exp.register_model(exp.refit_tuned("tree", {"max_depth": 2}), name="tree_tuned")
    assert exp.registered_pipeline["tree_tuned"].estimator.get_depth() <= 2
    assert own.preparation == exp.registered_pipeline["tree_tuned"].preparation


@pytest.mark.parametrize("names, training_rows, refusal", [
    (None, slice(None), None),
    (["b", "c", "a"], slice(None),
     r"it was built for target 't' and features \"b\", \"c\", \"a\", this experiment's are "
     r"'t' and \"a\", \"b\", \"c\", so"),
    (None, slice(1, None),
     r"it was built for another split of the rows \(239 training and 60 test rows, this "
     r"experiment's 240 and 60\), so"),
], ids=["same columns and rows", "other columns", "other rows"])
def test_a_pipeline_made_by_hand_joins_by_its_columns_and_rows(names, training_rows, refusal):
    exp = experiment()
    d = exp.data
    pipe = ModelPipeline(LinearRegression(), names or d.feature_names, d.target_name,
                         d.tr_idx[training_rows], d.te_idx)
    # Trained on rows that record no preparation: only its columns and rows can tell.
    rows = types.SimpleNamespace(x=d.x, y=d.y, task_type=d.task_type)
    assert pipe.fit(rows, ["MSE"]) == "trained" and pipe.preparation is None
    if refusal is None:
        exp.register_model(pipe, name="lin")
        assert exp.get_Regboard("MSE").loc[0, "Test MSE"] == pytest.approx(
            mse_on_test(exp, pipe.estimator))
    else:
        with pytest.raises(ValueError, match=refusal):
            exp.register_model(pipe, name="lin")
        assert exp.registered_model_list == []


# ---------------------------------------------------------------- estimators without the tags


class DuckRegressor:
    """Least squares with an intercept; no scikit-learn base class."""

    def fit(self, x, y):
        self.w = np.linalg.lstsq(np.c_[x, np.ones(len(x))], y, rcond=None)[0]
        return self

    def predict(self, x):
        return np.c_[np.asarray(x, float), np.ones(len(x))] @ self.w


class DuckClassifier:
    """A least-squares score squeezed into (0, 1); no scikit-learn base class."""

    def fit(self, x, y):
        self.classes_ = np.unique(y)
        hit = (np.asarray(y) == self.classes_[1]).astype(float)
        self.w = np.linalg.lstsq(np.c_[x, np.ones(len(x))], hit, rcond=None)[0]
        return self

    def predict_proba(self, x):
        p = 1 / (1 + np.exp(-4 * (np.c_[np.asarray(x, float), np.ones(len(x))] @ self.w - 0.5)))
        return np.c_[1 - p, p]

    def predict(self, x):
        return self.classes_[(self.predict_proba(x)[:, 1] > 0.5).astype(int)]


def recounted_importance(exp, predict_score, repeats=5):
    """Permutation importance on the test rows, shuffled as the experiment seeds it."""
    d = exp.data
    rng = np.random.default_rng(exp.random_state)
    base = predict_score(d.test_x)
    out = []
    for j in range(d.test_x.shape[1]):
        drops = []
        for _ in range(repeats):
            x = d.test_x.copy()
            x[:, j] = rng.permutation(x[:, j])
            drops.append(predict_score(x) - base)
        out.append(np.mean(drops))
    return dict(zip(d.feature_names, out))


@pytest.mark.parametrize("task", ["Regression", "Classification"])
def test_an_estimator_without_the_base_class_is_trained_and_diagnosed(task, monkeypatch):
    monkeypatch.setattr(plt, "show", lambda *a, **k: None)
    exp = experiment(task=task)
    duck = DuckRegressor() if task == "Regression" else DuckClassifier()
    pipe = exp.add_model("duck", duck)
    front = RegressorFront if task == "Regression" else ClassifierFront
    assert type(pipe.estimator) is front and pipe.estimator.estimator is duck
    assert exp.registered_pipeline["duck"] is pipe and pipe.model_key == "others"
    train(exp, "tree")
    exp.register_model(exp.custom_model_dict["tree"]["pipeline"], name="tree")
    d = exp.data
    # Every score is the duck's own, recounted from its answers.
    if task == "Regression":
        metric, test = "MSE", mean_squared_error(d.test_y, duck.predict(d.test_x))
        score = lambda x: mean_squared_error(d.test_y, duck.predict(x))  # noqa: E731
    else:
        metric, test = "ACC", accuracy_score(d.test_y, duck.predict(d.test_x))
        score = lambda x: -roc_auc_score(d.test_y, duck.predict_proba(x)[:, 1])  # noqa: E731
    board = exp.get_Regboard(metric).set_index("Model Name")
    assert board.loc["duck", f"Test {metric}"] == pytest.approx(test, rel=1e-12)
    acc = exp.get_accuracy(["duck", "tree"]).res
    row = acc[(acc["Model Name"] == "duck") & (acc[" "] == "test")]
    assert row[metric].item() == pytest.approx(test, rel=1e-12)
    kit = Triagekit(experiment=exp, model="duck")
    kit.accuracy()
    perf = kit.accuracy_obj
    assert perf.scoring[1][0] == "Test" and perf.metrics_list[0] == metric
    assert perf.scoring[1][1] == pytest.approx(test, rel=1e-12)
    if task == "Classification":
        auc = roc_auc_score(d.test_y, duck.predict_proba(d.test_x)[:, 1])
        assert perf.scoring[1][perf.metrics_list.index("AUC") + 1] == pytest.approx(auc)
    kit.residual()
    kit.overfitting("a", "None", "histogram", 1.1, 5, 10)
    kit.reliability(0.1)
    kit.resilience()
    robust = exp.get_robust(["duck", "tree"]).perf
    clean = robust[(robust["Model Name"] == "duck") & (robust["Noise Level"] == 0)]
    if task == "Regression":
        assert clean["MSE"].item() == pytest.approx(test, rel=1e-12)
    exp.get_reliability(["duck", "tree"])
    exp.get_resilience(["duck", "tree"])
    exp.get_overfitting(["duck", "tree"], fidx1="a")
    # Permutation importance, recounted with the duck itself.
    fi = Insightkit(experiment=exp, model="duck").fi(return_data=True)
    recount = recounted_importance(exp, score)
    assert dict(zip(fi["feature_names"], fi["importance"])) == pytest.approx(recount)
    assert fi["feature_names"][-1] == "a"
    Reasonkit(experiment=exp, model="duck").fi()


@pytest.mark.parametrize("make, task, refusal", [
    (lambda: DuckRegressor(), "Regression", None),
    (lambda: DuckClassifier(), "Classification", None),
    (lambda: type("Marked", (DuckRegressor,), {"_estimator_type": "classifier"})(), "Regression",
     r"^The experiment is a regression task, but Marked is a classifier \(its _estimator_type "
     r"is 'classifier'\)\.$"),
    (lambda: DuckClassifier(), "Regression",
     r"^The experiment is a regression task, but DuckClassifier is a classifier \(it has "
     r"predict_proba\)\.$"),
    (lambda: type("Labelled", (DuckRegressor,), {"classes_": np.array([0, 1])})(), "Regression",
     r"^The experiment is a regression task, but Labelled is a classifier \(it has "
     r"classes_\)\.$"),
    (lambda: type("Marked", (DuckClassifier,), {"_estimator_type": "regressor"})(),
     "Classification",
     r"^The experiment is a classification task, but Marked is a regressor \(its "
     r"_estimator_type is 'regressor'\)\.$"),
    (lambda: DuckRegressor(), "Classification",
     r"^The estimator DuckRegressor lacks predict_proba, which a classification experiment "
     r"calls \(fit, predict, predict_proba\)\.$"),
    (lambda: types.SimpleNamespace(predict=len), "Regression",
     r"^The estimator SimpleNamespace lacks fit, which a regression experiment calls \(fit, "
     r"predict\)\.$"),
], ids=["regressor", "classifier", "marked classifier", "with predict_proba", "with classes_",
        "marked regressor", "no predict_proba", "no fit"])
def test_the_task_of_an_estimator_without_tags_is_told_from_what_it_has(make, task, refusal):
    exp = experiment(task=task)
    estimator = make()
    if refusal is None:
        assert exp.add_model("duck", estimator).estimator.estimator is estimator
        assert exp.custom_model_dict["duck"]["status"] == "trained"
        return
    with pytest.raises(ValueError, match=refusal):
        exp.add_model("duck", estimator)
    assert exp.custom_model_dict == {} and exp.registered_model_list == []
    assert not hasattr(estimator, "w")  # refused before anything was fitted


class DuckRidge(DuckRegressor):
    """Ridge regression (intercept unpenalised) with its own get_params and set_params."""

    def __init__(self, alpha=0.0):
        self.alpha = alpha

    def get_params(self, deep=True):
        return {"alpha": self.alpha}

    def set_params(self, **params):
        self.__dict__.update(params)
        return self

    def fit(self, x, y):
        design = np.c_[x, np.ones(len(x))]
        penalty = self.alpha * np.diag([1.0] * x.shape[1] + [0.0])
        self.w = np.linalg.solve(design.T @ design + penalty, design.T @ y)
        return self


def test_an_estimator_without_tags_is_tuned_by_its_own_parameters():
    exp = experiment()
    ridge = DuckRidge()
    exp.add_model("ridge", ridge)
    space = {"alpha": {"Type": "categorical", "Mapping": [0.0, 300.0]}}
    board, tuned = exp.tune_all("ridge", 2, "Random_Search", space, "MSE")
    assert {p["alpha"] for p in tuned.values()} <= {0.0, 300.0} and len(board) == 2
    refit = exp.refit_tuned("ridge", {"alpha": 300.0})
    assert refit.estimator.estimator is not ridge and ridge.alpha == 0.0
    d = exp.data
    recount = DuckRidge(300.0).fit(d.train_x, d.train_y)
    assert refit.scores["test"]["MSE"] == pytest.approx(mse_on_test(exp, recount), rel=1e-9)
    exp.add_model("plain", DuckRegressor())
    for call in (lambda: exp.tune_all("plain", 2, "TPE", space, "MSE"),
                 lambda: exp.refit_tuned("plain", {"alpha": 1.0})):
        with pytest.raises(ValueError, match=r"^DuckRegressor has no get_params and set_params, "
                                             r"so it has no parameters to tune\.$"):
            call()


# ---------------------------------------------------------------- taken names


@pytest.mark.parametrize("register", [True, False])
def test_adding_under_a_registered_name_is_refused_and_keeps_the_model(register):
    exp = experiment()
    glm = train(exp)
    exp.register_model(glm, name="glm")
    record = exp.custom_model_dict["glm"]
    before = glm.estimator.predict(exp.data.test_x)
    duck = DuckRegressor()
    with pytest.raises(ValueError, match=r"^The name 'glm' is taken by a registered model, "
                                         r"which adding this estimator would replace; add it "
                                         r"under a new name \(registered: \"glm\"\)\.$"):
        exp.add_model("glm", duck, register=register)
    assert not hasattr(duck, "w")
    assert exp.registered_pipeline["glm"] is glm and exp.custom_model_dict["glm"] is record
    assert np.array_equal(glm.estimator.predict(exp.data.test_x), before)
    # Under a free name it is added.
    exp.add_model("glm_duck", duck, register=register)
    assert ("glm_duck" in exp.registered_model_list) is register


@pytest.mark.parametrize("make", [LinearRegression, DuckRegressor])
def test_a_registered_models_own_estimator_is_not_fitted_again_under_a_new_name(make):
    exp = experiment()
    estimator = make()
    first = exp.add_model("first", estimator)
    before = first.estimator.predict(exp.data.test_x)
    with pytest.raises(ValueError, match=r"^The estimator is the registered model \"first\" "
                                         r"itself, which fitting it again would change in "
                                         r"place; pass a new estimator \(clone\(\.\.\.\) of "
                                         r"scikit-learn makes one\)\.$"):
        exp.add_model("second", estimator)
    assert np.array_equal(first.estimator.predict(exp.data.test_x), before)
    assert list(exp.custom_model_dict) == ["first"]
    # Unregistered, the same estimator is trained again as before.
    exp.add_model("third", make(), register=False)
    again = exp.custom_model_dict["third"]["pipeline"].estimator
    exp.add_model("fourth", getattr(again, "estimator", again), register=False)


def test_an_unregistered_name_is_trained_again_and_a_registered_one_is_not():
    exp = experiment()
    first = exp.add_model("lin", DuckRegressor(), register=False)
    second = exp.add_model("lin", LinearRegression(), register=False)
    assert exp.custom_model_dict["lin"]["pipeline"] is second is not first
    board = exp.get_leaderboard("MSE").set_index("Model Name")
    assert board.loc["lin", "Test MSE"] == pytest.approx(mse_on_test(exp, second.estimator))
    # A prepared model run again under its unregistered name retrains.
    tree = train(exp, "tree")
    assert exp.singlerun("tree") == "trained"
    exp.register_model(tree, name="tree")
    with pytest.raises(ValueError, match=r"^The model 'tree' is registered as 'tree': training "
                                         r"it again would replace the registered model without "
                                         r"a word; prepare it again under a new name to train "
                                         r"another\.$"):
        exp.singlerun("tree")
    assert tree.is_trained and exp.registered_pipeline["tree"] is tree


def test_the_leaderboard_shows_the_model_trained_under_a_name_a_registered_one_bears():
    exp = experiment()
    glm = train(exp)
    exp.register_model(glm, name="shared")
    tree = train(exp, "tree", name="shared")
    board = exp.get_leaderboard("MSE").set_index("Model Name")
    registered = exp.get_Regboard("MSE").set_index("Model Name")
    assert board.loc["shared", "Model"] == "tree" and registered.loc["shared", "Model"] == "glm"
    assert board.loc["shared", "Test MSE"] == pytest.approx(mse_on_test(exp, tree.estimator))
    assert registered.loc["shared", "Test MSE"] == pytest.approx(mse_on_test(exp, glm.estimator))


# ---------------------------------------------------------------- names asked for


@pytest.fixture
def named_exp():
    """A regression experiment with "glm" trained and registered and "tree" trained only."""
    exp = experiment()
    exp.register_model(train(exp), name="glm")
    train(exp, "tree")
    return exp


REGISTERED = 'registered: "glm"'
NAME_CASES = [
    # A name that is no text is a TypeError saying what is asked for; an unknown one a
    # KeyError listing the names there, in the words the explanation and interpretation use.
    (lambda e: e.interpret_single(3), TypeError,
     r"^model must be one registered model name \(a text\), got 3\.$"),
    (lambda e: e.interpret_fi(None), TypeError,
     r"^model must be one registered model name \(a text\), got None\.$"),
    (lambda e: e.interpret_local_fi(sample_index=0), TypeError,
     r"^model must be one registered model name \(a text\), got None\.$"),
    (lambda e: e.get_local_explain(3), TypeError,
     r"^model must be one registered model name \(a text\), got 3\.$"),
    (lambda e: e.interpret_single("tree"), KeyError,
     rf'^\'No registered model named "tree"; {REGISTERED}\.\'$'),
    (lambda e: e.get_local_explain(""), KeyError,
     rf'^\'No registered model named ""; {REGISTERED}\.\'$'),
    (lambda e: e.get_interpret("Select Model"), KeyError,
     rf'^\'No registered model named "Select Model"; {REGISTERED}\.\'$'),
    (lambda e: e.singlerun(3), TypeError,
     r"^name must be one prepared model name \(a text\), got 3\.$"),
    (lambda e: e.singlerun("  "), KeyError,
     r'^\'No prepared model named "  "; prepared: "glm", "tree"\.\'$'),
    (lambda e: e.tune_all(None, 2, "TPE", {"max_depth": {"Type": "integer", "Mapping": [2]}},
                          "MSE"), TypeError,
     r"^model_name must be one trained model name \(a text\), got None\.$"),
    (lambda e: e.refit_tuned(3, {}), TypeError,
     r"^model_name must be one trained model name \(a text\), got 3\.$"),
    (lambda e: e.get_accuracy(["glm", ""]), ValueError,
     r'^Unknown model\(s\): ""; registered: "glm"\.$'),
    # The panels' placeholder is no name a model could be chosen by.
    (lambda e: e.add_model("Select Model", LinearRegression()), ValueError,
     r"^The model name 'Select Model' is what the panels' choosers show before a choice, not a "
     r"model name; choose another name\.$"),
    (lambda e: e.register_model(e.custom_model_dict["tree"]["pipeline"], name="Select Model"),
     ValueError, r"^The model name 'Select Model' is what the panels' choosers show"),
]


@pytest.mark.parametrize("call, error, message", NAME_CASES)
def test_a_model_name_that_is_no_text_or_not_there_is_refused_listing_the_names(
        named_exp, call, error, message):
    registry = dict(named_exp.registered_pipeline)
    trained = {n: r["pipeline"] for n, r in named_exp.custom_model_dict.items()}
    with pytest.raises(error, match=message):
        call(named_exp)
    assert named_exp.registered_pipeline == registry
    assert {n: r["pipeline"] for n, r in named_exp.custom_model_dict.items()} == trained


def test_an_empty_registry_says_so():
    exp = experiment()
    for call in (exp.interpret_single, exp.get_local_explain):
        with pytest.raises(KeyError, match=r'^\'No registered model named "glm"; no model is '
                                           r'registered yet\.\'$'):
            call("glm")


# ---------------------------------------------------------------- pipelines made by hand


def integer_frame():
    """The seed-0 frame with a whole-number target, which a classifier trains on as classes."""
    data = frame()
    data["t"] = np.round(data.t)
    return data


def by_hand(exp, estimator):
    d = exp.data
    return ModelPipeline(estimator, d.feature_names, d.target_name, d.tr_idx, d.te_idx,
                         preparation=d.preparation)


def test_a_pipeline_made_by_hand_of_the_other_task_is_refused():
    from sklearn.tree import DecisionTreeClassifier

    exp = experiment(integer_frame())
    pipe = by_hand(exp, DecisionTreeClassifier(max_depth=2, random_state=0))
    # It trains (whole numbers are classes to it), and would score its labels as values.
    assert pipe.fit(exp.data, exp.scoring) == "trained"
    refusal = (r"^The model 'cls' cannot join this experiment: it is a regression task, but "
               r"DecisionTreeClassifier is a classifier\.$")
    with pytest.raises(ValueError, match=refusal):
        exp.register_model(pipe, name="cls")
    fresh = DecisionTreeClassifier(max_depth=2)
    exp.custom_model_dict["cls"] = {"pipeline": by_hand(exp, fresh), "model_key": "others",
                                    "status": "prepared"}
    with pytest.raises(ValueError, match=refusal):
        exp.singlerun("cls")
    assert exp.registered_model_list == [] and not hasattr(fresh, "tree_")


class MarkedDuck(DuckClassifier):
    _estimator_type = "classifier"


@pytest.mark.parametrize("road", ["registered", "put in the registry"])
def test_a_classifier_without_tags_in_a_pipeline_made_by_hand_is_diagnosed_as_one(road,
                                                                                 monkeypatch):
    monkeypatch.setattr(plt, "show", lambda *a, **k: None)
    exp = experiment(task="Classification")
    duck = MarkedDuck()
    pipe = by_hand(exp, duck)
    assert pipe.fit(exp.data, exp.scoring) == "trained"
    if road == "registered":
        exp.register_model(pipe, name="duck")
        # Behind the front add_model uses, which reads as fitted: it was trained already.
        assert type(pipe.estimator) is ClassifierFront and pipe.estimator.estimator is duck
        assert pipe.estimator.fitted_ is True
    else:
        exp.registered_pipeline["duck"] = pipe
        exp.registered_model_list.append("duck")
    kit = Triagekit(experiment=exp, model="duck")
    d = exp.data
    kit.residual(use_test=True)
    proba = duck.predict_proba(d.test_x)[:, 1]
    truth = (d.test_y == duck.classes_[-1]).astype(float)
    np.testing.assert_array_equal(kit.residual_obj["pred"], proba)
    np.testing.assert_array_equal(kit.residual_obj["residual"], truth - proba)
    assert list(kit.residual_obj["classes"]) == list(d.test_y)
    kit.accuracy()
    assert kit.accuracy_obj.scoring[1][1] == pytest.approx(
        accuracy_score(d.test_y, duck.predict(d.test_x)), rel=1e-12)
    kit.accuracy_plot()
    plotted = plt.gcf().axes[0]
    assert [t.get_text() for t in plotted.get_xticklabels()] == ["no", "yes"]


# ---------------------------------------------------------------- tuned copies


@pytest.mark.parametrize("task", ["Regression", "Classification"])
def test_a_tuned_linear_model_keeps_its_family_and_leaves_its_base_alone(task):
    from sklearn.metrics import log_loss

    from vexo.models.glm import GLMClassifier, GLMRegressor
    from vexo.workflow.experiment import family_of

    exp = experiment(task=task)
    base = train(exp)
    d = exp.data
    before = base.estimator.predict(d.test_x)
    refit = exp.refit_tuned("glm", {"fit_intercept": False})
    cls = GLMRegressor if task == "Regression" else GLMClassifier
    assert type(refit.estimator) is cls and family_of(refit.estimator) == "glm"
    assert refit.model_key == "glm" and refit.estimator.fit_intercept is False
    assert base.estimator.fit_intercept is True
    np.testing.assert_array_equal(base.estimator.predict(d.test_x), before)
    # The refit is what the library fits directly with that setting, and its scores its own.
    direct = cls()
    direct.set_params(meta_info=base.estimator.get_params()["meta_info"], fit_intercept=False)
    y = d.train_y.reshape(-1, 1) if task == "Regression" else d.train_y
    direct.fit(d.train_x, y)
    if task == "Regression":
        plain = LinearRegression(fit_intercept=False).fit(d.train_x, d.train_y)
        assert refit.scores["test"]["MSE"] == pytest.approx(mse_on_test(exp, plain), rel=1e-9)
        np.testing.assert_allclose(np.ravel(refit.estimator.predict(d.test_x)),
                                   np.ravel(direct.predict(d.test_x)), rtol=1e-12)
    else:
        proba = refit.estimator.predict_proba(d.test_x)
        np.testing.assert_allclose(proba, direct.predict_proba(d.test_x), rtol=1e-12)
        assert refit.scores["test"]["AUC"] == pytest.approx(roc_auc_score(d.test_y, proba[:, 1]))
        assert log_loss(d.test_y, proba) > 0
    # Registered, it is interpreted as a linear model: its coefficients, not permutations.
    exp.register_model(refit, name="glm_tuned")
    assert exp.interpret_ei("glm_tuned")["type"] == "coefficient"
    np.testing.assert_allclose(sorted(exp.interpret_ei("glm_tuned")["importance"]),
                               sorted(np.ravel(direct.coef_show)), rtol=1e-12)
