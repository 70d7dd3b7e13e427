import numpy as np
import pytest
from sklearn.linear_model import LinearRegression
from sklearn.neighbors import KernelDensity

import frailscan_numpy_reference as ref
from vexo.diagnoser.frailscan import HDRSlicing, HistogramSlicing


def slicer(fidx=(0,), threshold=1.0, sign=-1, n_bins=10, min_support=5, cls=HDRSlicing, **kw):
    s = cls(LinearRegression(), n_bins=n_bins, min_support=min_support, threshold=threshold, **kw)
    s._sign = sign
    s.fidx = list(fidx)
    return s


def settings(s):
    return ref.Settings(s.threshold, s._sign, s.n_bins, s.min_support, len(s.fidx) == 1)


# ---- Density intervals ----------------------------------------------------------------------


@pytest.fixture(scope="module")
def clusters():
    rs = np.random.RandomState(0)
    return np.concatenate([rs.normal(0, 1, 400), rs.normal(10, 1, 400)])


def test_hdr_points_lie_in_range_and_ascend(clusters):
    s = slicer(kde_subsample_size=200)
    out = s.hdr(clusters, ref.COVERAGE, bandwidth=1.0)
    assert list(out) == [p for p in ref.COVERAGE if p in out]
    for pts in out.values():
        assert pts.dtype == np.float64
        assert np.all(np.diff(pts) >= 0)
        assert pts.min() >= clusters.min() and pts.max() <= clusters.max()
    # A level below both peaks and above the valley: two intervals.
    assert any(len(pts) == 4 for pts in out.values())
    assert isinstance(s.kde, KernelDensity) and s.kde.bandwidth == 1.0


def test_hdr_repeats_without_touching_the_global_generator(clusters):
    s = slicer(kde_subsample_size=100, random_state=3)
    np.random.seed(123)
    expected_next = np.random.rand()
    np.random.seed(123)
    a = s.hdr(clusters, [90, 50])
    kde = s.kde
    assert np.random.rand() == expected_next
    b = s.hdr(clusters, [90, 50])
    assert s.kde is not kde
    assert list(a) == list(b) and all(np.array_equal(a[k], b[k]) for k in a)


def test_hdr_skips_zero_coverage_and_repeated_levels():
    s = slicer(kde_subsample_size=50)
    out = s.hdr(np.array([0.0, 1.0, 2.0, 3.0, 10.0]), [0, 100, 60], bandwidth=0.5)
    assert 0 not in out and 100 in out
    single = s.hdr(np.full(20, 4.0), [100, 50, 5], bandwidth=0.5)
    assert list(single) == [100] and np.all(single[100] == 4.0)


def test_hdr_ignores_missing_values(clusters):
    s = slicer(kde_subsample_size=100)
    holes = clusters.copy()
    holes[::5] = np.nan
    out = s.hdr(holes, [80], bandwidth=1.0)
    assert np.all(np.isfinite(out[80])) and s.kde.n_features_in_ == 1


def test_hdr_wide_level_outside_the_grid():
    s = slicer(kde_subsample_size=30)
    with pytest.raises(ValueError):
        s.hdr(np.arange(10.0), [150])


# ---- One-feature scan ---------------------------------------------------------------------------


def stub_hdr(x, prob, bandwidth=0.1):
    """Fixed intervals per coverage, some of them out of order or split."""
    v = np.ravel(x)
    v = v[~np.isnan(v)]
    lo, hi = v.min(), v.max()
    out = {}
    for k, p in enumerate(prob):
        a, b = np.quantile(v, [0.5 - p / 210.0, 0.5 + p / 210.0])
        if k == 3:
            out[p] = np.array([b, a])  # descending: taken in ascending order
        elif k == 5:
            out[p] = np.array([a, (a + b) / 2, (a + b) / 2 + 0.01, b])  # two intervals: no candidate
        else:
            out[p] = np.clip(np.array([a, b]), lo, hi)
    return out


