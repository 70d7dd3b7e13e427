import types

import pytest

import vexo.workflow.rivalkit as rivalkit_module
from vexo.workflow.rivalkit import Rivalkit


class Comparison:
    """A comparison object that records its diagnose calls and answers with a fresh object."""

    def __init__(self, log, kind):
        self.log, self.kind = log, kind
        self.metric1, self.metric2 = "MSE", "R2"

    def __getattr__(self, name):
        if not name.startswith("diagnose"):
            raise AttributeError(name)

        def diagnose(*args, **kwargs):
            self.log.append((name, args, kwargs))
            return {"payload of": (self.kind, name)}
        return diagnose


class Experiment:
    """Registered models A, B, C; features x1..x4 with x2 switched off; records every request."""

    def __init__(self, fail=None):
        self.data = types.SimpleNamespace(nfeature_names=["x1", "x2", "x3", "x4"],
                                          inactive_feature=["x2"])
        self.registered_pipeline = {"A": object(), "B": object(), "C": object()}
        self.log, self.fail = [], fail
        for name in ("get_accuracy", "get_robust", "get_reliability", "get_overfitting",
                     "get_resilience"):
            setattr(self, name, self._request(name))

    def _request(self, name):
        def request(*args, **kwargs):
            self.log.append((name, args, kwargs))
            if self.fail == name:
                raise RuntimeError("experiment failed")
            return Comparison(self.log, name)
        return request


@pytest.fixture
def drawn(monkeypatch):
    """(graph, function, record, figsize) of every drawing the figure requests make."""
    calls = []
    for graph in ("AccuracyGraph", "OverfitGraph", "RobustnessGraph", "ReliabilityGraph",
                  "ResilienceGraph"):
        fake = types.SimpleNamespace()
        for fn in ("plot_metric", "plot_overfit_comp", "plot_perf", "plot_perf_worst",
                   "plot_coverage", "plot_bandwidth", "plot_psi"):
            setattr(fake, fn, lambda rec, figsize, g=graph, f=fn: calls.append(
                (g, f, rec, figsize)) or "drawn")
        monkeypatch.setattr(rivalkit_module, graph, fake)
    return calls


@pytest.mark.parametrize("model, real", [
    (["A", "Select Model", "B"], ["A", "B"]),
    (["B", "A"], ["B", "A"]),
    (["A", "A", "B", "A"], ["A", "B"]),  # a name given twice is compared once
    (["", "Z", "select model", "C"], ["C"]),
    (["Select Model", "Select Model"], []),
])
def test_construction_keeps_the_registered_models_once(model, real):
    exp = Experiment()
    rk = Rivalkit(experiment=exp, model=model)
    assert rk.model is model and rk.model_real_list == real
    assert rk.experiment is exp
    assert rk.numer_feature_lis == ["x1", "x3", "x4"]


def test_default_model_list_is_each_objects_own_and_a_later_registration_is_not_seen():
    exp = Experiment()
    a, b = Rivalkit(exp), Rivalkit(experiment=exp)
    assert a.model == [] and a.model is not b.model
    a.model.append("A")
    assert b.model == [] and Rivalkit(exp).model == []
    names = ["A", "D"]
    rk = Rivalkit(exp, names)
    exp.registered_pipeline["D"] = object()
    names.append("B")
    assert rk.model == ["A", "D", "B"] and rk.model_real_list == ["A"]
    with pytest.raises(AttributeError):
        Rivalkit()


@pytest.mark.parametrize("call, request_name, args, kwargs", [
    (lambda rk: rk.accuracy(), "get_accuracy", (["A", "B"],), {}),
    (lambda rk: rk.robustness("All Features", 0.02), "get_robust",
     (["A", "B"], ["x1", "x3", "x4"], 0.02), {}),
    (lambda rk: rk.robustness(["x3"], 0.01), "get_robust", (["A", "B"], ["x3"], 0.01), {}),
    (lambda rk: rk.robustness("x3", 0.01), "get_robust", (["A", "B"], "x3", 0.01), {}),
    (lambda rk: rk.reliability(alpha=0.2), "get_reliability", (["A", "B"],), {"alpha": 0.2}),
    (lambda rk: rk.resilience("None"), "get_resilience", (["A", "B"], None), {}),
    (lambda rk: rk.resilience(None), "get_resilience", (["A", "B"], None), {}),
    (lambda rk: rk.resilience("x1"), "get_resilience", (["A", "B"], "x1"), {}),
    (lambda rk: rk.overfit("x1", "histogram", 1.1, 20), "get_overfitting", (["A", "B"],),
     {"fidx1": "x1", "threshold_ratio": 1.1, "method": "histogram", "n_bins": 20}),
])
def test_compute_requests_ask_the_experiment_once(call, request_name, args, kwargs):
    exp = Experiment()
    rk = Rivalkit(exp, ["A", "Select Model", "B", "A"])
    assert call(rk) is None
    assert exp.log == [(request_name, args, kwargs)]
    assert list(exp.log[0][2]) == list(kwargs)  # keyword order
    slot = {"get_accuracy": "accuracy_obj", "get_robust": "robustness_obj",
            "get_reliability": "reliability_obj", "get_overfitting": "overfit_obj",
            "get_resilience": "resilience_obj"}[request_name]
    assert getattr(rk, slot).kind == request_name
    if request_name == "get_robust" and args[1] == ["x1", "x3", "x4"]:
        assert exp.log[0][1][1] is rk.numer_feature_lis


