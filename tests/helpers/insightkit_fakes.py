"""A recording stand-in for the experiment object and for InterpretGraph, to check what the
interpretation requests ask for and hand over."""
import types

import numpy as np


def estimator_of(class_name):
    return type(class_name, (), {})()


class RecordingExperiment:
    """Answers every interpretation call with the payload set for it and logs the call."""

    def __init__(self, family="GLMRegressor", interpreted=(), model="m"):
        self.calls = []
        self.interpret_result_dict = {name: {"stored": name} for name in interpreted}
        self.registered_pipeline = {model: types.SimpleNamespace(estimator=estimator_of(family))}
        self.answers = {}
        self.interpretation = None
        self.data = types.SimpleNamespace(truncated_columns_dict_10={},
                                          truncated_columns_dict_15={})
        self.act_inter_lis = {}
        self.inter_effect_trunc_dict = {}

    def _answer(self, name, *args, **kwargs):
        self.calls.append((name, args, kwargs))
        answer = self.answers.get(name)
        return answer() if callable(answer) else answer

    def interpret_single(self, model):
        self._answer("interpret_single", model)
        self.interpret_result_dict[model] = {"stored": model}

    def interpret_fi(self, model):
        return self._answer("interpret_fi", model)

    def interpret_ei(self, model):
        return self._answer("interpret_ei", model)

    def get_interpret(self, model):
        self.calls.append(("get_interpret", (model,), {}))
        return self.interpretation

    def interpret_local_effect(self, **kwargs):
        return self._answer("interpret_local_effect", **kwargs)

    def interpret_local_fi(self, **kwargs):
        return self._answer("interpret_local_fi", **kwargs)

    def interpret_local_tree(self, *args):
        return self._answer("interpret_local_tree", *args)

    def asked(self, name):
        return [c for c in self.calls if c[0] == name]


class RecordingGraph:
    """Takes the place of InterpretGraph: every drawing logs (name, args, kwargs)."""

    def __init__(self):
        self.drawn = []

    def __getattr__(self, name):
        if not name.startswith("plot_"):
            raise AttributeError(name)
        return lambda *args, **kwargs: self.drawn.append((name, args, kwargs))


def ebm_interpretation(n_features=3, lo=(0.0, 10.0, -1.0), hi=(99.0, 20.0, 1.0)):
    """An interpretation object of an explainable boosting machine with one categorical
    feature "colour" (column 1), one continuous "age" (column 0) and the term "age x colour"."""
    seen = []

    def effect(column):
        def predict(matrix):
            seen.append(matrix)
            return matrix[:, column] * 2.0
        return predict

    def pair(matrix):
        seen.append(matrix)
        return matrix[:, 0] * 1000 + matrix[:, 2]

    return types.SimpleNamespace(
        main_effect_={"age": {"fidx": [0], "predict_func": effect(0), "importance": 0.2},
                      "colour": {"fidx": [1], "predict_func": effect(1), "importance": 0.1}},
        interaction_={"age:temp": {"fidx": [0, 2], "predict_func": pair, "importance": 0.05}},
        estimator=types.SimpleNamespace(
            feature_types=["continuous", "categorical", "continuous"],
            preprocessor_=types.SimpleNamespace(col_mapping_={1: {3: 0, 1: 1, 2: 2}})),
        n_features_in_=n_features, min_value_=np.array(lo), max_value_=np.array(hi),
        predictions=seen)
