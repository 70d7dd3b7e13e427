import types

import numpy as np
import pytest
from insightkit_fakes import RecordingExperiment, RecordingGraph, ebm_interpretation

import vexo.workflow.insightkit as insightkit
from vexo.workflow.insightkit import Insightkit


@pytest.fixture
def graph(monkeypatch):
    g = RecordingGraph()
    monkeypatch.setattr(insightkit, "InterpretGraph", g)
    return g


def kit(family="GLMRegressor", **kw):
    experiment = RecordingExperiment(family=family, interpreted=("m",), **kw)
    return Insightkit(experiment=experiment, model="m"), experiment


@pytest.mark.parametrize("interpreted, model, calls", [
    (("m",), "m", 0), ((), "m", 1), ((), "", 1), (("",), "", 0)])
def test_constructor_interprets_only_new_models(interpreted, model, calls):
    experiment = RecordingExperiment(interpreted=interpreted, model=model)
    k = Insightkit(experiment=experiment, model=model)
    assert k.experiment is experiment and k.model == model
    assert experiment.asked("interpret_single") == [("interpret_single", (model,), {})] * calls
    Insightkit(experiment=experiment, model=model)
    assert len(experiment.asked("interpret_single")) == calls


def test_constructor_without_experiment_fails():
    with pytest.raises(AttributeError):
        Insightkit()


@pytest.mark.parametrize("model, error, message", [
    # One name is asked for: a list, a tuple, a set or a number is refused by what it is.
    (["m"], TypeError, r"^model must be one registered model name \(a text\), got \['m'\]$"),
    (("m",), TypeError, r"got \('m',\)$"),
    ({"m"}, TypeError, r"got \{'m'\}$"),
    (3, TypeError, r"got 3$"),
    (None, TypeError, r"got None$"),
    (b"m", TypeError, r"got b'm'$"),
    ("M", KeyError, 'No registered model named "M"; registered: "m"'),
])
def test_constructor_refuses_what_is_no_registered_name(model, error, message):
    experiment = RecordingExperiment(model="m")
    with pytest.raises(error, match=message):
        Insightkit(experiment=experiment, model=model)
    assert experiment.asked("interpret_single") == []


def test_constructor_says_when_no_model_is_registered():
    experiment = RecordingExperiment(model="m")
    experiment.registered_pipeline = {}
    with pytest.raises(KeyError, match='"m"; no model is registered yet'):
        Insightkit(experiment=experiment, model="m")


def test_fi_returns_a_copy_without_title(graph):
    k, experiment = kit()
    payload = {"feature_names": ["a"], "importance": [1.0], "title": "T"}
    experiment.answers["interpret_fi"] = payload
    assert k.fi() is None
    data = k.fi(return_data=True, figsize=(3, 3))
    assert data == {"feature_names": ["a"], "importance": [1.0]}
    # The experiment's payload keeps its title for the next request.
    assert payload["title"] == "T"
    (_, (first,), kw0), (_, (second,), kw1) = graph.drawn
    assert first == {"key": "fi", "model": "m", "input": None, "value": payload}
    assert kw0 == {"figsize": (8, 6)} and kw1 == {"figsize": (3, 3)}
    assert len(experiment.asked("interpret_fi")) == 2


def test_ei_and_coef_records(graph):
    k, experiment = kit()
    experiment.answers["interpret_ei"] = {"type": "effect"}
    k.ei()
    k.coef()
    k.coef("colour", figsize=(4, 4))
    assert [d[0] for d in graph.drawn] == ["plot_ei", "plot_coef", "plot_coef"]
    assert graph.drawn[0][1] == ({"key": "ei", "model": "m", "input": None,
                                  "value": {"type": "effect"}},)
    assert graph.drawn[1][1][1] == "Numeric" and graph.drawn[1][1][0]["key"] == "glm_coef"
    assert graph.drawn[2][1][1] == "colour" and graph.drawn[2][2] == {"figsize": (4, 4)}


