"""The older per-method charts of the histogram and density slicers."""
import matplotlib.colors as mcolors
import matplotlib.pyplot as plt
import numpy as np
import pytest
from sklearn.linear_model import LinearRegression
from sklearn.neighbors import KernelDensity

from vexo.diagnoser import frailscan as fs

RED = mcolors.to_rgba("red")
BLUE = mcolors.to_rgba("blue")
BLACK = mcolors.to_rgba("black")


def fitted(cls, x, fidx, stats, names=None, **attrs):
    # The charts read attributes only: a bare instance with them set stands in for a fit.
    obj = cls.__new__(cls)
    x = np.asarray(x, dtype=float)
    if x.ndim == 1:
        x = x[:, None]
    obj.x = x
    obj.fidx = fidx
    obj.weak_region_stats = stats
    obj.feature_names = names or [f"X{i}" for i in range(x.shape[1])]
    obj.n_bins = 10
    for key, value in attrs.items():
        setattr(obj, key, value)
    return obj


def spans(collection):
    vertices = collection.get_paths()[0].vertices
    return (vertices[:, 0].min(), vertices[:, 0].max(), vertices[:, 1].min(), vertices[:, 1].max())


@pytest.mark.parametrize("cls", [fs.HistogramSlicing, fs.HDRSlicing])
def test_no_region_returns_text(cls):
    obj = fitted(cls, np.arange(5.0), [0], [])
    assert obj.global_visualize_deprecated() == "No weak regions detected."
    assert plt.get_fignums() == []


# --- histogram, one feature --------------------------------------------------------------

def test_histogram_recolours_the_bins_of_each_region():
    x = np.linspace(0.3, 9.7, 48)  # edges clipped to the column's range
    edges = np.histogram(x, bins=10)[1]
    stats = [
        {"lb1": edges[2], "ub1": edges[5]},  # three merged bins
        {"lb1": edges[8], "ub1": x.max()},  # up to the column's maximum
        {"lb1": x.min(), "ub1": edges[1]},  # from the column's minimum
    ]
    obj = fitted(fs.HistogramSlicing, x, [0], stats, bins1d=edges, names=["age"])
    assert obj.global_visualize_deprecated(figsize=(4, 3)) is None
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (4, 3)
    (ax,) = fig.axes
    bars = ax.patches
    assert len(bars) == 10
    red = [k for k, bar in enumerate(bars) if bar.get_facecolor() == RED]
    assert red == [0, 2, 3, 4, 8, 9]
    assert all(bar.get_facecolor() == BLUE for k, bar in enumerate(bars) if k not in red)
    assert all(bar.get_edgecolor() == BLACK for bar in bars)
    np.testing.assert_array_equal([bar.get_height() for bar in bars], np.histogram(x, edges)[0])
    assert ax.get_ylabel() == "Counts" and ax.get_xlabel() == "age"
    assert ax.get_title() == "Weak Regions" and ax.title.get_fontsize() == 15


def test_histogram_constant_column_marks_its_single_bar():
    x = np.full(30, 4.0)
    obj = fitted(fs.HistogramSlicing, x, [0], [{"lb1": 4.0, "ub1": 4.0}],
                 bins1d=np.array([3.5, 4.5]))
    obj.global_visualize_deprecated()
    (bar,) = plt.gcf().axes[0].patches
    assert bar.get_facecolor() == RED


# --- two features: both strategies -------------------------------------------------------

TWO_FEATURE_CASES = [(fs.HistogramSlicing, "bins1d", True), (fs.HDRSlicing, "bins", False)]


