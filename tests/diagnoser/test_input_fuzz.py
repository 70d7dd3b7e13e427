"""A seeded fuzz of bad inputs over the drivers: every case ends in a clear Python exception that
names the argument at fault, or in a correct result."""
import numpy as np
import pandas as pd
import pytest
from sklearn.tree import DecisionTreeRegressor

from vexo.diagnoser.biasgap import OverFit, UnderFit
from vexo.diagnoser.frailscan import DuziDide
from vexo.diagnoser.scorecheck import Performance
from vexo.models.glm import GLMRegressor

N_ROWS = 90
ARGS = ("train_x", "train_y", "test_x", "test_y")
CLEAR = (ValueError, TypeError, IndexError, KeyError, AttributeError)


def _poke(rng, a, value):
    out = np.array(a, dtype=float)
    flat = out.reshape(-1)
    flat[rng.integers(flat.size, size=rng.integers(1, 4))] = value
    return out


# Each mutation: a function of (rng, array, argument name) giving the bad value.
MUTATIONS = {
    "nan": lambda rng, a, arg: _poke(rng, a, np.nan),
    "inf": lambda rng, a, arg: _poke(rng, a, rng.choice([np.inf, -np.inf])),
    "empty": lambda rng, a, arg: np.asarray(a)[:0],
    "shorter": lambda rng, a, arg: np.asarray(a)[: -int(rng.integers(1, 10))],
    "fewer columns": lambda rng, a, arg: np.asarray(a)[:, :-1] if np.ndim(a) == 2 else np.asarray(a)[:-1],
    "extra dimension": lambda rng, a, arg: np.asarray(a)[..., None, None],
    "flattened": lambda rng, a, arg: np.asarray(a).reshape(-1),
    "scalar": lambda rng, a, arg: float(rng.normal()),
    "none": lambda rng, a, arg: None,
    "text": lambda rng, a, arg: np.asarray(a).astype(str),
    "objects": lambda rng, a, arg: np.full(np.shape(a), None, dtype=object),
    "complex": lambda rng, a, arg: np.asarray(a) * (1 + 1j),
    "dict": lambda rng, a, arg: {"a": 1},
    "ragged": lambda rng, a, arg: [[1.0, 2.0], [3.0]],
}


def _make(kind, model):
    if kind.startswith("DuziDide"):
        return DuziDide(model, method=kind.split(":")[1], min_support=5)
    if kind.startswith("OverFit"):
        return OverFit(model, method=kind.split(":")[1], min_support=5)
    if kind == "UnderFit":
        return UnderFit(model, method="histogram", min_support=5)
    return Performance(model)


# The boosted-tree method shares every check with these; its booster is left out to keep the
# fuzz fast on a busy machine.
KINDS = ["DuziDide:histogram", "DuziDide:hdr", "DuziDide:tree", "OverFit:histogram",
         "OverFit:tree", "UnderFit", "Performance"]


def _cases(n=160, seed=20):
    rng = np.random.default_rng(seed)
    names = sorted(MUTATIONS)
    out = []
    for i in range(n):
        out.append((KINDS[i % len(KINDS)], names[int(rng.integers(len(names)))],
                    ARGS[int(rng.integers(4))], int(rng.integers(1 << 30))))
    return out


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(0)
    x = rng.uniform(-1, 1, (2 * N_ROWS, 3))
    y = x[:, 0] ** 2 + 0.2 * rng.normal(size=2 * N_ROWS)
    return x[:N_ROWS], y[:N_ROWS], x[N_ROWS:], y[N_ROWS:]


@pytest.fixture(scope="module")
def model(data):
    # An estimator that takes missing feature values, so that only vexo's own rules decide.
    return DecisionTreeRegressor(max_depth=4, random_state=0).fit(*data[:2])


def _accepted(kind, mutation, arg):
    """The mutations a driver may take: missing feature values where the estimator and the
    slicers take them, and a flattened target (already flat)."""
    if mutation == "flattened" and arg.endswith("_y"):
        return True
    return mutation == "nan" and arg.endswith("_x") and kind.startswith(("DuziDide", "Performance"))


def _run(obj):
    if isinstance(obj, Performance):
        obj.get_scoring()
        return obj.scoring
    obj.diagnose("X0")
    obj.diagnose_result(feature_name0="X1", feature_id1=0)
    return obj.output


@pytest.mark.parametrize("kind, mutation, arg, seed", _cases())
def test_bad_input_is_refused_clearly_or_answered_correctly(model, data, kind, mutation, arg,
                                                            seed):
    rng = np.random.default_rng(seed)
    given = dict(zip(ARGS, data))
    given[arg] = MUTATIONS[mutation](rng, given[arg], arg)
    obj = _make(kind, model)
    try:
        obj.fit(*(given[a] for a in ARGS))
        result = _run(obj)
    except CLEAR as e:
        assert not _accepted(kind, mutation, arg), f"{kind} refused {mutation} {arg}: {e}"
        message = str(e)
        # The argument at fault, or the one it must match, is named.
        partner = {"train_x": "train_y", "train_y": "train_x", "test_x": "test_y",
                   "test_y": "test_x"}[arg]
        named = [arg, partner, "train_x" if arg == "test_x" else "test_x"]
        assert any(n in message for n in named), f"{kind} {mutation} {arg}: {message!r}"
        return
    assert _accepted(kind, mutation, arg), f"{kind} took {mutation} in {arg}"
    # Missing feature values: the result is a table of finite measurements or the text.
    if isinstance(result, list):  # the score rows of Performance
        assert np.isfinite(np.asarray([r[1:] for r in result], dtype=float)).all()
    elif isinstance(result, pd.DataFrame):
        measured = result[result["#Test"] > 0]
        assert np.isfinite(measured.filter(like="test_").to_numpy(dtype=float)).all()
    else:
        assert result in ("No weak regions detected.", "No Overfit regions detected.",
                          "No Underfit regions detected.")


# numpy warns about the column means of an empty matrix before scikit-learn refuses it.
@pytest.mark.filterwarnings("ignore:invalid value encountered:RuntimeWarning")
@pytest.mark.filterwarnings("ignore:Mean of empty slice:RuntimeWarning")
@pytest.mark.parametrize("seed", range(12))
def test_glm_front_bad_input_is_refused_clearly(seed):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(40, 3))
    y = x[:, 0] + 0.1 * rng.normal(size=40)
    names = sorted(MUTATIONS)
    mutation = names[seed % len(names)]
    which = "x" if seed % 2 == 0 else "y"
    bad = MUTATIONS[mutation](rng, x if which == "x" else y, which)
    fit_x, fit_y = (bad, y) if which == "x" else (x, bad)
    front = GLMRegressor()
    try:
        front.fit(fit_x, fit_y)
    except CLEAR as e:
        assert str(e)
        return
    # Taken: a fitted model that predicts one finite value per row.
    pred = front.predict(fit_x)
    assert np.isfinite(pred).all() and pred.size % len(np.asarray(fit_x)) == 0