def test_local_requests(graph):
    k, experiment = kit()
    experiment.answers["interpret_local_fi"] = {"x": [], "title": "t"}
    assert k.ei_local(7) is None
    assert k.fi_local(3) is None
    record = k.fi_local("5", centered=False, return_data="yes")
    assert record == {"key": "local_fi", "model": "m", "input": {"idx": "5"},
                      "value": {"x": [], "title": "t"}}
    assert record is graph.drawn[-1][1][0]
    assert k.fi_local(1, return_data=0) is None
    assert experiment.asked("interpret_local_effect") == [
        ("interpret_local_effect", (), {"model": "m", "sample_index": 7})]
    assert experiment.asked("interpret_local_fi")[1][2] == {
        "model": "m", "sample_index": "5", "centered": False}


def test_tree_requests(graph):
    k, experiment = kit()
    k.get_tree()
    k.get_tree(4, 2, figsize=(12, 6))
    experiment.answers["interpret_local_tree"] = {"node_related": [0, 1, 4, 5, 6]}
    k.get_local_tree(7, figsize=(8, 6))
    experiment.answers["interpret_local_tree"] = None
    k.get_local_tree(8)
    (_, (r0,), kw0), (_, (r1,), kw1), (_, (r2,), kw2), (_, (r3,), kw3) = graph.drawn
    assert r0 == {"key": "global_tree", "model": "m", "input": {"depth": 3, "root": 0},
                  "value": {"stored": "m"}} and kw0 == {"figsize": None}
    assert r1["input"] == {"depth": 2, "root": 4} and kw1 == {"figsize": (12, 6)}
    assert r2["key"] == "global_tree" and r2["input"] == {"idx": 7} and kw2 == {"figsize": (20, 5)}
    assert r3["value"] is None and kw3 == {}
    assert experiment.asked("interpret_local_tree")[0][1] == ("m", 7)


class Stored:
    feature_names = ["a", "b"]
    all_bias_weight = np.array([[0.0, 1.0, 2.0], [0.0, -1.0, 0.5]])
    count_llms = np.array([2, 1])
    feature_importance = np.array([0.4, 0.6])

    def summary(self):
        return "the summary table"


def test_llm_requests_on_a_relu_network(monkeypatch, shown):
    k, experiment = kit()
    experiment.interpret_result_dict["m"] = Stored()
    displayed = []
    monkeypatch.setattr(insightkit, "display", displayed.append)
    assert k.llm_df() is None and displayed == ["the summary table"]
    assert k.llm_violin(figsize=(20, 20)) is None
    assert tuple(shown[0].get_size_inches()) == (6, 2.5)


@pytest.mark.parametrize("stored", [{"tree": "a decision tree's record"}, "missing"])
def test_llm_requests_refuse_other_models(capsys, shown, stored):
    k, experiment = kit()
    if stored == "missing":
        del experiment.interpret_result_dict["m"]
    else:
        experiment.interpret_result_dict["m"] = stored
    assert k.llm_df() is None and k.llm_violin() is None
    assert capsys.readouterr().out == "Not supported\nNot supported\n" and shown == []


def test_llm_requests_let_interrupts_through():
    k, experiment = kit()

    class Interrupting:
        def summary(self):
            raise KeyboardInterrupt

        @property
        def feature_names(self):
            raise KeyboardInterrupt

    experiment.interpret_result_dict["m"] = Interrupting()
    with pytest.raises(KeyboardInterrupt):
        k.llm_df()
    with pytest.raises(KeyboardInterrupt):
        k.llm_violin()


# Main effect -----------------------------------------------------------------------------------

def main_record(graph):
    (name, (record,), kwargs), = graph.drawn
    assert name == "plot_main_effect"
    return record


