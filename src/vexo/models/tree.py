"""Decision-tree model family: scikit-learn trees under the names the interpretation panels recognise."""

import numpy as np
from scipy.sparse import issparse
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

from vexo.models.levels import LevelBaseline

__all__ = ["VxDecisionTreeRegressor", "VxDecisionTreeClassifier", "REGRESSION_CRITERIA",
           "CLASSIFICATION_CRITERIA"]

# The split criteria each task's tree takes, the first being its default.
REGRESSION_CRITERIA = ("squared_error", "friedman_mse", "absolute_error", "poisson")
CLASSIFICATION_CRITERIA = ("gini", "entropy", "log_loss")


def _check_criterion(criterion, allowed, task):
    # A criterion of the other task is refused by name: replacing it unseen would train another
    # model than the one asked for.
    if not isinstance(criterion, str) or criterion not in allowed:
        raise ValueError(f"criterion {criterion!r} is not a {task} criterion; a {task} tree "
                         f"takes one of {', '.join(allowed)}.")


def _refuse_beyond_float32(X):
    # The trees split in 32-bit floats: a finite value beyond that range fails in scikit-learn
    # as "infinity or a value too large for dtype('float32')", naming no column.
    if issparse(X):
        return  # scikit-learn's own check reads sparse data
    try:
        values = np.asarray(X, dtype=np.float64)
    except (TypeError, ValueError):
        return  # not numbers: scikit-learn's own check says so
    if values.ndim != 2 or values.size == 0:
        return
    # Two reductions without temporaries settle the common case; NaN is skipped by fmin/fmax.
    most = float(np.finfo(np.float32).max)
    if -most <= np.fmin.reduce(values, axis=None) and np.fmax.reduce(values, axis=None) <= most:
        return
    with np.errstate(invalid="ignore"):
        beyond = np.isfinite(values) & (np.abs(values) > most)
    columns = np.flatnonzero(beyond.any(axis=0))
    if columns.size:
        listed = ", ".join(str(int(c)) for c in columns[:5]) + (", ..." if columns.size > 5 else "")
        raise ValueError(f"X holds values beyond the 32-bit float range (about 3.4e38) in column"
                         f"{'s' if columns.size > 1 else ''} {listed}; decision trees compare "
                         "values as 32-bit floats: rescale them.")


class _TaskTree:
    # What both trees add to scikit-learn's: a criterion check for their task before fitting,
    # and the baseline level for categorical levels without training rows when predicting.
    _criteria = ()
    _task = ""

    def fit(self, X, y, sample_weight=None, check_input=True):
        """Fit as scikit-learn does, after refusing (`ValueError`) a criterion that does not
        belong to the tree's task (`REGRESSION_CRITERIA` or `CLASSIFICATION_CRITERIA`) and
        finite values beyond the 32-bit float range the tree splits in."""
        _check_criterion(self.criterion, self._criteria, self._task)
        _refuse_beyond_float32(X)
        return super().fit(X, y, sample_weight=sample_weight, check_input=check_input)

    def _validate_X_predict(self, X, check_input):
        # The one entry of predict, predict_proba, apply and decision_path: a categorical level
        # without training rows takes its column's baseline level (set by the experiment).
        if check_input:
            _refuse_beyond_float32(X)
        X = super()._validate_X_predict(X, check_input)
        baseline = getattr(self, "level_baseline_", None)
        if isinstance(baseline, LevelBaseline):
            X = baseline.apply(X).astype(X.dtype, copy=False)
        return X


class VxDecisionTreeRegressor(_TaskTree, DecisionTreeRegressor):
    """Decision-tree regressor with the training panel's defaults.

    Parameters are scikit-learn's `DecisionTreeRegressor` ones; the defaults differ only in
    `max_depth` (5), `min_samples_leaf` (5) and `random_state` (0), so that a tree built from
    the hyper-parameter table is small enough to draw and is reproducible.
    """

    _criteria, _task = REGRESSION_CRITERIA, "regression"

    def __init__(self, *, criterion="squared_error", splitter="best", max_depth=5,
                 min_samples_split=2, min_samples_leaf=5, min_weight_fraction_leaf=0.0,
                 max_features=None, random_state=0, max_leaf_nodes=None,
                 min_impurity_decrease=0.0, ccp_alpha=0.0, monotonic_cst=None):
        super().__init__(
            criterion=criterion, splitter=splitter, max_depth=max_depth,
            min_samples_split=min_samples_split, min_samples_leaf=min_samples_leaf,
            min_weight_fraction_leaf=min_weight_fraction_leaf, max_features=max_features,
            random_state=random_state, max_leaf_nodes=max_leaf_nodes,
            min_impurity_decrease=min_impurity_decrease, ccp_alpha=ccp_alpha,
            monotonic_cst=monotonic_cst)


class VxDecisionTreeClassifier(_TaskTree, DecisionTreeClassifier):
    """Decision-tree classifier with the training panel's defaults.

    Parameters are scikit-learn's `DecisionTreeClassifier` ones; the defaults differ only in
    `max_depth` (5), `min_samples_leaf` (5) and `random_state` (0).
    """

    _criteria, _task = CLASSIFICATION_CRITERIA, "classification"

    def __init__(self, *, criterion="gini", splitter="best", max_depth=5,
                 min_samples_split=2, min_samples_leaf=5, min_weight_fraction_leaf=0.0,
                 max_features=None, random_state=0, max_leaf_nodes=None,
                 min_impurity_decrease=0.0, class_weight=None, ccp_alpha=0.0,
                 monotonic_cst=None):
        super().__init__(
            criterion=criterion, splitter=splitter, max_depth=max_depth,
            min_samples_split=min_samples_split, min_samples_leaf=min_samples_leaf,
            min_weight_fraction_leaf=min_weight_fraction_leaf, max_features=max_features,
            random_state=random_state, max_leaf_nodes=max_leaf_nodes,
            min_impurity_decrease=min_impurity_decrease, class_weight=class_weight,
            ccp_alpha=ccp_alpha, monotonic_cst=monotonic_cst)