@pytest.mark.parametrize("model", [[], ["A"], ["A", "A", "Select Model"], ["A", "Z"]])
def test_fewer_than_two_distinct_registered_models_are_refused(model):
    exp = Experiment()
    rk = Rivalkit(exp, model)
    for call in (rk.accuracy, lambda: rk.robustness("All Features", 0.01),
                 lambda: rk.reliability(0.1), lambda: rk.overfit("x1", "tree", 1.1, 10),
                 lambda: rk.resilience("None")):
        with pytest.raises(ValueError, match="at least two different registered models"):
            call()
    assert exp.log == [] and not hasattr(rk, "feature") and not hasattr(rk, "accuracy_obj")


def test_a_failed_request_keeps_the_earlier_object_and_overfit_its_new_feature():
    exp = Experiment()
    rk = Rivalkit(exp, ["A", "B"])
    rk.overfit("x1", "histogram", 1.1, 20)
    first = rk.overfit_obj
    exp.fail = "get_overfitting"
    with pytest.raises(RuntimeError, match="experiment failed"):
        rk.overfit("x3", "tree", 1.2, 10)
    assert rk.overfit_obj is first and rk.feature == "x3"
    rk.accuracy()
    old = rk.accuracy_obj
    rk.accuracy()
    assert rk.accuracy_obj is not old and rk.overfit_obj is first


FIGURES = [
    # request, its arguments, compute request, diagnose call, key, input, drawing
    (lambda rk: rk.accuracy_plot("R2", figsize=(10, 5)), "accuracy", ("diagnose_metric", ("R2",), {}),
     "accuracy_plot", None, ("AccuracyGraph", "plot_metric"), (10, 5)),
    (lambda rk: rk.robustness_perf(), "robustness", ("diagnose_perf", (), {}), "robustness_perf",
     None, ("RobustnessGraph", "plot_perf"), (8, 6)),
    (lambda rk: rk.robustness_perf_worst(0.3), "robustness",
     ("diagnose_perf_worst", (), {"worst_ratio": 0.3, "xaxis": "noise_level"}),
     "robustness_perf_worst", {"alpha": 0.3}, ("RobustnessGraph", "plot_perf_worst"), (8, 6)),
    (lambda rk: rk.reliability_coverage(), "reliability", ("diagnose_coverage", (), {}),
     "reliability_coverage", None, ("ReliabilityGraph", "plot_coverage"), (8, 6)),
    (lambda rk: rk.reliability_bandwidth((4, 4)), "reliability", ("diagnose_bandwidth", (), {}),
     "reliability_bandwidth", None, ("ReliabilityGraph", "plot_bandwidth"), (4, 4)),
    (lambda rk: rk.reliability_perf(), "reliability",
     ("diagnose_perf", (), {"bins": 20, "target": "original"}), "reliability_perf", None,
     ("ReliabilityGraph", "plot_perf"), (8, 6)),
    (lambda rk: rk.reliability_perf(10, "calibrated"), "reliability",
     ("diagnose_perf", (), {"bins": 10, "target": "calibrated"}), "reliability_perf", None,
     ("ReliabilityGraph", "plot_perf"), (8, 6)),
    (lambda rk: rk.overfit_perf(), "overfit", ("diagnose", ("x3",), {}), "overfit_plot", None,
     ("OverfitGraph", "plot_overfit_comp"), (8, 6)),
    (lambda rk: rk.resilience_perf(), "resilience", ("diagnose_perf", (), {}), "resilience_perf",
     None, ("ResilienceGraph", "plot_perf"), (8, 6)),
    (lambda rk: rk.resilience_psi(0.1), "resilience", ("diagnose_psi", (0.1,), {}),
     "resilience_psi", {"alpha": 0.1}, ("ResilienceGraph", "plot_psi"), (8, 6)),
]

