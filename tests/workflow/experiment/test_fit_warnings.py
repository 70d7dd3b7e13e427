"""What a model's fit warns reaches the caller once, under the model's name, and stays the model's
own: in its notes, never another model's, never the interpreter's noise."""

import gc
import socket
import warnings

import numpy as np
import pytest
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.exceptions import ConvergenceWarning
from sklearn.linear_model import LinearRegression, SGDRegressor

from vexo.workflow.experiment import quick_experiment

GAM_STOPPED = "The GAM's iterations did not converge within max_iter=1."
SGD_STOPPED = ("Maximum number of iteration reached before convergence. Consider increasing "
               "max_iter to improve the fit.")


class Stubborn(RegressorMixin, BaseEstimator):
    """Predicts the mean; warns `category` ("stopped after N iterations") when `max_iter` < 5."""

    def __init__(self, max_iter=100, category=ConvergenceWarning):
        self.max_iter = max_iter
        self.category = category

    def fit(self, X, y):
        if self.max_iter < 5:
            warnings.warn(self.category(f"stopped after {self.max_iter} iterations"))
        self.mean_ = float(np.mean(y))
        return self

    def predict(self, X):
        return np.full(len(X), self.mean_)


class Collecting(LinearRegression):
    """A least-squares fit during which the collector runs, as it may in any fit."""

    def fit(self, X, y):
        gc.collect()
        return super().fit(X, y)


class Deprecating(LinearRegression):
    """A least-squares fit through a library call that announces a change of its interface."""

    def fit(self, X, y):
        warnings.warn("solve_old is deprecated; call solve_new", DeprecationWarning)
        return super().fit(X, y)


@pytest.fixture
def exp():
    return quick_experiment("diabetes", models=())


