"""A decision tree trained with a categorical attribute reads in levels: its diagram, its local
decision path and their split rules name the levels each branch holds, never a code threshold,
and the levels named are those whose rows take the branch."""

import re

import numpy as np
import pytest
from matplotlib.text import Annotation

from mixed_categorical import mixed_frame
from vexo.workflow.experiment import Experiment
from vexo.workflow.insightkit import Insightkit
from vexo.workflow.sourcekit import DataLoadAPI

RULE = re.compile(r"^cat (in|not in) \{(.*)\}$")


@pytest.fixture(scope="module", params=["Regression", "Classification"])
def experiment(request):
    task = request.param
    frame = mixed_frame().drop(columns=["label" if task == "Regression" else "y"])
    dataset = DataLoadAPI().data_load(data=frame)
    dataset.prepare_data(target="y" if task == "Regression" else "label", test_ratio=0.2,
                         random_state=0, task_type=task)
    exp = Experiment(dataset)
    exp.model_list = ["tree"]
    record = exp.model_prepare()["tree"]
    exp.custom_model_dict["tree"] = record
    assert exp.singlerun("tree") == "trained"
    exp.register_model(record["pipeline"], name="tree")
    return exp


def box_texts(fig):
    ax = fig.axes[0]
    return [a.get_text().replace("\n", " ") for a in ax.texts
            if isinstance(a, Annotation) and a.get_bbox_patch() is not None and a.get_visible()]


def test_categorical_splits_name_the_levels_each_branch_holds(experiment):
    data = experiment.data
    Insightkit(experiment, "tree")  # interprets the model
    payload = experiment.interpret_result_dict["tree"]
    est = payload["tree"]
    tree = est.tree_
    j = data.feature_names.index("cat")
    levels = data.categories["cat"]
    rules = payload["split_rules"]
    on_cat = [n for n in range(tree.node_count)
              if tree.children_left[n] != -1 and tree.feature[n] == j]
    assert on_cat and sorted(rules) == on_cat
    row = data.train_x[:1].copy()
    for node, rule in rules.items():
        kind, named = RULE.match(rule).groups()
        named = named.split(", ")
        assert set(named) <= set(levels)
        for code, level in enumerate(levels):
            row[0, j] = code
            path = set(est.decision_path(row).indices)
            if node not in path:
                continue
            goes_left = tree.children_left[node] in path
            assert goes_left == ((level in named) == (kind == "in")), (rule, level)


def test_tree_diagram_and_decision_path_show_level_texts(shown, experiment):
    kit = Insightkit(experiment, "tree")
    kit.get_tree(0, 5)
    test_row = int(experiment.data.te_idx[0])
    kit.get_local_tree(test_row)
    levels = experiment.data.categories["cat"]
    for fig in shown:
        texts = box_texts(fig)
        assert not any(re.search(r"\bcat <=", t) for t in texts), texts
        ruled = [t for t in texts if re.search(r"\bcat (not )?in \{", t)]
        assert ruled or fig is shown[1]
        for t in ruled:
            assert any(level in t for level in levels)
    assert any(re.search(r"\bcat (not )?in \{", t) for t in box_texts(shown[0]))