@pytest.mark.parametrize("categories, texts", [
    ({"colour": ["red", "green", "blue", "grey"]}, ["green", "blue", "grey"]),
    ({}, ["1", "2", "3"]),  # a data set without texts for it shows the codes
])
def test_ebm_categorical_main_effect_in_the_data_order_with_level_texts(graph, categories,
                                                                        texts):
    k, experiment = kit("ExplainableBoostingRegressor")
    experiment.interpretation = ebm_interpretation()
    experiment.data.categories = categories
    # The model's mapping holds the codes 3, 1, 2 in that order, and its arrays follow it.
    entry = experiment.interpretation.main_effect_["colour"]
    entry.update(values=np.array([0.3, 0.1, 0.2]),
                 density={"names": np.array([3.0, 1.0, 2.0]), "scores": np.array([5.0, 3.0, 2.0])})
    k.main_effect("colour")
    record = main_record(graph)
    assert list(record) == ["key", "model", "model_type", "input", "value"]
    value = record["value"]
    assert record["model_type"] == "ebm" and record["input"] == {"feature": "colour"}
    # "red" (code 0) is no level of the model's mapping: it has no bar, and the record says why.
    unmeasured = {"red": "no training rows"} if categories else None
    assert list(value) == ["feature", "feature_type", "categories", "output"] + (
        ["unmeasured"] if unmeasured else [])
    assert value.get("unmeasured") == unmeasured
    assert value["categories"] == texts
    output = value["output"]
    assert output["values"].tolist() == [0.1, 0.2, 0.3]
    assert output["density"]["names"] == texts
    assert output["density"]["scores"].tolist() == [3.0, 2.0, 5.0]
    assert output["importance"] == 0.1
    # The interpretation object's own entry is left as the model keeps it.
    assert entry["values"].tolist() == [0.3, 0.1, 0.2]
    assert experiment.interpretation.predictions == []


def test_ebm_continuous_main_effect_grid(graph):
    k, experiment = kit("ExplainableBoostingClassifier")
    experiment.interpretation = ebm_interpretation()
    k.main_effect("age", figsize=(5, 5))
    value = main_record(graph)["value"]
    assert list(value) == ["feature", "feature_type", "xgrid", "ygrid", "output"]
    assert value["xgrid"].tolist() == list(np.arange(100.0))
    (matrix,) = experiment.interpretation.predictions
    assert matrix.shape == (100, 3) and not matrix[:, 1:].any()
    assert value["ygrid"].tolist() == list(np.arange(100.0) * 2)
    assert graph.drawn[0][2] == {"figsize": (5, 5)}


@pytest.mark.parametrize("family, interpretation, model_type", [
    ("GAMINetRegressor", {"age": {"type": "continuous"}}, "gami"),
    ("GAMClassifier", {"effect": {"age": {"feature_type": "numerical"}}}, "gam"),
])
def test_gami_and_gam_main_effect_forward_their_entry(graph, family, interpretation, model_type):
    k, experiment = kit(family)
    experiment.interpretation = interpretation
    k.main_effect("age")
    record = main_record(graph)
    assert record["model_type"] == model_type
    entry = interpretation["age"] if model_type == "gami" else interpretation["effect"]["age"]
    assert record["value"]["output"] is entry
    assert record["value"]["feature_type"] in ("continuous", "numerical")


def dnn_kit(names, cut10):
    k, experiment = kit("ReluDNNRegressor")
    experiment.data.truncated_columns_dict_10 = cut10
    experiment.interpret_result_dict["m"] = types.SimpleNamespace(feature_names=np.array(names))
    experiment.interpretation = types.SimpleNamespace(
        n_features=len(names), nllms_top=2, sample_idx_by_llms=[[0], [1]], x=np.zeros((2, 2)),
        all_weights=np.zeros((2, 2)), feature_names=names, feature_importance=[1, 2],
        all_bias_weight=np.zeros((2, 3)), center_llms=np.zeros((2, 2)), count_llms=[1, 1],
        all_biases=np.zeros((2, 1)))
    return k, experiment


def test_dnn_main_effect_uses_the_shortened_name(graph):
    k, _ = dnn_kit(["first_feat", "second_fe"], {"first_feature": "first_feat",
                                                 "second_feature": "second_fe"})
    k.main_effect("second_feature")
    record = main_record(graph)
    assert record["input"] == {"feature": "second_fe"}
    assert record["value"]["feature"] == "second_fe" and record["value"]["feature_id"] == 2