def caught_in(call):
    """The warnings `call()` lets reach its caller (every one, whatever the filters)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, caught


def gam_run():
    exp = quick_experiment("diabetes", models=("gam",), params={"gam": {"max_iter": 1}})
    return exp, "gam"


def sgd_added():
    exp = quick_experiment("diabetes", models=())
    exp.add_model("sgd", SGDRegressor(max_iter=1, random_state=0), register=False)
    return exp, "sgd"


def stubborn_run():
    exp = quick_experiment("diabetes", models=())
    exp.add_model("stub", Stubborn(max_iter=1, category=RuntimeWarning), register=False)
    return exp, "stub"


@pytest.mark.parametrize("run, category, text", [
    pytest.param(gam_run, ConvergenceWarning, GAM_STOPPED, id="GAM through quick_experiment"),
    pytest.param(sgd_added, ConvergenceWarning, SGD_STOPPED, id="scikit-learn through add_model"),
    pytest.param(stubborn_run, RuntimeWarning, "stopped after 1 iterations",
                 id="own category kept"),
])
def test_a_fit_warning_reaches_the_caller_once_under_the_model_name(run, category, text):
    (exp, name), caught = caught_in(run)
    assert [(w.category, str(w.message)) for w in caught] == [(category, f"{name}: {text}")]
    # It points at the call in the caller's code, not somewhere inside the package.
    assert caught[0].filename == __file__
    pipeline = exp.custom_model_dict[name]["pipeline"]
    assert pipeline.status == "trained"
    assert [str(w) for w in pipeline.fit_warnings] == [text]
    assert pipeline.notes == [text]


def test_singlerun_warns_each_distinct_warning_once(exp):
    class Repeating(Stubborn):
        def fit(self, X, y):
            for _ in range(3):
                warnings.warn(ConvergenceWarning("stopped after 1 iterations"))
            warnings.warn(UserWarning("a second matter"))
            return super().fit(X, y)

    _, caught = caught_in(lambda: exp.add_model("rep", Repeating(), register=False))
    assert [(w.category, str(w.message)) for w in caught] == [
        (ConvergenceWarning, "rep: stopped after 1 iterations"), (UserWarning, "rep: a second matter")]


def test_the_callers_filters_still_apply(exp):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        warnings.filterwarnings("ignore", category=ConvergenceWarning)
        exp.add_model("quiet", Stubborn(max_iter=1), register=False)
    assert caught == []
    exp.model_list = ["gam"]
    exp.tunesheet = exp.tunesheet_setting({"gam": {"max_iter": 1}})
    exp.custom_model_dict["loud"] = exp.model_prepare()["gam"]
    with warnings.catch_warnings():
        warnings.simplefilter("error", ConvergenceWarning)
        with pytest.raises(ConvergenceWarning, match=f"^loud: {GAM_STOPPED}$"):
            exp.singlerun("loud")
    # Raised after training: the model is trained and recorded as such.
    assert exp.custom_model_dict["loud"]["status"] == "trained"


def test_interpreter_noise_is_no_models_note(exp):
    # A socket left unclosed in a reference cycle is finalised by the collector during the fit,
    # as the notebook kernel's sockets are: its ResourceWarning says nothing about the model.
    gc.collect()
    gc.disable()
    try:
        cycle = [socket.socket()]
        cycle.append(cycle)
        del cycle
        pipeline, caught = caught_in(
            lambda: exp.add_model("lin", Collecting(), register=False))
    finally:
        gc.enable()
    assert pipeline.notes == [] and pipeline.fit_warnings == []
    # Passed on as it was raised, not under the model's name.
    noise = [w for w in caught if issubclass(w.category, ResourceWarning)]
    assert len(noise) == 1 and str(noise[0].message).startswith("unclosed <socket.socket")
    assert not any(str(w.message).startswith("lin") for w in caught)


def test_a_libraries_deprecation_notice_is_passed_on_as_raised(exp):
    pipeline, caught = caught_in(lambda: exp.add_model("lin", Deprecating(), register=False))
    assert pipeline.notes == [] and pipeline.fit_warnings == []
    (notice,) = caught
    assert notice.category is DeprecationWarning
    assert str(notice.message) == "solve_old is deprecated; call solve_new"
    # From where it was raised: filters by module still find it.
    assert (notice.filename, notice.lineno) == (__file__, Deprecating.fit.__code__.co_firstlineno + 1)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        warnings.filterwarnings("ignore", category=DeprecationWarning, module=__name__)
        exp.add_model("lin2", Deprecating(), register=False)
    assert caught == []


def test_two_models_keep_their_own_warnings(exp):
    _, caught = caught_in(lambda: (
        exp.add_model("one", Stubborn(max_iter=1), register=False),
        exp.add_model("two", Stubborn(max_iter=2, category=UserWarning), register=False),
        exp.add_model("calm", Stubborn(max_iter=50), register=False)))
    assert [str(w.message) for w in caught] == ["one: stopped after 1 iterations",
                                                "two: stopped after 2 iterations"]
    notes = {name: rec["pipeline"].notes for name, rec in exp.custom_model_dict.items()}
    assert notes == {"one": ["stopped after 1 iterations"], "two": ["stopped after 2 iterations"],
                     "calm": []}


def test_a_refit_says_its_own_warnings_not_its_base_models(exp):
    caught_in(lambda: exp.add_model("stub", Stubborn(max_iter=1), register=False))
    calm, caught = caught_in(lambda: exp.refit_tuned("stub", {"max_iter": 50}))
    assert caught == [] and calm.notes == [] and calm.fit_warnings == []
    stopped, caught = caught_in(lambda: exp.refit_tuned("stub", {"max_iter": 3}))
    assert [(w.category, str(w.message)) for w in caught] == [
        (ConvergenceWarning, "stub (tuned refit): stopped after 3 iterations")]
    assert stopped.notes == ["stopped after 3 iterations"]
    # The base model's own record is untouched by its copies.
    assert exp.custom_model_dict["stub"]["pipeline"].notes == ["stopped after 1 iterations"]


def test_the_data_notes_stay_with_every_model_beside_its_own_warnings():
    from mixed_categorical import mixed_frame
    from vexo.workflow.experiment import Experiment
    from vexo.workflow.sourcekit import DataLoadAPI

    dataset = DataLoadAPI().data_load(data=mixed_frame())
    dataset.prepare_data(target="y", test_ratio=0.2, random_state=0, task_type="Regression")
    exp = Experiment(dataset)
    assert exp.notes
    caught_in(lambda: exp.add_model("stub", Stubborn(max_iter=1), register=False))
    pipeline = exp.custom_model_dict["stub"]["pipeline"]
    assert pipeline.notes == [*exp.notes, "stopped after 1 iterations"]
    refit, _ = caught_in(lambda: exp.refit_tuned("stub", {"max_iter": 50}))
    assert refit.notes == exp.notes


# --- tuning: the trials are summed up once per search -------------------------------------------

def tune(exp, name, mapping, n_trials):
    space = {"max_iter": {"Type": "categorical", "Mapping": mapping}}
    return caught_in(lambda: exp.tune_all(name, n_trials, "Random_Search", space, "MSE"))


def test_tuning_says_once_which_trials_warned_and_what(exp):
    caught_in(lambda: exp.add_model("stub", Stubborn(), register=False))
    (board, tuned), caught = tune(exp, "stub", [1, 2, 50], 8)
    warned = sorted(t for t, p in tuned.items() if p["max_iter"] < 5)
    assert 0 < len(warned) < 8  # the seeded draws give both kinds of trial
    first_seen = [f"stopped after {tuned[t]['max_iter']} iterations" for t in sorted(tuned)
                  if t in warned]
    messages = list(dict.fromkeys(first_seen))
    expected = (f"stub: {len(warned)} of 8 tuning trials raised warnings (trials "
                f"{', '.join(map(str, warned))}): {'; '.join(messages)}")
    assert [(w.category, str(w.message)) for w in caught] == [(ConvergenceWarning, expected)]
    assert caught[0].filename == __file__
    assert [str(w) for w in exp.tune_warnings["stub"]] == [expected.removeprefix("stub: ")]
    # The board stays as it was: one row per trial, every one scored.
    assert list(board["Status"]) == ["ok"] * 8
    # A search whose trials all converge says nothing, and forgets what the last one said.
    _, caught = tune(exp, "stub", [50, 60], 3)
    assert caught == [] and exp.tune_warnings["stub"] == []


@pytest.mark.parametrize("categories, expected", [
    ((ConvergenceWarning, ConvergenceWarning), ConvergenceWarning),
    ((ConvergenceWarning, UserWarning), UserWarning),
    ((ConvergenceWarning, RuntimeWarning), Warning),
])
def test_a_tuning_summary_keeps_the_category_its_trials_share(exp, categories, expected):
    class Mixed(Stubborn):
        def fit(self, X, y):
            warnings.warn(categories[self.max_iter % 2](f"trial with {self.max_iter}"))
            return super().fit(X, y)

    caught_in(lambda: exp.add_model("mixed", Mixed(), register=False))
    (_, tuned), caught = tune(exp, "mixed", [6, 7], 6)
    assert {p["max_iter"] for p in tuned.values()} == {6, 7}
    (said,) = caught
    assert said.category is expected
    assert str(said.message).startswith("mixed: 6 of 6 tuning trials raised warnings: trial with ")


def test_a_tuning_summary_quotes_a_few_messages_and_counts_the_rest(exp):
    caught_in(lambda: exp.add_model("stub", Stubborn(), register=False))
    (_, tuned), caught = tune(exp, "stub", [0, 1, 2, 3, 4], 12)
    distinct = list(dict.fromkeys(tuned[t]["max_iter"] for t in sorted(tuned)))
    assert len(distinct) == 5
    quoted = "; ".join(f"stopped after {m} iterations" for m in distinct[:3])
    assert [str(w.message) for w in caught] == [
        f"stub: 12 of 12 tuning trials raised warnings: {quoted}; and 2 other messages"]


def test_a_glm_says_which_level_separates_the_classes_by_its_text():
    """A rare level whose training rows are all "yes" has no finite coefficient: the experiment's
    GLM names it as the data do, with the rows it set aside, once, under the model's name."""
    import pandas as pd
    from mixed_categorical import registered_experiment

    rng = np.random.default_rng(0)
    n = 400
    colour = rng.choice(["amber", "blue", "cyan", "dusk"], n).astype(object)
    a = rng.normal(size=n)
    label = np.where(a + rng.normal(0, 1, n) > 0, "yes", "no").astype(object)
    colour[:6], label[:6] = "ember", "yes"
    frame = pd.DataFrame({"a": a, "colour": colour, "label": label})
    exp, caught = caught_in(lambda: registered_experiment(frame, ["glm"], target="label",
                                                          task="Classification"))
    data = exp.data
    j = list(data.feature_names).index("colour")
    ember = data.categories["colour"].index("ember")
    m = int(np.count_nonzero(data.x[data.tr_idx, j] == ember))
    (said,) = [str(w.message) for w in caught if issubclass(w.category, ConvergenceWarning)]
    assert said.startswith(f"glm: The classes are separated by level 'ember' (code {ember}) of "
                           "feature 'colour'")
    assert f"fitting the {m} separated rows to their own class" in said
    assert exp.registered_pipeline["glm"].notes[-1] == said.removeprefix("glm: ")


def test_a_separating_reference_level_is_named_by_its_rows_not_by_the_other_columns():
    """The reference level has no column: the direction that separates its rows runs along every
    other level's column. The warning names the levels whose rows are separated instead."""
    from mixed_categorical import mixed_frame, registered_experiment

    frame = mixed_frame().drop(columns="y")
    exp, caught = caught_in(lambda: registered_experiment(frame, ["glm"], target="label",
                                                          task="Classification"))
    data = exp.data
    j = list(data.feature_names).index("cat")
    codes, labels = data.x[data.tr_idx, j], data.y[data.tr_idx].ravel()
    pure = [c for c in np.unique(codes) if np.unique(labels[codes == c]).size == 1]
    assert [data.categories["cat"][int(c)] for c in pure] == ["blue", "violet"]
    m = int(np.isin(codes, pure).sum())
    (said,) = [str(w.message) for w in caught if issubclass(w.category, ConvergenceWarning)]
    assert said.startswith("glm: The classes are separated by level 'blue' (code 0) of feature "
                           "'cat' (its reference level) and level 'violet' (code 3) of feature "
                           "'cat' (encoded column 'cat_3'), so their coefficients")
    assert f"fitting the {m} separated rows" in said

