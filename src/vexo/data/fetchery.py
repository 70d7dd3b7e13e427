"""Offline data sets by name for the data panel and the experiment: generated with fixed seeds or bundled with scikit-learn."""

from __future__ import annotations

import numpy as np
import pandas as pd
from sklearn import datasets as sk_datasets

__all__ = ["DATA_SET_NAMES", "UnknownDataSetError", "load_online_data", "data_set_label"]

_ROWS = 2000
_SEED = 20240601


class UnknownDataSetError(LookupError):
    """Raised for a data set name that is not in the offline table."""


def _friedman1() -> pd.DataFrame:
    x, y = sk_datasets.make_friedman1(n_samples=_ROWS, n_features=10, noise=1.0,
                                      random_state=_SEED)
    frame = pd.DataFrame(x, columns=[f"X{i}" for i in range(x.shape[1])])
    frame["y"] = y
    return frame


# Credit-style features shared by the regression and classification sets: long names, two text
# categoricals, and one interaction (income with utilisation) that only a model with
# interactions captures.
def _credit_features(rng: np.random.Generator) -> pd.DataFrame:
    n = _ROWS
    income = rng.lognormal(mean=4.0, sigma=0.45, size=n)
    utilisation = rng.beta(2.0, 5.0, size=n) * 100.0
    history = rng.integers(0, 361, size=n).astype(float)
    open_lines = rng.poisson(6.0, size=n).astype(float)
    debt_ratio = rng.gamma(2.0, 0.12, size=n)
    employment = rng.choice(["employed", "self-employed", "unemployed"], size=n,
                            p=[0.65, 0.25, 0.10])
    housing = rng.choice(["rent", "own", "mortgage"], size=n, p=[0.4, 0.2, 0.4])
    return pd.DataFrame({
        "annual_income_in_thousands": income,
        "credit_utilisation_percentage": utilisation,
        "months_of_credit_history": history,
        "number_of_open_credit_lines": open_lines,
        "monthly_debt_to_income_ratio": debt_ratio,
        "employment_status_category": employment,
        "home_ownership_status": housing,
    })


def _credit_signal(frame: pd.DataFrame) -> np.ndarray:
    income = np.log(frame["annual_income_in_thousands"].to_numpy())
    utilisation = frame["credit_utilisation_percentage"].to_numpy() / 100.0
    history = frame["months_of_credit_history"].to_numpy() / 120.0
    lines = frame["number_of_open_credit_lines"].to_numpy()
    debt = frame["monthly_debt_to_income_ratio"].to_numpy()
    employment = frame["employment_status_category"].map(
        {"employed": 0.0, "self-employed": -0.3, "unemployed": -1.2}).to_numpy()
    housing = frame["home_ownership_status"].map(
        {"rent": -0.2, "own": 0.3, "mortgage": 0.1}).to_numpy()
    return (1.5 * (income - 4.0) - 2.0 * utilisation + 0.6 * np.sqrt(history)
            - 0.05 * (lines - 6.0) - 1.5 * debt + employment + housing
            + 3.0 * (income - 4.0) * (utilisation - 0.3))


def _credit_regression() -> pd.DataFrame:
    rng = np.random.default_rng(_SEED + 1)
    frame = _credit_features(rng)
    score = 650.0 + 40.0 * _credit_signal(frame) + rng.normal(0.0, 15.0, size=len(frame))
    frame["credit_score_estimate"] = np.round(score, 1)
    return frame


def _credit_classification() -> pd.DataFrame:
    rng = np.random.default_rng(_SEED + 2)
    frame = _credit_features(rng)
    logit = -0.4 - 1.6 * _credit_signal(frame)
    default = rng.random(len(frame)) < 1.0 / (1.0 + np.exp(-logit))
    frame["payment_default_within_one_year"] = default.astype(int)
    return frame


def _bundled(loader) -> pd.DataFrame:
    # as_frame gives named columns with the target last, already numeric.
    return loader(as_frame=True).frame.copy()


_DATA_SETS = {
    "friedman1": _friedman1,
    "credit_regression": _credit_regression,
    "credit_classification": _credit_classification,
    "diabetes": lambda: _bundled(sk_datasets.load_diabetes),
    "breast_cancer": lambda: _bundled(sk_datasets.load_breast_cancer),
    "iris": lambda: _bundled(sk_datasets.load_iris),
}

DATA_SET_NAMES = tuple(_DATA_SETS)

# Sets whose target the panels cannot prepare (they model two-class targets only): the chooser
# says so in their label, so nobody prepares one expecting a model.
_MULTICLASS = {"iris": 3}


def data_set_label(name):
    """The chooser's label of option `name`: the name itself, or for a set whose target has more
    than two classes, the name with a note saying so ("iris (multiclass target, 3 classes: not
    supported)")."""
    if isinstance(name, str) and name in _MULTICLASS:
        return f"{name} (multiclass target, {_MULTICLASS[name]} classes: not supported)"
    return name


def load_online_data(name):
    """Return the offline data set `name` as a new pandas DataFrame, target in the last column.

    Parameters
    ----------
    name : str
        One of ``DATA_SET_NAMES``: "friedman1", "credit_regression", "credit_classification",
        "diabetes", "breast_cancer", "iris". Names are only looked up in a fixed table; nothing
        is read from the network or from a path.

    Returns
    -------
    pandas.DataFrame
        Named columns, the target last. Each call builds a fresh frame from a fixed seed, so the
        same name always gives the same values.

    Raises
    ------
    UnknownDataSetError
        (a LookupError) for any other name, listing the available ones.
    """
    builder = _DATA_SETS.get(name) if isinstance(name, str) else None
    if builder is None:
        raise UnknownDataSetError(
            f"Unknown data set {name!r}; available: {', '.join(DATA_SET_NAMES)}.")
    return builder()