def test_dnn_main_effect_refuses_colliding_cut_names(graph, capsys):
    k, _ = dnn_kit(["long_name_", "long_name_"], {"long_name_one": "long_name_",
                                                  "long_name_two": "long_name_"})
    k.main_effect("long_name_two")
    assert "more than one feature" in capsys.readouterr().out and graph.drawn == []


def test_other_family_main_effect_still_asks_for_interpretation(graph):
    k, experiment = kit("GLMRegressor")
    k.main_effect(None)
    record = main_record(graph)
    assert record["model_type"] == "others" and record["value"] is None
    assert record["input"] == {"feature": None}
    assert experiment.asked("get_interpret") == [("get_interpret", ("m",), {})]


# Interaction effect ----------------------------------------------------------------------------

def inter_kit(family="ExplainableBoostingRegressor", active=("age x temp",),
              terms=None):
    k, experiment = kit(family)
    experiment.interpretation = ebm_interpretation()
    experiment.act_inter_lis["m"] = list(active)
    experiment.inter_effect_trunc_dict["m"] = terms or {"age:temp": "age x temp"}
    return k, experiment


def test_interaction_none_asks_nothing(graph, capsys):
    k, experiment = inter_kit()
    k.interaction_effect("None")
    assert capsys.readouterr().out == "No interaction effect\n"
    assert experiment.asked("get_interpret") == [] and graph.drawn == []


@pytest.mark.parametrize("feature1, error, message", [
    (None, TypeError, "feature1 is needed: an interaction effect is drawn for two features, "
                      "feature0 and feature1, and feature1 is None"),
    (3, TypeError, "feature1 must be a feature name \\(text\\), got 3"),
])
def test_interaction_without_a_second_feature_name_says_what_is_needed(graph, feature1, error,
                                                                         message):
    k, experiment = inter_kit()
    with pytest.raises(error, match=message):
        k.interaction_effect("age", feature1)
    assert experiment.asked("get_interpret") == [] and graph.drawn == []
    with pytest.raises(TypeError, match="feature0 must be a feature name"):
        k.interaction_effect(["age"], "temp")


def test_ebm_surface_in_either_order(graph):
    k, experiment = inter_kit()
    k.interaction_effect("temp", "age")
    (_, (record,), _), = graph.drawn
    assert record["input"] == {"feature0": "age:temp", "feature1": "age"}
    value = record["value"]
    assert list(value) == ["extent", "ygrid", "importance", "noise_scale"]
    # Without the model's training rows there is no spread to tell noise by.
    assert value["noise_scale"] is None
    assert value["extent"] == [0.0, 99.0, -1.0, 1.0]
    grid = value["ygrid"]
    assert grid.shape == (100, 100)
    # Row 0 holds the second feature's largest value, column 0 the first's smallest.
    assert grid[0, 0] == pytest.approx(0 * 1000 + 1.0)
    assert grid[99, 99] == pytest.approx(99 * 1000 - 1.0)
    (matrix,) = experiment.interpretation.predictions
    assert matrix.shape == (10_000, 3) and not matrix[:, 1].any()


def test_ebm_surface_with_a_categorical_side_is_one_band_per_level(graph):
    k, experiment = inter_kit(active=("age x colour",), terms={"age:colour": "age x colour"})
    pair = lambda m: m[:, 0] * 1000 + m[:, 1]  # noqa: E731
    experiment.interpretation.interaction_["age:colour"] = {
        "fidx": [0, 1], "predict_func": pair, "importance": 0.05}
    experiment.interpretation.feature_names_ = ["age", "colour", "temp"]
    experiment.data.categories = {"colour": ["red", "green", "blue", "grey"]}
    k.interaction_effect("age", "colour")
    (_, (record,), _), = graph.drawn
    value = record["value"]
    # Codes 1, 2, 3 in the data's order from the bottom up, one row each; no code between them.
    assert value["yticklabels"] == ["green", "blue", "grey"] and "xticklabels" not in value
    assert value["extent"] == [0.0, 99.0, -0.5, 2.5]
    assert value["ygrid"].shape == (3, 100)
    assert value["ygrid"][:, 0].tolist() == [3.0, 2.0, 1.0]