@pytest.mark.parametrize("cls, edges_name, outlined", TWO_FEATURE_CASES)
def test_two_feature_bars_and_patches(cls, edges_name, outlined):
    x = np.c_[np.r_[np.linspace(0, 1.9, 40), np.linspace(6, 8, 20)], np.arange(60.0)]
    edges = np.array([0.0, 2.0, 4.0, 6.0, 8.0])
    bin_stats = [{"lb1": 0, "ub1": 2, "lb2": 0, "ub2": 1, "support": s} for s in (40, 0, 0, 20)]
    stats = [
        {"lb1": 0.0, "ub1": 2.0, "lb2q": 25.0, "ub2q": 50.0},  # from the column's minimum
        {"lb1": 6.0, "ub1": 8.0, "lb2q": 0.0, "ub2q": 100.0},  # to its maximum: whole bar
    ]
    obj = fitted(cls, x, [0, 1], stats, names=["a", "b"], bin_stats=bin_stats,
                 **{edges_name: edges})
    obj.global_visualize_deprecated(grid=7, plot_response=True)
    (ax,) = plt.gcf().axes
    bars, patches = ax.collections[:4], ax.collections[4:]
    assert [spans(c) for c in bars] == [(0, 2, 0, 40), (2, 4, 0, 0), (4, 6, 0, 0), (6, 8, 0, 20)]
    assert all(tuple(c.get_facecolor()[0]) == BLUE for c in bars)
    assert [spans(c) for c in patches] == [(0, 2, 10, 20), (6, 8, 0, 20)]
    for c in patches:
        assert tuple(c.get_facecolor()[0]) == RED
        has_outline = len(c.get_edgecolor()) and tuple(c.get_edgecolor()[0]) == BLACK
        assert bool(has_outline) == outlined
    assert ax.get_xlabel() == "a" and ax.get_ylabel() == ""
    assert ax.get_title() == "Weak Regions"


@pytest.mark.parametrize("cls, edges_name, outlined", TWO_FEATURE_CASES)
def test_two_feature_constant_first_feature(cls, edges_name, outlined):
    x = np.c_[np.full(10, 3.0), np.arange(10.0)]
    obj = fitted(cls, x, [0, 1], [{"lb1": 3.0, "ub1": 3.0, "lb2q": 0.0, "ub2q": 40.0}],
                 bin_stats=[{"support": 10}], **{edges_name: np.array([2.5, 3.5])})
    obj.global_visualize_deprecated()
    bar, patch = plt.gcf().axes[0].collections
    assert spans(bar) == (2.5, 3.5, 0, 10)
    assert spans(patch) == (2.5, 3.5, 0, 4)


# --- density, one feature ----------------------------------------------------------------

def density_of(column, points, bandwidth):
    kde = KernelDensity(kernel="gaussian", bandwidth=bandwidth).fit(column[:, None])
    return np.exp(kde.score_samples(np.asarray(points).reshape(-1, 1)))


def test_density_chart_uses_the_fitted_density():
    rng = np.random.default_rng(0)
    x = rng.normal(5, 2, 200)
    kde = KernelDensity(kernel="gaussian", bandwidth=0.7).fit(x[:, None])
    stats = [{"lb1": 1.0, "ub1": 1.2}, {"lb1": 6.0, "ub1": 9.0}]
    obj = fitted(fs.HDRSlicing, x, [0], stats, kde=kde, names=["v"])
    obj.global_visualize_deprecated(grid=200, plot_response=True)
    (ax,) = plt.gcf().axes
    grid = np.linspace(x.min(), x.max(), 200)
    curve = np.exp(kde.score_samples(grid[:, None]))
    (line,) = ax.lines  # drawn after the red areas
    np.testing.assert_allclose(np.ravel(line.get_xdata()), grid)
    np.testing.assert_allclose(line.get_ydata(), curve)
    assert len(ax.collections) == 2
    for area, item in zip(ax.collections, stats):
        assert tuple(area.get_facecolor()[0]) == RED
        x0, x1, y0, y1 = spans(area)
        assert (x0, x1) == pytest.approx((item["lb1"], item["ub1"]))
        assert y0 == pytest.approx(curve.min())  # the floor is the curve's lowest level, not 0
        local = np.linspace(item["lb1"], item["ub1"], 50)
        assert y1 == pytest.approx(np.exp(kde.score_samples(local[:, None])).max())
        # 50 points along the curve and 50 along the floor
        assert len(area.get_paths()[0].vertices) >= 100
    assert ax.get_ylabel() == "Density" and ax.get_xlabel() == "v"