@pytest.mark.parametrize("seed", [0, 1, 2])
@pytest.mark.parametrize("sign", [-1, 1])
def test_density_scan_matches_numpy(seed, sign):
    rs = np.random.RandomState(seed)
    x = rs.normal(size=3000)
    if seed == 2:
        x[rs.rand(3000) < 0.1] = np.nan
    scores = rs.exponential(size=3000) * (1 + 3 * (np.abs(np.nan_to_num(x)) > 1))
    if sign == 1:
        scores = -scores
    threshold = 1.2 * scores.mean() if sign == -1 else scores.mean() / 1.2
    s = slicer(threshold=threshold, sign=sign, min_support=30)
    s.hdr = stub_hdr
    regions, rules = s._fit1d(x, scores)
    want = ref.numpy_hdr_1d(x, scores, settings(s), stub_hdr)
    assert regions == want[0] and rules == want[1]
    assert sum(r["counts"] for r in rules) == np.sum(~np.isnan(x))


def test_candidates_order_and_inclusive_flags():
    tested = []

    class Recording(HDRSlicing):
        def evaluate_slice(self, x, scores, lb1, ub1, lb2=None, ub2=None, right=False):
            tested.append((lb1, ub1, bool(right)))
            return []

    x = np.arange(0.0, 51.0)
    s = slicer(cls=Recording, threshold=1.0)
    seen = {}

    def two_intervals(xx, prob, bandwidth=0.1):
        seen["prob"], seen["bandwidth"] = list(prob), bandwidth
        return {prob[0]: np.array([10.0, 40.0]), prob[1]: np.array([20.0, 30.0])}

    s.hdr = two_intervals
    s._fit1d(x, np.ones(51))
    assert tested == [(10.0, 40.0, False), (0.0, 10.0, False), (40.0, 50.0, True),
                      (20.0, 30.0, False), (10.0, 20.0, False), (30.0, 40.0, True)]
    assert seen["bandwidth"] == 5.0
    np.testing.assert_allclose(seen["prob"], [100, 89.4444, 78.8889, 68.3333, 57.7778, 47.2222,
                                              36.6667, 26.1111, 15.5556, 5], atol=1e-4)


def test_weak_interval_and_strip_merge_with_one_rule():
    x = np.arange(0.0, 100.0)
    scores = np.where(x >= 60, 5.0, 1.0)
    s = slicer(threshold=3.0, min_support=10)
    s.hdr = lambda xx, prob, bandwidth=0.1: {prob[0]: np.array([60.0, 80.0])}
    regions, rules = s._fit1d(x, scores)
    assert regions == [{"lb1": 60.0, "ub1": 99.0}]
    assert rules[0] == {"splits": {"f0": {"lb": 60.0, "ub": 99.0}}, "values": 5.0, "counts": 40}
    assert [r["splits"]["f0"]["lb"] for r in rules[1:]] == [0.0]


@pytest.mark.parametrize("threshold, kept", [(3.0, []), (2.5, [{"lb1": 20.0, "ub1": 75.0}])])
def test_overlapping_weak_candidates_join_only_into_a_weak_region(threshold, kept):
    # Both density intervals hold the bad core [40, 50) and are weak (means 4 and 3.57); their
    # union [20, 75) holds 55 rows of mean 145 / 55 = 2.64, weak only below a cut-off of 2.64.
    x = np.arange(0.0, 100.0)
    scores = np.where((x >= 40) & (x < 50), 10.0, 1.0)
    s = slicer(threshold=threshold, min_support=10)
    s.hdr = lambda xx, prob, bandwidth=0.1: {prob[0]: np.array([20.0, 50.0]),
                                             prob[1]: np.array([40.0, 75.0])}
    regions, rules = s._fit1d(x, scores)
    assert regions == kept
    for reg in regions:
        inside = (x >= reg["lb1"]) & (x < reg["ub1"])
        assert scores[inside].mean() >= threshold
    # The rules of the pieces still cover every row once.
    assert sum(r["counts"] for r in rules) == len(x)
    assert (regions, rules) == ref.numpy_hdr_1d(x, scores, settings(s), s.hdr)


