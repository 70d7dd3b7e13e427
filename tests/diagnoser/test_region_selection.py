"""Rows of the region tables: the one-pass placement of rows in regions that share none, and the
region-by-region selection when they may, both against the plain numpy selection."""
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression

import frailscan_numpy_reference as ref
from vexo.diagnoser.biasgap import HistogramDetector
from vexo.diagnoser.frailscan import HistogramSlicing

NAMES = ["X0", "X1", "X2"]


@pytest.fixture(scope="module")
def data():
    rs = np.random.RandomState(1)
    x = rs.uniform(0, 10, size=(2000, 3))
    x[:, 1] = np.round(x[:, 1], 1)  # many rows on the region bounds
    x[::37, 1] = np.nan
    x[5, 0] = np.nan
    filled = np.nan_to_num(x)
    y = filled[:, 0] + np.where(filled[:, 1] > 7, 3.0, 0.2) * rs.normal(size=2000)
    model = LinearRegression().fit(filled[:1000], y[:1000])
    # Missing slicing values stay in the data; the model reads them as 0.
    model.predict = (lambda f: lambda m: f(np.nan_to_num(m)))(model.predict)
    return model, x[:1000], y[:1000], x[1000:], y[1000:]


class FixedRegions(HistogramSlicing):
    """A strategy whose hook reports the regions it is given."""

    def __init__(self, estimator, regions, fidx):
        super().__init__(estimator)
        self.regions, self.fixed_fidx = regions, list(fidx)

    def _fit(self, x, y, scores, fnames):
        self.x, self.y, self.scores, self.threshold = x, y, scores, 1.0
        self.feature_names, self.fidx, self.rule_list = list(NAMES), self.fixed_fidx, []
        self.weak_region = self.regions


TOP1 = "top"  # the largest value of the scored column, filled in per data set

ONE_FEATURE = {
    "apart": [{"lb1": 1.0, "ub1": 2.0}, {"lb1": 5.5, "ub1": 7.0}, {"lb1": 8.0, "ub1": TOP1}],
    "touching, open upper bound": [{"lb1": 2.0, "ub1": 3.0}, {"lb1": 3.0, "ub1": 4.5}],
    "touching, closed upper bound": [{"lb1": 2.0, "ub1": TOP1}, {"lb1": TOP1, "ub1": TOP1}],
    "nested": [{"lb1": 1.0, "ub1": 6.0}, {"lb1": 2.0, "ub1": 3.0}],
    "repeated": [{"lb1": 2.0, "ub1": 3.0}, {"lb1": 2.0, "ub1": 3.0}],
    "empty and missing bounds": [{"lb1": 4.0, "ub1": 4.0}, {"lb1": 6.0, "ub1": 5.0},
                                 {"lb1": np.nan, "ub1": 3.0}, {"lb1": 0.0, "ub1": np.inf}],
}

TWO_FEATURES = {
    "bands apart": [{"lb1": 0.0, "ub1": 5.0, "lb2": 1.0, "ub2": 2.0},
                    {"lb1": 0.0, "ub1": 5.0, "lb2": 2.0, "ub2": "band top"},
                    {"lb1": 5.0, "ub1": TOP1, "lb2": 3.0, "ub2": 4.0}],
    "overlapping bands": [{"lb1": 0.0, "ub1": 6.0, "lb2": 1.0, "ub2": 2.0},
                          {"lb1": 5.0, "ub1": 9.0, "lb2": 1.5, "ub2": 4.0}],
    "overlapping in a band": [{"lb1": 1.0, "ub1": 4.0, "lb2": 1.0, "ub2": 5.0},
                              {"lb1": 1.0, "ub1": 4.0, "lb2": 4.0, "ub2": 6.0}],
}


def fill(regions, x, fidx):
    out = []
    for reg in regions:
        reg = dict(reg)
        col0 = x[:, fidx[0]]
        top = np.nanmax(col0)
        for key in ("lb1", "ub1"):
            if reg[key] == TOP1:
                reg[key] = top
        if reg.get("ub2") == "band top":
            band = (col0 >= reg["lb1"]) & (col0 < reg["ub1"])
            reg["ub2"] = np.nanmax(x[band, fidx[1]])
        out.append(reg)
    return out


CASES = [(name, regions, (1,)) for name, regions in ONE_FEATURE.items()] + \
        [(name, regions, (0, 1)) for name, regions in TWO_FEATURES.items()]


@pytest.mark.parametrize("name, regions, fidx", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("use_test", [False, True])
def test_region_rows_match_numpy(data, name, regions, fidx, use_test):
    model, trx, tr_y, tex, te_y = data
    scored = tex if use_test else trx
    regions = fill(regions, scored, fidx)
    s = FixedRegions(model, regions, fidx)
    got = s.fit(trx, tr_y, tex, te_y, fnames=[NAMES[i] for i in fidx], use_test=use_test)
    want = ref.numpy_table(model, trx, tr_y, tex, te_y, regions, list(fidx), NAMES, scored)
    pd.testing.assert_frame_equal(got, want, check_exact=True, check_dtype=False)


@pytest.mark.parametrize("dtype", [np.float32, np.int64])
def test_columns_of_other_types_are_read_as_numbers(data, dtype):
    model, trx, tr_y, tex, te_y = data
    trx, tex = (np.nan_to_num(m).astype(dtype) for m in (trx, tex))
    regions = [{"lb1": 1, "ub1": 4}, {"lb1": 6, "ub1": int(trx[:, 1].max())}]
    got = FixedRegions(model, regions, (1,)).fit(trx, tr_y, tex, te_y, fnames=["X1"])
    want = ref.numpy_table(model, trx, tr_y, tex, te_y, regions, [1], NAMES, trx)
    pd.testing.assert_frame_equal(got, want, check_exact=True, check_dtype=False)


def test_overfit_region_rows_match_numpy(data):
    model, trx, tr_y, tex, te_y = data
    trx, tex = np.nan_to_num(trx), np.nan_to_num(tex)
    det = HistogramDetector(model, min_support=5, threshold=-1e9)
    det.fit(trx, tr_y, tex, te_y, ["X0", "X1"])
    assert det.detected_region_stats
    for item in det.detected_region_stats:
        band = (tex[:, 0] >= item["lb1"]) & ((tex[:, 0] <= item["ub1"]) if item["ub1"] == tex[:, 0].max()
                                             else (tex[:, 0] < item["ub1"]))
        top2 = tex[band, 1].max()

        def inside(m):
            c0, c1 = m[:, 0], m[:, 1]
            first = (c0 >= item["lb1"]) & ((c0 <= item["ub1"]) if item["ub1"] == tex[:, 0].max()
                                           else (c0 < item["ub1"]))
            return first & (c1 >= item["lb2"]) & ((c1 <= item["ub2"]) if item["ub2"] == top2
                                                  else (c1 < item["ub2"]))
        assert item["#Train"] == inside(trx).sum() and item["#Test"] == inside(tex).sum()
