"""Overfit regions of a fitted model, drawn and saved as PNG.

A random forest with small leaves fits its training rows closely, so its test error is about three
times its training error. OverFit flags the regions where the test error exceeds the training
error of the nearest training rows by more than twice the mean training error (threshold_ratio
3): along one feature (histogram detection) and on a pair of features (tree detection).
Run from the examples/ folder; the charts are written to ../out/.
"""
import os

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
from sklearn.datasets import make_friedman1  # noqa: E402
from sklearn.ensemble import RandomForestRegressor  # noqa: E402
from sklearn.model_selection import train_test_split  # noqa: E402

from vexo.diagnoser.biasgap import OverFit, OverfitGraph  # noqa: E402

OUT = os.path.join("..", "out")


def save(name):
    if not plt.get_fignums():  # nothing found: the driver showed a notice instead
        return
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, name)
    plt.gcf().savefig(path, dpi=100)
    plt.close("all")
    print("saved", path)


def main():
    x, y = make_friedman1(n_samples=3000, n_features=5, noise=1.0, random_state=0)
    train_x, test_x, train_y, test_y = train_test_split(x, y, test_size=0.4, random_state=0)
    model = RandomForestRegressor(n_estimators=100, min_samples_leaf=3, random_state=0)
    model.fit(train_x, train_y)

    # One feature: the gap curve with its threshold over the feature's histogram.
    driver = OverFit(estimator=model, method="histogram", threshold_ratio=3.0, min_support=50)
    driver.fit(train_x, train_y, test_x, test_y)
    driver.show(feature_name0="X0", figsize=(7, 5), plot_response=True)
    save("overfit_charts_histogram_X0.png")

    # Two features: the map of the regions with a marginal histogram along each axis.
    driver = OverFit(estimator=model, method="tree", threshold_ratio=3.0, min_support=50)
    driver.fit(train_x, train_y, test_x, test_y)
    driver.show(feature_name0="X0", feature_name1="X3", figsize=(7, 6))
    save("overfit_charts_tree_X0_X3.png")

    # The same chart from the stored record, without the detector.
    state = driver.diagnose_plot(feature_name0="X3")
    record = {"key": "overfit", "model": "tree", "input": None, "value": state}
    OverfitGraph.plot_overfit(record, figsize=(7, 6))
    save("overfit_charts_record_X3.png")
    OverfitGraph.plot_result(
        {"key": "overfit_result", "model": "tree", "input": None,
         "value": driver.diagnose_result(feature_name0="X3")}
    )


if __name__ == "__main__":
    main()