COMPUTE = {"accuracy": lambda rk: rk.accuracy(),
           "robustness": lambda rk: rk.robustness("All Features", 0.01),
           "reliability": lambda rk: rk.reliability(0.1),
           "overfit": lambda rk: rk.overfit("x3", "histogram", 1.1, 20),
           "resilience": lambda rk: rk.resilience("None")}


@pytest.mark.parametrize("figure, compute, diagnose, key, input_, drawing, figsize", FIGURES)
def test_figure_requests_hand_a_four_key_record_to_their_graph(
        drawn, figure, compute, diagnose, key, input_, drawing, figsize):
    exp = Experiment()
    model = ["A", "Select Model", "ghost", "B"]
    rk = Rivalkit(exp, model)
    with pytest.raises(AttributeError):
        figure(rk)  # before its compute request
    COMPUTE[compute](rk)
    exp.log.clear()
    assert figure(rk) is None
    assert exp.log == [diagnose]
    (graph, fn, record, got_size), = drawn
    assert (graph, fn) == drawing and got_size == figsize
    assert list(record) == ["key", "model", "input", "value"]
    assert record["key"] == key and record["model"] is model and record["input"] == input_
    assert record["value"] == {"payload of": (rk.__dict__[compute + "_obj"].kind, diagnose[0])}


@pytest.mark.parametrize("show, expected", [
    ("accuracy_mse", [("get_accuracy",), ("diagnose_metric", ("MSE",))]),
    ("accuracy_r2", [("get_accuracy",), ("diagnose_metric", ("R2",))]),
    ("accuracy_acc", [("get_accuracy",), ("diagnose_metric", ("ACC",))]),
    ("accuracy_auc", [("get_accuracy",), ("diagnose_metric", ("AUC",))]),
    ("robustness_perf", [("get_robust",), ("diagnose_perf", ())]),
    ("robustness_perf_worst", [("get_robust",), ("diagnose_perf_worst", ())]),
    ("reliability_coverage", [("get_reliability",), ("diagnose_coverage", ())]),
    ("reliability_bandwidth", [("get_reliability",), ("diagnose_bandwidth", ())]),
    ("resilience_perf", [("get_resilience",), ("diagnose_perf", ())]),
    ("resilience_psi", [("get_resilience",), ("diagnose_psi", (0.1,))]),
])
def test_model_compare_runs_one_compute_and_one_figure_request(drawn, show, expected):
    exp = Experiment()
    rk = Rivalkit(exp, ["A", "B"])
    assert rk.model_compare(show) is None
    assert [e[0] for e in exp.log] == [e[0] for e in expected]
    assert exp.log[1][1] == expected[1][1]
    assert len(drawn) == 1 and drawn[0][3] == (8, 6)
    defaults = {"get_overfitting": ((["A", "B"],), {"fidx1": None, "threshold_ratio": 1.1,
                                                    "method": "histogram", "n_bins": 20}),
                # the default empty feature list perturbs every active numeric feature
                "get_robust": ((["A", "B"], ["x1", "x3", "x4"], 0.01), {}),
                "get_reliability": ((["A", "B"],), {"alpha": 0.1}),
                "get_resilience": ((["A", "B"], None), {}),
                "get_accuracy": ((["A", "B"],), {})}
    assert exp.log[0][1:] == defaults[exp.log[0][0]]


@pytest.mark.parametrize("call, request_name, features", [
    (lambda rk: rk.model_compare("robustness_perf"), "get_robust", ["x1", "x3", "x4"]),
    (lambda rk: rk.model_compare("robustness_perf", perturb_features=()), "get_robust",
     ["x1", "x3", "x4"]),
    (lambda rk: rk.robustness([], 0.01), "get_robust", ["x1", "x3", "x4"]),
    (lambda rk: rk.robustness(["x4"], 0.01), "get_robust", ["x4"]),
])
def test_an_empty_feature_list_perturbs_every_active_numeric_feature(drawn, call, request_name,
                                                                     features):
    exp = Experiment()
    rk = Rivalkit(exp, ["A", "B"])
    call(rk)
    assert exp.log[0][0] == request_name and exp.log[0][1][1] == features


@pytest.mark.parametrize("call, message", [
    (lambda rk: rk.model_compare("overfit_perf"), 'target_feature is needed for "overfit_perf"'),
    (lambda rk: rk.model_compare("overfit_perf", target_feature=None),
     "target_feature is needed"),
    (lambda rk: (rk.overfit(None, "tree", 1.1, 10), rk.overfit_perf()),
     "overfit was given feature None"),
])
def test_overfit_perf_without_a_feature_says_which_argument_is_needed(drawn, call, message):
    exp = Experiment()
    rk = Rivalkit(exp, ["A", "B"])
    with pytest.raises(ValueError, match=message) as caught:
        call(rk)
    assert "feature_name0" not in str(caught.value) and drawn == []
    if "target_feature" in message:
        assert exp.log == [] and not hasattr(rk, "feature")  # refused before anything ran


