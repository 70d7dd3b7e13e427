"""Small tables for the linear model tests whose difficulty is known by construction."""

import numpy as np


def unscaled(seed=0, n=800, classes=2):
    """Columns "income", "age" (of very unequal scale) and a level code 0-3 whose last level
    holds 2 % of the rows, as real tables have; a target of `classes` classes drawn from a
    logistic model of all three."""
    rng = np.random.default_rng(seed)
    income = rng.normal(50_000, 12_000, n)
    age = rng.normal(45, 12, n)
    level = rng.choice(4, n, p=[0.5, 0.3, 0.18, 0.02])
    score = 4e-5 * (income - 50_000) - 0.03 * (age - 45) + np.array([0, 0.5, -1, 1.5])[level]
    if classes == 2:
        y = (rng.random(n) < 1 / (1 + np.exp(-score))).astype(int)
    else:
        y = np.digitize(score + rng.logistic(size=n) * 0.5, [-0.4, 0.4])
    return np.c_[income, age, level], y
