"""A small mixed table: a numeric attribute, a text categorical one with a rare level and a level
that the default preparation (Regression, test_ratio 0.2, random_state 0) puts only in the test
rows, a regression target and a binary text target. Used by the categorical road tests."""

import io

import numpy as np
import pandas as pd

ROWS = 120
# Row 7 falls in the test rows of the default regression split; "blue" rows are all training rows.
ONLY_IN_TEST_ROW = 7
RARE_ROWS = (5, 40, 99)
LEVELS = ("red", "green", "blue", "violet")
LEVEL_EFFECT = {"red": 0.0, "green": 2.0, "blue": -1.5, "violet": 4.0}


def mixed_frame(seed: int = 0) -> pd.DataFrame:
    """Columns "x" (float), "cat" (text), "y" (float), "label" ("no"/"yes")."""
    rng = np.random.default_rng(seed)
    x = rng.uniform(-2.0, 2.0, ROWS)
    cat = np.where(np.arange(ROWS) % 2 == 0, "red", "green").astype(object)
    cat[list(RARE_ROWS)] = "blue"
    cat[ONLY_IN_TEST_ROW] = "violet"
    effect = np.array([LEVEL_EFFECT[c] for c in cat])
    y = 1.5 * x + effect + rng.normal(0.0, 0.3, ROWS)
    label = np.where(y > np.median(y), "yes", "no").astype(object)
    return pd.DataFrame({"x": x, "cat": cat, "y": y, "label": label})


def mixed_csv_bytes(seed: int = 0, header: bool = False) -> bytes:
    """The table as uploaded CSV bytes; the upload format has no header row by default."""
    buffer = io.StringIO()
    mixed_frame(seed).to_csv(buffer, index=False, header=header)
    return buffer.getvalue().encode("utf-8")


def registered_experiment(frame, families, settings=None, target="y", task="Regression",
                          test_ratio=0.2):
    """An experiment on `frame` prepared as the default preparation does (test_ratio 0.2 unless
    given, random_state 0), with each model kind of `families` trained (with the tunesheet
    `settings`) and registered under its kind."""
    from vexo.workflow.experiment import Experiment
    from vexo.workflow.sourcekit import DataLoadAPI

    dataset = DataLoadAPI().data_load(data=frame)
    dataset.prepare_data(target=target, test_ratio=test_ratio, random_state=0, task_type=task)
    exp = Experiment(dataset)
    exp.model_list = list(families)
    if settings:
        exp.tunesheet = exp.tunesheet_setting(settings)
    for key, record in exp.model_prepare().items():
        exp.custom_model_dict[key] = record
        assert exp.singlerun(key) == "trained", key
        exp.register_model(record["pipeline"], name=key)
    return exp


# Levels of `lopsided_frame`, in code order: "darkred" has training rows only and "gold", next
# to it, test rows only (under the default preparation's split); the others are on both sides.
# Equal-width bins over the test rows' codes 0, 1, 3, 4, 5 put "green" and "red" in one bin; a
# "gold" test row is as near by code to a "darkred" training row as to a "green" one.
LOPSIDED_LEVELS = ("blue", "cyan", "darkred", "gold", "green", "red")
# Every test row of "green" is shifted by this much: the model cannot learn it, so "green" alone
# overfits.
GREEN_TEST_SHIFT = 3.0
# Rows with x in this range get a bump a linear model cannot follow: a weak band on every level.
WEAK_BAND = (5.0, 6.0)


