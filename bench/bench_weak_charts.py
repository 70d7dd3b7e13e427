"""The weak-region chart against the plain numpy formulation on the same chart state.

Draws DuzidideGraph.plot_duzidide for one and two slicing features at 1e5 and 1e6 rows beside
the same chart written with numpy and matplotlib (a mask per rule and per region, np.ix_
painting of the region map), checks that both draw the same curve, image and bars, and prints
the ratio (baseline / vexo). Both sides make the same matplotlib calls (layout included), which
dominate at these sizes; figures are not rendered to pixels (Agg, closed after each call).
"""

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.colors import LinearSegmentedColormap  # noqa: E402
from scipy import stats  # noqa: E402

from vexo.diagnoser.frailscan import DuzidideGraph  # noqa: E402
from common import best_of  # noqa: E402


def make_state(n, two, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(n, 3))
    scores = x[:, 0] ** 2 + 0.5 * (x[:, 1] > 1)
    edges = np.r_[-np.inf, np.linspace(-2, 2, 21), np.inf]
    rules = [{"splits": {"f0": {"lb": lo, "ub": hi}}, "values": float(k % 7), "counts": 1}
             for k, (lo, hi) in enumerate(zip(edges[:-1], edges[1:]))]
    regions = [{"lb1": lo, "ub1": lo + 0.6, "lb2": -0.5 * k, "ub2": 0.3 * k + 0.2,
                "test_MSE": 2.0} for k, lo in enumerate(np.linspace(-2, 1.5, 8))]
    return {"weak_region_stats": regions, "fidx": [0, 1] if two else [0], "rule_list": rules,
            "x": x, "y": x[:, 2], "threshold": 1.3, "score_name": "MSE", "_sign": -1,
            "n_bins": 10, "scores": scores, "feature_names": ["a", "b", "c"], "use_test": True}


def bars(ax, horizontal, col, flags, n_bins):
    k = min(n_bins, len(np.unique(col)))
    density, edges = np.histogram(col, bins=k, density=True)
    centres = (edges[1:] + edges[:-1]) / 2
    size = centres[1] - centres[0] if k > 1 else edges[1] - edges[0]
    share = stats.binned_statistic(col, flags, statistic="mean", bins=edges).statistic
    draw = ax.barh if horizontal else ax.bar
    key = "height" if horizontal else "width"
    draw(centres, density, **{key: size}, color="#c0dbec", edgecolor="black")
    draw(centres, density * share, **{key: size}, color="#69a5cf", edgecolor="black")


