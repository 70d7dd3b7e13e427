import warnings

import pytest
from sklearn.exceptions import ConvergenceWarning

from vexo.workflow.experiment import quick_experiment

# Every family on one regression and one classification set, trained once per session; the
# boosting machine with fewer bags so the suite stays quick.
ALL = ("glm", "gam", "tree", "ebm", "gaminet", "reludnn")
FAST = {"ebm": {"outer_bags": 2, "interactions": 3}}


@pytest.fixture(scope="session")
def reg_exp():
    return quick_experiment("friedman1", models=ALL, params=FAST)


@pytest.fixture(scope="session")
def clf_exp():
    # Some families stop short of convergence on this set, and say so; the tests here are about
    # other things (that the warnings reach the caller is tested in test_fit_warnings).
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        return quick_experiment("credit_classification", models=ALL, params=FAST)


@pytest.fixture(params=["reg", "clf"])
def any_exp(request, reg_exp, clf_exp):
    return reg_exp if request.param == "reg" else clf_exp