def test_model_compare_passes_its_settings_on(drawn):
    exp = Experiment()
    rk = Rivalkit(exp, ["A", "B"])
    rk.model_compare("robustness_perf_worst", perturb_features="All Features", step=0.05,
                     alpha=0.3, figsize=(5, 5))
    assert exp.log[0] == ("get_robust", (["A", "B"], ["x1", "x3", "x4"], 0.05), {})
    assert exp.log[1] == ("diagnose_perf_worst", (), {"worst_ratio": 0.3, "xaxis": "noise_level"})
    assert drawn[0][2]["input"] == {"alpha": 0.3} and drawn[0][3] == (5, 5)
    rk.model_compare("overfit_perf", target_feature="x4", bins=7, method="tree",
                     threshold_ratio=1.5)
    assert exp.log[2] == ("get_overfitting", (["A", "B"],),
                          {"fidx1": "x4", "threshold_ratio": 1.5, "method": "tree", "n_bins": 7})
    assert rk.feature == "x4" and exp.log[3] == ("diagnose", ("x4",), {})
    rk.model_compare("accuracy_r2")
    rk.model_compare("accuracy_r2")
    assert [e[0] for e in exp.log].count("get_accuracy") == 2


VIEWS = ["accuracy_mse", "accuracy_r2", "accuracy_acc", "accuracy_auc", "overfit_perf",
         "robustness_perf", "robustness_perf_worst", "reliability_coverage",
         "reliability_bandwidth", "resilience_perf", "resilience_psi"]


def test_model_compare_without_a_view_does_nothing(drawn):
    exp = Experiment()
    assert Rivalkit(exp, ["A", "B"]).model_compare() is None
    assert Rivalkit(exp, ["A", "B"]).model_compare(None) is None
    assert exp.log == [] and drawn == []


@pytest.mark.parametrize("show, error, shown", [
    ("robustness", ValueError, "show 'robustness' names no view"),
    ("Accuracy_mse", ValueError, "show 'Accuracy_mse' names no view"),
    ("accuracy_mse ", ValueError, "show 'accuracy_mse ' names no view"),
    ("reliability_perf", ValueError, "show 'reliability_perf' names no view"),
    ("", ValueError, "show '' names no view"),
    (3, TypeError, "show must be the name of a view (a text) or None, got 3"),
    (["accuracy_mse"], TypeError,
     "show must be the name of a view (a text) or None, got ['accuracy_mse']"),
])
def test_model_compare_refuses_a_view_it_does_not_know_naming_those_it_knows(drawn, show, error,
                                                                             shown):
    exp = Experiment()
    rk = Rivalkit(exp, ["A", "B"])
    with pytest.raises(error) as caught:
        rk.model_compare(show)
    message = str(caught.value)
    assert message.startswith(shown + "; the views are ")
    assert message.split("; the views are ")[1] == ", ".join(f'"{v}"' for v in VIEWS)
    # Refused before anything is computed or drawn.
    assert exp.log == [] and drawn == []
    assert not any(hasattr(rk, k + "_obj") for k in ("accuracy", "overfit", "robustness",
                                                      "reliability", "resilience"))


def test_model_compare_stops_at_a_failed_compute_request(drawn):
    exp = Experiment(fail="get_resilience")
    rk = Rivalkit(exp, ["A", "B"])
    with pytest.raises(RuntimeError):
        rk.model_compare("resilience_psi")
    assert drawn == [] and not hasattr(rk, "resilience_obj")


def test_all_features_are_the_active_numeric_ones():
    exp = Experiment()
    exp.data.cfeature_index_list = [3]  # x4 holds category codes
    rk = Rivalkit(exp, ["A", "B"])
    assert rk.numer_feature_lis == ["x1", "x3"]
    rk.robustness("All Features", 0.01)
    assert exp.log[-1][1][1] == ["x1", "x3"]


@pytest.mark.parametrize("model, named", [([], "name 0 registered models: []"),
                                          (["A", "Z"], "name 1 registered model: ['A']")])
def test_the_refusal_counts_the_registered_models_in_words(model, named):
    with pytest.raises(ValueError, match=named.replace("[", r"\[").replace("]", r"\]")):
        Rivalkit(Experiment(), model).accuracy()