def baseline(state, grid=1000):
    x, fidx = state["x"], state["fidx"]
    flags = state["_sign"] * state["scores"] <= state["_sign"] * state["threshold"]
    fig = plt.figure(figsize=(6, 6))
    if len(fidx) == 1:
        col = x[:, fidx[0]]
        xgrid = np.linspace(col.min(), col.max(), grid)
        ygrid = np.zeros(grid)
        for rule in state["rule_list"]:
            lb, ub = rule["splits"]["f0"]["lb"], rule["splits"]["f0"]["ub"]
            top = xgrid <= ub if ub == col.max() else xgrid < ub
            ygrid[np.where((xgrid >= lb) & top)[0]] = rule["values"]
        gs = fig.add_gridspec(2, 1, wspace=0.1, hspace=0.1, height_ratios=[2, 1])
        ax = fig.add_subplot(gs[0, 0])
        ax.plot(xgrid, ygrid, linewidth=1, color="black")
        ax.axhline(state["threshold"], linestyle="--", linewidth=0.5, color="red")
        ax.set_xticklabels([])
        ax.set_ylabel("MSE")
        ax.set_title("Weak Regions", fontsize=15)
        bottom = fig.add_subplot(gs[1, 0], sharex=ax)
        bars(bottom, False, col, flags, state["n_bins"])
        bottom.set_xlabel("a")
        bottom.set_ylabel("Density")
        bottom.legend(["Below threshold", "Above threshold"], fontsize=8)
        bottom.autoscale()
        lo, hi = min(ygrid.min(), state["threshold"]), max(ygrid.max(), state["threshold"])
        ax.set_ylim(lo - 0.15 * (hi - lo) - 1e-4, hi + 0.15 * (hi - lo) + 1e-4)
        for idx, item in enumerate(state["weak_region_stats"]):
            ax.annotate(idx, (item["lb1"] + 0.55 * (item["ub1"] - item["lb1"]),
                              item["test_MSE"]), color="red")
        gs.tight_layout(fig)
        return fig, ygrid
    c1, c2 = x[:, fidx[0]], x[:, fidx[1]]
    x1, x2 = np.linspace(c1.min(), c1.max(), grid), np.linspace(c2.min(), c2.max(), grid)
    img = -1 + np.zeros((grid, grid))
    for idx, item in enumerate(state["weak_region_stats"]):
        top1 = item["ub1"] == c1.max()
        in1 = (lambda v: (v >= item["lb1"]) & ((v <= item["ub1"]) if top1 else (v < item["ub1"])))
        rows = np.where(in1(c1))[0]
        top2 = item["ub2"] == c2[rows].max()
        in2 = (lambda v: (v >= item["lb2"]) & ((v <= item["ub2"]) if top2 else (v < item["ub2"])))
        img[np.ix_(np.where(in1(x1))[0], np.where(in2(x2))[0])] = idx % 5 + 1
    gs = fig.add_gridspec(2, 2, wspace=0.1, hspace=0.1, height_ratios=[6, 1], width_ratios=[1, 6])
    colours = [(1, 1, 1)] + list(plt.get_cmap("Dark2").colors[:5])
    cmap = LinearSegmentedColormap.from_list("Dark2withWhite", colours, N=6, gamma=1)
    extent = [c1.min(), c1.max(), c2.min(), c2.max()]
    ax = fig.add_subplot(gs[0, 1])
    for idx in range(len(state["weak_region_stats"])):
        ax.annotate(idx, (0.5, 0.5), xycoords="axes fraction", color="black")
    ax.imshow(img.T[::-1, :], interpolation="nearest", cmap=cmap, vmin=-1, vmax=6,
              aspect="auto", extent=extent)
    ax.set_xticklabels([])
    ax.set_yticklabels([])
    ax.set_title("Weak Regions", fontsize=15)
    bottom = fig.add_subplot(gs[1, 1], sharex=ax)
    bars(bottom, False, c1, flags, state["n_bins"])
    bottom.set_xlabel("a")
    bottom.autoscale()
    left = fig.add_subplot(gs[0, 0], sharey=ax)
    bars(left, True, c2, flags, state["n_bins"])
    left.set_ylabel("b")
    left.autoscale()
    gs.tight_layout(fig)
    return fig, img.T[::-1, :]



def close_all():
    plt.close("all")


def vexo(state):
    DuzidideGraph.plot_duzidide({"value": state})
    fig = plt.gcf()
    ax = fig.axes[0]
    return fig, (np.asarray(ax.images[0].get_array()) if ax.images else ax.lines[0].get_ydata())


def main():
    print(f"{'rows':>9} {'features':>8} {'vexo s':>8} {'numpy s':>8} {'ratio':>6}")
    for n in (100_000, 1_000_000):
        for two in (False, True):
            state = make_state(n, two)
            t_vexo, (_, ours) = best_of(lambda: vexo(state), after=close_all)
            t_base, (_, theirs) = best_of(lambda: baseline(state), after=close_all)
            np.testing.assert_array_equal(ours, theirs)
            print(f"{n:>9} {2 if two else 1:>8} {t_vexo:>8.3f} {t_base:>8.3f} "
                  f"{t_base / t_vexo:>6.2f}")


if __name__ == "__main__":
    main()
