"""PerformanceComp.fit against a plain row-by-row numpy/pandas formulation on the same data.

Prints the time of each and the ratio (baseline / vexo) at 1e5 and 1e6 training rows.
"""

import numpy as np
import pandas as pd
from sklearn.base import is_regressor
from sklearn.linear_model import LinearRegression, Ridge
from sklearn.metrics import mean_absolute_error, mean_squared_error, r2_score
from sklearn.tree import DecisionTreeRegressor

from vexo.diagnoser.scorecheck import PerformanceComp

from common import best_of


def baseline(models, train_x, train_y, test_x, test_y):
    """Score rows per model and one squared-error row per sample, appended one by one."""
    res, squared_error = [], []
    for name, model in models.items():
        assert is_regressor(model)
        pred, pred_train = model.predict(test_x), model.predict(train_x)
        rows = []
        for y, p in ((train_y, pred_train), (test_y, pred)):
            rows.append([mean_squared_error(y, p), mean_absolute_error(y, p), r2_score(y, p)])
        res.append([name, "train", rows[0][0], rows[0][2]])
        res.append([name, "test", rows[1][0], rows[1][2]])
        for split, y, p in (("train", train_y, pred_train), ("test", test_y, pred)):
            errors = (p.ravel() - y.ravel()) ** 2
            for e in errors:
                squared_error.append([name, split, e])
    res = pd.DataFrame(res, columns=["Model Name", " ", "MSE", "R2"])
    squared_error = pd.DataFrame(squared_error, columns=["Model Name", "type_", "Squared Error"])
    squared_error["Squared Error"] = squared_error["Squared Error"].astype(float)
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
        t_base, (res, se) = best_of(lambda: baseline(models, train_x, train_y, test_x, test_y), 1)
        pd.testing.assert_frame_equal(comp.res, res, check_dtype=False)
        assert np.array_equal(comp.squared_error["Squared Error"].to_numpy(),
                              se["Squared Error"].to_numpy())
        print(f"PerformanceComp.fit, 3 models, {n:>9,} train + {n // 4:,} test rows: "
              f"vexo {t_vexo:.3f} s, row-by-row {t_base:.3f} s, ratio {t_base / t_vexo:.1f}x")


if __name__ == "__main__":
    main()
