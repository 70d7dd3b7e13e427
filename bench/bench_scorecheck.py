"""PerformanceComp.fit against the same tables built with vectorised numpy and pandas.

Prints the time of each and the ratio (baseline / vexo) at 1e5 and 1e6 training rows.
"""

import numpy as np
import pandas as pd
from sklearn.base import is_regressor
from sklearn.linear_model import LinearRegression, Ridge
from sklearn.metrics import mean_squared_error, r2_score
from sklearn.tree import DecisionTreeRegressor

from vexo.diagnoser.scorecheck import PerformanceComp

from common import best_of


def baseline(models, train_x, train_y, test_x, test_y):
    """Score rows per model, and the squared errors of every sample as whole columns."""
    res, parts = [], []
    for name, model in models.items():
        assert is_regressor(model)
        pred, pred_train = model.predict(test_x), model.predict(train_x)
        for split, y, p in (("train", train_y, pred_train), ("test", test_y, pred)):
            res.append([name, split, mean_squared_error(y, p), r2_score(y, p)])
            errors = (p.ravel() - y.ravel()) ** 2
            parts.append(pd.DataFrame({"Model Name": np.repeat(name, len(errors)),
                                       "type_": np.repeat(split, len(errors)),
                                       "Squared Error": errors.astype(float)}))
    res = pd.DataFrame(res, columns=["Model Name", " ", "MSE", "R2"])
    squared_error = pd.concat(parts, ignore_index=True)
    return res, squared_error


def main():
    rng = np.random.default_rng(0)
    for n in (100_000, 1_000_000):
        x = rng.normal(size=(n + n // 4, 6))
        y = x @ rng.normal(size=6) + rng.normal(size=len(x))
        train_x, train_y, test_x, test_y = x[:n], y[:n], x[n:], y[n:]
        models = {
            "linear": LinearRegression().fit(train_x, train_y),
            "ridge": Ridge().fit(train_x, train_y),
            "tree": DecisionTreeRegressor(max_depth=6, random_state=0).fit(train_x, train_y),
        }
        comp = PerformanceComp(models)
        t_vexo, _ = best_of(lambda: comp.fit(train_x, train_y, test_x, test_y), 3)
        t_base, (res, se) = best_of(lambda: baseline(models, train_x, train_y, test_x, test_y), 3)
        pd.testing.assert_frame_equal(comp.res, res, check_dtype=False)
        assert np.array_equal(comp.squared_error["Squared Error"].to_numpy(),
                              se["Squared Error"].to_numpy())
        print(f"PerformanceComp.fit, 3 models, {n:>9,} train + {n // 4:,} test rows: "
              f"vexo {t_vexo:.3f} s, numpy/pandas {t_base:.3f} s, ratio {t_base / t_vexo:.2f}x")


if __name__ == "__main__":
    main()
