import numpy as np
import pytest

from vexo.models.tree import (CLASSIFICATION_CRITERIA, REGRESSION_CRITERIA,
                              VxDecisionTreeClassifier, VxDecisionTreeRegressor)

X = np.random.default_rng(0).normal(size=(60, 2))
Y_REG = np.abs(X[:, 0]) + 0.5
Y_CLS = (X[:, 0] > 0).astype(int)


# Each tree takes its own task's criteria and refuses the other's by name, instead of training
# another model than the one asked for.
@pytest.mark.parametrize("cls, y, own, foreign, task", [
    (VxDecisionTreeRegressor, Y_REG, REGRESSION_CRITERIA, CLASSIFICATION_CRITERIA, "regression"),
    (VxDecisionTreeClassifier, Y_CLS, CLASSIFICATION_CRITERIA, REGRESSION_CRITERIA,
     "classification"),
])
@pytest.mark.filterwarnings("ignore:Value .*friedman_mse.* is deprecated:FutureWarning")
def test_tree_takes_its_task_criteria_only(cls, y, own, foreign, task):
    assert cls().criterion == own[0]
    for criterion in own:
        assert cls(criterion=criterion).fit(X, y).tree_.node_count > 1
    for criterion in foreign + ("", None):
        tree = cls(criterion=criterion)
        with pytest.raises(ValueError, match=f"criterion {criterion!r} is not a {task} "
                                             f"criterion; a {task} tree takes one of "
                                             f"{', '.join(own)}"):
            tree.fit(X, y)
        assert not hasattr(tree, "tree_")
