"""Robustness, reliability and resilience of three models on 1e5 test rows, against the loop a
numpy user would write (one prediction per model, level and repeat; neighbours per model; one
sort per worst share).

Prints the time of each and the ratio (baseline / vexo).
"""

import numpy as np
from sklearn.linear_model import LinearRegression, Ridge
from sklearn.neighbors import NearestNeighbors
from sklearn.tree import DecisionTreeRegressor

from vexo.diagnoser.resilience import Resilience
from vexo.diagnoser.sturdycheck import Robustness
from vexo.diagnoser.trustcheck import Reliability

from common import best_of

LEVELS, REPEATS, STEP = 11, 10, 0.01


def data(n_train, n_test, p=10, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=(n_train + n_test, p))
    y = x[:, 0] * 2 + np.sin(3 * x[:, 1]) + x[:, 2] * x[:, 3] + rng.normal(size=len(x))
    return x[:n_train], y[:n_train], x[n_train:], y[n_train:]


def robustness_baseline(models, xt, xs, ys):
    std = xt.std(axis=0)
    out = {}
    for name, m in models.items():
        curve = []
        for level in np.arange(LEVELS) * STEP:
            rng = np.random.default_rng(0)
            vals, worst = [], []
            for _ in range(REPEATS):
                xn = xs + level * std * rng.standard_normal(xs.shape)
                err = (ys - m.predict(xn)) ** 2
                vals.append(err.mean())
                worst.append(np.sort(err)[::-1][: len(err) // 10].mean())
            curve.append((np.mean(vals), np.std(vals), np.mean(worst)))
        out[name] = curve
    return out


def reliability_baseline(models, xt, yt, xs, ys, alpha=0.1):
    rng = np.random.default_rng(0)
    perm = rng.permutation(len(xs))
    cal, ev = perm[: len(xs) // 2], perm[len(xs) // 2:]
    ref = np.sort(rng.choice(len(xt), 2000, replace=False))  # as vexo: 2000 reference rows
    out = {}
    for name, m in models.items():
        resid = np.abs(yt[ref] - m.predict(xt[ref]))
        nn = NearestNeighbors(n_neighbors=10, algorithm="brute").fit(xt[ref])
        scale = resid[nn.kneighbors(xs, return_distance=False)].mean(axis=1)
        s = np.abs(ys - m.predict(xs)) / scale
        q = np.quantile(s[cal], np.ceil((len(cal) + 1) * (1 - alpha)) / len(cal), method="higher")
        out[name] = (np.mean(s[ev] <= q), np.mean(2 * q * scale[ev]))
    return out


def resilience_baseline(models, xs, ys):
    out = {}
    for name, m in models.items():
        err = (ys - m.predict(xs)) ** 2
        order = np.argsort(-err)
        curve = [err[order[: int(np.ceil(r * len(err)))]].mean() for r in np.arange(1, 11) / 10]
        worst = xs[order[: len(err) // 10]]
        psi = []
        for j in range(xs.shape[1]):
            edges = np.quantile(xs[:, j], np.linspace(0, 1, 11))
            p = np.maximum(np.histogram(xs[:, j], edges)[0] / len(xs), 1e-6)
            q = np.maximum(np.histogram(worst[:, j], edges)[0] / len(worst), 1e-6)
            psi.append(np.sum((q - p) * np.log(q / p)))
        out[name] = curve, psi
    return out


def main():
    xt, yt, xs, ys = data(100_000, 100_000)
    models = {"lr": LinearRegression().fit(xt, yt), "ridge": Ridge().fit(xt, yt),
              "tree": DecisionTreeRegressor(max_depth=8, random_state=0).fit(xt, yt)}
    cases = [
        ("robustness", lambda: robustness_baseline(models, xt, xs, ys),
         lambda: Robustness(models, xs, ys, xt, alpha_step=STEP, n_levels=LEVELS,
                            n_repeats=REPEATS).diagnose_perf_worst(0.1)),
        ("reliability", lambda: reliability_baseline(models, xt, yt, xs, ys),
         lambda: Reliability(models, xs, ys, xt, yt, alpha=0.1).diagnose_coverage()),
        ("resilience", lambda: resilience_baseline(models, xs, ys),
         lambda: Resilience(models, xs, ys).diagnose_psi(0.1)),
    ]
    print("three models, 1e5 test rows, 10 features")
    for name, base, ours in cases:
        tb, _ = best_of(base, repeat=1)
        tv, _ = best_of(ours, repeat=2)
        print(f"{name:12s} baseline {tb:7.2f}s  vexo {tv:7.2f}s  ratio {tb / tv:5.1f}x")


if __name__ == "__main__":
    main()
