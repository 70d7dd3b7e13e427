"""A planted per-level effect: a numeric input and a six-level categorical one (codes in
alphabetical level order) whose effects rise and fall against that order, so a model that reads
the codes as one number cannot follow them."""

import numpy as np

LEVEL_EFFECT = {"arctic": 6.0, "east": 0.0, "island": -3.0, "north": 2.0, "south": -1.5,
                "west": 0.5}
LEVELS = tuple(sorted(LEVEL_EFFECT))
ZERO_LEVEL = "east"


def planted_rows(rows: int = 60, seed: int = 0):
    """(x, y): x holds the numeric input and the level code; y = 1.5 x0 + effect + noise."""
    rng = np.random.default_rng(seed)
    codes = rng.integers(0, len(LEVELS), rows).astype(float)
    x0 = rng.uniform(-2.0, 2.0, rows)
    effect = np.array([LEVEL_EFFECT[LEVELS[int(c)]] for c in codes])
    y = 1.5 * x0 + effect + rng.normal(0.0, 0.3, rows)
    return np.column_stack([x0, codes]), y
