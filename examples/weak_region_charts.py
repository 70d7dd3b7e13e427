"""Weak-region charts of a fitted model on synthetic data.

Fits a regressor on scikit-learn's Friedman #1 data, asks DuziDide for the weak regions of one
and of two features with every slicing method, and saves each chart as a PNG file in ../out/.
The same charts are then drawn again from the stored records, without the slicer, through
DuzidideGraph.
"""
from pathlib import Path

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
from sklearn.datasets import make_friedman1  # noqa: E402
from sklearn.linear_model import LinearRegression  # noqa: E402
from sklearn.model_selection import train_test_split  # noqa: E402

from vexo.diagnoser.frailscan import DuziDide, DuzidideGraph  # noqa: E402

OUT = Path(__file__).resolve().parent.parent / "out"
METHODS = ["tree", "histogram", "hdr", "xgb"]


def save(name):
    """Saves the chart just drawn (the current figure) and closes it."""
    path = OUT / f"weak_regions_{name}.png"
    plt.savefig(path, dpi=100)
    plt.close("all")
    print(f"saved {path.name}")


def main():
    OUT.mkdir(exist_ok=True)
    x, y = make_friedman1(n_samples=3000, noise=0.5, random_state=0)
    train_x, test_x, train_y, test_y = train_test_split(x, y, test_size=0.4, random_state=0)
    # A linear model misses the sine and square terms of Friedman #1, so it has weak regions.
    model = LinearRegression().fit(train_x, train_y)

    for method in METHODS:
        dd = DuziDide(model, method=method)
        dd.fit(train_x, train_y, test_x, test_y, use_test=True)

        dd.show(feature_name0="X0", figsize=(6, 5), plot_response=True)
        if plt.get_fignums():
            save(f"{method}_X0")

        dd.show(feature_name0="X0", feature_name1="X2", figsize=(6, 5))
        if plt.get_fignums():
            save(f"{method}_X0_X2")

    # The same chart from a stored record, and the result summary of the last run.
    dd = DuziDide(model, method="tree")
    dd.fit(train_x, train_y, test_x, test_y, use_test=True)
    state = dd.diagnose_plot(feature_name0="X3")
    if DuzidideGraph.plot_duzidide({"name": "weak regions of X3", "value": state}) is None:
        save("record_X3")
    DuzidideGraph.plot_result({"value": dd.diagnose_result(feature_name0="X3")})

    # The older per-method chart of the histogram slicer.
    dd = DuziDide(model, method="histogram")
    dd.fit(train_x, train_y, test_x, test_y, use_test=True)
    slicer = dd.diagnose(feature_name0="X3")
    if slicer.global_visualize_deprecated(figsize=(6, 5)) is None:
        save("histogram_older_X3")


if __name__ == "__main__":
    main()
