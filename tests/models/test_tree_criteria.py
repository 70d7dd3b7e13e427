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


# Finite values beyond the 32-bit float range the trees split in: scikit-learn called them
# "infinity or a value too large for dtype('float32')" and named no column.
@pytest.mark.parametrize("cls, y", [(VxDecisionTreeRegressor, Y_REG),
                                    (VxDecisionTreeClassifier, Y_CLS)])
@pytest.mark.parametrize("call", ["fit", "predict"])
def test_values_beyond_the_float32_range_are_refused_by_column(cls, y, call):
    huge = X.copy()
    huge[3, 1] = -1e300
    tree = cls().fit(X, y)
    with pytest.raises(ValueError, match=r"^X holds values beyond the 32-bit float range \(about "
                                         r"3\.4e38\) in column 1; decision trees compare values "
                                         r"as 32-bit floats: rescale them\.$"):
        tree.fit(huge, y) if call == "fit" else tree.predict(huge)
    assert tree.predict(X * 1e30).shape == (60,)  # within the range: taken
