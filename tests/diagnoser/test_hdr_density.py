"""The density intervals summed by the compiled kernel against scikit-learn's KernelDensity."""
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression
from sklearn.neighbors import KernelDensity

import frailscan_numpy_reference as ref
from vexo.diagnoser.frailscan import DuziDide, HDRSlicing

rs = np.random.RandomState(7)
SAMPLES = {
    "two clusters": (np.concatenate([rs.normal(0, 1, 3000), rs.normal(10, 1, 3000)]), None),
    "skewed": (rs.exponential(size=6000), None),
    "ties": (np.round(rs.normal(size=6000), 1), None),
    "far from zero": (1e6 + rs.normal(size=3000), None),
    # Every density below 5e-6: the levels are still told apart (relative to the peak).
    "wide": (1e7 * rs.gamma(2.0, size=3000), None),
    "outliers": (np.concatenate([rs.normal(size=3000), [40.0, 90.0, -300.0]]), None),
    "narrow kernel": (rs.uniform(0, 100, 4000), 0.05),
    # A spike the grid steps over: every grid density lies below the level, so the points are
    # the densest grid point plus and minus p / level / 200, which shows the level itself.
    "level above the grid": (np.concatenate([np.full(500, 0.01), [-100.0, 100.0]]), 0.01),
}


@pytest.mark.parametrize("name", list(SAMPLES))
def test_points_agree_with_scikit_learn(name):
    x, bandwidth = SAMPLES[name]
    if bandwidth is None:
        bandwidth = 0.1 * (x.max() - x.min())
    s = HDRSlicing(LinearRegression(), kde_subsample_size=300, random_state=2)
    got = s.hdr(x, ref.COVERAGE, bandwidth=bandwidth)
    want = ref.sklearn_hdr(x, ref.COVERAGE, bandwidth, size=300, random_state=2)
    assert list(got) == list(want)
    for p in want:
        assert got[p].shape == want[p].shape
        # brentq stops within 2e-12 of a root; the densities themselves agree far closer.
        np.testing.assert_allclose(got[p], want[p], rtol=1e-9, atol=1e-9 * bandwidth)
    assert isinstance(s.kde, KernelDensity) and s.kde.bandwidth == bandwidth
    assert s.kde.n_features_in_ == 1 and s.kde.tree_.data.shape[0] == len(x)


def test_level_is_the_scikit_learn_density_quantile():
    x, bandwidth = SAMPLES["level above the grid"]
    got = HDRSlicing(LinearRegression(), kde_subsample_size=300).hdr(x, [60, 30], bandwidth)
    want = ref.sklearn_hdr(x, [60, 30], bandwidth, size=300)
    for p in want:
        half_got, half_want = np.diff(got[p])[0] / 2, np.diff(want[p])[0] / 2
        assert half_got == pytest.approx(half_want, rel=1e-10)


def test_density_diagnose_matches_the_reference_regions():
    rs = np.random.RandomState(3)
    x = np.column_stack([rs.uniform(0, 10, 6000), rs.gamma(2.0, size=6000)])
    y = x[:, 0] + np.where(x[:, 1] > 4, 2.5, 0.3) * rs.normal(size=6000)
    model = LinearRegression().fit(x[:3000], y[:3000])
    trx, tr_y, tex, te_y = x[:3000], y[:3000], x[3000:], y[3000:]
    names = ["X0", "X1"]

    def hdr(v, prob, bandwidth=0.1):
        return ref.sklearn_hdr(v, prob, bandwidth)

    for fidx in ([1], [0, 1]):
        dd = DuziDide(model, method="hdr")
        dd.fit(trx, tr_y, tex, te_y)
        got = dd.diagnose(*[names[i] for i in fidx]) and dd.output
        want = ref.numpy_diagnose(model, trx, tr_y, tex, te_y, "hdr", fidx, names, hdr)
        bounds = [c for c in want.columns if c.startswith("[") or c.endswith(")")]
        # The same regions, bounds equal to the root finder's tolerance ...
        np.testing.assert_allclose(np.sort(got[bounds].to_numpy(float), axis=0),
                                   np.sort(want[bounds].to_numpy(float), axis=0), rtol=1e-9)
        # ... holding the same rows: a crossing at a data value (a level that is the density
        # of a sampled value) lies on that value in both, whatever the root finder's last step ...
        counts = ["#Test", "#Train"]
        assert (np.sort(got[counts].to_numpy(), axis=0) == np.sort(want[counts].to_numpy(), axis=0)).all()
        # ... and measured exactly.
        own = ref.numpy_table(model, trx, tr_y, tex, te_y, dd.diag.weak_region, fidx, names, trx)
        pd.testing.assert_frame_equal(got, own, check_exact=True, check_dtype=False)


SCALES = [1e-3, 1e3, 1e5, 1e7, 2.0 ** -7, 2.0 ** 9, 2.0 ** 20]


@pytest.fixture(scope="module")
def units_problem():
    rs = np.random.RandomState(3)
    x = np.column_stack([rs.gamma(2.0, size=2000), rs.uniform(0, 10, 2000)])
    y = x[:, 1] + np.where(x[:, 0] > 4, 2.5, 0.3) * rs.normal(size=2000)
    return x, y, LinearRegression().fit(x, y)


@pytest.mark.parametrize("c", SCALES)
def test_density_intervals_do_not_depend_on_the_units(units_problem, c):
    x = units_problem[0][:, 0]
    bandwidth = 0.1 * (x.max() - x.min())
    s = HDRSlicing(LinearRegression())
    base = s.hdr(x, ref.COVERAGE, bandwidth=bandwidth)
    scaled = s.hdr(c * x, ref.COVERAGE, bandwidth=c * bandwidth)
    assert list(scaled) == list(base) and len(base) == len(ref.COVERAGE)
    for p in base:
        np.testing.assert_allclose(scaled[p], c * base[p], rtol=1e-8)