def lopsided_frame(n: int = 400, one_sided: bool = True, seed: int = 7) -> pd.DataFrame:
    """Columns "x" (float, 0 to 10), "cat" (text) and "y" (float) whose regions are known by
    construction: "green" overfits (its test rows alone are shifted) and every level is weak
    for x in `WEAK_BAND`. With `one_sided`, "darkred" has training rows only and "gold" test
    rows only, so levels with rows on one side only sit between the others."""
    from sklearn.model_selection import train_test_split

    rng = np.random.default_rng(seed)
    _, test_rows = train_test_split(np.arange(n), test_size=0.2, random_state=0)
    is_test = np.zeros(n, dtype=bool)
    is_test[test_rows] = True
    both = ("blue", "cyan", "green", "red") if one_sided else LOPSIDED_LEVELS
    cat = np.array(both, dtype=object)[rng.integers(0, len(both), n)]
    if one_sided:
        cat[np.flatnonzero(~is_test)[:25]] = "darkred"
        cat[test_rows[:12]] = "gold"
    x = rng.uniform(0.0, 10.0, n)
    effect = {"blue": 0.0, "cyan": 1.0, "darkred": 2.0, "green": -1.0, "red": 3.0, "gold": 0.0}
    y = (1.5 * x + np.array([effect[c] for c in cat]) + rng.normal(0.0, 0.3, n)
         + GREEN_TEST_SHIFT * (is_test & (cat == "green"))
         + 4.0 * ((x >= WEAK_BAND[0]) & (x < WEAK_BAND[1])))
    return pd.DataFrame({"x": x, "cat": cat, "y": y})


def _test_rows(n, test_ratio):
    """Which of n rows the preparation (random_state 0) puts in the test rows."""
    from sklearn.model_selection import train_test_split

    _, test_rows = train_test_split(np.arange(n), test_size=test_ratio, random_state=0)
    is_test = np.zeros(n, dtype=bool)
    is_test[test_rows] = True
    return is_test


# Levels of `rare_level_frame`, in code order: "ember" has 6 rows, all training rows under a
# split with test_ratio RARE_TEST_RATIO, and a target 8 above the others'.
RARE_LEVELS = ("amber", "blue", "cyan", "dusk", "ember")
RARE_TEST_RATIO = 0.25
EMBER_EFFECT = 8.0


def rare_level_frame(per_level: int = 250, seed: int = 3) -> pd.DataFrame:
    """Columns "a" (float, 0 to 5), "colour" (text) and "y" = 2 a + N(0, 1), plus
    `EMBER_EFFECT` on the six "ember" rows, which a split with `RARE_TEST_RATIO` leaves in the
    training rows; the other four levels have `per_level` rows each, on both sides."""
    n = 4 * per_level + 6
    rng = np.random.default_rng(seed)
    is_test = _test_rows(n, RARE_TEST_RATIO)
    colour = np.empty(n, dtype=object)
    ember = np.flatnonzero(~is_test)[rng.choice(int((~is_test).sum()), 6, replace=False)]
    others = np.setdiff1d(np.arange(n), ember)
    colour[others] = np.repeat(np.array(RARE_LEVELS[:4], dtype=object), per_level)[
        rng.permutation(len(others))]
    colour[ember] = "ember"
    a = rng.uniform(0.0, 5.0, n)
    y = 2.0 * a + rng.normal(0.0, 1.0, n) + EMBER_EFFECT * (colour == "ember")
    return pd.DataFrame({"a": a, "colour": colour, "y": y})


# Levels of `joined_frame`: the test rows of "amber" and "blue" are shifted by these amounts,
# so both overfit, side by side, by different gaps; "cyan" and "dusk" do not.
JOINED_LEVELS = ("amber", "blue", "cyan", "dusk")
JOINED_SHIFT = {"amber": 1.0, "blue": 2.0, "cyan": 0.0, "dusk": 0.0}


def joined_frame(per_level: int = 200, seed: int = 3) -> pd.DataFrame:
    """Columns "a" (float), "colour" (text) and "y" = a + N(0, 0.5), plus `JOINED_SHIFT` of the
    level on the test rows of the default preparation (test_ratio 0.2)."""
    n = 4 * per_level
    rng = np.random.default_rng(seed)
    is_test = _test_rows(n, 0.2)
    colour = np.repeat(np.array(JOINED_LEVELS, dtype=object), per_level)[rng.permutation(n)]
    a = rng.uniform(0.0, 5.0, n)
    shift = np.array([JOINED_SHIFT[c] for c in colour])
    y = a + rng.normal(0.0, 0.5, n) + shift * is_test
    return pd.DataFrame({"a": a, "colour": colour, "y": y})
