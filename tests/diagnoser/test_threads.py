"""Kernels split over the cores give exactly what one thread gives (the process pinned to one core)."""
import contextlib
import os
import threading

import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression

from vexo.diagnoser.biasgap import OverFit
from vexo.diagnoser.frailscan import DuziDide


@contextlib.contextmanager
def one_core():
    # The kernels size their threads by the process's CPU set, read at every call.
    cpus = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(cpus)})
    try:
        yield
    finally:
        os.sched_setaffinity(0, cpus)


pytestmark = pytest.mark.skipif(not hasattr(os, "sched_setaffinity"),
                                reason="needs a settable CPU affinity")


@pytest.fixture(scope="module")
def data():
    # Enough rows that the row passes are split (a part gets at least 2^17 rows).
    n = 300_000
    rs = np.random.RandomState(5)
    x = rs.uniform(size=(2 * n, 3))
    x[:, 1] = np.round(x[:, 1], 3)  # ties on bin edges
    y = x @ [1.0, 2.0, 3.0] + rs.normal(size=2 * n) * (1 + 3 * (x[:, 1] > 0.7))
    model = LinearRegression().fit(x[:n], y[:n])
    return model, x[:n], y[:n], x[n:], y[n:]


def diagnose(data, method, fnames):
    model, trx, tr_y, tex, te_y = data
    dd = DuziDide(model, method=method)
    dd.fit(trx, tr_y, tex, te_y)
    dd.diagnose(*fnames)
    return dd.output, dd.diag.rule_list


@pytest.mark.parametrize("method, fnames", [("histogram", ["X1"]), ("histogram", ["X0", "X1"]),
                                            ("hdr", ["X1"]), ("hdr", ["X2", "X1"])])
def test_weak_regions_one_thread_and_all_cores(data, method, fnames):
    many = diagnose(data, method, fnames)
    with one_core():
        one = diagnose(data, method, fnames)
    assert not isinstance(many[0], str)
    pd.testing.assert_frame_equal(many[0], one[0], check_exact=True)
    assert many[1] == one[1]


def test_overfit_neighbours_one_thread_and_all_cores(data):
    model, trx, tr_y, tex, te_y = data
    m = 20_000  # the neighbour query is the costly part: a smaller test set
    # Every test row also appears twice among the training rows, with other targets: its two
    # nearest training rows tie at distance 0, and the library's choice between them shows.
    rs = np.random.RandomState(6)
    trx2 = np.vstack([trx, tex[:m], tex[:m]])
    tr_y2 = np.concatenate([tr_y, te_y[:m] + rs.normal(size=m), te_y[:m] - rs.normal(size=m)])
    runs = []
    for pinned in (False, True):
        with one_core() if pinned else contextlib.nullcontext():
            of = OverFit(model, method="histogram", threshold_ratio=1.0)
            of.fit(trx2, tr_y2, tex[:m], te_y[:m])
            of.diagnose("X1")
        runs.append((of.diag.score_diff, of.output, of.diag.neigh.n_jobs))
    np.testing.assert_array_equal(runs[0][0], runs[1][0])
    assert not isinstance(runs[0][1], str)
    pd.testing.assert_frame_equal(runs[0][1], runs[1][1], check_exact=True)
    assert runs[1][2] == 1


def test_diagnoses_in_parallel_threads(data):
    # The scans release the interpreter around their loops: runs in threads neither block
    # each other for good nor mix their results.
    want = [diagnose(data, "histogram", f)[0] for f in (["X0"], ["X1"], ["X2", "X1"])]
    got = [None] * 3

    def run(i, f):
        got[i] = diagnose(data, "histogram", f)[0]

    threads = [threading.Thread(target=run, args=(i, f)) for i, f in enumerate((["X0"], ["X1"], ["X2", "X1"]))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for g, w in zip(got, want):
        if isinstance(w, str):
            assert g == w
        else:
            pd.testing.assert_frame_equal(g, w, check_exact=True)
