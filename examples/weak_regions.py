"""Weak regions of a fitted regressor, found by histogram and density slicing.

A gradient-boosted model is fitted on scikit-learn's Friedman #1 data with extra noise where X1
is large; DuziDide then looks for the slices where the model's squared error is worse than 1.2
times its mean, on one feature and on two.
"""
import numpy as np
import pandas as pd
from sklearn.datasets import make_friedman1
from sklearn.ensemble import GradientBoostingRegressor
from sklearn.model_selection import train_test_split

from vexo.diagnoser.frailscan import DuziDide


def main():
    x, y = make_friedman1(n_samples=3000, n_features=5, noise=0.5, random_state=0)
    y = y + np.where(x[:, 1] > 0.75, 2.0, 0.0) * np.random.RandomState(0).normal(size=len(y))
    train_x, test_x, train_y, test_y = train_test_split(x, y, test_size=0.3, random_state=0)
    model = GradientBoostingRegressor(random_state=0).fit(train_x, train_y)

    pd.set_option("display.width", 120)
    for method in ("histogram", "hdr"):
        duzi = DuziDide(model, method=method, n_bins=10, min_support=20)
        duzi.fit(train_x, train_y, test_x, test_y, use_test=True)
        for features in (["X1"], ["X0", "X1"]):
            duzi.diagnose(*features)
            print(f"== {method}: weak regions of {' and '.join(features)} "
                  f"(MSE threshold {duzi.diag.threshold:.3f})")
            print(duzi.output if isinstance(duzi.output, str) else duzi.output.round(3).to_string())
            print()


if __name__ == "__main__":
    main()
