"""Checks shared by the tests that run a search on a feature in other units."""
import numpy as np
from sklearn.base import BaseEstimator, RegressorMixin


class Zero(RegressorMixin, BaseEstimator):
    """Predicts 0 for every row: the per-row errors are the targets' squares."""

    def predict(self, x):
        return np.zeros(len(x))


def same_as_first_units(got, base, c, table):
    """`got`, a region table's numbers with its bounds divided by the units `c`, against `base`,
    those of the first units tried (None before it): the base to keep for the next units."""
    if base is None:
        return got
    assert got.shape == base.shape, (c, table)
    np.testing.assert_allclose(got, base, rtol=1e-9, err_msg=str(c))
    return base