def test_interaction_prefers_the_callers_order(graph):
    k, experiment = inter_kit(active=("temp x age", "age x temp"),
                              terms={"t1": "temp x age", "age:temp": "age x temp"})
    k.interaction_effect("age", "temp")
    assert graph.drawn[0][1][0]["input"]["feature0"] == "age:temp"


def test_inactive_pair_and_colliding_terms(graph, capsys):
    k, _ = inter_kit()
    k.interaction_effect("age", "colour")
    assert capsys.readouterr().out == "No this interaction effect\n"
    k, _ = inter_kit(terms={"age:temp": "age x temp", "age:temp2": "age x temp"})
    k.interaction_effect("age", "temp")
    assert "more than one interaction" in capsys.readouterr().out
    assert graph.drawn == []


def test_gami_interaction_forwards_the_term_entry(graph):
    k, experiment = inter_kit("GAMINetClassifier")
    experiment.interpretation = {"age:temp": {"outputs": "surface"}}
    k.interaction_effect("age", "temp")
    (_, (record,), _), = graph.drawn
    assert record["model_type"] == "gami" and record["value"] == {"outputs": "surface"}


def test_dnn_interaction_positions(graph, capsys):
    k, experiment = dnn_kit(["alpha_feat", "beta_featu"],
                            {"alpha_feature": "alpha_feat", "beta_feature": "beta_featu"})
    experiment.data.truncated_columns_dict_15 = {"alpha_feature": "alpha_feature",
                                                 "beta_feature": "beta_feature"}
    k.interaction_effect("beta_feature", "beta_feature")
    k.interaction_effect("alpha_feature", "beta_feature")
    first, second = (d[1][0] for d in graph.drawn)
    assert first["value"]["feature_idx"] == [2, 2]
    assert second["value"]["feature_idx"] == [1, 2]
    assert second["input"] == {"feature0": "alpha_feat", "feature1": "beta_featu"}
    experiment.data.truncated_columns_dict_15["gamma"] = "beta_feature"
    k.interaction_effect("alpha_feature", "beta_feature")
    assert "more than one feature" in capsys.readouterr().out and len(graph.drawn) == 2


def test_gam_has_no_interaction_family(graph):
    k, _ = inter_kit("GAMRegressor")
    k.interaction_effect("age", "temp")
    (_, (record,), _), = graph.drawn
    assert record["model_type"] == "others" and record["value"] is None
    assert record["input"] == {"feature0": "age", "feature1": "temp"}


# Dispatcher ------------------------------------------------------------------------------------

@pytest.fixture
def spied(monkeypatch):
    """Replaces every request of Insightkit by a recorder."""
    calls = []
    for request in ("fi", "ei", "coef", "main_effect", "interaction_effect", "ei_local",
                    "fi_local", "get_tree", "get_local_tree", "llm_df", "llm_violin"):
        def record(self, *args, _name=request, **kwargs):
            calls.append((_name, args, kwargs))
            return f"{_name} data"
        monkeypatch.setattr(Insightkit, request, record)
    return calls