class RescaledFirstColumn:
    """The model of the units problem, fed its first feature in other units."""

    _estimator_type = "regressor"

    def __init__(self, model, c):
        self.model, self.c = model, c

    def predict(self, x):
        x = np.array(x, dtype=float)
        x[:, 0] /= self.c
        return self.model.predict(x)


@pytest.mark.parametrize("c", SCALES)
def test_density_regions_of_a_rescaled_feature_are_the_rescaled_regions(units_problem, c):
    x, y, model = units_problem

    def regions(c):
        xs = x.copy()
        xs[:, 0] *= c
        dd = DuziDide(RescaledFirstColumn(model, c), method="hdr")
        dd.fit(xs[:1000], y[:1000], xs[1000:], y[1000:])
        dd.diagnose("X0")
        return dd.output

    base, scaled = regions(1.0), regions(c)
    assert isinstance(base, pd.DataFrame) and len(base)
    np.testing.assert_allclose(scaled[["[X0", "X0)"]].to_numpy() / c,
                               base[["[X0", "X0)"]].to_numpy(), rtol=1e-9)
    pd.testing.assert_frame_equal(scaled.iloc[:, 2:], base.iloc[:, 2:], rtol=1e-9)


# Data sets whose first feature goes to the density estimate (or, for the integers, to bins
# inside first-feature bins), each with a model fitted in the feature's own units.
def _friedman1():
    from sklearn.datasets import make_friedman1
    from sklearn.tree import DecisionTreeRegressor

    x, y = make_friedman1(600, random_state=0)
    return x, y, DecisionTreeRegressor(max_depth=4, random_state=0).fit(x[:300], y[:300])


def _gamma():
    rs = np.random.RandomState(3)
    x = np.column_stack([rs.gamma(2.0, size=2000), rs.uniform(0, 10, 2000)])
    y = x[:, 1] + np.where(x[:, 0] > 4, 2.5, 0.3) * rs.normal(size=2000)
    return x, y, LinearRegression().fit(x, y)


def _ties():
    from sklearn.tree import DecisionTreeRegressor

    rs = np.random.RandomState(5)
    x = np.column_stack([np.round(rs.normal(size=1200), 1), rs.uniform(size=1200)])
    y = np.sin(3 * x[:, 0]) + 0.3 * rs.normal(size=1200) * (x[:, 0] > 0.5)
    return x, y, DecisionTreeRegressor(max_depth=3, random_state=0).fit(x[:600], y[:600])


def _integers():
    rs = np.random.RandomState(9)
    x = np.column_stack([rs.randint(0, 40, 1000).astype(float), rs.normal(size=1000)])
    y = (x[:, 0] % 7) + rs.normal(size=1000) * (1 + (x[:, 0] > 30))
    return x, y, LinearRegression().fit(x[:500], y[:500])


UNIT_DATA = {"friedman1": _friedman1, "gamma": _gamma, "ties": _ties, "integers": _integers}
# Powers of ten and of two (exact in floating point), and a few others.
UNIT_FACTORS = [1e-9, 1e-3, 1e3, 1e5, 1e7, 2.0 ** -40, 2.0 ** -10, 2.0 ** 20, 2.0 ** 60, 3.0, 0.7,
                1 / 3, 12345.678]
SLICINGS = [("X0",), ("X0", "X1"), ("X1", "X0")]


@pytest.fixture(scope="module")
def unit_data():
    cache = {}

    def get(name):
        if name not in cache:
            cache[name] = UNIT_DATA[name]()
        return cache[name]

    return get


def _density_regions(data, c, fnames):
    x, y, model = data
    n = len(x) // 2
    xs = x.copy()
    xs[:, 0] *= c
    dd = DuziDide(RescaledFirstColumn(model, c) if c != 1 else model, method="hdr",
                  min_support=10)
    dd.fit(xs[:n], y[:n], xs[n:], y[n:])
    dd.diagnose(*fnames)
    return dd.output


@pytest.mark.parametrize("c", UNIT_FACTORS)
@pytest.mark.parametrize("name", list(UNIT_DATA))
def test_regions_of_a_feature_in_other_units_are_its_regions_scaled(unit_data, name, c):
    # A crossing of the density with a level taken from a sampled value lies exactly on that
    # data value; wherever the root finder stopped, the row must stay on the same side of the
    # edge in every unit, and a feature in tiny units must not get coarse edges.
    for fnames in SLICINGS:
        base = _density_regions(unit_data(name), 1.0, fnames)
        scaled = _density_regions(unit_data(name), c, fnames)
        assert isinstance(base, pd.DataFrame) and len(base), (fnames, base)
        assert isinstance(scaled, pd.DataFrame) and len(scaled) == len(base), (fnames, scaled)
        bounds = ["[X0", "X0)"]
        np.testing.assert_allclose(scaled[bounds].to_numpy(float) / c,
                                   base[bounds].to_numpy(float), rtol=1e-9, err_msg=str(fnames))
        rest = [col for col in base.columns if col not in bounds]
        counts = ["#Test", "#Train"]
        assert (scaled[counts].to_numpy() == base[counts].to_numpy()).all(), (fnames, scaled, base)
        np.testing.assert_allclose(scaled[rest].to_numpy(float), base[rest].to_numpy(float),
                                   rtol=1e-9, err_msg=str(fnames))