@pytest.mark.parametrize("stale", ["absent", "other feature"])
def test_density_chart_fits_its_own_density_for_few_values(stale):
    # With at most n_bins distinct values the fit fits no density of this column, so any kde
    # on the slicer belongs to something else: the chart fits the column's own.
    x = np.repeat(np.arange(6.0), 10)
    attrs = {}
    if stale == "other feature":
        attrs["kde"] = KernelDensity(bandwidth=0.2).fit(np.linspace(100, 200, 50)[:, None])
    obj = fitted(fs.HDRSlicing, x, [0], [{"lb1": 2.0, "ub1": 3.0}], **attrs)
    obj.global_visualize_deprecated(grid=100)
    (line,) = plt.gcf().axes[0].lines
    grid = np.linspace(0, 5, 100)
    np.testing.assert_allclose(line.get_ydata(), density_of(x, grid, 0.5))
    assert (not hasattr(obj, "kde")) == (stale == "absent")  # the slicer is left as it was


def test_density_chart_of_a_constant_column_draws():
    obj = fitted(fs.HDRSlicing, np.full(20, 1.0), [0], [{"lb1": 1.0, "ub1": 1.0}])
    assert obj.global_visualize_deprecated() is None
    (line,) = plt.gcf().axes[0].lines
    assert np.isfinite(line.get_ydata()).all()


def test_density_chart_two_features_without_kept_edges_recuts_them():
    # The first feature's edges are those the two-feature fit cuts: min(n_bins, distinct) bins.
    x = np.c_[np.repeat([0.0, 1.0, 2.0, 5.0], 5), np.arange(20.0)]
    obj = fitted(fs.HDRSlicing, x, [0, 1], [{"lb1": 1.25, "ub1": 2.5, "lb2q": 0.0, "ub2q": 60.0}],
                 bin_stats=[{"support": s} for s in (10, 5, 0, 5)], n_bins=5)
    obj.global_visualize_deprecated()
    collections = plt.gcf().axes[0].collections
    assert [spans(c)[:2] for c in collections[:4]] == [(0, 1.25), (1.25, 2.5), (2.5, 3.75),
                                                       (3.75, 5.0)]
    assert spans(collections[-1]) == (1.25, 2.5, 0, 3)


def test_bin_stats_not_matching_the_edges_is_refused():
    x = np.c_[np.arange(20.0), np.arange(20.0)]
    obj = fitted(fs.HistogramSlicing, x, [0, 1], [{"lb1": 0.0, "ub1": 19.0, "lb2q": 0, "ub2q": 50}],
                 bin_stats=[{"support": 20}], bins1d=np.array([0.0, 10.0, 19.0]))
    with pytest.raises(ValueError, match="one entry per bin of the first feature: 2 bins, got 1"):
        obj.global_visualize_deprecated()


@pytest.mark.parametrize("n_distinct, n_bins", [(4, 10), (50, 10)])
def test_density_two_feature_fit_keeps_the_first_feature_edges(n_distinct, n_bins):
    # The older density chart draws bin_stats on these edges; a one-feature fit sets none.
    rng = np.random.default_rng(1)
    x = np.c_[rng.integers(0, n_distinct, 300) * 1.5, rng.uniform(0, 1, 300)]
    y = x[:, 0] + rng.normal(0, 1, 300)
    slicer = fs.HDRSlicing(LinearRegression().fit(x, y), n_bins=n_bins, min_support=5)
    slicer.fit(x, y, x, y, fnames=["X0"])
    assert not hasattr(slicer, "bins")
    slicer.fit(x, y, x, y, fnames=["X0", "X1"])
    expected = np.histogram(x[:, 0], bins=min(n_bins, len(np.unique(x[:, 0]))))[1]
    np.testing.assert_array_equal(slicer.bins, expected)
    assert len(slicer.bins) == len(slicer.bin_stats) + 1
    if slicer.weak_region_stats:
        slicer.global_visualize_deprecated()
        bars = plt.gcf().axes[0].collections[: len(expected) - 1]
        assert [spans(c)[:2] for c in bars] == list(zip(expected[:-1], expected[1:]))