@pytest.mark.parametrize("family, kwargs, calls, out, result", [
    ("GLMRegressor", {}, [], "", None),
    ("GLMRegressor", {"show": "global_fi", "figsize": (5, 5)},
     [("fi", (), {"return_data": False, "figsize": (5, 5)})], "", None),
    ("GLMRegressor", {"show": "global_fi", "return_data": True},
     [("fi", (), {"return_data": True, "figsize": (8, 6)})], "", "fi data"),
    ("GLMRegressor", {"show": "global_ei"}, [("ei", (), {"figsize": (8, 6)})], "", None),
    ("ReluDNNRegressor", {"show": "global_ei"}, [], "Not supported\n", None),
    ("GLMRegressor", {"show": "llm_pc"}, [], "Not supported\n", None),
    ("ReluDNNClassifier", {"show": "llm_pc"}, [("ei", (), {"figsize": (8, 6)})], "", None),
    ("GLMRegressor", {"show": "global_effect_plot", "uni_feature": "a"},
     [("main_effect", ("a",), {"figsize": (8, 6)})], "", None),
    ("GLMRegressor", {"show": "global_effect_plot"},
     [("main_effect", (None,), {"figsize": (8, 6)})], "", None),
    ("GLMRegressor", {"show": "global_effect_plot", "bi_features": ["a", "b", "c"]},
     [("interaction_effect", ("a", "b"), {"figsize": (8, 6)})], "", None),
    ("GLMRegressor", {"show": "global_effect_plot", "uni_feature": "a", "bi_features": ["a", "b"]},
     [], "Cannot input both uni_feature and bi_features\n", None),
    ("GLMRegressor", {"show": "local_fi", "sample_id": 4, "return_data": True, "centered": False},
     [("fi_local", (4,), {"centered": False, "return_data": True, "figsize": (8, 6)})], "",
     "fi_local data"),
    ("GLMRegressor", {"show": "local_fi"},
     [("fi_local", (0,), {"centered": True, "return_data": False, "figsize": (8, 6)})], "", None),
    ("GLMRegressor", {"show": "local_ei", "sample_id": 2},
     [("ei_local", (2,), {"figsize": (8, 6)})], "", None),
    ("GLMRegressor", {"show": "llm_summary"}, [("llm_df", (), {})], "", None),
    ("GLMRegressor", {"show": "llm_violin", "figsize": (5, 5)}, [("llm_violin", (), {})], "", None),
    ("GLMRegressor", {"show": "tree_global", "root": 2, "depth": 1, "figsize": (5, 5)},
     [("get_tree", (2, 1), {})], "", None),
    ("GLMRegressor", {"show": "tree_local", "sample_id": 9}, [("get_local_tree", (9,), {})], "", None),
    ("GLMRegressor", {"show": "glm_coef", "uni_feature": "colour", "figsize": (5, 5)},
     [("coef", ("colour",), {})], "", None),
    # Without a group the numeric coefficients are shown rather than an empty chart.
    ("GLMRegressor", {"show": "glm_coef"}, [("coef", ("Numeric",), {})], "", None),
])
def test_dispatcher(spied, capsys, family, kwargs, calls, out, result):
    k, _ = kit(family)
    assert k.model_interpret(**kwargs) == result
    assert spied == calls
    assert capsys.readouterr().out == out


VIEWS = ('"global_fi", "global_ei", "global_effect_plot", "local_fi", "local_ei", '
         '"llm_summary", "llm_violin", "llm_pc", "tree_global", "tree_local", "glm_coef"')


@pytest.mark.parametrize("show, error, said", [
    # A misspelt view drew nothing and said nothing.
    ("Global_fi", ValueError, "show must name a view, got 'Global_fi'; the views are "),
    ("", ValueError, "show must name a view, got ''; the views are "),
    (3, TypeError, "show must be the name of a view (a text) or None, got 3; the views are "),
    (["global_fi"], TypeError,
     "show must be the name of a view (a text) or None, got ['global_fi']; the views are "),
])
def test_dispatcher_refuses_a_view_it_does_not_know(spied, capsys, show, error, said):
    k, _ = kit()
    with pytest.raises(error) as caught:
        k.model_interpret(show)
    assert str(caught.value) == said + VIEWS
    assert spied == [] and capsys.readouterr().out == ""


def test_dispatcher_short_pair_fails(spied):
    k, _ = kit()
    with pytest.raises(IndexError):
        k.model_interpret("global_effect_plot", bi_features=["a"])


def test_interpret_graph_can_be_made_and_keeps_its_drawings_static():
    graph = insightkit.InterpretGraph()
    drawings = [n for n, m in vars(insightkit.InterpretGraph).items() if isinstance(m, staticmethod)]
    assert "plot_fi" in drawings and "plot_tree_diag" in drawings
    for name in drawings:
        assert getattr(graph, name) is getattr(insightkit.InterpretGraph, name)
    with pytest.raises(TypeError, match="__init__"):
        insightkit.InterpretGraph(1)
