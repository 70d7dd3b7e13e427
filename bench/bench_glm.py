"""Linear model wrappers against the plain formulation on the same data.

The baseline one-hot encodes the categorical columns with numpy (reference column kept, as the
wrappers do), fits scikit-learn's model and computes the same explanation by hand. Prints the
time of each and the ratio (baseline / vexo) at 1e5 and 1e6 rows.
"""

import numpy as np
from sklearn.linear_model import LinearRegression, LogisticRegression

from vexo.models.glm import VxLinearRegression, VxLogisticRegression

from common import best_of

META = {
    "a": {"type": "continuous"},
    "b": {"type": "continuous"},
    "c": {"type": "categorical"},
    "d": {"type": "categorical"},
    "y": {"type": "target"},
}


def make_data(n, seed=0):
    rng = np.random.default_rng(seed)
    x = np.c_[rng.normal(size=n), rng.normal(size=n), rng.integers(0, 10, n), rng.integers(0, 4, n)]
    y = x[:, 0] - 2 * x[:, 1] + 0.3 * x[:, 2] + (x[:, 3] == 2) + rng.normal(size=n)
    return x, y


def encode(x, categories):
    blocks = [x[:, :2]]
    for j, cats in zip((2, 3), categories):
        blocks.append((x[:, j][:, None] == cats[None, :]).astype(float) * (cats > cats[0]))
    return np.hstack(blocks)


def baseline(model, x, y):
    categories = [np.unique(x[:, j]) for j in (2, 3)]
    model.fit(encode(x, categories), y)
    out = model.decision_function if hasattr(model, "decision_function") else model.predict
    pred = out(encode(x, categories))
    variances = []
    for i in range(x.shape[1]):
        probe = np.zeros_like(x)
        probe[:, 2:] = [c[0] for c in categories]
        probe[:, i] = x[:, i]
        variances.append(np.var(out(encode(probe, categories))))
    return pred, np.array(variances) / np.sum(variances)


def vexo(est, x, y):
    est.fit(x, y)
    out = est.decision_function if hasattr(est, "decision_function") else est.predict
    return out(x), est.global_explain(x)["feature_importance"]



def main():
    for n in (100_000, 1_000_000):
        x, y = make_data(n)
        yc = (y > np.median(y)).astype(int)
        cases = [
            ("regression", lambda: baseline(LinearRegression(), x, y),
             lambda: vexo(VxLinearRegression(meta_info=META), x, y)),
            ("logistic", lambda: baseline(LogisticRegression(), x, yc),
             lambda: vexo(VxLogisticRegression(meta_info=META), x, yc)),
        ]
        for name, base, ours in cases:
            t_base, t_ours = best_of(base)[0], best_of(ours)[0]
            print(f"{name:10s} n={n:>9,d}  numpy {t_base:8.3f}s  vexo {t_ours:8.3f}s  "
                  f"ratio {t_base / t_ours:5.2f}")


if __name__ == "__main__":
    main()