@pytest.mark.parametrize("distinct, branch", [(10, "bins"), (11, "density")])
def test_few_distinct_values_are_binned(distinct, branch):
    x = np.tile(np.arange(float(distinct)), 30)
    scores = np.where(x >= distinct - 3, 4.0, 1.0)
    called = []
    s = slicer(threshold=2.0, min_support=10)
    s.hdr = lambda xx, prob, bandwidth=0.1: called.append(1) or {prob[0]: np.array([2.0, 5.0])}
    got = s._fit1d(x, scores)
    assert bool(called) is (branch == "density")
    if branch == "bins":
        h = slicer(threshold=2.0, min_support=10, cls=HistogramSlicing)
        assert got == h._fit1d(x, scores)[:2]


def test_real_density_scan_runs_end_to_end():
    rs = np.random.RandomState(0)
    x = rs.uniform(0, 10, size=(600, 2))
    y = x[:, 0] + np.where(x[:, 1] > 7, 3.0, 0.2) * rs.normal(size=600)
    model = LinearRegression().fit(x, y)
    s = HDRSlicing(model, min_support=20, kde_subsample_size=100)
    table = s.fit(x, y, x, y, fnames=["X1"])
    assert not isinstance(table, str)
    assert table["[X1"].iloc[0] < 7.5 and table["X1)"].iloc[0] > 9.5
    assert not hasattr(s, "bins1d") and isinstance(s.kde, KernelDensity)


# ---- Two features -----------------------------------------------------------------------------


def test_two_feature_density_scan_matches_numpy():
    rs = np.random.RandomState(4)
    x2 = np.column_stack([rs.uniform(0, 5, 4000), rs.normal(size=4000)])
    x2[:20, 0] = 2.0  # a run of ties on an inner edge
    scores = rs.exponential(size=4000) * (1 + 3 * (x2[:, 1] > 0.8))
    s = slicer(fidx=(0, 1), threshold=1.2 * scores.mean(), min_support=20)
    s.hdr = stub_hdr
    got = s._fit2d(x2, scores)
    assert len(got) == 2

    def inner(x, sc, st, fixed=(None, None), other=()):
        return ref.numpy_hdr_1d(x, sc, st, stub_hdr, fixed, other)

    want = ref.numpy_2d(x2, scores, settings(s), inner)
    assert got[0] == want[0] and got[1] == want[1]
    assert all(r["lb2q"] <= r["ub2q"] for r in got[0])


def many_pieces_hdr(x, prob, bandwidth=0.1):
    """Single intervals of every width, and split entries that add many piece edges."""
    v = np.ravel(x)
    v = np.sort(v[~np.isnan(v)])
    out = {}
    for k, p in enumerate(prob):
        if k % 3 == 2:
            out[p] = np.quantile(v, np.linspace(0.05, 0.95, 40))
        else:
            w = p / 250.0
            out[p] = np.quantile(v, [0.45 - w, 0.45 + w])
    return out


def test_density_scan_matches_numpy_on_many_pieces():
    # Candidates of a few rows over many pieces, and of most rows: every way a slice's rows
    # are gathered back into row order.
    rs = np.random.RandomState(9)
    x = np.round(rs.normal(size=60000), 2)  # ties on the piece edges
    scores = rs.exponential(size=60000) * (1 + 2 * (x > 0.3))
    s = slicer(threshold=1.1 * scores.mean(), min_support=50)
    s.hdr = many_pieces_hdr
    regions, rules = s._fit1d(x, scores)
    want = ref.numpy_hdr_1d(x, scores, settings(s), many_pieces_hdr)
    assert regions == want[0] and rules == want[1]


@pytest.mark.parametrize("seed", range(12))
def test_widest_coverage_reaches_the_ends_of_the_data(seed):
    # The widest coverage's level is the density at the sampled row of least density, an end
    # of the data: its interval is the whole range, ends included, however the root finder's
    # tolerance falls. A bound one rounding step inside the largest value dropped that row from
    # the region's counts and scores.
    rs = np.random.RandomState(seed)
    x = rs.uniform(size=200)
    s = HDRSlicing(LinearRegression(), kde_subsample_size=500, random_state=seed)
    got = s.hdr(x, [100.0], bandwidth=0.1 * (x.max() - x.min()))[100.0]
    assert got.tolist() == [x.min(), x.max()]
